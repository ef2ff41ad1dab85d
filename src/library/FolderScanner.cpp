/*
 * Compares watched folders on disk with the tracks in the library to find files that arrived or
 * went without an event being handled. The launch scan over the stored folders and the rescan of a
 * single one share walkFolder, which does the slow comparison on the monitor's worker and hands
 * back two lists. Files gone then go to the track bookkeeping and arrivals to the import queue, in
 * that order. These methods are coroutines, and the monitor owns the scanner, so after each wait
 * they check that the monitor still exists before they touch a member.
 */
#include "library/FolderScanner.h"

#include "library/ContentFingerprint.h"
#include "library/FolderArrivalChecks.h"
#include "library/FolderImportQueue.h"
#include "library/FolderMonitor.h"
#include "library/FolderPathRules.h"
#include "library/FolderTrackBookkeeping.h"
#include "library/UnnamableFiles.h"
#include "model/ModelContext.h"
#include "model/StoreStack.h"
#include "platform/dispatch/Clock.h"
#include "platform/dispatch/QueueFuture.h"
#include "platform/dispatch/SerialQueue.h"
#include "platform/files/FileBookmark.h"
#include "platform/notify/SystemLog.h"
#include "platform/store/Database.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QFuture>
#include <QHash>
#include <QMap>
#include <QPointer>
#include <qcoro/qcorofuture.h>

