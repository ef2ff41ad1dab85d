#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <exception>
#include <optional>

namespace corvanel {

class AccountSecretError : public std::exception {
public:
    enum class Kind { secError, invalidData };
    // The store has no default collection to keep a new item in.
    static constexpr int kNoDefaultCollection = -25294;
    // The store's own prompt was dismissed.
    static constexpr int kUserCanceled = -128;
    // The store's own prompt cannot be shown here (nothing can ask the user).
    static constexpr int kNoPrompt = -25320;
    // The keyring is locked (and its prompt, if one was shown, left it so).
    static constexpr int kLocked = -25308;
    // The keyring is locked and cannot ask for its password here.
    static constexpr int kLockedNoPrompt = -25321;

    static AccountSecretError secError(int status) { return AccountSecretError(Kind::secError, status); }
    static AccountSecretError invalidData() { return AccountSecretError(Kind::invalidData, 0); }

    Kind kind() const { return kind_; }
    int status() const { return status_; }
    bool isLocked() const { return kind_ == Kind::secError && (status_ == kLocked || status_ == kLockedNoPrompt); }
    // In the interface language on the main thread; in English elsewhere.
    QString localizedDescription() const;
    const char* what() const noexcept override;

    friend bool operator==(const AccountSecretError& a, const AccountSecretError& b) {
        return a.kind_ == b.kind_ && a.status_ == b.status_;
    }

private:
    AccountSecretError(Kind kind, int status) : kind_(kind), status_(status) {}
    Kind kind_;
    int status_;
    mutable QByteArray what_;
};

// Generic-password items by account in the user's secret store
// (SecretStore::shared()). Synchronous; throws AccountSecretError.
// An item is read from the store once per session and kept in memory (a
// failed read is not kept); save() and remove() renew the copy, and
// replacing the shared store drops it.
// A change of the AI key is announced on the main thread. Callers off the
// main thread pass `announce` false and announce there themselves
// (CloudAIConfiguration::keyDidChange).
class AccountSecrets {
public:
    static std::optional<QString> load(const QString& account);
    // An attribute the item was saved with (read and kept with its value);
    // nothing when there is no item or it has no such attribute.
    static std::optional<QString> attribute(const QString& account, const QString& name);
    // Refuses (invalidData) a value that has no exact UTF-8 form or holds
    // control characters, which could never travel in a request header.
    // `attributes` replace the item's own (the account aside).
    static void save(const QString& account, const QString& value, bool announce = true,
                     const QHash<QString, QString>& attributes = {});
    static void remove(const QString& account, bool announce = true);
    // Trims the value: stores it and answers true, or deletes the item and
    // answers false when nothing is left.
    static bool saveOrDelete(const QString& account, const QString& value, bool announce = true,
                             const QHash<QString, QString>& attributes = {});
    // Makes the store's default collection, through the store's own prompt,
    // where save() found none. Waits for the user: never on the main thread.
    static void createDefaultCollection();
    // Has the store unlock what keeps the account's item (or where a new one
    // would go) through its own password prompt, after a read or write
    // failed as locked. Callers at the same time share one prompt. Still
    // locked afterwards: kLocked (the prompt was closed), or kLockedNoPrompt.
    // Waits for the user: never on the main thread.
    static void unlock(const QString& account);
};

// Whether `key` can be sent in a header as it is (no control characters, no
// lone surrogates).
bool isTransmittableKey(const QString& key);

}  // namespace corvanel
