#pragma once

#include "library/ContentFingerprint.h"
#include "library/FolderPlaylistDiscovery.h"
#include "library/MediaFileExpansion.h"
#include "library/PlaylistImport.h"
#include "library/FileBookmarks.h"
#include "library/LibraryImportStatus.h"
#include "library/TrackImporter.h"
#include "model/PlayMode.h"
#include "platform/files/Trash.h"

#include <QDateTime>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUrl>
#include <QUuid>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

class QThreadPool;

namespace corvanel {

class CloudImportHandler;
class StoreStack;
class MetadataService;
class ModelContext;
class Playlist;
class SerialQueue;
class Track;

// The one object through which the rest of the program sees and changes the
// music library: the listed tracks, playlists and their membership,
// favourites and imports. Lives on the main thread and works in the store's
// view context; file reading and bulk writes run on its worker threads with
// their own store connections, and only results come back to the main thread.
class LibraryManager : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isImporting READ isImporting NOTIFY isImportingChanged)
    Q_PROPERTY(double importProgress READ importProgress NOTIFY importProgressChanged)
    Q_PROPERTY(QString currentImportingFile READ currentImportingFile NOTIFY currentImportingFileChanged)
    Q_PROPERTY(int importingTotalCount READ importingTotalCount NOTIFY importingTotalCountChanged)