namespace corvanel {

FolderScanner::FolderScanner(FolderMonitor& monitor, StoreStack& storeStack)
    : monitor_(monitor), storeStack_(storeStack) {}

QCoro::Task<> FolderScanner::performInitialScan() {
    monitor_.log().log(SystemLog::Level::info, QStringLiteral("Performing initial scan for new files..."));
    if (!monitor_.enabled()) {
        monitor_.log().log(SystemLog::Level::debug, QStringLiteral("Auto monitor disabled, skipping initial scan"));
        // A skipped scan counts as finished too, so the counter moves on whether or not monitoring
        // is enabled.
        ++finishedScans_;
        co_return;
    }
    QPointer<FolderMonitor> self(&monitor_);
    // The loop below waits between folders, and the monitor's map may change meanwhile. Iterating
    // over a copy keeps the iterators valid.
    const QMap<QString, MonitoredFolderConfig> snapshot = monitor_.folderConfigs();
    struct Scanned {
        QString key;
        QString folder;
        QList<QUrl> arrivals;
        QSet<QUuid> playlistIDs;
        QDateTime started;
        std::optional<QDateTime> since;
        bool subfolders = true;
    };
    QList<Scanned> scanned;
    for (auto it = snapshot.cbegin(); it != snapshot.cend(); ++it) {
        const QString path = it.key();
        QByteArray bookmark = it->bookmarkData;
        // Three outcomes: a folder away is skipped, a gone one is walked under its stored path so
        // that its files are reported gone, and a present one is walked where its bookmark now
        // leads. A folder skipped here or further down never enters the scanned list, so its last
        // scan date stays as it was and the next scan covers the same span again.
        const FileBookmark::Availability state = FileBookmark::availability(path, bookmark);
        if (state == FileBookmark::Availability::away) {
            // Its disk is not mounted or it cannot be read: nothing is taken
            // from it, and its next scan still looks back to its last one.
            monitor_.log().log(SystemLog::Level::error,
                               QStringLiteral("Folder out of reach, keeping its songs: %1").arg(SystemLog::privateValue(path)));
            continue;
        }
        QString resolvedPath = path;
        if (state == FileBookmark::Availability::gone) {
            monitor_.log().log(SystemLog::Level::info,
                               QStringLiteral("Monitored folder is gone, its songs leave: %1").arg(SystemLog::privateValue(path)));
        } else {
            QString error;
            const auto resolution = FileBookmark::resolve(bookmark, &error);
            if (!resolution) {
                monitor_.log().log(SystemLog::Level::error, QStringLiteral("Failed to resolve bookmark for: %1")
                                                                .arg(SystemLog::privateValue(path)));
                continue;
            }
            if (resolution->stale) {
                monitor_.log().log(
                    SystemLog::Level::error,
                    QStringLiteral("Bookmark is stale during initial scan: %1").arg(SystemLog::privateValue(path)));
                try {
                    // The watch is stored under the old path, so both paths are passed. The new
                    // bookmark replaces the local one because the walk below judges the folder and
                    // its files by it.
                    bookmark = monitor_.refreshStaleBookmark(resolution->path, path);
                } catch (const FolderMonitorError&) {
                    monitor_.log().log(SystemLog::Level::error,
                                       QStringLiteral("Cannot refresh stale bookmark, skipping folder: %1")
                                           .arg(SystemLog::privateValue(path)));
                    continue;
                }
            }
            resolvedPath = resolution->path;
        }
        FileAccessLease access(resolvedPath);
        if (!access.start()) {
            monitor_.log().log(
                SystemLog::Level::error,
                QStringLiteral("Failed to access bookmarked folder: %1").arg(SystemLog::privateValue(path)));
            continue;
        }
        // Files that change from here on are seen by the stream.
        const QDateTime started = Clock::shared().now();
        const QString folder = QDir::cleanPath(resolvedPath);
        QCoro::Task<std::optional<Walk>> walking =
            walkFolder(folder, it->lastScannedDate, it->includesSubfolders, bookmark);
        // The access lease stays open across this wait, since the worker reads the folder
        // meanwhile.
        const std::optional<Walk> walk = co_await walking;
        if (!self)
            co_return;
        access.stop();
        if (!walk) {
            monitor_.log().log(SystemLog::Level::error, QStringLiteral("Failed to create enumerator for: %1")
                                                            .arg(SystemLog::privateValue(folder)));
            continue;
        }
        takeGoneFiles(folder, walk->gone);
        // The date of the previous scan is kept along with the results, because the search for
        // unnamable files at the end needs the same lower bound the walk had.
        scanned.append(Scanned{path, folder, walk->arrivals, it->playlistIDs, started, it->lastScannedDate,
                               it->includesSubfolders});
    }
    // Arrivals are queued once every folder has given up what left it, so a
    // file moved from one watched folder to another while Kavio was closed
    // brings back the track its old place had.
    for (const Scanned& folder : scanned) {
        queueArrivals(folder.folder, folder.arrivals, folder.playlistIDs);
        // Set only after the arrivals were handed to the queue. Were the date moved first and the
        // process ended in between, the next scan would pass over these files as old.
        monitor_.markScanned(folder.key, folder.started);
    }
    // The walks cannot see files whose names are not valid text: those that
    // arrived since the last scan are named instead.
    std::vector<std::pair<QString, std::pair<std::optional<QDateTime>, bool>>> folders;
    for (const Scanned& folder : scanned)
        folders.push_back({folder.folder, {folder.since, folder.subfolders}});
    ++scansInFlight_;
    // The job takes its own copy of the list, since it runs on the worker and may still be running
    // when this coroutine's locals are gone.
    QFuture<UnnamableFiles> naming = runOnQueue<UnnamableFiles>(monitor_.worker(), [folders] {
        UnnamableFiles found;
        for (const auto& [folder, how] : folders)
            found.merge(UnnamableFiles::inFolder(folder, how.second, how.first));
        return found;
    });
    const UnnamableFiles unnamable = co_await naming;
    if (!self)
        co_return;
    --scansInFlight_;
    monitor_.tellUnnamable(unnamable);
    monitor_.log().log(SystemLog::Level::info, QStringLiteral("Initial scan completed"));
    ++finishedScans_;
}

void FolderScanner::rescanFolder(const QString& folderPath) {
    // The path may be the watched folder or something inside it; it is mapped to the watch that
    // holds it, and a path outside the watches is ignored.
    const auto folder = monitor_.monitoredFolderPath(folderPath);
    if (!folder)
        return;
    monitor_.log().log(SystemLog::Level::info,
                       QStringLiteral("Events were lost, rescanning: %1").arg(SystemLog::privateValue(*folder)));
    const MonitoredFolderConfig record = monitor_.folderConfigs().value(*folder);
    // No date is passed, so each audio file in the folder is checked against the library whatever
    // its age; lost events leave no time to start from. The task starts at once and runs on after
    // this handle is dropped. Its result shows only in the queue and the bookkeeping, and the
    // stored scan date is not moved.
    QCoro::Task<> scan = scanFolder(*folder, record.playlistIDs, std::nullopt, record.includesSubfolders);
    Q_UNUSED(scan);
}

// The arguments are taken by value because the coroutine outlives the call that started it;
// references would dangle after the first wait.
QCoro::Task<> FolderScanner::scanFolder(QString folderPath, QSet<QUuid> playlistIDs, std::optional<QDateTime> since,
                                        bool subfolders) {
    QPointer<FolderMonitor> self(&monitor_);
    const QString folder = QDir::cleanPath(folderPath);
    // Looked up by the path as given, not the cleaned one, because the stored folders are keyed by
    // it. An unknown key yields an empty bookmark.
    const QByteArray bookmark = monitor_.folderConfigs().value(folderPath).bookmarkData;
    QCoro::Task<std::optional<Walk>> walking = walkFolder(folder, since, subfolders, bookmark);
    const std::optional<Walk> walk = co_await walking;
    if (!self)
        co_return;
    if (!walk) {
        monitor_.log().log(SystemLog::Level::error,
                           QStringLiteral("Failed to create enumerator for: %1").arg(SystemLog::privateValue(folder)));
        co_return;
    }
    takeGoneFiles(folder, walk->gone);
    queueArrivals(folder, walk->arrivals, playlistIDs);
}

// An empty result means the folder could not be judged, and callers must then take nothing from
// it. A gone folder instead yields a walk with files gone and no arrivals. The job captures values
// and the container pointer but not the scanner, so it touches no member from the worker.
QCoro::Task<std::optional<FolderScanner::Walk>> FolderScanner::walkFolder(QString folder,
                                                                         std::optional<QDateTime> since,
                                                                         bool subfolders, QByteArray bookmark) {
    QPointer<FolderMonitor> self(&monitor_);
    ++scansInFlight_;
    PersistentContainer* container = &storeStack_.persistentContainer();
    // The walk and the look-up of known files run on the worker: a tree of
    // tens of thousands of files never holds the window.
    QFuture<std::optional<Walk>> walking = runOnQueue<std::optional<Walk>>(
        monitor_.worker(), [container, folder, since, subfolders, bookmark]() -> std::optional<Walk> {
            // A folder gone gives up every file of the library it held; one
            // out of reach gives up none.
            const FileBookmark::Availability rootState = FileBookmark::availability(folder, bookmark);
            if (rootState == FileBookmark::Availability::away)
                return std::nullopt;
            const QFileInfo root(folder);
            // Listing a folder needs the read right and reaching its files the execute right.
            // Without either, its files would look missing although they are there, so the walk
            // gives up before comparing.
            if (rootState == FileBookmark::Availability::present &&
                (!root.isDir() || !root.isReadable() || !root.isExecutable()))
                return std::nullopt;
            // The files of the folder as the walk lists them: what is not
            // there but listed in the library went.
            auto held = [&folder, subfolders](const QString& path) {
                // For the folder "/M", "/M/a.mp3" is held either way, but "/M/Jazz/b.mp3" only
                // with subfolders. This must match the reach of the directory walk below, or files
                // it cannot list would be judged here.
                return subfolders ? path != folder && FolderPathRules::isBelow(path, folder)
                                  : QFileInfo(path).path() == folder;
            };
            QSet<QString> known;
            // Copies of songs held here: a copy still the same content is
            // that song's, one changed since it was merged is a new file.
            QHash<QString, QString> copyContent;
            // The library's files held here, tracks' own (with their own
            // bookmarks) and their copies.
            QHash<QString, QByteArray> listedHere;
            const std::unique_ptr<ModelContext> context = container->newBackgroundContext();
            if (Database* db = context->database()) {
                try {
                    Statement rows = db->prepare(QStringLiteral(
                        "SELECT \"fileURLString\", \"copyFileURLStrings\", \"contentFingerprint\", \"bookmarkData\" "
                        "FROM \"Track\" WHERE \"isArchived\" = 0 AND (\"fileURLString\" IS NOT NULL OR "
                        "\"copyFileURLStrings\" IS NOT NULL)"));
                    while (rows.step()) {
                        if (!rows.isNull(0)) {
                            const QString text = rows.textAt(0);
                            const QUrl url(text);
                            const bool local = url.isLocalFile() || url.scheme().isEmpty();
                            const QString path = QDir::cleanPath(url.isLocalFile() ? url.toLocalFile() : text);
                            // Paths from the whole library go in here, not just those in this
                            // folder; only the list of files that may have gone is narrowed to the
                            // folder.
                            known.insert(path);
                            if (local && held(path))
                                listedHere.insert(path, rows.isNull(3) ? QByteArray() : rows.blobAt(3));
                        }
                        // A copy can be told from a new file only by its fingerprint, so a track
                        // without one adds none of its copies to either table.
                        if (rows.isNull(1) || rows.isNull(2))
                            continue;
                        const QString fingerprint = rows.textAt(2);
                        for (const QString& location : rows.textAt(1).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
                            const QUrl url(location);
                            if (!url.isLocalFile() && !url.scheme().isEmpty())
                                continue;
                            const QString path = QDir::cleanPath(url.isLocalFile() ? url.toLocalFile() : location);
                            if (!held(path))
                                continue;
                            copyContent.insert(path, fingerprint);
                            // A path may be one track's own file and another's copy. The own
                            // entry, with its bookmark, wins in either order: it overwrites a
                            // copy's entry, and a copy does not replace it.
                            if (!listedHere.contains(path))
                                listedHere.insert(path, QByteArray());
                        }
                    }
                } catch (const StoreException&) {
                    // Without the library's list nothing is known to have gone.
                    listedHere.clear();
                }
            }
            Walk walk;
            // One test for every file: what is away stays.
            for (auto it = listedHere.cbegin(); it != listedHere.cend(); ++it) {
                // The plain existence test comes first, so bookmarks are consulted only for
                // missing files. A missing file counts as gone only if the bookmark test agrees;
                // otherwise it stays in the library.
                if (!QFileInfo::exists(it.key()) &&
                    FolderPathRules::availability(it.key(), it.value(), bookmark) == FileBookmark::Availability::gone)
                    walk.gone << it.key();
            }
            if (rootState == FileBookmark::Availability::gone)
                return walk;
            // Links are not followed (no loops); hidden files are skipped.
            QDirIterator entries(folder, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks,
                                 subfolders ? QDirIterator::Subdirectories : QDirIterator::NoIteratorFlags);
            while (entries.hasNext()) {
                entries.next();
                const QFileInfo info = entries.fileInfo();
                if (!info.isFile() || info.isSymLink() || !FolderPathRules::isAudioPath(info.filePath()))
                    continue;
                if (since) {
                    // Files moved in keep their modification date; their
                    // status-change time is when they arrived.
                    const QDateTime changed = std::max(info.lastModified(), info.metadataChangeTime());
                    // With a last scan at 10:00, a file last changed at 10:00 or earlier is
                    // dropped and one changed at 10:01 goes on. A file without a valid time goes
                    // on too, so it is not lost.
                    if (changed.isValid() && changed <= *since)
                        continue;
                }
                const QString path = QDir::cleanPath(info.filePath());
                if (known.contains(path))
                    continue;
                // The fingerprint is computed last and only for paths listed as copies, so other
                // files are not put through it.
                if (const auto copy = copyContent.constFind(path);
                    copy != copyContent.constEnd() && ContentFingerprint::computeForPath(path) == *copy)
                    continue;
                walk.arrivals << QUrl::fromLocalFile(path);
            }
            return walk;
        });
    const std::optional<Walk> walk = co_await walking;
    // If the monitor is gone, so is the counter; the result is a local and can be returned either
    // way.
    if (self)
        --scansInFlight_;
    co_return walk;
}

void FolderScanner::takeGoneFiles(const QString& folder, const QStringList& gone) {
    // Each watched folder gives up only its own files: those of a folder
    // watched inside it are that folder's.
    QList<QUrl> urls;
    // The files that pass the test below share one holder, so a single key is enough to find their
    // playlists. It keeps the stored spelling of the path, which the lookup needs.
    QString key;
    for (const QString& path : gone) {
        const auto holder = monitor_.monitoredFolderPath(path);
        // Existence is tested again because time passed since the worker looked; a file put back
        // meanwhile keeps its track.
        if (!holder || QDir::cleanPath(*holder) != folder || QFileInfo::exists(path))
            continue;
        key = *holder;
        urls << QUrl::fromLocalFile(path);
    }
    if (urls.isEmpty())
        return;
    monitor_.log().log(SystemLog::Level::info, QStringLiteral("Found %1 file(s) gone from %2")
                                                   .arg(urls.size())
                                                   .arg(SystemLog::privateValue(QFileInfo(folder).fileName())));
    monitor_.trackBookkeeping().handleFilesGone(urls, monitor_.folderConfigs().value(key).playlistIDs);
}

void FolderScanner::queueArrivals(const QString& folder, const QList<QUrl>& found, const QSet<QUuid>& playlistIDs) {
    const QString name = QFileInfo(folder).fileName();
    if (found.isEmpty()) {
        monitor_.log().log(SystemLog::Level::debug,
                           QStringLiteral("No new files in %1").arg(SystemLog::privateValue(name)));
        return;
    }
    for (const QUrl& url : found)
        monitor_.log().log(SystemLog::Level::debug,
                           QStringLiteral("Found new file: %1").arg(SystemLog::privateValue(url.fileName())));
    monitor_.log().log(
        SystemLog::Level::info,
        QStringLiteral("Found %1 new file(s) in %2").arg(found.size()).arg(SystemLog::privateValue(name)));
    // A file inside a nested watched folder belongs to that folder's playlists.
    QMap<QString, QList<QUrl>> byFolder;
    QList<QUrl> own;
    for (const QUrl& url : found) {
        const auto inner = monitor_.monitoredFolderPath(url.toLocalFile());
        // With "/M" scanned and "/M/Jazz" watched as well, "/M/Jazz/b.mp3" goes to the playlists
        // of "/M/Jazz" and "/M/a.mp3" to those of "/M". A file whose holder is not inside the
        // scanned folder, or that has none, stays with the scanned folder.
        if (inner && QDir::cleanPath(*inner) != folder && FolderPathRules::isBelow(QDir::cleanPath(*inner), folder))
            byFolder[*inner] << url;
        else
            own << url;
    }
    batchQueueImports(own, playlistIDs);
    for (auto it = byFolder.cbegin(); it != byFolder.cend(); ++it)
        batchQueueImports(it.value(), monitor_.folderConfigs().value(it.key()).playlistIDs);
}

void FolderScanner::batchQueueImports(const QList<QUrl>& urls, const QSet<QUuid>& playlistIDs) {
    QList<FolderImportQueue::QueuedFile> files;
    for (const QUrl& url : urls) {
        // A file still being written waits for its stability check, which
        // queues it once it settles; a scan must not import half of it.
        if (!monitor_.arrivals().isPending(url.toLocalFile()))
            files.append(FolderImportQueue::QueuedFile{url, playlistIDs});
    }
    // The files go over as one batch, which is empty if each of them is still pending.
    monitor_.importQueue().queueFiles(files, true);
}

}  // namespace corvanel
