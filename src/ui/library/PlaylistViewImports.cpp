/*
 * Brings files and folders into the library as playlist tracks, without blocking the interface.
 * The public methods check their input and launch a coroutine in Roads. An importing road walks
 * the folders on a private thread pool, hands the files to the library's importer, then reloads
 * the view state and reports in toasts. After a suspension a road tests its pointer to this object
 * before using it again, since the view may have closed meanwhile. Importing from an offer takes
 * two calls: offerFolderImport emits the candidates and keeps what it could not list, and
 * importOfferedFolders takes the chosen ones together with that remainder.
 */
#include "ui/library/PlaylistViewImports.h"
#include "library/PlaylistCatalog.h"
#include "library/LibraryImporter.h"
#include "library/FolderPlaylistDiscovery.h"

#include "library/FolderMonitor.h"
#include "library/LibraryManager.h"
#include "library/PlaylistImport.h"
#include "model/LocalizationManager.h"
#include "model/Playlist.h"
#include "model/PlaylistStringKey.h"
#include "model/SettingsManager.h"
#include "model/SortType.h"
#include "model/ToastManager.h"
#include "platform/files/DirectoryListing.h"
#include "platform/notify/Console.h"
#include "ui/library/FolderImportSelection.h"
#include "ui/library/PlaylistImportLogic.h"
#include "ui/library/PlaylistViewState.h"
#include "ui/kit/CountText.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QThreadPool>
#include <QtConcurrent>
#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotimer.h>
#include <algorithm>
#include <utility>

namespace corvanel {

// The roads run as coroutines that outlive the imports: they hold a guarded
// pointer and stop touching it once it is gone (the library's import itself
// always completes).
struct PlaylistViewImports::Roads {
    // Walks get threads of their own: the shared pool may be busy with the
    // library's own background work.
    static QThreadPool* pool() {
        // Created once, on first use, and never deleted, so no destructor waits for a running walk
        // when the program exits. At most two walks run at a time; a third one queues until a
        // thread is free.
        static QThreadPool* instance = [] {
            auto* p = new QThreadPool;
            p->setMaxThreadCount(2);
            p->setObjectName(QStringLiteral("com.corvanel.playlist-import-walk"));
            return p;
        }();
        return instance;
    }

    struct Expanded {
        QList<QUrl> audio;
        QList<QUrl> folders;
        UnplayedFiles unplayed;
    };

    // A folder that cannot be watched costs only a console line: the FolderMonitorError is caught
    // here, so the import that called this goes on. Without a shared monitor the call does
    // nothing. With includeSubfolders false only the folder itself is meant to feed the playlist.
    static void addMonitoring(const QUrl& folder, const QUuid& playlistID, const QString& failureLine,
                              bool includeSubfolders = true) {
        FolderMonitor* monitor = FolderMonitor::shared();
        if (!monitor)
            return;
        try {
            monitor->addMonitoring(folder, playlistID, includeSubfolders);
        } catch (const FolderMonitorError& error) {
            Console::print(failureLine + error.localizedDescription());
        }
    }

    // Ends a large drop's hold on the column when the import is over, on
    // every way out of it.
    struct LargeDropHold {
        // A guarded pointer, because the hold sits in the coroutine's frame and may outlive the
        // imports object. Once that object is gone there is no count left to lower.
        QPointer<PlaylistViewImports> imports;
        bool held = false;
        // Clears held after the first call, so an early release followed by the destructor lowers
        // the count only once. A hold built with held false never touches the count.
        void release() {
            if (held && imports)
                imports->endLargeDrop();
            held = false;
        }
        ~LargeDropHold() { release(); }
    };

