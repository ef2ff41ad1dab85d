#include "library/FolderScanner.h"

#include "library/FolderArrivalChecks.h"
#include "library/FolderImportQueue.h"
#include "library/FolderMonitor.h"
#include "library/FolderPathRules.h"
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
        ++finishedScans_;
        co_return;
    }
    QPointer<FolderMonitor> self(&monitor_);
    const QMap<QString, MonitoredFolderConfig> snapshot = monitor_.folderConfigs();
    for (auto it = snapshot.cbegin(); it != snapshot.cend(); ++it) {
        const QString path = it.key();
        QString error;
        const auto resolution = FileBookmark::resolve(it->bookmarkData, &error);
        if (!resolution) {
            monitor_.log().log(SystemLog::Level::error,
                               QStringLiteral("Failed to resolve bookmark for: %1").arg(SystemLog::privateValue(path)));
            continue;
        }
        if (resolution->stale) {
            monitor_.log().log(
                SystemLog::Level::error,
                QStringLiteral("Bookmark is stale during initial scan: %1").arg(SystemLog::privateValue(path)));
            try {
                monitor_.refreshStaleBookmark(resolution->path, path);
            } catch (const FolderMonitorError&) {
                monitor_.log().log(SystemLog::Level::error,
                                   QStringLiteral("Cannot refresh stale bookmark, skipping folder: %1")
                                       .arg(SystemLog::privateValue(path)));
                continue;
            }
        }
        FileAccessLease access(resolution->path);
        if (!access.start()) {
            monitor_.log().log(
                SystemLog::Level::error,
                QStringLiteral("Failed to access bookmarked folder: %1").arg(SystemLog::privateValue(path)));
            continue;
        }
        // Files that change from here on are seen by the stream.
        const QDateTime started = Clock::shared().now();
        QCoro::Task<> scanning =
            scanFolder(resolution->path, it->playlistIDs, it->lastScannedDate, it->includesSubfolders);
        co_await scanning;
        if (!self)
            co_return;
        monitor_.markScanned(path, started);
        access.stop();
    }
    monitor_.log().log(SystemLog::Level::info, QStringLiteral("Initial scan completed"));
    ++finishedScans_;
}

void FolderScanner::rescanFolder(const QString& folderPath) {
    const auto folder = monitor_.monitoredFolderPath(folderPath);
    if (!folder)
        return;
    monitor_.log().log(SystemLog::Level::info,
                       QStringLiteral("Events were lost, rescanning: %1").arg(SystemLog::privateValue(*folder)));
    const MonitoredFolderConfig record = monitor_.folderConfigs().value(*folder);
    QCoro::Task<> scan = scanFolder(*folder, record.playlistIDs, std::nullopt, record.includesSubfolders);
    Q_UNUSED(scan);
}

QCoro::Task<> FolderScanner::scanFolder(QString folderPath, QSet<QUuid> playlistIDs, std::optional<QDateTime> since,
                                        bool subfolders) {
    QPointer<FolderMonitor> self(&monitor_);
    ++scansInFlight_;
    PersistentContainer* container = &storeStack_.persistentContainer();
    const QString folder = QDir::cleanPath(folderPath);
    // The walk and the look-up of known files run on the worker: a tree of
    // tens of thousands of files never holds the window.
    QFuture<std::optional<QList<QUrl>>> walking = runOnQueue<std::optional<QList<QUrl>>>(
        monitor_.worker(), [container, folder, since, subfolders]() -> std::optional<QList<QUrl>> {
            if (!QFileInfo(folder).isDir())
                return std::nullopt;
            QSet<QString> known;
            const std::unique_ptr<ModelContext> context = container->newBackgroundContext();
            if (Database* db = context->database()) {
                try {
                    Statement rows =
                        db->prepare(QStringLiteral("SELECT \"fileURLString\" FROM \"Track\" WHERE \"isArchived\" = 0 "
                                                   "AND \"fileURLString\" IS NOT NULL"));
                    while (rows.step()) {
                        const QString text = rows.textAt(0);
                        const QUrl url(text);
                        known.insert(QDir::cleanPath(url.isLocalFile() ? url.toLocalFile() : text));
                    }
                } catch (const StoreException&) {
                }
            }
            QList<QUrl> found;
            // Links are not followed (no loops); hidden files are skipped.
            QDirIterator walk(folder, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks,
                              subfolders ? QDirIterator::Subdirectories : QDirIterator::NoIteratorFlags);
            while (walk.hasNext()) {
                walk.next();
                const QFileInfo info = walk.fileInfo();
                if (!info.isFile() || info.isSymLink() || !FolderPathRules::isAudioPath(info.filePath()))
                    continue;
                if (since) {
                    // Files moved in keep their modification date; their
                    // status-change time is when they arrived.
                    const QDateTime changed = std::max(info.lastModified(), info.metadataChangeTime());
                    if (changed.isValid() && changed <= *since)
                        continue;
                }
                const QString path = QDir::cleanPath(info.filePath());
                if (!known.contains(path))
                    found << QUrl::fromLocalFile(path);
            }
            return found;
        });
    const std::optional<QList<QUrl>> found = co_await walking;
    if (!self)
        co_return;
    --scansInFlight_;
    const QString name = QFileInfo(folder).fileName();
    if (!found) {
        monitor_.log().log(SystemLog::Level::error,
                           QStringLiteral("Failed to create enumerator for: %1").arg(SystemLog::privateValue(folder)));
        co_return;
    }
    if (found->isEmpty()) {
        monitor_.log().log(SystemLog::Level::debug,
                           QStringLiteral("No new files in %1").arg(SystemLog::privateValue(name)));
        co_return;
    }
    for (const QUrl& url : *found)
        monitor_.log().log(SystemLog::Level::debug,
                           QStringLiteral("Found new file: %1").arg(SystemLog::privateValue(url.fileName())));
    monitor_.log().log(
        SystemLog::Level::info,
        QStringLiteral("Found %1 new file(s) in %2").arg(found->size()).arg(SystemLog::privateValue(name)));
    // A file inside a nested watched folder belongs to that folder's playlists.
    QMap<QString, QList<QUrl>> byFolder;
    QList<QUrl> own;
    for (const QUrl& url : *found) {
        const auto inner = monitor_.monitoredFolderPath(url.toLocalFile());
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
    monitor_.importQueue().queueFiles(files, true);
}

}  // namespace corvanel
