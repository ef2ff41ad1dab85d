#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>
#include <memory>

class QProcess;

namespace corvanel::test {

// A private D-Bus session bus, and on it (unless `withKeyring` is false) a
// gnome-keyring Secret Service with an unlocked default collection, its files
// in a temporary folder. DBUS_SESSION_BUS_ADDRESS points at the bus while the
// object lives; create it before the first libsecret call of the process.
// No prompt can appear. Both processes are ended by their pid.
class SecretServiceTestServer {
public:
    explicit SecretServiceTestServer(bool withKeyring = true);
    ~SecretServiceTestServer();
    SecretServiceTestServer(const SecretServiceTestServer&) = delete;
    SecretServiceTestServer& operator=(const SecretServiceTestServer&) = delete;

    bool isRunning() const { return running_; }
    const QString& busAddress() const { return address_; }

    // The attributes of every item, one line per item ("account=..."), and the
    // number of items (checked through the daemon's D-Bus interface).
    int itemCount(const QString& account) const;

private:
    QTemporaryDir dir_;
    std::unique_ptr<QProcess> bus_;
    std::unique_ptr<QProcess> keyring_;
    QString address_;
    QByteArray savedAddress_;
    QByteArray savedDataHome_;
    bool running_ = false;
};

}  // namespace corvanel::test
