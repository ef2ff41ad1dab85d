#pragma once

#include <QUrl>
#include <QUuid>
#include <optional>

namespace corvanel {

class ModelContext;

// What track creation asks of the cloud download side when a file is only a
// placeholder of a cloud-synced folder. The local handler finds no such files.
class CloudImportHandler {
public:
    virtual ~CloudImportHandler() = default;
    // Import thread: the file's content is not on this machine yet.
    virtual bool needsDownload(const QUrl& url) = 0;
    // Import thread: inserts a placeholder track for the file into `context`,
    // saves it and queues its download; its id, or nothing on failure.
    virtual std::optional<QUuid> createPendingDownloadTrack(const QUrl& url, ModelContext& context) = 0;
    // Main thread, at the end of a run that left downloads pending; the
    // handler ends the import state once they are done.
    virtual void finishImport(int pendingCount, int totalCount) = 0;
};

// Asks the shared CloudItemProvider; on the desktop no file needs a download.
class LocalCloudImportHandler final : public CloudImportHandler {
public:
    bool needsDownload(const QUrl& url) override;
    std::optional<QUuid> createPendingDownloadTrack(const QUrl&, ModelContext&) override { return std::nullopt; }
    void finishImport(int, int) override {}
};

}  // namespace corvanel
