#pragma once

#include <QUuid>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

namespace corvanel {

class LibraryLinks;
class LibraryTrackList;
class LibraryTrackRemoval;
class PlaylistCatalog;
class StoreStack;
class Playlist;
class SerialQueue;
class Track;

// Which tracks a playlist holds: adding one or many (many are saved on the
// library's batch queue in one unit of work), removing one (a track left in
// no playlist is archived and its app-managed copy goes to the Trash) and
// clearing a playlist. Main thread.
class PlaylistTrackEditor {
public:
    // `batchQueue` is the library's, shared with the orphan cleanup so that
    // the cleanup sees every batch queued before it.
    PlaylistTrackEditor(StoreStack& store, LibraryTrackList& tracks, PlaylistCatalog& playlists,
                        LibraryTrackRemoval& removal, LibraryLinks& links, SerialQueue& batchQueue);

    // False when the save failed (the change is rolled back).
    bool addTrack(const std::shared_ptr<Track>& track, const std::shared_ptr<Playlist>& playlist);
    // Many tracks at once, saved on a worker thread in one unit of work; the
    // completion runs once on the main thread (not at all when the library
    // is gone by then).
    void batchAddTracks(const std::vector<QUuid>& trackIDs, const QUuid& playlistID,
                        std::function<void()> completion = {});
    void batchAddTracks(const std::vector<std::shared_ptr<Track>>& tracks, const std::shared_ptr<Playlist>& playlist,
                        std::function<void()> completion = {});
    void batchInsertTracks(const std::vector<QUuid>& trackIDs, const QUuid& playlistID, int position,
                           std::function<void()> completion = {});
    // batchAddTracks (or batchInsertTracks from `at`), done when its save is.
    QCoro::Task<> addTracksAndWait(std::vector<QUuid> trackIDs, QUuid playlistID, std::optional<int> at = std::nullopt);
    // Unlinks the track; a track left in no playlist is archived and its
    // app-managed file moved to the Trash.
    void removeTrack(const std::shared_ptr<Track>& track, const std::shared_ptr<Playlist>& playlist);
    bool clearPlaylist(const QUuid& playlistID);

private:
    void startPlaylistBatch(const std::vector<QUuid>& trackIDs, const QUuid& playlistID, std::optional<int> position,
                            std::function<void()> completion);

    StoreStack& store_;
    LibraryTrackList& tracks_;
    PlaylistCatalog& playlists_;
    LibraryTrackRemoval& removal_;
    LibraryLinks& links_;
    // Work that comes back from the batch queue after this part is gone stops there.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
    SerialQueue& batchQueue_;
};

}  // namespace corvanel
