#pragma once

#include "library/LibraryImportStatus.h"
#include "library/LibraryLinks.h"

#include <QObject>
#include <QSet>
#include <QString>
#include <QUuid>
#include <functional>
#include <memory>
#include <vector>

namespace corvanel {

struct ChangeSet;
class LibraryFavorites;
class LibraryImporter;
class LibraryTrackList;
class LibraryTrackRemoval;
class MetadataService;
class ModelContext;
class PlaylistCatalog;
class PlaylistTrackEditor;
class SerialQueue;
class StoreStack;
class Track;
class TrackFileMetadata;

// The one object through which the rest of the program sees and changes the
// music library. It composes the library's parts, one per job, and links
// them to the rest of the program: the listed tracks (trackList), the
// playlists (playlistCatalog), what they hold (playlistEditor), the
// favourites, imports (importer), tracks leaving the library (trackRemoval),
// track files' tags (trackFileMetadata). Podcasts build on it from above
// (PodcastEpisodeCache::of).
// Lives on the main thread and works in the store's view context; file
// reading and bulk writes run on worker threads with their own store
// connections, and only results come back to the main thread.
class LibraryManager : public QObject, public LibraryLinks {
    Q_OBJECT
    Q_PROPERTY(bool isImporting READ isImporting NOTIFY isImportingChanged)
    Q_PROPERTY(double importProgress READ importProgress NOTIFY importProgressChanged)
    Q_PROPERTY(QString currentImportingFile READ currentImportingFile NOTIFY currentImportingFileChanged)
    Q_PROPERTY(int importingTotalCount READ importingTotalCount NOTIFY importingTotalCountChanged)

public:
    // Notification names and their user-info keys.
    static inline const QString kFavoriteStatusDidChange = QStringLiteral("libraryFavoriteStatusDidChange");
    static inline const QString kTrackWasDeleted = QStringLiteral("TrackWasDeleted");
    static inline const QString kIsFavoriteKey = QStringLiteral("isFavorite");
    static inline const QString kTrackIDKey = QStringLiteral("trackID");
    static inline const QString kPlaylistBatchQueueLabel = QStringLiteral("com.corvanel.playlist-batch");

    // Null services mean a new MetadataService and the shared store. Loads the
    // track list, then marks an old "Favorites" list as the favourites.
    explicit LibraryManager(std::shared_ptr<const MetadataService> metadataService = nullptr,
                            StoreStack* storeStack = nullptr, QObject* parent = nullptr);
    ~LibraryManager() override;

    static LibraryManager& shared();
    // Installs the process-wide instance (tests); nullptr restores lazy creation.
    static void setShared(LibraryManager* manager);

    // ---- the parts ----
    LibraryTrackList& trackList() { return *trackList_; }
    PlaylistCatalog& playlistCatalog() { return *playlistCatalog_; }
    PlaylistTrackEditor& playlistEditor() { return *playlistEditor_; }
    LibraryFavorites& favorites() { return *favorites_; }
    LibraryImporter& importer() { return *importer_; }
    LibraryTrackRemoval& trackRemoval() { return *trackRemoval_; }
    TrackFileMetadata& trackFileMetadata() { return *trackFileMetadata_; }

    // ---- published state ----
    // The tracks that are not archived, by display order.
    const std::vector<std::shared_ptr<Track>>& tracks() const;
    bool isImporting() const { return importStatus_->isImporting(); }
    double importProgress() const { return importStatus_->progress(); }
    QString currentImportingFile() const { return importStatus_->currentFile(); }
    int importingTotalCount() const { return importStatus_->totalCount(); }
    // Online playlists being refreshed; kept by the online-playlist refresh.
    const QSet<QUuid>& refreshingRemotePlaylistIDs() const { return refreshingRemotePlaylistIDs_; }
    void setRefreshingRemotePlaylistIDs(const QSet<QUuid>& ids);

    StoreStack& storeStack() const { return *storeStack_; }
    ModelContext& viewContext() const;
    const MetadataService& metadataService() const { return *metadataService_; }

    // ---- links to other parts of the program ----
    // The player's current track (null when none).
    void setCurrentTrackIDProvider(std::function<QUuid()> provider) { currentTrackIDProvider_ = std::move(provider); }
    QUuid currentTrackID() const override {
        return currentTrackIDProvider_ ? currentTrackIDProvider_() : QUuid();
    }
    // Stops folder monitoring for a playlist; unset while no monitor exists.
    void setFolderMonitoringRemover(std::function<void(const QUuid&)> remover) {
        folderMonitoringRemover_ = std::move(remover);
    }
    void removeFolderMonitoring(const QUuid& playlistID) const override;
    void postTrackWasDeleted(const QUuid& trackID) override;

    // A track's title for log lines: "Unknown" when it has none.
    static QString titleOrUnknown(const Track& track);

Q_SIGNALS:
    void tracksChanged();
    void isImportingChanged(bool value);
    void importProgressChanged(double value);
    void currentImportingFileChanged(const QString& value);
    void importingTotalCountChanged(int value);
    void refreshingRemotePlaylistIDsChanged();
    // Playlists were made, renamed, deleted or otherwise changed, by any part
    // of the program and on any store connection (their ids)...
    void playlistsChanged(const QSet<QUuid>& playlistIDs);
    // ... and of those, the ones whose tracks were added, removed or moved.
    void playlistTracksChanged(const QSet<QUuid>& playlistIDs);

private:
    void storeChanged(const ChangeSet& changes);

    std::shared_ptr<const MetadataService> metadataService_;
    StoreStack* storeStack_;
    QSet<QUuid> refreshingRemotePlaylistIDs_;
    std::function<QUuid()> currentTrackIDProvider_;
    std::function<void(const QUuid&)> folderMonitoringRemover_;

    // Playlist batches and the orphan cleanup share it, in that order.
    std::unique_ptr<SerialQueue> batchQueue_;
    std::unique_ptr<LibraryTrackList> trackList_;
    std::unique_ptr<PlaylistCatalog> playlistCatalog_;
    std::unique_ptr<LibraryTrackRemoval> trackRemoval_;
    std::unique_ptr<PlaylistTrackEditor> playlistEditor_;
    std::unique_ptr<LibraryFavorites> favorites_;
    std::unique_ptr<TrackFileMetadata> trackFileMetadata_;
    std::unique_ptr<LibraryImporter> importer_;
    LibraryImportStatus* importStatus_;  // the importer's
};

}  // namespace corvanel
