/*
 * Keeps the process-wide provider in an atomic pointer, with a static local provider as fallback,
 * and gives the answers for folders no provider manages. The installed pointer is not owned, so it
 * must outlive its use.
 */
#include "platform/files/CloudItemProvider.h"

#include <QFileInfo>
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
    // Pairs with the release store in setShared: a thread that sees the pointer also sees the
    // object built behind it.
    CloudItemProvider* provider = installed().load(std::memory_order_acquire);
    return provider ? *provider : local;
}

void CloudItemProvider::setShared(CloudItemProvider* provider) {
    installed().store(provider, std::memory_order_release);
}

CloudItemProvider::CoordinatedListing LocalCloudItemProvider::coordinatedListing(const QString& folderPath) const {
    CoordinatedListing listing;
    // Setting this error keeps the empty entryPaths from passing for an empty folder.
    listing.coordinationError = QStringLiteral("No cloud provider manages \"%1\"").arg(folderPath);
    return listing;
}

std::optional<CloudItemProvider::ItemStatus> CloudItemProvider::itemStatus(const QString&, QString*) const {
    // A present but default status means "not a cloud item"; nullopt would mean unreadable.
    return ItemStatus{};
}

bool CloudItemProvider::startDownloading(const QString&, QString*) { return true; }

bool CloudItemProvider::coordinatedRead(const QString&, QString*) { return true; }

std::optional<qint64> CloudItemProvider::localSize(const QString& path) const {
    const QFileInfo info(path);
    if (!info.exists())
        return std::nullopt;
    return info.size();
}

}  // namespace corvanel
