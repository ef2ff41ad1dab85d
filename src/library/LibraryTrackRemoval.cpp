/*
 * Takes tracks out of the library, either by deleting their rows or by marking them archived, and
 * keeps store, files and listeners in step. The deleting paths stage their changes in a context,
 * save, and only after a good save touch coverage records, marks and files, which no context can
 * bring back. Moving to the Trash runs the other way round: the file goes first, and is put back
 * if the archiving save fails. After a successful change the track list is reloaded before the ids
 * are posted to listeners. The orphan cleanup works on the batch queue and returns to the main
 * thread for those last two steps.
 */
#include "library/LibraryTrackRemoval.h"

#include "library/AppManagedMedia.h"
#include "library/LibraryLinks.h"
#include "library/LibraryManager.h"
#include "library/LibraryTrackList.h"
#include "library/PlaylistCatalog.h"
#include "model/FileAvailabilityService.h"
#include "model/LearningEntities.h"
#include "model/ModelContext.h"
#include "model/Playlist.h"
#include "model/StoreStack.h"
#include "model/Track.h"
#include "platform/dispatch/Clock.h"
#include "platform/dispatch/SerialQueue.h"
#include "platform/files/FileBookmark.h"
#include "platform/files/Trash.h"
#include "platform/notify/Console.h"
#include "platform/text/UuidText.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>

