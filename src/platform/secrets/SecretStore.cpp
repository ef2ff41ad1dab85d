/*
 * Holds the process-wide store and the in-memory one. shared() creates the libsecret store on
 * first use and setShared() swaps it, both under installMutex, while an atomic counter tells
 * holders of copied values that the store changed. InMemorySecretStore imitates a keyring through
 * public fields that a test sets beforehand, and its checks run in a fixed order that decides
 * which failure is reported.
 */
#include "platform/secrets/SecretStore.h"

#include <atomic>
#include <mutex>

namespace corvanel {
namespace {

// Callers must hold installMutex while they use this reference.
std::unique_ptr<SecretStore>& installed() {
    static std::unique_ptr<SecretStore> store;
    return store;
}

// Atomic, so generation() can be read without the lock.
std::atomic<quint64> storeGeneration{0};
// The store is first asked for on any thread (the preferences pane asks on
// a worker), so it is made under a lock.
std::mutex installMutex;

}  // namespace

// The reference outlives the lock but not the store: setShared() destroys the store it points to.
SecretStore& SecretStore::shared() {
    std::lock_guard lock(installMutex);
    auto& store = installed();
    if (!store)
        store = std::make_unique<LibsecretSecretStore>();
    return *store;
}

void SecretStore::setShared(std::unique_ptr<SecretStore> store) {
    std::lock_guard lock(installMutex);
    installed() = std::move(store);
    ++storeGeneration;
}

quint64 SecretStore::generation() { return storeGeneration.load(); }

std::optional<QByteArray> SecretStore::lookup(const QString& account) {
    std::optional<StoredSecret> item = lookupItem(account);
    if (!item)
        return std::nullopt;
    return std::move(item->value);
}

std::optional<StoredSecret> InMemorySecretStore::lookupItem(const QString& account) {
    // Counted before any check, so failed lookups count too.
    ++lookupCount;
    if (failWith)
        throw SecretStoreError(*failWith);
    // Only a stored account fails while locked; an unknown one is simply not found.
    if (locked && items.contains(account))
        throw SecretStoreError(SecretStoreError::kInteractionNotAllowed);
    const auto it = items.constFind(account);
    if (it == items.constEnd())
        return std::nullopt;
    return StoredSecret{*it, attributes.value(account)};
}

void InMemorySecretStore::store(const QString& account, const QByteArray& value,
                                const QHash<QString, QString>& extra) {
    if (failWith)
        throw SecretStoreError(*failWith);
    if (locked)
        throw SecretStoreError(SecretStoreError::kInteractionNotAllowed);
    // Replacing an existing item needs no default collection; only a new one does.
    if (!hasDefaultCollection && !items.contains(account))
        throw SecretStoreError(SecretStoreError::kNoDefaultCollection);
    items.insert(account, value);
    // Keeps entries only for items with extra attributes, so a store without any clears the old
    // ones.
    if (extra.isEmpty())
        attributes.remove(account);
    else
        attributes.insert(account, extra);
}

void InMemorySecretStore::createDefaultCollection() {
    if (failWith)
        throw SecretStoreError(*failWith);
    if (hasDefaultCollection)
        return;
    if (!promptAvailable)
        throw SecretStoreError(SecretStoreError::kNoPrompt);
    if (!promptAccepted)
        throw SecretStoreError(SecretStoreError::kUserCanceled);
    hasDefaultCollection = true;
    ++collectionsCreated;
}

void InMemorySecretStore::unlock(const QString&) {
    if (failWith)
        throw SecretStoreError(*failWith);
    if (!locked)
        return;
    if (!promptAvailable)
        throw SecretStoreError(SecretStoreError::kNoPrompt);
    // Counted once the prompt would be shown, before its answer, so a dismissed prompt counts too.
    ++unlockPrompts;
    if (!promptAccepted)
        throw SecretStoreError(SecretStoreError::kUserCanceled);
    locked = false;
}

void InMemorySecretStore::remove(const QString& account) {
    if (failWith)
        throw SecretStoreError(*failWith);
    if (locked && items.contains(account))
        throw SecretStoreError(SecretStoreError::kInteractionNotAllowed);
    items.remove(account);
    attributes.remove(account);
}

}  // namespace corvanel
