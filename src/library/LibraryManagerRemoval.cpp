// The library's track maintenance: permanent deletion, the orphan cleanup,
// archiving, the Trash, playlist deletion and folder playlists.
#include "library/LibraryManager.h"

#include "library/AppManagedMedia.h"
#include "library/MediaFileExpansion.h"
#include "model/StoreStack.h"
#include "model/FileAvailabilityService.h"
#include "model/LearningEntities.h"
#include "model/ModelContext.h"
#include "model/Playlist.h"
#include "model/Track.h"
#include "platform/dispatch/Clock.h"
#include "platform/dispatch/SerialQueue.h"
#include "platform/files/AppPaths.h"
#include "platform/files/FileBookmark.h"
#include "platform/notify/Console.h"
#include "platform/text/UuidText.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QPointer>
#include <QSet>
#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace corvanel {
namespace {

// Keeps the order of the tracks but leaves out null ids, so the list can be shorter than the input
// and must not be matched to it by index.
QList<QUuid> idList(const std::vector<std::shared_ptr<Track>>& tracks) {
    QList<QUuid> ids;
    for (const auto& track : tracks) {
        if (!track->id().isNull())
            ids << track->id();
    }
    return ids;
}

}  // namespace

// ---- the deletion routine ----

void LibraryManager::stageTrackDeletion(ModelContext& context, const std::vector<std::shared_ptr<Track>>& tracks) {
    // Only marks objects for deletion; nothing is final until the caller saves the context. A
    // track without an id has no segments to look up, but is still deleted itself.
    for (const auto& track : tracks) {
        if (!track->id().isNull()) {
            QString error;
            const auto segments = context.fetch<LearningSegment>(
                FetchRequest{QStringLiteral("\"trackID\" = ?1"), {QVariant::fromValue(track->id())}, QStringLiteral("\"order\" ASC")},
                &error);
            for (const auto& segment : segments)
                context.deleteObject(segment);
        }
        context.deleteObject(track);
    }
}

// The part of a deletion that a save cannot undo, so callers run it only after their save
// succeeded. It still reads ids and file details from the deleted track objects, which the
// caller's shared pointers keep alive. It is called from the main thread and from the batch queue.
LibraryManager::DeletionFiles LibraryManager::finishTrackDeletion(
    const std::vector<std::shared_ptr<Track>>& tracks, bool deleteFiles,
    const std::function<void(const QUuid&)>& coverageRemover) {
    DeletionFiles files;
    const QList<QUuid> ids = idList(tracks);
    if (coverageRemover) {
        for (const QUuid& id : ids)
            coverageRemover(id);
    }
    if (!ids.isEmpty()) {
        // Holds its own copy of the ids, so it stays valid even if it runs after this function has
        // returned.
        auto clear = [ids] { FileAvailabilityService::shared().clearUnavailableMarks(ids); };
        // The availability service is reached on the main thread only: directly when already
        // there, otherwise by handing the closure over.
        if (isMainThread())
            clear();
        else
            runOnMain(clear);
    }
    if (deleteFiles) {
        // Errors are collected rather than ending the loop, so one file that fails does not keep
        // the rest from being tried. Without deleteFiles the counts stay at zero.
        for (const auto& track : tracks) {
            const AppManagedMedia::MediaFileDeletion outcome = AppManagedMedia::deleteAppManagedMediaFile(*track);
            files.deleted += outcome.deleted ? 1 : 0;
            files.skipped += outcome.skipped ? 1 : 0;
            files.errors << outcome.errors;
        }
    }
    return files;
}

void LibraryManager::permanentlyDeleteTracks(const std::vector<std::shared_ptr<Track>>& tracks) {
    if (tracks.empty())
        return;
    stageTrackDeletion(viewContext(), tracks);
    // Saved before any file is touched, so a failed save cannot leave listed tracks whose files
    // are gone.
    const SaveResult saved = viewContext().save();
    if (!saved.ok()) {
        // The failed save discarded the deletions: nothing else is touched.
        Console::print(QStringLiteral("❌ Failed to permanently delete tracks: ") + saved.error->description());
        return;
    }
    finishTrackDeletion(tracks, true, coverageRemover_);
    // Reloaded before the notices go out, so a listener that reads the track list no longer finds
    // the deleted tracks.
    loadTracks();
    for (const QUuid& id : idList(tracks))
        postTrackWasDeleted(id);
    Console::print(QStringLiteral("🗑️ Permanently deleted %1 track(s)").arg(tracks.size()));
}