    // Walks the dropped items, settles the target playlist, imports the files and tells the
    // outcome. The parameters are taken by value, as the caller's references would be dead after
    // the first suspension. Each exit taken while the object lives must call importEnded, or the
    // import keeps counting as running.
    static QCoro::Task<> importURLs(QPointer<PlaylistViewImports> self, LibraryManager* library, QList<QUrl> urls,
                                    PlaylistIdentifier target, std::optional<int> at, CancellationToken token,
                                    bool large) {
        // Adopts the hold that the caller already took with beginLargeDrop. It must exist before
        // the first co_await, so that every co_return gives the hold back.
        LargeDropHold hold{self, large};
        // The lambda works on its own copies and returns everything in one Expanded value, so the
        // worker thread shares no lists with this coroutine.
        QFuture<Expanded> walking = QtConcurrent::run(pool(), [urls, token] {
            Expanded e;
            e.audio = PlaylistImportLogic::expandToAudioFiles(urls, token, &e.folders, &e.unplayed);
            return e;
        });
        const Expanded expanded = co_await walking;
        if (!self)
            co_return;
        // Fewer files than an import that takes the column: the list comes back.
        if (expanded.audio.size() < kLargeImportFiles)
            hold.release();
        PlaylistViewState& state = *self->services_.state;
        // Looked up again although the caller has checked it: the walk may have taken a while, and
        // the playlist can have been deleted in that time.
        auto playlist =
            target.kind() == PlaylistIdentifier::Kind::custom ? state.playlistWithID(target.uuid()) : nullptr;
        // With nothing to import, a missing playlist is no problem and none is created. Past this
        // block, a non-empty audio list means that playlist is set, which the import below relies
        // on.
        if (!playlist && !expanded.audio.isEmpty()) {
            if (!state.playlists().empty()) {
                // Its playlist went away during the walk, and others remain.
                self->services_.toasts->show(ToastType::warning,
                                             state.text(QStringLiteral("playlist.destination.choosePlaylist")), 3.0);
                self->tellUnplayed(expanded.unplayed);
                state.reload(true);
                self->importEnded();
                co_return;
            }
            // No playlist at all (the last one was deleted): the files land
            // in a new default playlist, which is then shown.
            playlist = state.operations().createPlaylist(PlaylistCatalog::kDefaultPlaylistName);
            if (!playlist) {  // the failure has been told
                self->importEnded();
                co_return;
            }
        }
        // Comes before the check for an empty file list, so a dropped folder without audio is
        // still watched for this playlist. The test is needed because playlist can be null when no
        // audio was found.
        if (playlist)
            for (const QUrl& folder : expanded.folders)
                addMonitoring(folder, playlist->id(),
                              QStringLiteral("[PlaylistView] Failed to add folder monitoring: "));
        self->tellUnplayed(expanded.unplayed);
        if (expanded.audio.isEmpty()) {
            self->importEnded();
            co_return;
        }
        // The optional position is handed on unchanged, and the list already has its folders
        // expanded into files, so the importer gets files only.
        QCoro::Task<PlaylistImportResult> importing =
            library->importer().importFilesAndAddToPlaylist(expanded.audio, playlist, at);
        const PlaylistImportResult result = co_await importing;
        if (!self)
            co_return;
        self->tellUnreadable(result.unreadableCount);
        // Fetched afresh through self, now that self is known to have survived the import.
        PlaylistViewState& after = *self->services_.state;
        // Duplicates take precedence over the sorting hint: a run with any duplicate shows the
        // warning and never the hint. One duplicate gets the message that names just the playlist;
        // with 3 duplicates the message is filled with the number 3 and the name.
        if (result.duplicateCount > 0) {
            QString name = playlist->name();
            if (name.isEmpty())
                name = after.text(QStringLiteral("playlist.contextMenu.untitled"));
            const QString message =
                result.duplicateCount == 1
                    ? LocalizationManager::fillPlaceholders(after.text(QStringLiteral("toast.addToPlaylist.duplicate")),
                                                            {name})
                    : LocalizationManager::fillPlaceholders(after.text(QStringLiteral("playlist.toast.duplicates")),
                                                            {QString::number(result.duplicateCount), name});
            self->services_.toasts->show(ToastType::warning, message, 3.0);
            // The first duplicate is highlighted only if the target is the list on screen. The
            // reload comes first so that the highlight applies to the refreshed rows, and the
            // early return avoids a second reload through afterImport.
            const auto selected = after.selectedPlaylist();
            if (selected && selected->kind() == PlaylistIdentifier::Kind::custom &&
                selected->uuid() == playlist->id() && result.firstDuplicateTrackID) {
                after.reload(true);
                after.rowHighlight().highlightTrack(*result.firstDuplicateTrackID);
                self->importEnded();
                // This exit has done its own reload and importEnded, so it must not fall through
                // to the pair at the end.
                co_return;
            }
        } else if (after.listing().currentSortType() != SortType::customOrder) {
            self->services_.toasts->show(
                ToastType::info,
                LocalizationManager::fillPlaceholders(after.text(QStringLiteral("toast.sorting.info")),
                                                      {after.text(displayNameKey(after.listing().currentSortType()))}),
                3.0);
        }
        self->afterImport();
        self->importEnded();
    }

