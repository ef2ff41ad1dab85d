#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>
#include <memory>

class QProcess;

namespace corvanel::test {

// A private D-Bus session bus, and on it (unless `withKeyring` is false) a
// gnome-keyring Secret Service with an unlocked default collection (its
// password "test-password"), its files in a temporary folder.
// DBUS_SESSION_BUS_ADDRESS points at the bus while the object lives; create
// it before the first libsecret call of the process. No prompt window can
// appear: the keyring's prompts (a new collection's password, an unlock) go
// to a scripted prompter in this process, which stands in for the desktop's
// prompter on the bus; without `withPrompter` there is none, so the keyring
// dismisses every prompt at once, as where no prompt can appear. Both
// processes are ended by their pid.
// Without `withDefaultCollection` the keyring is a fresh account's: no
// collection to keep items in.
class SecretServiceTestServer {
public:
    explicit SecretServiceTestServer(bool withKeyring = true, bool withDefaultCollection = true,
                                     bool withPrompter = true);
    ~SecretServiceTestServer();
    SecretServiceTestServer(const SecretServiceTestServer&) = delete;
    SecretServiceTestServer& operator=(const SecretServiceTestServer&) = delete;

    bool isRunning() const { return running_; }
    const QString& busAddress() const { return address_; }

    // The attributes of every item, one line per item ("account=..."), and the
    // number of items (checked through the daemon's D-Bus interface).
    int itemCount(const QString& account) const;

    // The keyring's next prompt for a new collection's password is answered:
    // a password typed and accepted, or the prompt closed.
    void expectPasswordPrompt(bool accept);
    // The keyring's next unlock prompt is answered: the default collection's
    // password typed, or the prompt closed.
    void expectUnlockPrompt(bool accept);
    // Locks the default collection, as a keyring with a password that was
    // not unlocked at login is; true when it is locked afterwards.
    bool lockDefaultCollection();
    bool isDefaultCollectionLocked() const;
    // Whether an expected prompt is still unanswered.
    bool isPromptExpected() const;
    // The label of the collection the "default" alias names ("" for none).
    QString defaultCollectionLabel() const;

private:
    QTemporaryDir dir_;
    std::unique_ptr<QProcess> bus_;
    std::unique_ptr<QProcess> keyring_;
    QString address_;
    QByteArray savedAddress_;
    QByteArray savedDataHome_;
    bool running_ = false;
    bool mockPrompter_ = false;
    QString prompterConnection_;  // holds the desktop prompter's name for the scripted one
};

}  // namespace corvanel::test
