#pragma once

#include "library/PlaylistImport.h"
#include "library/TrackImporter.h"
#include "platform/dispatch/Cancellation.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>
#include <QUuid>
#include <algorithm>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

class QThreadPool;

namespace corvanel {

class CloudImportHandler;
class LibraryImportStatus;
class LibraryTrackList;
class MetadataService;
class Playlist;
class PlaylistCatalog;
class PlaylistTrackEditor;
class SerialQueue;
class StoreStack;
class Track;

// The import runs: files and folders handed in are read on the import queue
// (TrackImporter, with a pool of readers), the library's list is reloaded
// once per run, and the new tracks go into a playlist when one is asked
// for. Files that wait for a cloud download are left to the cloud side,
// which ends the published state (LibraryImportStatus) once they are in.
// Main thread.
class LibraryImporter {
public:
    static inline const QString kImportQueueLabel = QStringLiteral("com.corvanel.library-import");

    // Runs save through `store`, reload `tracks`, and file what they bring
    // into playlists through `playlists` and `editor`.
    LibraryImporter(StoreStack& store, LibraryTrackList& tracks, PlaylistCatalog& playlists, PlaylistTrackEditor& editor,
                    std::shared_ptr<const MetadataService> metadataService);
    // Runs still queued end early; the queue finishes before the store goes.
    ~LibraryImporter();

    // The import state itself, which the cloud side drives while downloads run.
    LibraryImportStatus& importStatus() { return *status_; }
    // The cloud download side of imports (not owned); null restores the local one.
    void setCloudImportHandler(CloudImportHandler* handler);
    // New rows are saved in chunks of this size (memory stays bounded).
    void setImportSaveChunkSize(int rows) { saveChunkSize_ = std::max(1, rows); }
    // Ends the published import state (also called by the cloud side once
    // the downloads of a run are done).
    void resetImportState();

    QCoro::Task<TrackImportResult> importFiles(QList<QUrl> urls);
    // Files handed over by the desktop: their tracks, in the given order.
    QCoro::Task<std::vector<std::shared_ptr<Track>>> importOpenedFiles(QList<QUrl> urls);
    // Imports files and folders and puts their tracks into the playlist, at
    // the end or from `at` on.
    QCoro::Task<PlaylistImportResult> importFilesAndAddToPlaylist(QList<QUrl> urls, std::shared_ptr<Playlist> playlist,
                                                                  std::optional<int> at = std::nullopt);

    struct FolderPlaylistImportResult {
        std::optional<QUuid> playlistID;  // absent when the folder held no media
        int addedCount = 0;
        int duplicateCount = 0;
        int unreadableCount = 0;  // files whose tags could not be read
        // The tracks put into the playlist: one track may go into several
        // playlists (copies of a file in two folders are one track).
        std::vector<QUuid> addedTrackIDs;
        bool operator==(const FolderPlaylistImportResult&) const = default;
    };
    // Imports a folder's media into the playlist named after it (found or
    // made); a new or empty playlist is then sorted by file name.
    QCoro::Task<FolderPlaylistImportResult> importFolderAsPlaylist(QUrl folderURL,
                                                                   std::optional<QString> name = std::nullopt);
    // The same for several folders (each with its playlist's name, or the
    // folder's): their files are read in one import run, so the library is
    // reloaded once, not once per folder. One result per folder, in order.
    QCoro::Task<std::vector<FolderPlaylistImportResult>> importFoldersAsPlaylists(
        QList<QPair<QUrl, std::optional<QString>>> folders);

private:
    QCoro::Task<TrackImportResult> runImport(QList<QUrl> urls, bool announceExpansion);

    StoreStack& store_;
    LibraryTrackList& tracks_;
    PlaylistCatalog& playlists_;
    PlaylistTrackEditor& editor_;
    // Runs that resume after the importer is gone stop there.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
    // Shared so that a queued run never outlives it.
    std::shared_ptr<const MetadataService> metadataService_;
    std::unique_ptr<CloudImportHandler> localCloud_;
    CloudImportHandler* cloud_ = nullptr;
    int saveChunkSize_ = 250;
    std::unique_ptr<LibraryImportStatus> status_;
    CancellationToken cancellation_;
    std::unique_ptr<QThreadPool> readPool_;
    std::unique_ptr<SerialQueue> importQueue_;
};

}  // namespace corvanel