    // Makes one playlist per folder, strictly one after the other: a folder is walked, imported
    // and shown before the next walk starts. A failed or empty folder gets its toast and the loop
    // continues. Unplayed and unreadable files are summed over the run and told once at the end,
    // and importEnded is called once for the whole run.
    static QCoro::Task<> createPlaylistsFromFolders(QPointer<PlaylistViewImports> self, LibraryManager* library,
                                                    QList<QUrl> folders, CancellationToken token) {
        // This part runs before the first suspension, while the caller is still on the stack, so
        // self needs no test yet.
        QSet<QString> taken;
        for (const auto& p : self->services_.state->playlists())
            taken.insert(p->name());
        UnplayedFiles unplayed;
        int unreadable = 0;
        for (const QUrl& folder : folders) {
            // What the folder holds, found on a worker; other dropped items
            // (files, vanished entries) are no folders and are passed over.
            using Walked = std::optional<std::pair<QList<QUrl>, UnplayedFiles>>;
            // An empty optional means "not a folder", which is skipped silently. A folder holding
            // no playable audio gives a value with an empty list instead, and that case gets a
            // playlist and a warning below.
            QFuture<Walked> walking = QtConcurrent::run(pool(), [folder, token] {
                const QString path = folder.toLocalFile();
                if (DirectoryListing::kindOf(path) != DirectoryEntry::Kind::directory)
                    return Walked();
                UnplayedFiles found;
                QList<QUrl> audio = PlaylistImportLogic::audioFiles(path, token, &found);
                return Walked(std::pair{std::move(audio), std::move(found)});
            });
            const Walked walked = co_await walking;
            // A walk done before it was awaited goes on only at the loop's
            // next turn too, so a view closed right after asking stops it
            // whatever the timing.
            QCoro::Task<> turn = QCoro::sleepFor(std::chrono::milliseconds(0));
            co_await turn;
            if (!self)
                co_return;
            if (!walked)
                continue;
            unplayed.merge(walked->second);
            const QList<QUrl>* files = &walked->first;
            PlaylistViewState& state = *self->services_.state;
            // Cleaning drops a trailing slash, without which the last part would be empty:
            // "/music/Jazz/" becomes "/music/Jazz" and yields "Jazz". The root "/" has no last
            // part even then, so the path itself serves as the name.
            QString base = QFileInfo(QDir::cleanPath(folder.toLocalFile())).fileName();
            if (base.isEmpty())
                base = folder.toLocalFile();
            // Names made in this run count as taken too: two folders of one
            // name must not become one playlist in later folder imports.
            const QString name = PlaylistImportLogic::uniquePlaylistName(base, taken);
            // Entered before the playlist is made, so the name stays taken for the rest of the run
            // even if creation fails.
            taken.insert(name);
            const auto playlist = library->playlistCatalog().createPlaylist(name);
            if (!playlist || !playlist->managedObjectContext()) {
                self->services_.toasts->show(ToastType::error, state.text(QStringLiteral("common.error")), 3.0);
                continue;
            }
            // The playlist already exists at this point and stays, empty. The folder is not
            // watched, since monitoring is set up only further down, after an import.
            if (files->isEmpty()) {
                self->services_.toasts->show(ToastType::warning,
                                             state.text(QStringLiteral("playlist.dropzone.folderEmpty")), 3.0);
                continue;
            }
            QCoro::Task<PlaylistImportResult> importing = library->importer().importFilesAndAddToPlaylist(*files, playlist);
            const PlaylistImportResult result = co_await importing;
            unreadable += result.unreadableCount;
            if (!self)
                co_return;
            PlaylistViewState& after = *self->services_.state;
            self->services_.toasts->show(
                ToastType::success,
                LocalizationManager::fillPlaceholders(after.text(QStringLiteral("playlist.dropzone.createdWithTracks")),
                                                      {name, QString::number(playlist->trackIDs().size())}),
                3.0);
            // Reload before selecting, so that the state has had the chance to pick up the new
            // playlist. With several folders the selection moves along, and the last one imported
            // stays selected.
            after.reload();
            after.selectPlaylist(PlaylistIdentifier::custom(playlist->id()));
            // Without a settings object, monitoring counts as switched on.
            const bool monitor = !self->services_.settings || self->services_.settings->autoMonitorFolder();
            if (monitor)
                addMonitoring(folder, playlist->id(), QStringLiteral("❌ Failed to add folder monitoring: "));
        }
        if (!self)
            co_return;
        self->tellUnreadable(unreadable);
        self->tellUnplayed(unplayed);
        self->afterImport();
        self->importEnded();
    }

