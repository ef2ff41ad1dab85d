#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <exception>
#include <memory>
#include <optional>

namespace corvanel {

// A secret store failed (locked, absent, not answering). The status is a
// small negative number; the text never holds a secret.
class SecretStoreError : public std::exception {
public:
    static constexpr int kNotAvailable = -25291;   // no store answered
    static constexpr int kInteractionNotAllowed = -25308;  // locked: unlocking would ask the user
    static constexpr int kTimedOut = -25307;
    static constexpr int kFailed = -25293;
    static constexpr int kNoDefaultCollection = -25294;  // nowhere to keep a new item (a fresh account)
    static constexpr int kUserCanceled = -128;           // the store's own prompt was dismissed
    static constexpr int kNoPrompt = -25320;             // the store's prompt cannot be shown here

    explicit SecretStoreError(int status) : status_(status) {}
    int status() const { return status_; }
    const char* what() const noexcept override { return "The secret store operation failed."; }

private:
    int status_;
};

// An item's value and the attributes it carries besides the account.
struct StoredSecret {
    QByteArray value;
    QHash<QString, QString> attributes;
};

// Generic-password items found by one attribute, the account. Never shows a
// prompt (createDefaultCollection() and unlock() aside): a store that would
// have to ask the user fails instead (a locked one with
// kInteractionNotAllowed). Calls are synchronous and bounded in time.
class SecretStore {
public:
    virtual ~SecretStore() = default;

    // The stored item (value and attributes in one request), or nothing when there is none.
    virtual std::optional<StoredSecret> lookupItem(const QString& account) = 0;
    std::optional<QByteArray> lookup(const QString& account);
    // Creates the item or replaces its value and its other attributes: one
    // item per account afterwards.
    virtual void store(const QString& account, const QByteArray& value,
                       const QHash<QString, QString>& attributes) = 0;
    void store(const QString& account, const QByteArray& value) { store(account, value, {}); }
    // Removes every item of the account; nothing stored is no failure.
    virtual void remove(const QString& account) = 0;
    // Makes the default collection that new items go to, where there is none
    // (store() failed with kNoDefaultCollection). The one call that may show
    // the store's own prompt (it asks for the new collection's password), so
    // it may wait for the user: never on the main thread. An existing default
    // collection is kept.
    virtual void createDefaultCollection() = 0;
    // Unlocks what keeps the account's item (its collection), or the default
    // collection where there is no item yet, through the store's own prompt
    // (it asks for the keyring's password). Fails with kUserCanceled when the
    // prompt was dismissed and kNoPrompt when none can appear. Nothing locked
    // is no failure. Waits for the user: never on the main thread.
    virtual void unlock(const QString& account) = 0;

    // The user's Secret Service (libsecret), or the store installed by tests.
    static SecretStore& shared();
    // Replaces the process-wide store (tests); nullptr restores the default.
    static void setShared(std::unique_ptr<SecretStore> store);
    // Moves on whenever setShared() replaces the store, so that copies of
    // its values can tell they are stale.
    static quint64 generation();
};

// Secret Service over libsecret: items in the default collection with the
// single attribute "account" and no schema name. Reads never unlock.
class LibsecretSecretStore final : public SecretStore {
public:
    // Each call gives up after this long and fails with kTimedOut.
    explicit LibsecretSecretStore(int timeoutMilliseconds = 2000);
    using SecretStore::store;
    std::optional<StoredSecret> lookupItem(const QString& account) override;
    void store(const QString& account, const QByteArray& value, const QHash<QString, QString>& attributes) override;
    void remove(const QString& account) override;
    void createDefaultCollection() override;
    void unlock(const QString& account) override;

private:
    int timeoutMilliseconds_;
};

// A store in memory (tests); `failWith` makes every call fail with that
// status; while `locked`, reads and writes fail with kInteractionNotAllowed.
class InMemorySecretStore final : public SecretStore {
public:
    using SecretStore::store;
    std::optional<StoredSecret> lookupItem(const QString& account) override;
    void store(const QString& account, const QByteArray& value, const QHash<QString, QString>& attributes) override;
    void remove(const QString& account) override;
    void createDefaultCollection() override;
    void unlock(const QString& account) override;

    std::optional<int> failWith;
    bool locked = false;
    // The unlock prompts shown (whatever they were answered with).
    int unlockPrompts = 0;
    QHash<QString, QByteArray> items;
    // The attributes of the items that have any besides the account.
    QHash<QString, QHash<QString, QString>> attributes;
    int lookupCount = 0;
    // Without it store() fails with kNoDefaultCollection until one is made.
    bool hasDefaultCollection = true;
    // What the store's prompt answers (a new collection, an unlock).
    bool promptAccepted = true;
    // Whether that prompt can be shown at all.
    bool promptAvailable = true;
    int collectionsCreated = 0;
};

}  // namespace corvanel