void LibraryManager::cleanupOrphanedTracks(std::vector<QUuid> candidates, bool deleteFiles) {
    PersistentContainer* container = &storeStack_->persistentContainer();
    // The job runs on another thread and uses only these captured values, not the manager. The
    // guarded pointer is looked at again only back on the main thread.
    QPointer<LibraryManager> self(this);
    const std::function<void(const QUuid&)> coverageRemover = coverageRemover_;
    batchQueue_->async([container, self, candidates, deleteFiles, coverageRemover] {
        // Declared outside the block so the track objects outlive the background context, which is
        // closed before the slower file work begins.
        std::vector<std::shared_ptr<Track>> orphans;
        {
            const std::unique_ptr<ModelContext> context = container->newBackgroundContext();
            for (const QUuid& id : candidates) {
                // Candidates are checked when the job runs, not when it was queued. A track put
                // back into a playlist by an earlier batch on this queue now has a playlist and is
                // kept, as is a music library track or an id no longer found.
                const auto track = context->object<Track>(id);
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
        // Still on the batch queue, so deleting files does not hold up the main thread.
        finishTrackDeletion(orphans, deleteFiles, coverageRemover);
        for (const auto& track : orphans)
            Console::print(QStringLiteral("🗑️ Cleanup: deleted orphaned track: ") + LibraryManager::titleOrUnknown(*track));
        Console::print(QStringLiteral("✅ Cleaned up %1 orphaned track(s)").arg(orphans.size()));
        // Only ids cross over to the main thread; the track objects belong to the background
        // context's work.
        const QList<QUuid> ids = idList(orphans);
        runOnMain([self, ids] {
            if (!self)
                return;
            self->loadTracks();
            for (const QUuid& id : ids) {
                // Checked again on each round, because a listener to the previous notice may have
                // destroyed the manager.
                if (self)
                    self->postTrackWasDeleted(id);
            }
        });
    });
}

// ---- archiving and the Trash ----

std::optional<QString> LibraryManager::archive(const std::vector<std::shared_ptr<Track>>& tracks) {
    // An empty result means success throughout, so archiving nothing counts as success. Otherwise
    // the returned text says why the save failed.
    if (tracks.empty())
        return std::nullopt;
    const QList<QUuid> ids = idList(tracks);
    // Read once, so tracks archived together carry the same time.
    const QDateTime now = Clock::shared().now();
    // The track's row stays in the store, flagged and dated, but it leaves each playlist that
    // holds it. A single save below covers the flags and the removals.
    for (const auto& track : tracks) {
        track->setIsArchived(true);
        track->setArchivedAt(now);
        for (const auto& playlist : viewContext().playlists(*track))
            playlist->removeTrack(track->id());
    }
    const SaveResult saved = viewContext().save();
    if (!saved.ok()) {
        Console::print(QStringLiteral("❌ Failed to archive tracks: ") + saved.error->description());
        return saved.error->localizedDescription();
    }
    loadTracks();
    // Archived tracks are announced with the same notice as deleted ones, since for listeners they
    // have left the library in both cases.
    for (const QUuid& id : ids)
        postTrackWasDeleted(id);
    Console::print(QStringLiteral("🗄️ Archived %1 track(s)").arg(tracks.size()));
    return std::nullopt;
}

// archive() returns a text on failure and nothing on success, hence the negation.
bool LibraryManager::archiveTracks(const std::vector<std::shared_ptr<Track>>& tracks) { return !archive(tracks); }

std::optional<QString> LibraryManager::moveTrackToTrash(const std::shared_ptr<Track>& track) {
    const std::optional<QUrl> fileURL = track->fileURL();
    // Stops before anything changes: a track without a file URL is not archived here.
    if (!fileURL)
        return QStringLiteral("File URL not found");
    const QUuid current = currentTrackIDProvider_ ? currentTrackIDProvider_() : QUuid();
    // Decides only the wording of the log line; the current track is removed in the same way as
    // another.
    const bool isCurrent = current == track->id();  // two absent ids count as equal
    Console::print(QStringLiteral("⚠️ Deleting %1 track: %2")
                       .arg(isCurrent ? QStringLiteral("current") : QStringLiteral("non-current"), LibraryManager::titleOrUnknown(*track)));

    std::optional<FileAccessLease> lease;
    std::optional<QUrl> resolved;
    if (!track->bookmarkData().isEmpty()) {
        QString error;
        // A bookmark can lead to a different place than the stored URL, for instance after the
        // file was moved. If it cannot be resolved, the stored URL is used.
        if (const auto resolution = FileBookmark::resolve(track->bookmarkData(), &error)) {
            resolved = QUrl::fromLocalFile(resolution->path);
            lease.emplace(resolution->path);
            // A lease that did not start is dropped, so endAccess only stops access that was
            // really gained. The resolved path is used either way.
            if (lease->start())
                Console::print(QStringLiteral("🔓 Started accessing bookmarked file for deletion"));
            else
                lease.reset();
            if (resolution->stale)
                Console::print(QStringLiteral("⚠️ Bookmark is stale for: ") + LibraryManager::titleOrUnknown(*track));
        } else {
            Console::print(QStringLiteral("⚠️ Failed to resolve bookmark: ") + error);
        }
    }
    // Clears the lease after stopping it, so a second call does nothing. Both the early return
    // below and the normal end need this call.
    auto endAccess = [&lease] {
        if (lease) {
            lease->stop();
            lease.reset();
            Console::print(QStringLiteral("🔒 Stopped accessing bookmarked file"));
        }
    };
    const QUrl target = resolved.value_or(*fileURL);
    std::optional<QString> failure;
    // With no local file to move, as for a remote URL or a file already gone, only the library
    // entry is archived.
    if (!target.isLocalFile() || !AppManagedMedia::existsAt(target.toLocalFile())) {
        failure = archive({track});
    } else if (!AppManagedMedia::isURLInsideManagedDirectory(target)) {
        Console::print(QStringLiteral("🛡️ Kept external/original media file while removing track: ") +
                       target.toLocalFile());
        failure = archive({track});
    } else {
        QString error;
        // The file is moved first and the track archived second. If the move fails, the track is
        // left unarchived and still listed.
        const std::optional<Trash::Item> trashed = AppManagedMedia::trashAppManagedFile(target, &error);
        if (!trashed) {
            Console::print(QStringLiteral("❌ Failed to delete file: ") + error);
            endAccess();
            return error;
        }
        Console::print(QStringLiteral("🗑️ Deleted app-managed file: ") + target.toLocalFile());
        failure = archive({track});
        // The track stays listed: its file must stay where it was.
        if (failure) {
            QString restoreError;
            // A failed restore is only logged; the caller still gets the reason why archiving
            // failed.
            if (!Trash::restore(*trashed, &restoreError))
                Console::print(QStringLiteral("❌ Failed to restore file from the Trash: ") + restoreError);
        }
    }
    // Comes after a possible restore, so file access lasts through both moves.
    endAccess();
    return failure;
}

// ---- playlist deletion ----

LibraryManager::PlaylistDeleteResult LibraryManager::deletePlaylist(const QUuid& id, bool deleteManagedFiles,
                                                                    bool deleteDownloadedFiles) {
    PlaylistDeleteResult result;
    QString error;
    auto found = viewContext().fetch<Playlist>(FetchRequest{QStringLiteral("\"id\" = ?1"), {uuidText(id)}, {}, -1}, &error);
    if (!error.isEmpty()) {
        Console::print(QStringLiteral("❌ Failed to delete playlist: ") + error);
        result.errors << error;
        return result;
    }
    // An unknown id gives a result without errors and with deletedPlaylist not set, which tells it
    // apart from a failed fetch.
    if (found.empty())
        return result;
    const std::shared_ptr<Playlist> playlist = found.front();
    // Name and members are read before the deletion, as the steps after the save still need them.
    const QString name = playlist->name().isNull() ? QStringLiteral("Unknown") : playlist->name();
    const std::vector<std::shared_ptr<Track>> members = viewContext().tracks(*playlist);
    QSet<QUuid> memberIDs;
    QSet<QUuid> doomedIDs;
    std::vector<std::shared_ptr<Track>> doomed;
    for (const auto& track : members) {
        if (!track->id().isNull())
            memberIDs.insert(track->id());
        // This playlist is itself still counted. A track held only here gives 1 and is doomed; one
        // that is also in another playlist gives 2 and stays, as does a music library track.
        if (track->isMusicLibraryTrack() || viewContext().playlistIDsContaining(track->id()).size() > 1)
            continue;
        doomed.push_back(track);
        if (!track->id().isNull())
            doomedIDs.insert(track->id());
    }
    result.deletedTrackCount = int(doomed.size());
    // Playback hears of the removal while the rows still exist, and gets both the full membership
    // and the tracks about to go.
    if (playlistSourceRemoved_)
        result.closedActivePlayback = playlistSourceRemoved_(id, memberIDs, doomedIDs);

    // The doomed tracks and the playlist are staged in one context and go in the same save.
    stageTrackDeletion(viewContext(), doomed);
    viewContext().deleteObject(playlist);
    const SaveResult saved = viewContext().save();
    if (!saved.ok()) {
        // Nothing was deleted: files, records and monitoring stay.
        Console::print(QStringLiteral("❌ Failed to delete playlist: ") + saved.error->description());
        result.errors << saved.error->localizedDescription();
        return result;
    }
    if (folderMonitoringRemover_)
        folderMonitoringRemover_(id);
    // Either flag alone turns on file deletion for the doomed tracks; with both false, only the
    // marks and coverage are cleared.
    const DeletionFiles files =
        finishTrackDeletion(doomed, deleteManagedFiles || deleteDownloadedFiles, coverageRemover_);
    result.deletedFileCount = files.deleted;
    result.skippedFileCount = files.skipped;
    result.errors = files.errors;
    // Set only once the save has gone through, so callers can rely on it to see whether the
    // playlist is gone.
    result.deletedPlaylist = true;
    Console::print(QStringLiteral("🗑️ Deleted playlist: ") + name);
    loadTracks();
    for (const QUuid& trackID : idList(doomed))
        postTrackWasDeleted(trackID);
    exportShareImportPlaylistSnapshot();
    return result;
}

// ---- folder playlists ----

QCoro::Task<LibraryManager::FolderPlaylistImportResult> LibraryManager::importFolderAsPlaylist(
    QUrl folderURL, std::optional<QString> name) {
    // Passes on a list of one, so a single folder follows the same rules as several.
    QCoro::Task<std::vector<FolderPlaylistImportResult>> importing = importFoldersAsPlaylists({{folderURL, name}});
    const std::vector<FolderPlaylistImportResult> results = co_await importing;
    co_return results.empty() ? FolderPlaylistImportResult{} : results.front();
}

QCoro::Task<std::vector<LibraryManager::FolderPlaylistImportResult>> LibraryManager::importFoldersAsPlaylists(
    QList<QPair<QUrl, std::optional<QString>>> folders) {
    // What is decided about a folder before the import and needed again after it.
    struct Folder {
        QString path;  // clean
        std::shared_ptr<Playlist> playlist;
        bool switchSort = false;
    };
    // Both vectors run parallel to `folders`. A skipped folder keeps an empty entry in `chosen`
    // and a default result, so positions still match the caller's list.
    std::vector<FolderPlaylistImportResult> results(size_t(folders.size()));
    std::vector<std::optional<Folder>> chosen(size_t(folders.size()));
    std::vector<std::unique_ptr<FileAccessLease>> leases;
    QList<QUrl> urls;
    // Playlists by name, the first of a name as a single folder's import
    // finds it; the new ones are saved together.
    QHash<QString, std::shared_ptr<Playlist>> byName;
    for (auto& playlist : fetchPlaylists())
        if (!playlist->name().isNull() && !byName.contains(playlist->name()))
            byName.insert(playlist->name(), playlist);
    bool made = false;
    for (qsizetype i = 0; i < folders.size(); ++i) {
        // Cleaning drops a trailing slash: "/m/Jazz/" becomes "/m/Jazz", whose file name is "Jazz"
        // rather than empty. The same form serves later as the key for finding the folder's files.
        const QString path = QDir::cleanPath(folders[i].first.toLocalFile());
        auto access = std::make_unique<FileAccessLease>(path);
        if (access->start())
            leases.push_back(std::move(access));
        const QString folderName = QFileInfo(path).fileName();
        // Checked before a playlist is looked up or made, so a folder without media leaves no
        // empty playlist behind.
        if (MediaFileExpansion::scanFolder(path).isEmpty()) {
            Console::print(QStringLiteral("ℹ️ [FolderImport] Skipping empty folder: ") + folderName);
            continue;
        }
        QString name = folders[i].second.value_or(folderName);
        // Reached when the caller passes an empty name or the path has no last part, as with the
        // root folder.
        if (name.isEmpty())
            name = QStringLiteral("Folder");
        std::shared_ptr<Playlist> playlist = byName.value(name);
        if (!playlist) {
            playlist = insertUnsavedPlaylist(name);
            // Entered at once, so a later folder of the same name shares this playlist: "/a/Mix"
            // and "/b/Mix" both fill one "Mix".
            byName.insert(name, playlist);
            made = true;
        }
        Folder folder{path, playlist};
        // Decided now, because once tracks are added the count is no longer zero. A playlist that
        // has tracks, or another sort already chosen, keeps its order.
        folder.switchSort = folder.playlist->trackCount() == 0 &&
                            (folder.playlist->sortType().isEmpty() ||
                             folder.playlist->sortType() == QStringLiteral("customOrder"));
        chosen[size_t(i)] = std::move(folder);
        urls << QUrl::fromLocalFile(path);
    }
    const auto release = [&leases] {
        for (auto& lease : leases)
            lease->stop();
    };
    // The new playlists are saved before any file is imported. If that fails, no import starts and
    // each folder gets a default result.
    if (made) {
        const SaveResult saved = viewContext().save();
        if (!saved.ok()) {
            Console::print(QStringLiteral("❌ Failed to create playlist: ") + saved.error->description());
            release();
            co_return std::vector<FolderPlaylistImportResult>(size_t(folders.size()));
        }
        exportShareImportPlaylistSnapshot();
    }
    if (urls.isEmpty()) {
        release();
        co_return results;
    }
    // The manager may be destroyed while this coroutine is suspended, so the pointer is tested
    // after each wait that follows, before members are used again.
    QPointer<LibraryManager> self(this);
    QCoro::Task<TrackImportResult> importing = runImport(urls, true);
    const TrackImportResult run = co_await importing;
    if (!self)
        co_return results;
    // A folder's files are those directly in it (a folder is read without
    // its subfolders), in the run's order.
    QHash<QString, std::vector<qsizetype>> filesByFolder;
    // Stores positions, not files, because the same index also finds the track id in
    // run.fileTrackIDs. "/m/Jazz/a.mp3" is filed under "/m/Jazz".
    for (qsizetype f = 0; f < run.files.size(); ++f)
        filesByFolder[QFileInfo(QDir::cleanPath(run.files[f].toLocalFile())).path()].push_back(f);
    bool sorted = false;
    for (size_t i = 0; i < chosen.size(); ++i) {
        if (!chosen[i])
            continue;
        Folder& folder = *chosen[i];
        // Cuts the shared run down to this folder, so the plan is made as if the folder had been
        // imported alone. A new track with copies in two folders appears in the part of each.
        TrackImportResult part;
        QSet<QUuid> ids;
        for (const qsizetype f : filesByFolder.value(folder.path)) {
            part.files << run.files[f];
            part.fileTrackIDs.push_back(run.fileTrackIDs[size_t(f)]);
            ids.insert(run.fileTrackIDs[size_t(f)]);
        }
        for (const QUuid& id : run.importedTrackIDs)
            if (ids.contains(id))
                part.importedTrackIDs.push_back(id);
        // The playlist's ids are read afresh for each folder, so tracks added by an earlier folder
        // that shares the playlist are taken into account.
        const PlaylistImport::Plan plan = PlaylistImport::plan(part, folder.playlist->trackIDs());
        results[i] = FolderPlaylistImportResult{folder.playlist->id(), int(plan.addTrackIDs.size()),
                                                plan.duplicateCount};
        // With nothing to add, the sort setting is left alone too.
        if (plan.addTrackIDs.empty())
            continue;
        // Waits for each addition before the next folder is planned, as that plan depends on what
        // the playlist holds by then.
        QCoro::Task<> adding = addTracksAndWait(plan.addTrackIDs, folder.playlist->id());
        co_await adding;
        if (!self)
            co_return results;
        if (folder.switchSort) {
            folder.playlist->setSortType(QStringLiteral("fileName"));
            folder.playlist->setSortAscending(true);
            sorted = true;
        }
    }
    if (sorted) {
        // One save covers the sort changes of the whole loop. If it fails, that is only logged;
        // the added tracks and the results stand.
        const SaveResult saved = viewContext().save();
        if (saved.ok())
            exportShareImportPlaylistSnapshot();
        else
            Console::print(QStringLiteral("❌ Failed to apply folder playlist sort: ") + saved.error->description());
    }
    release();
    co_return results;
}

}  // namespace corvanel