public:
    // Notification names and their user-info keys.
    static inline const QString kFavoriteStatusDidChange = QStringLiteral("libraryFavoriteStatusDidChange");
    static inline const QString kTrackWasDeleted = QStringLiteral("TrackWasDeleted");
    static inline const QString kTrackMetadataRefreshDidFail = QStringLiteral("trackMetadataRefreshDidFail");
    static inline const QString kIsFavoriteKey = QStringLiteral("isFavorite");
    static inline const QString kTrackIDKey = QStringLiteral("trackID");
    static inline const QString kFileURLKey = QStringLiteral("fileURL");
    static inline const QString kFileNameKey = QStringLiteral("fileName");

    static inline const QString kLegacyFavoritesName = QStringLiteral("Favorites");
    static inline const QString kDefaultPlaylistName = QStringLiteral("Default");
    static inline const QString kImportQueueLabel = QStringLiteral("com.corvanel.library-import");
    static inline const QString kPlaylistBatchQueueLabel = QStringLiteral("com.corvanel.playlist-batch");

    // Null services mean a new MetadataService and the shared store. Loads the
    // track list, then marks an old "Favorites" list as the favourites.
    explicit LibraryManager(std::shared_ptr<const MetadataService> metadataService = nullptr,
                            StoreStack* storeStack = nullptr, QObject* parent = nullptr);
    ~LibraryManager() override;

    static LibraryManager& shared();
    // Installs the process-wide instance (tests); nullptr restores lazy creation.
    static void setShared(LibraryManager* manager);

    // ---- published state ----
    // The tracks that are not archived, by display order.
    const std::vector<std::shared_ptr<Track>>& tracks() const { return tracks_; }
    bool isImporting() const { return imports_->isImporting(); }
    double importProgress() const { return imports_->progress(); }
    QString currentImportingFile() const { return imports_->currentFile(); }
    int importingTotalCount() const { return imports_->totalCount(); }
    // The import state itself, which the cloud side drives while downloads run.
    LibraryImportStatus& importStatus() { return *imports_; }
    // Online playlists being refreshed; kept by the online-playlist refresh.
    const QSet<QUuid>& refreshingRemotePlaylistIDs() const { return refreshingRemotePlaylistIDs_; }
    void setRefreshingRemotePlaylistIDs(const QSet<QUuid>& ids);

    StoreStack& storeStack() const { return *storeStack_; }
    const MetadataService& metadataService() const { return *metadataService_; }

    // ---- links to other parts of the program ----
    // The player's current track (null when none).
    void setCurrentTrackIDProvider(std::function<QUuid()> provider) { currentTrackIDProvider_ = std::move(provider); }
    // Drops a deleted track's transcription coverage record (any thread).
    void setCoverageRemover(std::function<void(const QUuid&)> remover) { coverageRemover_ = std::move(remover); }
    // The player's reaction to a playlist about to be deleted: (playlist id,
    // ids of its tracks, ids of the tracks to be deleted) -> playback closed.
    using PlaylistSourceRemovedHandler =
        std::function<bool(const QUuid&, const QSet<QUuid>&, const QSet<QUuid>&)>;
    void setPlaylistSourceRemovedHandler(PlaylistSourceRemovedHandler handler) {
        playlistSourceRemoved_ = std::move(handler);
    }
    // Stops folder monitoring for a playlist; unset while no monitor exists.
    void setFolderMonitoringRemover(std::function<void(const QUuid&)> remover) {
        folderMonitoringRemover_ = std::move(remover);
    }
    // The cloud download side of imports (not owned); null restores the local one.
    void setCloudImportHandler(CloudImportHandler* handler);

    // ---- track list ----
    void loadTracks();
    // The same in slices, so a large library never holds the window; a
    // newer reload supersedes an older one.
    QCoro::Task<> reloadTracks();
    // Brings the list up to date for these tracks only (inserted, changed or
    // deleted by a save), in library order, without reading the others; many
    // ids, or a slice-by-slice reload under way, fall back to reloadTracks.
    QCoro::Task<> updateTracks(QSet<QUuid> trackIDs);
    void postTrackMetadataRefreshDidFail(const QUuid& trackID, const QUrl& fileURL);
    // A track's file to read: through its bookmark when it has one (a stale
    // bookmark is renewed), else its stored location; nothing without one.
    // The holder calls stopAccessing when done. Main thread.
    std::optional<SecuredTrackFile> resolvePendingImportFile(Track& track);
    // The tags of a track's file, for the metadata editor; nothing when the
    // file cannot be opened or read.
    QCoro::Task<std::optional<TrackMetadata>> metadataForEditSheet(std::shared_ptr<Track> track);
    void postTrackWasDeleted(const QUuid& trackID);

    // ---- favourites ----
    bool isFavorite(const Track& track);
    void addToFavorites(const std::shared_ptr<Track>& track);
    void removeFromFavorites(const std::shared_ptr<Track>& track);
    // Finds, or creates and flags, the favourites playlist.
    std::shared_ptr<Playlist> favoritesPlaylist();
    void migrateLegacyFavoritesPlaylist();
    void postFavoriteStatusChange(const Track& track, bool isFavorite);

    // ---- playlists ----
    void createDefaultPlaylistIfNeeded();
    // Pinned first, then (with the setting on) most recently used, then oldest.
    std::vector<std::shared_ptr<Playlist>> fetchPlaylists();
    QString playlistSortDescriptors() const;
    std::shared_ptr<Playlist> fetchMostRecentlyUsedPlaylist();
    // The new playlist, also when its save failed (it is then no longer in
    // the view context: managedObjectContext() is null).
    std::shared_ptr<Playlist> createPlaylist(const QString& name);
    // A new playlist with the usual defaults in the view context, not saved:
    // the caller saves it together with what it puts in it.
    std::shared_ptr<Playlist> insertUnsavedPlaylist(const QString& name);
    std::shared_ptr<Playlist> fetchPlaylist(const QUuid& id);
    std::shared_ptr<Playlist> findOrCreatePlaylist(const QString& name);
    // False when the playlist is missing or the save failed (the change is rolled back).
    bool renamePlaylist(const QUuid& id, const QString& newName);
    void markPlaylistUsed(const std::shared_ptr<Playlist>& playlist, const QDateTime& date);
    void updatePlaylistPlaybackSpeed(const QUuid& id, double speed);
    void updatePlaylistPlayMode(const QUuid& id, PlayMode mode);
    void updatePlaylistLastPlayedTrack(const QUuid& id, const std::optional<QUuid>& trackID);
    // Keeps a completely streamed podcast episode as the track's download and
    // returns the stored file; none when it keeps nothing (the temporary file
    // is then the caller's). The checks and the row change run on the main
    // thread, the fingerprint and the move on a worker.
    QCoro::Task<std::optional<QUrl>> storeCompletedPodcastStream(QUuid trackID, QUrl originalURL, QUrl temporaryURL,
                                                                 QString contentType);
    struct PodcastPruneResult {
        int evictedCount = 0;
        qint64 freedBytes = 0;
    };
    // Gives downloaded episodes unused for `maxAge` seconds, then the least
    // recently used beyond `maxBytes`, back to their remote address and
    // deletes their files (on a worker). Pinned episodes, the protected ids,
    // running episode and cloud downloads are kept.
    // `removeFile` deletes one file (QFile::remove when empty; tests make it fail).
    QCoro::Task<PodcastPruneResult> prunePodcastEpisodeDownloads(QDateTime now, qint64 maxBytes,
                                                                 QSet<QUuid> protectedTrackIDs, double maxAge,
                                                                 std::function<bool(const QString&)> removeFile = {});

    // ---- share-import snapshot ----
    static QString shareImportPlaylistSnapshotPath();
    void exportShareImportPlaylistSnapshot();

    // ---- membership ----
    // False when the save failed (the change is rolled back).
    bool addTrack(const std::shared_ptr<Track>& track, const std::shared_ptr<Playlist>& playlist);
    // Many tracks at once, saved on a worker thread in one unit of work; the
    // completion runs once on the main thread (not at all when the manager
    // is gone by then).
    void batchAddTracks(const std::vector<QUuid>& trackIDs, const QUuid& playlistID,
                        std::function<void()> completion = {});
    void batchAddTracks(const std::vector<std::shared_ptr<Track>>& tracks, const std::shared_ptr<Playlist>& playlist,
                        std::function<void()> completion = {});
    void batchInsertTracks(const std::vector<QUuid>& trackIDs, const QUuid& playlistID, int position,
                           std::function<void()> completion = {});
    // batchAddTracks (or batchInsertTracks from `at`), done when its save is.
    QCoro::Task<> addTracksAndWait(std::vector<QUuid> trackIDs, QUuid playlistID, std::optional<int> at = std::nullopt);
    // Unlinks the track; a track left in no playlist is archived.
    void removeTrack(const std::shared_ptr<Track>& track, const std::shared_ptr<Playlist>& playlist);
    bool clearPlaylist(const QUuid& playlistID);
    // Deletes, on a worker thread, those of `candidates` that are now in no
    // playlist (music-library tracks excepted) and posts "TrackWasDeleted"
    // for each. Tracks archived earlier are not candidates.
    void cleanupOrphanedTracks(std::vector<QUuid> candidates, bool deleteFiles = false);

    // ---- removal (the app-managed files: AppManagedMedia) ----
    struct DeletionFiles {
        int deleted = 0;
        int skipped = 0;
        QStringList errors;
    };
    // The one deletion routine, in two halves around the commit: before it,
    // the tracks and their learning segments leave `context`; after it, the
    // coverage records, availability marks and (optionally) app-managed files.
    // Any thread, with a context of that thread.
    static void stageTrackDeletion(ModelContext& context, const std::vector<std::shared_ptr<Track>>& tracks);
    static DeletionFiles finishTrackDeletion(const std::vector<std::shared_ptr<Track>>& tracks, bool deleteFiles,
                                             const std::function<void(const QUuid&)>& coverageRemover);
    const std::function<void(const QUuid&)>& coverageRemover() const { return coverageRemover_; }

    // Deletes the tracks with their learning data (main context), then
    // their coverage records, availability marks and app-managed files.
    void permanentlyDeleteTracks(const std::vector<std::shared_ptr<Track>>& tracks);
    // Hides the tracks from the library and every playlist, keeping their
    // rows for a later revival. False when the save failed.
    bool archiveTracks(const std::vector<std::shared_ptr<Track>>& tracks);
    // Moves the track's app-managed file to the Trash (other files stay) and
    // archives the track; a message for the user on failure.
    std::optional<QString> moveTrackToTrash(const std::shared_ptr<Track>& track);

    struct PlaylistDeleteResult {
        bool deletedPlaylist = false;
        int deletedTrackCount = 0;
        int deletedFileCount = 0;
        int skippedFileCount = 0;
        bool closedActivePlayback = false;
        QStringList errors;
        bool operator==(const PlaylistDeleteResult&) const = default;
    };
    // Deletes the playlist and the tracks that were only in it; either file
    // option also deletes their app-managed files.
    PlaylistDeleteResult deletePlaylist(const QUuid& id, bool deleteManagedFiles = false,
                                        bool deleteDownloadedFiles = false);

    struct FolderPlaylistImportResult {
        std::optional<QUuid> playlistID;  // absent when the folder held no media
        int addedCount = 0;
        int duplicateCount = 0;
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

    // ---- import ----
    QCoro::Task<TrackImportResult> importFiles(QList<QUrl> urls);
    // Files handed over by the desktop: their tracks, in the given order.
    QCoro::Task<std::vector<std::shared_ptr<Track>>> importOpenedFiles(QList<QUrl> urls);
    // Imports files and folders and puts their tracks into the playlist, at
    // the end or from `at` on.
    QCoro::Task<PlaylistImportResult> importFilesAndAddToPlaylist(QList<QUrl> urls,
                                                                  std::shared_ptr<Playlist> playlist,
                                                                  std::optional<int> at = std::nullopt);
    // Ends the published import state (also called by the cloud side once
    // the downloads of a run are done).
    void resetImportState();
    // New rows are saved in chunks of this size (memory stays bounded).
    void setImportSaveChunkSize(int rows) { saveChunkSize_ = std::max(1, rows); }

    // ---- helpers shared with the import road ----
    // A track's title for log lines: "Unknown" when it has none.
    static QString titleOrUnknown(const Track& track);
    static std::optional<QString> contentFingerprint(const QUrl& url) { return ContentFingerprint::compute(url); }
    static QList<QUrl> expandToMediaFiles(const QList<QUrl>& urls) {
        return MediaFileExpansion::expandToMediaFiles(urls);
    }
    static QList<FolderPlaylistCandidate> folderPlaylistCandidates(const QString& rootPath,
                                                                   const QSet<QString>& existingPlaylistNames) {
        return FolderPlaylistDiscovery::folderPlaylistCandidates(rootPath, existingPlaylistNames);
    }

Q_SIGNALS:
    void tracksChanged();
    void isImportingChanged(bool value);
    void importProgressChanged(double value);
    void currentImportingFileChanged(const QString& value);
    void importingTotalCountChanged(int value);
    void refreshingRemotePlaylistIDsChanged();

private:
    ModelContext& viewContext() const;
    void setTracks(std::vector<std::shared_ptr<Track>> tracks);
    QCoro::Task<TrackImportResult> runImport(QList<QUrl> urls, bool announceExpansion);
    void startPlaylistBatch(const std::vector<QUuid>& trackIDs, const QUuid& playlistID, std::optional<int> position,
                            std::function<void()> completion);
    std::shared_ptr<Playlist> flaggedFavoritesPlaylist();
    std::shared_ptr<Playlist> insertPlaylist(const QString& name);
    std::optional<QString> archive(const std::vector<std::shared_ptr<Track>>& tracks);

    std::shared_ptr<const MetadataService> metadataService_;
    StoreStack* storeStack_;
    std::vector<std::shared_ptr<Track>> tracks_;
    QSet<QUuid> refreshingRemotePlaylistIDs_;

    std::function<QUuid()> currentTrackIDProvider_;
    std::function<void(const QUuid&)> folderMonitoringRemover_;
    std::function<void(const QUuid&)> coverageRemover_;
    PlaylistSourceRemovedHandler playlistSourceRemoved_;
    std::unique_ptr<CloudImportHandler> localCloud_;
    CloudImportHandler* cloud_ = nullptr;

    int saveChunkSize_ = 250;
    std::uint64_t reloadGeneration_ = 0;
    std::uint64_t slicedReloadGeneration_ = 0;  // the reload under way, 0 when none
    std::unique_ptr<LibraryImportStatus> imports_;
    CancellationToken cancellation_;
    std::unique_ptr<QThreadPool> readPool_;
    std::unique_ptr<SerialQueue> importQueue_;
    std::unique_ptr<SerialQueue> batchQueue_;
};

}  // namespace corvanel
