#pragma once

#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace corvanel {

class LibraryLinks;
class LibraryTrackList;
class PlaylistCatalog;
class StoreStack;
class ModelContext;
class SerialQueue;
class Track;

// Tracks leaving the library: permanent deletion (with their learning data,
// coverage records, availability marks and app-managed files), archiving,
// the Trash, the cleanup of tracks left in no playlist and the deletion of a
// playlist with the tracks only it held. Only files in the app-managed
// folder (AppManagedMedia) are ever removed. Main thread, but for the two
// halves of the deletion routine.
class LibraryTrackRemoval {
public:
    // The player's reaction to a playlist about to be deleted: (playlist id,
    // ids of its tracks, ids of the tracks to be deleted) -> playback closed.
    using PlaylistSourceRemovedHandler = std::function<bool(const QUuid&, const QSet<QUuid>&, const QSet<QUuid>&)>;

    // `batchQueue` is the library's: the orphan cleanup follows the playlist
    // batches queued before it.
    LibraryTrackRemoval(StoreStack& store, LibraryTrackList& tracks, PlaylistCatalog& playlists, LibraryLinks& links,
                        SerialQueue& batchQueue);

    // Drops a deleted track's transcription coverage record (any thread).
    void setCoverageRemover(std::function<void(const QUuid&)> remover) { coverageRemover_ = std::move(remover); }
    const std::function<void(const QUuid&)>& coverageRemover() const { return coverageRemover_; }
    void setPlaylistSourceRemovedHandler(PlaylistSourceRemovedHandler handler) {
        playlistSourceRemoved_ = std::move(handler);
    }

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

    // Deletes the tracks with their learning data (main context), then
    // their coverage records, availability marks and app-managed files.
    void permanentlyDeleteTracks(const std::vector<std::shared_ptr<Track>>& tracks);
    // Deletes, on a worker thread, those of `candidates` that are now in no
    // playlist (music-library tracks excepted) and posts "TrackWasDeleted"
    // for each. Tracks archived earlier are not candidates.
    void cleanupOrphanedTracks(std::vector<QUuid> candidates, bool deleteFiles = false);
    // Hides the tracks from the library and every playlist, keeping their
    // rows for a later revival. False when the save failed.
    bool archiveTracks(const std::vector<std::shared_ptr<Track>>& tracks);
    // Why a track did not go to the Trash: the cause, which the window says
    // in the interface language, and the library's English words for the log.
    struct TrashFailure {
        enum class Cause { noFile, permissionDenied, readOnlyDisk, diskFull, trashUnusable, notSaved, other };
        Cause cause = Cause::other;
        QString message;
        bool operator==(const TrashFailure&) const = default;
    };
    // Moves the track's app-managed file to the Trash (other files stay) and
    // archives the track; on failure nothing changes and the failure is returned.
    std::optional<TrashFailure> moveTrackToTrash(const std::shared_ptr<Track>& track);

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

private:
    ModelContext& viewContext() const;
    std::optional<QString> archive(const std::vector<std::shared_ptr<Track>>& tracks);

    StoreStack& store_;
    LibraryTrackList& tracks_;
    PlaylistCatalog& playlists_;
    LibraryLinks& links_;
    // Work that comes back from the batch queue after this part is gone stops there.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
    SerialQueue& batchQueue_;
    std::function<void(const QUuid&)> coverageRemover_;
    PlaylistSourceRemovedHandler playlistSourceRemoved_;
};

}  // namespace corvanel
