#include "platform/files/CloudItemProvider.h"

#include <atomic>

namespace corvanel {
namespace {

std::atomic<CloudItemProvider*>& installed() {
    static std::atomic<CloudItemProvider*> provider{nullptr};
    return provider;
}

}  // namespace

CloudItemProvider& CloudItemProvider::shared() {
    static LocalCloudItemProvider local;
    CloudItemProvider* provider = installed().load(std::memory_order_acquire);
    return provider ? *provider : local;
}

void CloudItemProvider::setShared(CloudItemProvider* provider) {
    installed().store(provider, std::memory_order_release);
}

CloudItemProvider::CoordinatedListing LocalCloudItemProvider::coordinatedListing(const QString& folderPath) const {
    CoordinatedListing listing;
    listing.coordinationError = QStringLiteral("No cloud provider manages \"%1\"").arg(folderPath);
    return listing;
}

}  // namespace corvanel
