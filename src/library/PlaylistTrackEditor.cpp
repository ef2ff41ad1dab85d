/*
 * Adds tracks to playlists, removes them and clears whole lists. Single additions, removals and
 * clearing run in the view context and save before they return; batches go to a serial queue with
 * a background context of their own and report back on the main thread. Follow-up work, such as
 * the share-import snapshot, trashing files and notifying the player, comes only after a
 * successful save. addTracksAndWait wraps the batch calls in a future, so that a coroutine can
 * wait for their completion.
 */
#include "library/PlaylistTrackEditor.h"

#include "library/AppManagedMedia.h"
#include "library/LibraryLinks.h"
#include "library/LibraryManager.h"
#include "library/LibraryTrackList.h"
#include "library/LibraryTrackRemoval.h"
#include "library/PlaylistBatchUpdate.h"
#include "library/PlaylistCatalog.h"
#include "model/ModelContext.h"
#include "model/Playlist.h"
#include "model/StoreStack.h"
#include "model/Track.h"
#include "platform/dispatch/Clock.h"
#include "platform/dispatch/QueueFuture.h"
#include "platform/dispatch/SerialQueue.h"
#include "platform/notify/Console.h"
#include "platform/text/UuidText.h"

#include <QFuture>
#include <QPromise>
#include <qcoro/qcorofuture.h>

