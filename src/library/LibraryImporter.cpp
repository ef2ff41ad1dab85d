/*
 * Runs track imports on a serial queue and, once a run is over, reloads the track list, fills
 * playlists and ends the published state. The public import calls all lead to runImport(); those
 * that fill a playlist then let PlaylistImport::plan() pick the tracks to add and hand them to the
 * editor. They are coroutines, and the importer can be destroyed while one of them waits, so each
 * takes a weak reference to alive_ beforehand and checks it before using a member again.
 */
#include "library/LibraryImporter.h"

#include "library/CloudImportHandler.h"
#include "library/LibraryImportStatus.h"
#include "library/LibraryTrackList.h"
#include "library/MediaFileExpansion.h"
#include "library/PlaylistCatalog.h"
#include "library/PlaylistTrackEditor.h"
#include "model/MetadataService.h"
#include "model/ModelContext.h"
#include "model/Playlist.h"
#include "model/SettingsManager.h"
#include "model/StoreStack.h"
#include "model/Track.h"
#include "platform/dispatch/QueueFuture.h"
#include "platform/dispatch/SerialQueue.h"
#include "platform/files/FileBookmark.h"
#include "platform/notify/Console.h"

#include <QDir>
#include <QFileInfo>
#include <QFuture>
#include <QHash>
#include <QThread>
#include <QThreadPool>
#include <qcoro/qcorofuture.h>