    // Searches the folder for possible playlists and emits them for the person to choose from;
    // nothing is imported here, so importStarted and importEnded play no part. folderOfferFinished
    // follows in both outcomes, with or without candidates, as long as the object still exists.
    static QCoro::Task<> offerFolderImport(QPointer<PlaylistViewImports> self, QUrl folder, QSet<QString> names) {
        QFuture<QList<FolderPlaylistCandidate>> searching = QtConcurrent::run(
            pool(),
            [path = folder.toLocalFile(), names] { return FolderPlaylistDiscovery::folderPlaylistCandidates(path, names); });
        const QList<FolderPlaylistCandidate> candidates = co_await searching;
        if (!self)
            co_return;
        if (candidates.isEmpty()) {
            // Empty of what Kavio plays: say so when it holds music of other formats.
            QFuture<UnplayedFiles> counting = QtConcurrent::run(pool(), [path = folder.toLocalFile()] {
                UnplayedFiles unplayed;
                // The list of audio files is thrown away; the call is made for what it records in
                // unplayed.
                PlaylistImportLogic::audioFiles(path, CancellationToken(), &unplayed);
                return unplayed;
            });
            const UnplayedFiles unplayed = co_await counting;
            if (!self)
                co_return;
            // Both tests are needed, because files with unusable names are kept in unnamable,
            // apart from the count of unsupported formats. Only when both are empty is the folder
            // reported as empty.
            if (unplayed.isEmpty() && unplayed.unnamable.isEmpty())
                self->services_.toasts->show(
                    ToastType::warning, self->services_.state->text(QStringLiteral("playlist.dropzone.folderEmpty")),
                    3.0);
            else
                self->tellUnplayed(unplayed);
        } else {
            // The paths are cleaned so that differing spellings, such as "/a/b/" and "/a/b", count
            // as one folder when the offered ones are left out of the count.
            QSet<QString> offered;
            for (const auto& c : candidates)
                offered.insert(QDir::cleanPath(c.url.toLocalFile()));
            QFuture<UnplayedFiles> counting = QtConcurrent::run(pool(), [path = folder.toLocalFile(), offered] {
                return PlaylistImportLogic::unplayedOutside(path, offered,
                                                            FolderPlaylistDiscovery::kMaximumFolderDepth);
            });
            const UnplayedFiles unlisted = co_await counting;
            if (!self)
                co_return;
            // Stored before the signal goes out, since a directly connected receiver may call
            // importOfferedFolders while the emit is still running.
            self->unlistedUnplayed_ = unlisted;
            FolderImportSelection selection;
            selection.rootURL = folder;
            selection.candidates = candidates;
            Q_EMIT self->folderSelectionReady(selection);
        }
        Q_EMIT self->folderOfferFinished();
    }