namespace corvanel {
namespace {

// Tracks with a null id are left out, so the result can be shorter than the input: three tracks,
// one of them without an id, give two ids.
QList<QUuid> idList(const std::vector<std::shared_ptr<Track>>& tracks) {
    QList<QUuid> ids;
    for (const auto& track : tracks) {
        if (!track->id().isNull())
            ids << track->id();
    }
    return ids;
}

// How many of `ids` the store holds as tracks; -1 when it cannot be read.
int storedCount(ModelContext& context, const QList<QUuid>& ids) {
    if (ids.isEmpty())
        return 0;
    // The ids travel as one JSON array in a single bound parameter, which json_each unfolds into
    // rows, so the statement text is the same for one id or for thousands.
    QJsonArray list;
    for (const QUuid& id : ids)
        list.append(uuidText(id));
    QString error;
    const int count = context.count<Track>(
        FetchRequest{QStringLiteral("\"id\" IN (SELECT value FROM json_each(?1))"),
                     {QString::fromUtf8(QJsonDocument(list).toJson(QJsonDocument::Compact))}},
        &error);
    // An unreadable store must not look like 0, which the caller takes as proof that the rows are
    // gone.
    return error.isEmpty() ? count : -1;
}

// The causes noFile and notSaved have no counterpart here: moveTrackToTrash sets them itself. With
// no default label, a compiler can warn when a new problem is not handled; a value without a case
// ends up as `other`.
LibraryTrackRemoval::TrashFailure::Cause causeOf(Trash::Problem problem) {
    using Cause = LibraryTrackRemoval::TrashFailure::Cause;
    switch (problem) {
        case Trash::Problem::permissionDenied:
            return Cause::permissionDenied;
        case Trash::Problem::readOnlyDisk:
            return Cause::readOnlyDisk;
        case Trash::Problem::diskFull:
            return Cause::diskFull;
        case Trash::Problem::trashUnusable:
            return Cause::trashUnusable;
        case Trash::Problem::other:
            break;
    }
    return Cause::other;
}

}  // namespace

LibraryTrackRemoval::LibraryTrackRemoval(StoreStack& store, LibraryTrackList& tracks, PlaylistCatalog& playlists,
                                         LibraryLinks& links, SerialQueue& batchQueue)
    : store_(store), tracks_(tracks), playlists_(playlists), links_(links), batchQueue_(batchQueue) {}

ModelContext& LibraryTrackRemoval::viewContext() const { return store_.persistentContainer().viewContext(); }

// ---- the deletion routine ----

void LibraryTrackRemoval::stageTrackDeletion(ModelContext& context, const std::vector<std::shared_ptr<Track>>& tracks) {
    // Segments are tied to their track by the trackID value they carry, so they are looked up and
    // deleted here beside it. The caller's save then commits both together.
    for (const auto& track : tracks) {
        // Without an id there is nothing to find segments by, so only the track object itself is
        // deleted.
        if (!track->id().isNull()) {
            QString error;
            const auto segments = context.fetch<LearningSegment>(FetchRequest{QStringLiteral("\"trackID\" = ?1"),
                                                                              {QVariant::fromValue(track->id())},
                                                                              QStringLiteral("\"order\" ASC")},
                                                                 &error);
            for (const auto& segment : segments)
                context.deleteObject(segment);
        }
        context.deleteObject(track);
    }
}

// Must follow a successful save, since it removes files and records that a still stored track
// would need. It works from the Track objects the caller still holds, although their rows are
// gone. Reloading the list and posting the deletions are left to the caller.
LibraryTrackRemoval::DeletionFiles LibraryTrackRemoval::finishTrackDeletion(
    const std::vector<std::shared_ptr<Track>>& tracks, bool deleteFiles,
    const std::function<void(const QUuid&)>& coverageRemover) {
    DeletionFiles files;
    const QList<QUuid> ids = idList(tracks);
    if (coverageRemover) {
        for (const QUuid& id : ids)
            coverageRemover(id);
    }
    if (!ids.isEmpty()) {
        // The ids are copied into the lambda, so it needs nothing from this frame. The marks are
        // cleared on the main thread, directly when already there and through runOnMain from the
        // batch queue.
        auto clear = [ids] { FileAvailabilityService::shared().clearUnavailableMarks(ids); };
        if (isMainThread())
            clear();
        else
            runOnMain(clear);
    }
    if (deleteFiles) {
        for (const auto& track : tracks) {
            // An error on one track does not stop the next. The two flags are counted separately,
            // so a track with errors alone raises neither count.
            const AppManagedMedia::MediaFileDeletion outcome = AppManagedMedia::deleteAppManagedMediaFile(*track);
            files.deleted += outcome.deleted ? 1 : 0;
            files.skipped += outcome.skipped ? 1 : 0;
            files.errors << outcome.errors;
        }
    }
    return files;
}

// Runs the whole sequence in the view context: stage, save, check, then files and notices. There
// is no return value, so a failure shows only on the console and in the tracks staying listed.
void LibraryTrackRemoval::permanentlyDeleteTracks(const std::vector<std::shared_ptr<Track>>& tracks) {
    if (tracks.empty())
        return;
    stageTrackDeletion(viewContext(), tracks);
    const SaveResult saved = viewContext().save();
    if (!saved.ok()) {
        // The failed save discarded the deletions: nothing else is touched.
        Console::print(QStringLiteral("❌ Failed to permanently delete tracks: ") + saved.error->description());
        return;
    }
    // Said only of rows the store no longer holds: a track that is still
    // there stays listed, with its file and learning data.
    if (const int left = storedCount(viewContext(), idList(tracks)); left != 0) {
        // A count of -1 is handled like rows left over, because the files may go only when the
        // rows are known to be gone. A count of 3 prints "3 still stored"; -1 prints that the
        // store could not be read and they may be still stored.
        Console::print(QStringLiteral("❌ Failed to permanently delete tracks: %1 still stored")
                           .arg(left < 0 ? QStringLiteral("the store could not be read; they may be")
                                         : QString::number(left)));
        // The save itself went through, so the list is read again to show what the store holds
        // now.
        tracks_.loadTracks();
        return;
    }
    finishTrackDeletion(tracks, true, coverageRemover_);
    tracks_.loadTracks();
    for (const QUuid& id : idList(tracks))
        links_.postTrackWasDeleted(id);
    Console::print(QStringLiteral("🗑️ Permanently deleted %1 track(s)").arg(tracks.size()));
}

// Whether a candidate is an orphan is decided when the job runs, not when it is queued, so a track
// that an earlier batch put into a playlist is kept.
void LibraryTrackRemoval::cleanupOrphanedTracks(std::vector<QUuid> candidates, bool deleteFiles) {
    // The job may outlive this object, so it gets copies of what it needs. `alive` expires
    // together with alive_, and `self` may be used only after checking it. The container is held
    // as a bare pointer and has to outlive the job.
    PersistentContainer* container = &store_.persistentContainer();
    const std::weak_ptr<int> alive = alive_;
    LibraryTrackRemoval* self = this;
    const std::function<void(const QUuid&)> coverageRemover = coverageRemover_;
    batchQueue_.async([container, alive, self, candidates, deleteFiles, coverageRemover] {
        // Declared outside the block so that the track objects stay held for the file work, which
        // begins after the background context has ended.
        std::vector<std::shared_ptr<Track>> orphans;
        {
            const std::unique_ptr<ModelContext> context = container->newBackgroundContext();
            for (const QUuid& id : candidates) {
                const auto track = context->object<Track>(id);
                // A candidate whose row is already gone comes back null and is passed over, as are
                // music-library tracks and those still in a playlist.
                if (track && !track->isMusicLibraryTrack() && context->playlistIDsContaining(id).empty())
                    orphans.push_back(track);
            }
            if (orphans.empty()) {
                Console::print(QStringLiteral("ℹ️ No orphaned tracks found"));
                return;
            }
            stageTrackDeletion(*context, orphans);
            if (const SaveResult saved = context->save(); !saved.ok()) {
                Console::print(QStringLiteral("❌ Failed to cleanup orphaned tracks: ") + saved.error->description());
                return;
            }
        }
        finishTrackDeletion(orphans, deleteFiles, coverageRemover);
        for (const auto& track : orphans)
            Console::print(QStringLiteral("🗑️ Cleanup: deleted orphaned track: ") +
                           LibraryManager::titleOrUnknown(*track));
        Console::print(QStringLiteral("✅ Cleaned up %1 orphaned track(s)").arg(orphans.size()));
        const QList<QUuid> ids = idList(orphans);
        // The list and the links belong to the main thread. The check for `alive` is made there,
        // just before `self` is first used.
        runOnMain([alive, self, ids] {
            if (alive.expired())
                return;
            self->tracks_.loadTracks();
            // Checked again for each id, since a listener reacting to one post could bring about
            // the end of this object.
            for (const QUuid& id : ids) {
                if (!alive.expired())
                    self->links_.postTrackWasDeleted(id);
            }
        });
    });
}

// ---- archiving and the Trash ----

std::optional<QString> LibraryTrackRemoval::archive(const std::vector<std::shared_ptr<Track>>& tracks) {
    // Returns the save's error text, or nothing on success. An empty list is a success that
    // touches neither the store nor the list.
    if (tracks.empty())
        return std::nullopt;
    const QList<QUuid> ids = idList(tracks);
    // Read once, so that tracks archived together carry the same time.
    const QDateTime now = Clock::shared().now();
    for (const auto& track : tracks) {
        track->setIsArchived(true);
        track->setArchivedAt(now);
        // Memberships are removed in the same save as the archive flag; the track's row itself
        // stays.
        for (const auto& playlist : viewContext().playlists(*track))
            playlist->removeTrack(track->id());
    }
    const SaveResult saved = viewContext().save();
    if (!saved.ok()) {
        Console::print(QStringLiteral("❌ Failed to archive tracks: ") + saved.error->description());
        return saved.error->localizedDescription();
    }
    tracks_.loadTracks();
    // Listeners get the same notice as for a real deletion, although the row is still stored.
    for (const QUuid& id : ids)
        links_.postTrackWasDeleted(id);
    Console::print(QStringLiteral("🗄️ Archived %1 track(s)").arg(tracks.size()));
    return std::nullopt;
}

// archive returns an error or nothing, so the negation is true when the save succeeded or there
// was nothing to do.
bool LibraryTrackRemoval::archiveTracks(const std::vector<std::shared_ptr<Track>>& tracks) { return !archive(tracks); }

// The track ends up archived in three ways: its file is missing or not local, its file lies
// outside the managed folder and is kept, or its file is moved to the Trash first. An empty result
// means success in each of them.
std::optional<LibraryTrackRemoval::TrashFailure> LibraryTrackRemoval::moveTrackToTrash(
    const std::shared_ptr<Track>& track) {
    const std::optional<QUrl> fileURL = track->fileURL();
    if (!fileURL)
        return TrashFailure{TrashFailure::Cause::noFile, QStringLiteral("File URL not found")};
    // Serves only the wording of the log line; the current track is handled like the others.
    const QUuid current = links_.currentTrackID();
    const bool isCurrent = current == track->id();  // two absent ids count as equal
    Console::print(QStringLiteral("⚠️ Deleting %1 track: %2")
                       .arg(isCurrent ? QStringLiteral("current") : QStringLiteral("non-current"),
                            LibraryManager::titleOrUnknown(*track)));

    std::optional<FileAccessLease> lease;
    std::optional<QUrl> resolved;
    if (!track->bookmarkData().isEmpty()) {
        QString error;
        if (const auto resolution = FileBookmark::resolve(track->bookmarkData(), &error)) {
            resolved = QUrl::fromLocalFile(resolution->path);
            lease.emplace(resolution->path);
            // A lease that does not start is dropped, so endAccess stops only one that did. The
            // resolved path is used either way.
            if (lease->start())
                Console::print(QStringLiteral("🔓 Started accessing bookmarked file for deletion"));
            else
                lease.reset();
            if (resolution->stale)
                Console::print(QStringLiteral("⚠️ Bookmark is stale for: ") +
                               LibraryManager::titleOrUnknown(*track));
        } else {
            Console::print(QStringLiteral("⚠️ Failed to resolve bookmark: ") + error);
        }
    }
    // Has to be called on each way out after this point. Resetting the lease makes a second call
    // do nothing.
    auto endAccess = [&lease] {
        if (lease) {
            lease->stop();
            lease.reset();
            Console::print(QStringLiteral("🔒 Stopped accessing bookmarked file"));
        }
    };
    // The bookmark wins over the stored URL: if it resolves to /m/new.mp3 while the track says
    // /m/old.mp3, the file handled is /m/new.mp3.
    const QUrl target = resolved.value_or(*fileURL);
    auto archived = [this, &track]() -> std::optional<TrashFailure> {
        if (std::optional<QString> error = archive({track}))
            return TrashFailure{TrashFailure::Cause::notSaved, *error};
        return std::nullopt;
    };
    std::optional<TrashFailure> failure;
    // A missing file does not block the removal: there is nothing to move, so the track is just
    // archived.
    if (!target.isLocalFile() || !AppManagedMedia::existsAt(target.toLocalFile())) {
        failure = archived();
    } else if (!AppManagedMedia::isURLInsideManagedDirectory(target)) {
        Console::print(QStringLiteral("🛡️ Kept external/original media file while removing track: ") +
                       target.toLocalFile());
        failure = archived();
    } else {
        QString error;
        Trash::Problem problem = Trash::Problem::other;
        const std::optional<Trash::Item> trashed = AppManagedMedia::trashAppManagedFile(target, &error, &problem);
        // Nothing has been saved yet, so stopping here leaves the track listed as before.
        if (!trashed) {
            Console::print(QStringLiteral("❌ Failed to delete file: ") + error);
            endAccess();
            return TrashFailure{causeOf(problem), error};
        }
        Console::print(QStringLiteral("🗑️ Deleted app-managed file: ") + target.toLocalFile());
        failure = archived();
        // The track stays listed: its file must stay where it was.
        if (failure) {
            QString restoreError;
            // A failed restore is only logged; the caller gets the notSaved failure in both cases.
            // Access to the bookmarked file is still held here, as the restore comes before
            // endAccess.
            if (!Trash::restore(*trashed, &restoreError))
                Console::print(QStringLiteral("❌ Failed to restore file from the Trash: ") + restoreError);
        }
    }
    endAccess();
    return failure;
}

// ---- playlist deletion ----

LibraryTrackRemoval::PlaylistDeleteResult LibraryTrackRemoval::deletePlaylist(const QUuid& id, bool deleteManagedFiles,
                                                                              bool deleteDownloadedFiles) {
    PlaylistDeleteResult result;
    QString error;
    auto found =
        viewContext().fetch<Playlist>(FetchRequest{QStringLiteral("\"id\" = ?1"), {uuidText(id)}, {}, -1}, &error);
    if (!error.isEmpty()) {
        Console::print(QStringLiteral("❌ Failed to delete playlist: ") + error);
        result.errors << error;
        return result;
    }
    // An unknown id is not an error: deletedPlaylist stays false and the errors stay empty.
    if (found.empty())
        return result;
    const std::shared_ptr<Playlist> playlist = found.front();
    const QString name = playlist->name().isNull() ? QStringLiteral("Unknown") : playlist->name();
    const std::vector<std::shared_ptr<Track>> members = viewContext().tracks(*playlist);
    QSet<QUuid> memberIDs;
    QSet<QUuid> doomedIDs;
    std::vector<std::shared_ptr<Track>> doomed;
    for (const auto& track : members) {
        if (!track->id().isNull())
            memberIDs.insert(track->id());
        // The playlist being deleted is still stored and counts as one. A track held only here
        // gives 1 and goes; one that is also in another playlist gives 2 and stays.
        if (track->isMusicLibraryTrack() || viewContext().playlistIDsContaining(track->id()).size() > 1)
            continue;
        doomed.push_back(track);
        if (!track->id().isNull())
            doomedIDs.insert(track->id());
    }
    result.deletedTrackCount = int(doomed.size());
    // Called before anything is staged, while the playlist and its tracks are still in place. With
    // no handler set, closedActivePlayback stays false.
    if (playlistSourceRemoved_)
        result.closedActivePlayback = playlistSourceRemoved_(id, memberIDs, doomedIDs);

    // The tracks and the playlist go in one save, so neither is committed without the other.
    stageTrackDeletion(viewContext(), doomed);
    viewContext().deleteObject(playlist);
    const SaveResult saved = viewContext().save();
    if (!saved.ok()) {
        // Nothing was deleted: files, records and monitoring stay.
        Console::print(QStringLiteral("❌ Failed to delete playlist: ") + saved.error->description());
        result.errors << saved.error->localizedDescription();
        return result;
    }
    links_.removeFolderMonitoring(id);
    // Either option alone is enough to delete the files. With both false, coverage records and
    // marks are still cleared, and both file counts stay 0.
    const DeletionFiles files =
        finishTrackDeletion(doomed, deleteManagedFiles || deleteDownloadedFiles, coverageRemover_);
    result.deletedFileCount = files.deleted;
    result.skippedFileCount = files.skipped;
    // From here on the errors concern files only, so deletedPlaylist can be true while errors is
    // not empty.
    result.errors = files.errors;
    result.deletedPlaylist = true;
    Console::print(QStringLiteral("🗑️ Deleted playlist: ") + name);
    tracks_.loadTracks();
    for (const QUuid& trackID : idList(doomed))
        links_.postTrackWasDeleted(trackID);
    // Reached only after a successful save, so the exported snapshot follows the deletion.
    playlists_.exportShareImportPlaylistSnapshot();
    return result;
}

}  // namespace corvanel
