#include "platform/secrets/SecretStore.h"

#include <atomic>

namespace corvanel {
namespace {

std::unique_ptr<SecretStore>& installed() {
    static std::unique_ptr<SecretStore> store;
    return store;
}

std::atomic<quint64> storeGeneration{0};

}  // namespace

SecretStore& SecretStore::shared() {
    auto& store = installed();
    if (!store)
        store = std::make_unique<LibsecretSecretStore>();
    return *store;
}

void SecretStore::setShared(std::unique_ptr<SecretStore> store) {
    installed() = std::move(store);
    ++storeGeneration;
}

quint64 SecretStore::generation() { return storeGeneration.load(); }

std::optional<QByteArray> InMemorySecretStore::lookup(const QString& account) {
    ++lookupCount;
    if (failWith)
        throw SecretStoreError(*failWith);
    const auto it = items.constFind(account);
    if (it == items.constEnd())
        return std::nullopt;
    return *it;
}

void InMemorySecretStore::store(const QString& account, const QByteArray& value) {
    if (failWith)
        throw SecretStoreError(*failWith);
    items.insert(account, value);
}

void InMemorySecretStore::remove(const QString& account) {
    if (failWith)
        throw SecretStoreError(*failWith);
    items.remove(account);
}

}  // namespace corvanel