    // Unlike the other roads, this one tests self only after the import and the monitoring are
    // done. Closing the view therefore leaves both complete and drops just the reload, the
    // selection and the toasts. The library pointer is used without that test, so the library must
    // outlive this coroutine.
    static QCoro::Task<> importFolderCandidates(QPointer<PlaylistViewImports> self, LibraryManager* library,
                                                QList<FolderPlaylistCandidate> candidates, UnplayedFiles unlisted,
                                                bool monitor) {
        // A track counts once, however many of the playlists it went into.
        QSet<QUuid> added;
        int skipped = 0;
        int unreadable = 0;
        QFuture<UnplayedFiles> counting = QtConcurrent::run(pool(), [candidates, unlisted] {
            UnplayedFiles unplayed = unlisted;
            for (const auto& c : candidates)
                unplayed.merge(PlaylistImportLogic::unplayedIn(c.url.toLocalFile()));
            return unplayed;
        });
        const UnplayedFiles unplayed = co_await counting;
        // Built in the order of candidates, because the results are later matched to the
        // candidates by index.
        QList<QPair<QUrl, std::optional<QString>>> folders;
        for (const auto& c : candidates)
            folders.append({c.url, c.playlistName});
        QCoro::Task<std::vector<LibraryImporter::FolderPlaylistImportResult>> importing =
            library->importer().importFoldersAsPlaylists(folders);
        const std::vector<LibraryImporter::FolderPlaylistImportResult> results = co_await importing;
        // Shown afterwards: the first playlist that received tracks, else the
        // first one the import went into.
        std::optional<QUuid> show;
        // Example: if the first playlist got 0 new tracks and the second got 5, show becomes the
        // second. If none received any, show falls back to firstTarget, the first one.
        std::optional<QUuid> firstTarget;
        for (size_t i = 0; i < results.size(); ++i) {
            const LibraryImporter::FolderPlaylistImportResult& result = results[i];
            // A set of IDs, so a track added to two playlists makes the summary say 1. The skipped
            // count is a plain sum, so a file that is a duplicate in two folders counts twice
            // there.
            for (const QUuid& id : result.addedTrackIDs)
                added.insert(id);
            skipped += result.duplicateCount;
            unreadable += result.unreadableCount;
            // A result without a playlist has still added to the counts above, but it can be
            // neither shown nor watched.
            if (!result.playlistID)
                continue;
            if (!firstTarget)
                firstTarget = result.playlistID;
            if (!show && result.addedCount > 0)
                show = result.playlistID;
            // Each folder now feeds its playlist, which holds the files
            // directly in it: files that arrive there later join it.
            if (monitor && qsizetype(i) < candidates.size())
                addMonitoring(candidates[qsizetype(i)].url, *result.playlistID,
                              QStringLiteral("❌ Failed to add folder monitoring: "), false);
        }
        if (!show)
            show = firstTarget;
        if (!self)
            co_return;
        // The reload has to come before selectPlaylist, as the playlist to select may have been
        // made by this very import.
        self->afterImport();
        if (show)
            self->services_.state->selectPlaylist(PlaylistIdentifier::custom(*show));
        self->services_.toasts->show(
            ToastType::success,
            LocalizationManager::fillPlaceholders(
                self->services_.state->text(QStringLiteral("playlist.dropzone.folderImportSummary")),
                {QString::number(added.size()), QString::number(skipped)}),
            3.0);
        self->tellUnreadable(unreadable);
        self->tellUnplayed(unplayed);
        self->importEnded();
    }

};

PlaylistViewImports::PlaylistViewImports(Services services, QObject* parent) : QObject(parent), services_(services) {}

// Cancels the walks that were given this token. The coroutines are not ended here; they find their
// pointer empty when they resume and return.
PlaylistViewImports::~PlaylistViewImports() { token_.cancel(); }

// Reports two separate groups, so one call can raise two toasts: one for files with unusable names
// and one for unsupported formats. When both are empty it is silent, so callers need no check of
// their own.
void PlaylistViewImports::tellUnplayed(const UnplayedFiles& unplayed) {
    if (!unplayed.unnamable.isEmpty()) {
        Console::print(unplayed.unnamable.logLine());
        services_.toasts->show(ToastType::warning, unplayed.unnamable.message(), 6.0);
    }
    if (unplayed.isEmpty())
        return;
    Console::print(QStringLiteral("ℹ️ [PlaylistView] Skipped %1 files in formats Kavio does not play (%2)")
                       .arg(unplayed.count)
                       .arg(unplayed.extensionList()));
    // "3 skipped: Kavio does not play .ogg, .opus"
    services_.toasts->show(ToastType::warning,
                           LocalizationManager::fillPlaceholders(
                               services_.state->text(QStringLiteral("playlist.toast.unsupportedSkipped")),
                               {QString::number(unplayed.count), unplayed.extensionList()}),
                           4.0);
}

// Zero is the normal case and shows nothing. The text key is chosen by count, which lets one file
// and several files be worded differently.
void PlaylistViewImports::tellUnreadable(int count) {
    if (count <= 0)
        return;
    // "2 files could not be read": damaged files, or files named as audio
    // that hold none.
    services_.toasts->show(ToastType::warning,
                           countText(services_.state->text(rawValue(unreadableCountKey(count))),
                                     QString::number(count)),
                           4.0);
}

void PlaylistViewImports::afterImport() { services_.state->reload(true); }

// Closes one importStarted. The count is kept from going below zero, and importFinished is emitted
// for every ended import, not just the last, so a listener has to look at what is still running.
void PlaylistViewImports::importEnded() {
    runningImports_ = std::max(0, runningImports_ - 1);
    Q_EMIT importFinished();
}

// Counts overlapping holds. Going from 0 to 1 emits largeDropStarted; a second drop during the
// first takes the count to 2 and emits columnHoldChanged alone. Each call needs one endLargeDrop,
// which LargeDropHold sees to.
void PlaylistViewImports::beginLargeDrop() {
    if (largeDrops_++ == 0)
        Q_EMIT largeDropStarted();
    Q_EMIT columnHoldChanged();
}

// Lowers the count before signalling, so listeners read the new value. With two drops running, the
// first to end leaves the count at 1 and the column still held.
void PlaylistViewImports::endLargeDrop() {
    largeDrops_ = std::max(0, largeDrops_ - 1);
    Q_EMIT columnHoldChanged();
}

void PlaylistViewImports::importIntoSelection(const QList<QUrl>& urls, std::optional<int> at) {
    if (urls.isEmpty())
        return;
    // No selection is treated like the list of all tracks, which is not a custom playlist. The
    // files then go to a new default playlist if none exists, otherwise the person is asked to
    // choose.
    importURLs(urls, services_.state->selectedPlaylist().value_or(PlaylistIdentifier::allTracks()), at);
}

void PlaylistViewImports::importURLs(const QList<QUrl>& urls, const PlaylistIdentifier& target, std::optional<int> at) {
    if (!services_.library || urls.isEmpty())
        return;
    PlaylistViewState& state = *services_.state;
    // Files land in a playlist: the target, or a new default one when there
    // is no playlist at all. With playlists but none of them the target,
    // the person is told to choose one.
    const bool toPlaylist = target.kind() == PlaylistIdentifier::Kind::custom && state.playlistWithID(target.uuid());
    if (!toPlaylist && !state.playlists().empty()) {
        services_.toasts->show(ToastType::warning, state.text(QStringLiteral("playlist.destination.choosePlaylist")),
                               3.0);
        return;
    }
    // Reached only after the checks above, because a return past this point without a road would
    // leave the import counted as running.
    importStarted();
    // A folder (anything not named as an audio file) or many files: the
    // importing view shows now, not once the walk has counted the files.
    const bool large = urls.size() >= kLargeImportFiles || std::any_of(urls.begin(), urls.end(), [](const QUrl& url) {
                           return !PlaylistImportLogic::isAudioFileName(url.fileName());
                       });
    if (large)
        beginLargeDrop();
    // The returned task is dropped on purpose: a QCoro task starts at once and runs on by itself.
    // The large flag must match the beginLargeDrop call above, since the road releases exactly
    // that hold.
    Roads::importURLs(QPointer<PlaylistViewImports>(this), services_.library, urls, target, at, token_, large);
}

void PlaylistViewImports::createPlaylistsFromFolders(const QList<QUrl>& folders) {
    if (!services_.library || folders.isEmpty())
        return;
    importStarted();
    Roads::createPlaylistsFromFolders(QPointer<PlaylistViewImports>(this), services_.library, folders, token_);
}

// Passes the existing playlist names to the search, leaving out empty ones. They are collected
// here because the search runs on a worker thread, which should not read the view state.
void PlaylistViewImports::offerFolderImport(const QUrl& folder) {
    QSet<QString> names;
    for (const auto& p : services_.state->playlists())
        if (!p->name().isEmpty())
            names.insert(p->name());
    Roads::offerFolderImport(QPointer<PlaylistViewImports>(this), folder, names);
}

void PlaylistViewImports::importFolderCandidates(const QList<FolderPlaylistCandidate>& candidates,
                                                 const UnplayedFiles& unlisted) {
    if (!services_.library || candidates.isEmpty())
        return;
    importStarted();
    // Chosen folders become playlists: like folders dropped to make
    // playlists, they are watched when the setting says so.
    const bool monitor = !services_.settings || services_.settings->autoMonitorFolder();
    Roads::importFolderCandidates(QPointer<PlaylistViewImports>(this), services_.library, candidates, unlisted,
                                  monitor);
}

void PlaylistViewImports::importOfferedFolders(const QList<FolderPlaylistCandidate>& chosen) {
    // What the offer never listed (folders of formats Kavio does not play)
    // is told with the import of what it did.
    importFolderCandidates(chosen, std::exchange(unlistedUnplayed_, UnplayedFiles{}));
}

}  // namespace corvanel
