#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace corvanel {

// What the file layer knows about items of a cloud-synced folder: whether an
// item belongs to one, whether its content still has to be downloaded, and a
// listing that waits for the provider to expose a folder's entries. The
// desktop has no such provider: LocalCloudItemProvider answers "not a cloud
// item" to everything. Calls may block; they are made off the main thread.
class CloudItemProvider {
public:
    virtual ~CloudItemProvider() = default;

    // The item at `path` lives in a cloud-synced folder.
    virtual bool isCloudItem(const QString& path) const = 0;
    // The item is a cloud item whose content is not on this machine yet.
    virtual bool needsDownload(const QString& path) const = 0;

    struct CoordinatedListing {
        // Set when the provider could not grant access at all.
        std::optional<QString> coordinationError;
        // Set when the folder could not be listed inside the granted access.
        std::optional<QString> listingError;
        QStringList entryPaths;
    };
    // Lists the folder's direct entries once the provider has made them
    // available.
    virtual CoordinatedListing coordinatedListing(const QString& folderPath) const = 0;

    // Where an item's content stands.
    enum class DownloadingStatus {
        current,        // the local copy is the latest
        downloaded,     // a local copy exists but is not the latest
        notDownloaded,  // only the placeholder is here
    };
    struct ItemStatus {
        std::optional<DownloadingStatus> downloadingStatus;  // absent: not a cloud item
        bool isDownloading = false;
        std::optional<QString> downloadingError;
        bool isCloudItem = false;
        std::optional<qint64> fileSize;
        std::optional<qint64> totalFileSize;
    };
    // The item's status; nothing (with `error`) when it cannot be read.
    // (The defaults here are those of a folder no provider manages.)
    virtual std::optional<ItemStatus> itemStatus(const QString& path, QString* error = nullptr) const;
    // Asks the provider to fetch the item's content; false (with `error`)
    // when it refuses.
    virtual bool startDownloading(const QString& path, QString* error = nullptr);
    // Bytes of the item's content on this machine so far; nothing when unknown.
    virtual std::optional<qint64> localSize(const QString& path) const;
    // A read of the item through the provider, which makes it fetch the
    // content; blocks. False (with `error`) when the provider refuses.
    virtual bool coordinatedRead(const QString& path, QString* error = nullptr);

    static CloudItemProvider& shared();
    // Installs the process-wide provider (tests); nullptr restores the local one.
    static void setShared(CloudItemProvider* provider);
};

// Local folders only: nothing is ever a cloud item.
class LocalCloudItemProvider final : public CloudItemProvider {
public:
    bool isCloudItem(const QString&) const override { return false; }
    bool needsDownload(const QString&) const override { return false; }
    CoordinatedListing coordinatedListing(const QString& folderPath) const override;
};

}  // namespace corvanel
