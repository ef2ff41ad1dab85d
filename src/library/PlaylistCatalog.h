#pragma once

#include "model/PlayMode.h"

#include <QDateTime>
#include <QString>
#include <QUuid>
#include <memory>
#include <optional>
#include <vector>

namespace corvanel {

class ModelContext;
class Playlist;
class StoreStack;

// The playlists themselves: finding, making, renaming them and keeping
// their own settings (last use, speed, play mode, last track), plus the
// snapshot of names and track counts that the share import reads. Works in
// the store's view context; main thread.
class PlaylistCatalog {
public:
    static inline const QString kDefaultPlaylistName = QStringLiteral("Default");

    explicit PlaylistCatalog(StoreStack& storeStack);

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

    // ---- share-import snapshot ----
    static QString shareImportPlaylistSnapshotPath();
    void exportShareImportPlaylistSnapshot();

private:
    ModelContext& viewContext() const;
    std::shared_ptr<Playlist> insertPlaylist(const QString& name);

    StoreStack& storeStack_;
};

}  // namespace corvanel