namespace corvanel {

PlaylistTrackEditor::PlaylistTrackEditor(StoreStack& store, LibraryTrackList& tracks, PlaylistCatalog& playlists,
                                         LibraryTrackRemoval& removal, LibraryLinks& links, SerialQueue& batchQueue)
    : store_(store),
      tracks_(tracks),
      playlists_(playlists),
      removal_(removal),
      links_(links),
      batchQueue_(batchQueue) {}

bool PlaylistTrackEditor::addTrack(const std::shared_ptr<Track>& track, const std::shared_ptr<Playlist>& playlist) {
    playlist->addTrack(track->id());
    const SaveResult saved = store_.persistentContainer().viewContext().save();
    if (!saved.ok()) {
        Console::print(QStringLiteral("❌ Failed to add track to playlist: ") + saved.error->description());
        return false;
    }
    Console::print(QStringLiteral("➕ Added track to playlist"));
    playlists_.exportShareImportPlaylistSnapshot();
    return true;
}

// Common path of the batch calls; without a position the tracks go to the end. An empty list calls
// the completion before this method returns, otherwise it comes later on the main thread, so
// callers must cope with both orders.
void PlaylistTrackEditor::startPlaylistBatch(const std::vector<QUuid>& trackIDs, const QUuid& playlistID,
                                             std::optional<int> position, std::function<void()> completion) {
    if (trackIDs.empty()) {
        if (completion)
            completion();
        return;
    }
    PersistentContainer* container = &store_.persistentContainer();
    // The job captures this weak pointer instead of the editor, which may be gone when the queue
    // gets to it. The container is used on the queue without such a check, so it must outlive the
    // queued jobs.
    const std::weak_ptr<int> alive = alive_;
    PlaylistCatalog* playlists = &playlists_;
    batchQueue_.async([container, alive, playlists, trackIDs, playlistID, position, completion = std::move(completion)] {
        bool saved = false;
        {
            // The inner scope destroys the background context on the queue's thread before the
            // result is posted to the main thread.
            const std::unique_ptr<ModelContext> context = container->newBackgroundContext();
            saved = PlaylistBatchUpdate::apply(*context, playlistID, trackIDs, position);
        }
        runOnMain([alive, playlists, saved, completion] {
            // Tested on the main thread before `playlists` is touched. When it has expired, the
            // completion is dropped without being called, which addTracksAndWait relies on to end
            // its wait.
            if (alive.expired())
                return;
            if (saved)
                playlists->exportShareImportPlaylistSnapshot();
            // Runs after a failed save too and is not told the outcome: it means that the batch is
            // over, not that the tracks were added.
            if (completion)
                completion();
        });
    });
}

void PlaylistTrackEditor::batchAddTracks(const std::vector<QUuid>& trackIDs, const QUuid& playlistID,
                                         std::function<void()> completion) {
    startPlaylistBatch(trackIDs, playlistID, std::nullopt, std::move(completion));
}

void PlaylistTrackEditor::batchAddTracks(const std::vector<std::shared_ptr<Track>>& tracks,
                                         const std::shared_ptr<Playlist>& playlist, std::function<void()> completion) {
    // The ids are read here, on the caller's thread, so that the job on the queue never touches
    // these track objects.
    std::vector<QUuid> ids;
    ids.reserve(tracks.size());
    for (const auto& track : tracks)
        ids.push_back(track->id());
    startPlaylistBatch(ids, playlist->id(), std::nullopt, std::move(completion));
}

void PlaylistTrackEditor::batchInsertTracks(const std::vector<QUuid>& trackIDs, const QUuid& playlistID, int position,
                                            std::function<void()> completion) {
    startPlaylistBatch(trackIDs, playlistID, position, std::move(completion));
}

// Takes the track out of this playlist and archives it when no other playlist holds it. Whether it
// is the current track only changes the console text, not what happens to it.
void PlaylistTrackEditor::removeTrack(const std::shared_ptr<Track>& track, const std::shared_ptr<Playlist>& playlist) {
    const QUuid current = links_.currentTrackID();
    const bool isCurrent = !current.isNull() && current == track->id();
    Console::print(QStringLiteral("⚠️ Removing %1 track from playlist: %2")
                       .arg(isCurrent ? QStringLiteral("current") : QStringLiteral("non-current"),
                            LibraryManager::titleOrUnknown(*track)));
    playlist->removeTrack(track->id());
    bool archived = false;
    std::optional<QString> managedFile;
    // Asked after the removal above, since this playlist would otherwise still count as a holder
    // and the track would never be archived.
    if (store_.persistentContainer().viewContext().playlistIDsContaining(track->id()).empty()) {
        managedFile = AppManagedMedia::appManagedMediaPath(*track);
        track->setIsArchived(true);
        track->setArchivedAt(Clock::shared().now());
        archived = true;
        Console::print(QStringLiteral("🗄️ Auto-archived orphaned track and reclaimed app-managed file: ") +
                       LibraryManager::titleOrUnknown(*track));
    }
    // One save covers both the removal and the archiving, so the store does not end up with only
    // one of them.
    const SaveResult saved = store_.persistentContainer().viewContext().save();
    if (!saved.ok()) {
        Console::print(QStringLiteral("❌ Failed to remove track from playlist: ") + saved.error->description());
        return;
    }
    // Only once the track is archived for good: a failed save must not
    // leave a listed track without its file.
    if (managedFile) {
        QString error;
        // A file that cannot be trashed is only reported: the removal is already saved, so the
        // steps below still run.
        if (AppManagedMedia::trashAppManagedFile(QUrl::fromLocalFile(*managedFile), &error))
            Console::print(QStringLiteral("🗑️ Deleted app-managed file: ") + *managedFile);
        else
            Console::print(QStringLiteral("❌ Failed to delete file: ") + error);
    }
    tracks_.loadTracks();
    playlists_.exportShareImportPlaylistSnapshot();
    Console::print(QStringLiteral("➖ Removed track from playlist"));
    // Any archived track leaves the player's queue, current or not.
    if (archived)
        links_.postTrackWasDeleted(track->id());
}

bool PlaylistTrackEditor::clearPlaylist(const QUuid& playlistID) {
    QString error;
    auto found = store_.persistentContainer().viewContext().fetch<Playlist>(
        FetchRequest{QStringLiteral("\"id\" = ?1"), {uuidText(playlistID)}, {}, -1}, &error);
    if (!error.isEmpty()) {
        Console::print(QStringLiteral("❌ Failed to clear playlist: ") + error);
        return false;
    }
    if (found.empty()) {
        Console::print(QStringLiteral("❌ Playlist not found"));
        return false;
    }
    const auto& playlist = found.front();
    Console::print(QStringLiteral("🗑️ Clearing %1 tracks from playlist: %2")
                       .arg(playlist->trackCount())
                       .arg(playlist->name().isNull() ? QStringLiteral("Unknown") : playlist->name()));
    // A copy taken before the list is emptied, because cleanupOrphanedTracks needs the old ids
    // after the save.
    const std::vector<QUuid> cleared = playlist->trackIDs();
    playlist->setTrackIDs({});
    const SaveResult saved = store_.persistentContainer().viewContext().save();
    if (!saved.ok()) {
        Console::print(QStringLiteral("❌ Failed to clear playlist: ") + saved.error->description());
        return false;
    }
    Console::print(QStringLiteral("✅ Playlist cleared successfully"));
    playlists_.exportShareImportPlaylistSnapshot();
    // Folder monitoring and the cleared tracks are touched only now; a failed save has already
    // returned above and leaves both alone.
    links_.removeFolderMonitoring(playlistID);
    removal_.cleanupOrphanedTracks(cleared);
    return true;
}

// Returns once the batch is over, whether or not its save succeeded. With an empty list the
// completion has already run when the wait starts, so it ends at once.
QCoro::Task<> PlaylistTrackEditor::addTracksAndWait(std::vector<QUuid> trackIDs, QUuid playlistID,
                                                    std::optional<int> at) {
    // Only the completion holds the promise: should it never run (the
    // manager is gone), the promise dies and the wait ends.
    std::function<void()> completion;
    QFuture<void> finished;
    {
        auto done = std::make_shared<QPromise<void>>();
        finished = done->future();
        done->start();
        // The lambda's copy must be the last one standing, so `done` goes out of scope right after
        // this. Were it still held in the coroutine, a dropped completion would not destroy the
        // promise and the wait would never end. For the same reason the completion is moved, not
        // copied, into the batch call.
        completion = [done] { done->finish(); };
    }
    if (at)
        batchInsertTracks(trackIDs, playlistID, *at, std::move(completion));
    else
        batchAddTracks(trackIDs, playlistID, std::move(completion));
    co_await finished;
}

}  // namespace corvanel
