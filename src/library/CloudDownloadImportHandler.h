#pragma once

#include "library/CloudImportHandler.h"
#include "model/TrackMetadata.h"

#include <QObject>
#include <atomic>
#include <qcoro/qcorotask.h>

namespace corvanel {

class CloudDownloadState;
class LibraryImporter;
class LibraryTrackList;
class MetadataService;
class StoreStack;
class TrackFileMetadata;

// Files of a cloud-synced folder that are only placeholders: the import
// makes a track named after the file at once and queues the download; when
// the file has arrived its tags, artwork and fingerprint fill the track.
class CloudDownloadImportHandler : public QObject, public CloudImportHandler {
    Q_OBJECT
public:
    // What the handler reads and fills: the tags, the store, the list it
    // reloads and the import whose state it ends.
    struct Parts {
        const MetadataService& metadata;
        TrackFileMetadata& fileMetadata;
        StoreStack& store;
        LibraryTrackList& tracks;
        LibraryImporter& importer;
    };
    // A null state means CloudDownloadState::shared().
    explicit CloudDownloadImportHandler(Parts parts, CloudDownloadState* state = nullptr, QObject* parent = nullptr);

    bool needsDownload(const QUrl& url) override;
    std::optional<QUuid> createPendingDownloadTrack(const QUrl& url, ModelContext& context) override;
    void finishImport(int pendingCount, int totalCount) override;

    // The placeholder's metadata: the file name without its extension, duration -1.
    static TrackMetadata placeholderMetadata(const QUrl& url);
    QCoro::Task<> handlePendingDownloadCompletion(QUuid trackID, QUrl url, bool success);
    QCoro::Task<> updateTrackMetadata(QUuid trackID, TrackMetadata metadata);
    // The sidecar subtitles next to the file become the track's study
    // segments (unless it has some already).
    QCoro::Task<> persistSidecarSubtitles(QUuid trackID, QUrl url);

private:
    QCoro::Task<> waitForDownloads(int pendingCount, int totalCount);
    CloudDownloadState& state() const;

    Parts parts_;
    CloudDownloadState* state_;
    // Placeholders saved on the import thread whose download is still on its
    // way to the queue: they count as pending.
    std::atomic<int> enqueuesInFlight_{0};
};

}  // namespace corvanel