namespace corvanel {

LibraryImporter::LibraryImporter(StoreStack& store, LibraryTrackList& tracks, PlaylistCatalog& playlists,
                                 PlaylistTrackEditor& editor, std::shared_ptr<const MetadataService> metadataService)
    : store_(store),
      tracks_(tracks),
      playlists_(playlists),
      editor_(editor),
      metadataService_(std::move(metadataService)),
      localCloud_(std::make_unique<LocalCloudImportHandler>()),
      cloud_(localCloud_.get()),
      status_(std::make_unique<LibraryImportStatus>()),
      readPool_(std::make_unique<QThreadPool>()),
      importQueue_(std::make_unique<SerialQueue>(kImportQueueLabel)) {
    // A machine reporting 1 thread gets 2 readers, one reporting 6 gets 6 and one reporting 16
    // gets 8.
    readPool_->setMaxThreadCount(std::clamp(QThread::idealThreadCount(), 2, 8));
}

LibraryImporter::~LibraryImporter() {
    // The order matters: the cancellation is raised first so that a run still going can see it,
    // the queue goes next, and the read pool is drained last because the runs on that queue are
    // what gives it work.
    cancellation_.cancel();
    importQueue_.reset();
    readPool_->waitForDone();
}

void LibraryImporter::setCloudImportHandler(CloudImportHandler* handler) {
    // Null brings back the built-in local handler, so cloud_ always points to something and is
    // used without a check. A handler passed in is not owned and has to stay alive while it is
    // set.
    cloud_ = handler ? handler : localCloud_.get();
}

void LibraryImporter::resetImportState() { status_->reset(); }

QCoro::Task<TrackImportResult> LibraryImporter::importFiles(QList<QUrl> urls) {
    return runImport(std::move(urls), false);
}

QCoro::Task<TrackImportResult> LibraryImporter::runImport(QList<QUrl> urls, bool announceExpansion) {
    // Counted before the run is queued, so the state already shows importing while earlier runs
    // still occupy the queue.
    status_->beginRun();
    const std::weak_ptr<int> alive = alive_;

    TrackImporter::Options options;
    options.metadataService = metadataService_.get();
    options.cloud = cloud_;
    options.subtitlePreference = SettingsManager::shared().subtitleTrackPreference();
    options.appLanguage = SettingsManager::shared().appLanguage();
    options.readPool = readPool_.get();
    options.saveChunkSize = saveChunkSize_;
    options.announceExpansion = announceExpansion;
    options.cancellation = cancellation_;
    options.expanded = status_->expandedReporter();
    options.progress = status_->progressReporter();

    PersistentContainer* container = &store_.persistentContainer();
    // The metadata service is shared so that a queued run never outlives it.
    std::shared_ptr<const MetadataService> metadata = metadataService_;
    // The future is made outside the co_await expression: the compiler
    // destroys temporaries of such an expression twice.
    QFuture<TrackImportResult> finished =
        runOnQueue<TrackImportResult>(*importQueue_, [container, options, metadata, urls] {
            TrackImporter importer(*container, options);
            return importer.run(urls);
        });
    TrackImportResult result = co_await finished;
    if (alive.expired())
        co_return result;
    // The last report may still lie in the mailbox with its call queued. Taking it now leaves that
    // late call nothing to apply, so it can't write old progress over the state endRun() has
    // reset.
    status_->applyReports();
    if (result.files.isEmpty()) {
        status_->endRun();
        co_return result;
    }
    // The reload is awaited before endRun(), so the state goes on showing an import until the list
    // has been read again. A run that brought in nothing new skips both the reload and the
    // snapshot.
    if (result.imported >= 1) {
        QCoro::Task<> reload = tracks_.reloadTracks();
        co_await reload;
        if (alive.expired())
            co_return result;
        playlists_.exportShareImportPlaylistSnapshot();
    }
    // Files waiting for downloads: the cloud side ends the state.
    status_->endRun(result.pending < 1);
    // With 2 of 5 files pending, the call above lowers the run count but leaves the state
    // standing, and the handler is given 2 and 5.
    if (result.pending >= 1)
        cloud_->finishImport(result.pending, int(result.files.size()));
    co_return result;
}

// Per given URL its track, null where the file could not be imported;
// several files of one content share their track.
QCoro::Task<std::vector<std::shared_ptr<Track>>> LibraryImporter::importOpenedFiles(QList<QUrl> urls) {
    std::vector<std::shared_ptr<Track>> result(size_t(urls.size()));
    QList<QUrl> kept;
    for (const QUrl& url : urls) {
        if (url.isLocalFile() && MediaFileExpansion::hasMediaExtension(url.fileName()))
            kept << url;
    }
    if (kept.isEmpty())
        co_return result;
    const std::weak_ptr<int> alive = alive_;
    QCoro::Task<TrackImportResult> importing = importFiles(kept);
    const TrackImportResult run = co_await importing;
    if (alive.expired())
        co_return result;
    // Results are matched back to the given URLs by cleaned path, not by position, since
    // unsuitable URLs were left out of the run. Thus /a/./b.mp3 and /a/b.mp3 meet under one key,
    // and the first usable id for a path is kept.
    QHash<QString, QUuid> trackByPath;
    for (qsizetype i = 0; i < run.files.size(); ++i) {
        const QString path = QDir::cleanPath(run.files[i].toLocalFile());
        if (!run.fileTrackIDs[size_t(i)].isNull() && !trackByPath.contains(path))
            trackByPath.insert(path, run.fileTrackIDs[size_t(i)]);
    }
    for (qsizetype i = 0; i < urls.size(); ++i) {
        const QUrl& url = urls[i];
        if (!url.isLocalFile())
            continue;
        const QUuid id = trackByPath.value(QDir::cleanPath(url.toLocalFile()));
        if (id.isNull())
            continue;
        // The track is looked up afresh by its id; if it has been archived or can't be found, its
        // slot stays null.
        const auto track = store_.persistentContainer().viewContext().object<Track>(id);
        if (track && !track->isArchived())
            result[size_t(i)] = track;
    }
    co_return result;
}

QCoro::Task<PlaylistImportResult> LibraryImporter::importFilesAndAddToPlaylist(QList<QUrl> urls,
                                                                               std::shared_ptr<Playlist> playlist,
                                                                               std::optional<int> at) {
    const std::weak_ptr<int> alive = alive_;
    const QUuid playlistID = playlist->id();
    QCoro::Task<TrackImportResult> importing = runImport(std::move(urls), true);
    const TrackImportResult run = co_await importing;
    if (alive.expired())
        co_return {};
    // The playlist's tracks are read after the run, not before it, so one added while the import
    // was going on counts as already there.
    const PlaylistImport::Plan plan = PlaylistImport::plan(run, playlist->trackIDs());
    PlaylistImportResult result{int(plan.addTrackIDs.size()), plan.duplicateCount, plan.firstDuplicateTrackID,
                                run.unreadable};
    if (plan.addTrackIDs.empty()) {
        result.addedCount = 0;
        co_return result;
    }
    // As in runImport(), the task is made outside the co_await expression.
    QCoro::Task<> adding = editor_.addTracksAndWait(plan.addTrackIDs, playlistID, at);
    co_await adding;
    co_return result;
}

// ---- folder playlists ----

QCoro::Task<LibraryImporter::FolderPlaylistImportResult> LibraryImporter::importFolderAsPlaylist(
    QUrl folderURL, std::optional<QString> name) {
    // A single folder is handled as a batch of one, so naming, saving and sorting follow the same
    // rules as for several.
    QCoro::Task<std::vector<FolderPlaylistImportResult>> importing = importFoldersAsPlaylists({{folderURL, name}});
    const std::vector<FolderPlaylistImportResult> results = co_await importing;
    co_return results.empty() ? FolderPlaylistImportResult{} : results.front();
}

// Works in three passes: it finds or creates a playlist for each folder and saves the new ones
// together, runs one import over all the folders, then splits the run's files by folder and fills
// each playlist. Both results and chosen keep the positions of the given folders; a skipped folder
// leaves its slot in chosen empty and gets a default result.
QCoro::Task<std::vector<LibraryImporter::FolderPlaylistImportResult>> LibraryImporter::importFoldersAsPlaylists(
    QList<QPair<QUrl, std::optional<QString>>> folders) {
    struct Folder {
        QString path;  // clean
        std::shared_ptr<Playlist> playlist;
        bool switchSort = false;
    };
    std::vector<FolderPlaylistImportResult> results(size_t(folders.size()));
    std::vector<std::optional<Folder>> chosen(size_t(folders.size()));
    std::vector<std::unique_ptr<FileAccessLease>> leases;
    QList<QUrl> urls;
    // Playlists by name, the first of a name as a single folder's import
    // finds it; the new ones are saved together.
    QHash<QString, std::shared_ptr<Playlist>> byName;
    for (auto& playlist : playlists_.fetchPlaylists())
        if (!playlist->name().isNull() && !byName.contains(playlist->name()))
            byName.insert(playlist->name(), playlist);
    bool made = false;
    for (qsizetype i = 0; i < folders.size(); ++i) {
        const QString path = QDir::cleanPath(folders[i].first.toLocalFile());
        // Leases are kept past this loop because the files are read later, on other threads. One
        // that does not start is dropped, and the folder is scanned all the same.
        auto access = std::make_unique<FileAccessLease>(path);
        if (access->start())
            leases.push_back(std::move(access));
        const QString folderName = QFileInfo(path).fileName();
        // Checked before a playlist is looked up or made, so an empty folder never leaves an empty
        // playlist behind.
        if (MediaFileExpansion::scanFolder(path).isEmpty()) {
            Console::print(QStringLiteral("ℹ️ [FolderImport] Skipping empty folder: ") + folderName);
            continue;
        }
        QString name = folders[i].second.value_or(folderName);
        if (name.isEmpty())
            name = QStringLiteral("Folder");
        // Folders of the same name share a playlist: for /a/Rock and /b/Rock the first inserts it
        // into byName and the second finds it there, even though it is not saved yet.
        std::shared_ptr<Playlist> playlist = byName.value(name);
        if (!playlist) {
            playlist = playlists_.insertUnsavedPlaylist(name);
            byName.insert(name, playlist);
            made = true;
        }
        Folder folder{path, playlist};
        // Has to be settled before the import, while a track count of 0 still tells that the
        // playlist was empty. A sort type other than customOrder is left alone.
        folder.switchSort =
            folder.playlist->trackCount() == 0 &&
            (folder.playlist->sortType().isEmpty() || folder.playlist->sortType() == QStringLiteral("customOrder"));
        chosen[size_t(i)] = std::move(folder);
        urls << QUrl::fromLocalFile(path);
    }
    const auto release = [&leases] {
        for (auto& lease : leases)
            lease->stop();
    };
    // Saving comes before the import so that a failure ends the batch before any track is
    // imported. Every folder then gets a default result, including those whose playlist existed
    // already.
    if (made) {
        const SaveResult saved = store_.persistentContainer().viewContext().save();
        if (!saved.ok()) {
            Console::print(QStringLiteral("❌ Failed to create playlist: ") + saved.error->description());
            release();
            co_return std::vector<FolderPlaylistImportResult>(size_t(folders.size()));
        }
        playlists_.exportShareImportPlaylistSnapshot();
    }
    if (urls.isEmpty()) {
        release();
        co_return results;
    }
    const std::weak_ptr<int> alive = alive_;
    QCoro::Task<TrackImportResult> importing = runImport(urls, true);
    const TrackImportResult run = co_await importing;
    if (alive.expired())
        co_return results;
    // A folder's files are those directly in it (a folder is read without
    // its subfolders), in the run's order.
    QHash<QString, std::vector<qsizetype>> filesByFolder;
    // Each file is filed under its parent directory, /m/Rock/a.mp3 under /m/Rock. Both sides go
    // through cleanPath(), as the key must equal Folder::path to be found below.
    for (qsizetype f = 0; f < run.files.size(); ++f)
        filesByFolder[QFileInfo(QDir::cleanPath(run.files[f].toLocalFile())).path()].push_back(f);
    bool sorted = false;
    for (size_t i = 0; i < chosen.size(); ++i) {
        if (!chosen[i])
            continue;
        Folder& folder = *chosen[i];
        // Cuts the run down to this folder's share, so that the plan and the unreadable count
        // apply to it alone. The files, their track ids and their notes are appended together
        // because they belong to each other by index.
        TrackImportResult part;
        QSet<QUuid> ids;
        for (const qsizetype f : filesByFolder.value(folder.path)) {
            part.files << run.files[f];
            part.fileTrackIDs.push_back(run.fileTrackIDs[size_t(f)]);
            part.fileNotes.push_back(run.fileNotes[size_t(f)]);
            part.unreadable += run.fileNotes[size_t(f)] == TrackImportResult::FileNote::unreadable ? 1 : 0;
            ids.insert(run.fileTrackIDs[size_t(f)]);
        }
        // Keeps the run's order. A track new in this run whose content lies in two of the folders
        // is passed on for both.
        for (const QUuid& id : run.importedTrackIDs)
            if (ids.contains(id))
                part.importedTrackIDs.push_back(id);
        // The playlist is read again for each folder, so when two folders share one, tracks added
        // for the first count as present for the second.
        const PlaylistImport::Plan plan = PlaylistImport::plan(part, folder.playlist->trackIDs());
        results[i] = FolderPlaylistImportResult{folder.playlist->id(), int(plan.addTrackIDs.size()),
                                                plan.duplicateCount, part.unreadable, plan.addTrackIDs};
        if (plan.addTrackIDs.empty())
            continue;
        QCoro::Task<> adding = editor_.addTracksAndWait(plan.addTrackIDs, folder.playlist->id());
        co_await adding;
        if (alive.expired())
            co_return results;
        // Reached only once tracks have been handed to the editor, so a playlist that gained none
        // keeps its sort. The changes are saved together after the loop.
        if (folder.switchSort) {
            folder.playlist->setSortType(QStringLiteral("fileName"));
            folder.playlist->setSortAscending(true);
            sorted = true;
        }
    }
    if (sorted) {
        const SaveResult saved = store_.persistentContainer().viewContext().save();
        if (saved.ok())
            playlists_.exportShareImportPlaylistSnapshot();
        else
            Console::print(QStringLiteral("❌ Failed to apply folder playlist sort: ") + saved.error->description());
    }
    release();
    co_return results;
}

}  // namespace corvanel
