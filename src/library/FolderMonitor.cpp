#include "library/FolderMonitor.h"

#include "library/FolderImportQueue.h"
#include "library/LibraryManager.h"
#include "library/LibraryTrackList.h"
#include "library/LibraryTrackRemoval.h"
#include "library/UnplayedFiles.h"
#include "library/PlaylistBatchUpdate.h"
#include "library/TrackImporter.h"
#include "model/StoreStack.h"
#include "model/LocalizationManager.h"
#include "model/MediaFormats.h"
#include "model/ModelContext.h"
#include "model/Playlist.h"
#include "model/ToastManager.h"
#include "model/Track.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/dispatch/Clock.h"
#include "platform/dispatch/QueueFuture.h"
#include "platform/dispatch/SerialQueue.h"
#include "platform/files/FileBookmark.h"
#include "platform/notify/NotificationCenter.h"
#include "platform/notify/SystemLog.h"
#include "platform/store/Database.h"
#include "platform/text/UuidText.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QFuture>
#include <QPointer>
#include <QPromise>
#include <QTimer>
#include <qcoro/qcorofuture.h>

namespace corvanel {
namespace {

FolderMonitor*& installed() {
    static FolderMonitor* monitor = nullptr;
    return monitor;
}

// Paths and names reach the journal only when asked for (they are private).
QString priv(const QString& text) { return SystemLog::privateValue(text); }

QString fileName(const QUrl& url) { return url.fileName(); }

bool isAudioPath(const QString& path) {
    return MediaFormats::supportedAudioExtensions().contains(QFileInfo(path).suffix().toLower());
}

std::optional<qint64> fileSize(const QString& path) {
    const QFileInfo info(path);
    if (!info.exists() || !info.isFile())
        return std::nullopt;
    return info.size();
}

// The two forms a stored location may take for one file.
QStringList locationsOf(const QString& path) {
    const QUrl url = QUrl::fromLocalFile(path);
    return {TrackImporter::locationText(url), path};
}

bool isBelow(const QString& path, const QString& folder) {
    return path == folder || path.startsWith(folder + QLatin1Char('/'));
}

}  // namespace

FolderMonitorError::FolderMonitorError(int code, QString description)
    : code_(code), description_(std::move(description)), what_(description_.toUtf8()) {}

FolderMonitor::FolderMonitor(StoreStack& storeStack, LibraryManager& libraryManager, QObject* parent)
    : QObject(parent),
      storeStack_(storeStack),
      libraryManager_(libraryManager),
      log_(std::make_unique<SystemLog>(QStringLiteral("Corvanel"), QStringLiteral("FolderMonitor"))),
      worker_(std::make_unique<SerialQueue>(QStringLiteral("com.corvanel.folder-monitor"))) {
    imports_ = std::make_unique<FolderImportQueue>(
        FolderImportQueue::Context{storeStack_, libraryManager_, *worker_, *log_,
                                   [this](const char* name) { step(name); },
                                   [this](const QSet<QUuid>& playlistIDs) {
                                       postPlaylistDidUpdate(playlistIDs);
                                       log_->log(SystemLog::Level::debug,
                                                 QStringLiteral("Sent PlaylistDidUpdate notification"));
                                   }});
    connect(imports_.get(), &FolderImportQueue::runFinished, this, &FolderMonitor::importRunFinished);
    loadFolderConfigs();
    QPointer<FolderMonitor> self(this);
    libraryManager_.setFolderMonitoringRemover([self](const QUuid& id) {
        if (self)
            self->removeMonitoring(id);
    });
    // After the launch routine has run (and written `enabled`).
    QTimer::singleShot(0, this, &FolderMonitor::launch);
}

FolderMonitor::~FolderMonitor() {
    if (installed() == this)
        installed() = nullptr;
    libraryManager_.setFolderMonitoringRemover({});
    for (const PendingImport& pending : std::as_const(pendingImports_)) {
        if (pending.timer)
            pending.timer->cancel();
    }
    activeStreams_.clear();
    imports_.reset();
    worker_.reset();
}

FolderMonitor* FolderMonitor::shared() { return installed(); }
void FolderMonitor::setShared(FolderMonitor* monitor) { installed() = monitor; }

void FolderMonitor::step(const char* name) {
    if (stepHook_)
        stepHook_(name);
}

void FolderMonitor::launch() {
    cleanupOrphanedFolderConfigs();
    imports_->requeueStored();
    restoreMonitoring();
}

void FolderMonitor::setEnabled(bool enabled) {
    if (enabled == enabled_)
        return;
    enabled_ = enabled;
    if (enabled) {
        log_->log(SystemLog::Level::info, QStringLiteral("Enabled, restoring monitoring and scheduling initial scan"));
        restoreMonitoring();
    } else {
        log_->log(SystemLog::Level::info, QStringLiteral("Disabled, stopping all monitoring"));
        stopAllMonitoring();
    }
}

// ---- watched folders ----

void FolderMonitor::addMonitoring(const QUrl& folderURL, const QUuid& playlistID) {
    const QString path = QDir::cleanPath(folderURL.toLocalFile());
    QByteArray bookmark;
    if (auto it = folderConfigs_.constFind(path); it != folderConfigs_.constEnd()) {
        bookmark = it->bookmarkData;
    } else {
        QString error;
        const auto made = FileBookmark::create(path, &error);
        if (!made)
            throw FolderMonitorError(FolderMonitorError::kBookmark, error);
        bookmark = *made;
    }
    MonitoredFolderConfig config = folderConfigs_.value(
        path, MonitoredFolderConfig{path, bookmark, {}, Clock::shared().now(), std::nullopt});
    config.playlistIDs.insert(playlistID);
    folderConfigs_.insert(path, config);
    if (!activeStreams_.count(path))
        startMonitoring(path, bookmark);
    saveFolderConfigs();
    log_->log(SystemLog::Level::info,
              QStringLiteral("Added monitoring: %1 -> Playlist(%2)").arg(priv(path), uuidText(playlistID)));
}

void FolderMonitor::removeMonitoring(const QUuid& playlistID) {
    bool changed = false;
    QStringList orphaned;
    for (auto it = folderConfigs_.begin(); it != folderConfigs_.end(); ++it) {
        if (!it->playlistIDs.remove(playlistID))
            continue;
        changed = true;
        if (it->playlistIDs.isEmpty())
            orphaned << it.key();
    }
    for (const QString& path : orphaned) {
        stopMonitoring(path);
        folderConfigs_.remove(path);
        log_->log(SystemLog::Level::info, QStringLiteral("Removed orphaned monitoring: %1").arg(priv(path)));
    }
    if (changed) {
        saveFolderConfigs();
        log_->log(SystemLog::Level::info,
                  QStringLiteral("Cleaned up monitoring for deleted Playlist(%1)").arg(uuidText(playlistID)));
    }
}

void FolderMonitor::startMonitoring(const QString& folderPath, const QByteArray& bookmarkData) {
    QString error;
    const auto resolution = FileBookmark::resolve(bookmarkData, &error);
    if (!resolution)
        throw FolderMonitorError(FolderMonitorError::kBookmark, error);
    QString resolved = resolution->path;
    if (resolution->stale) {
        log_->log(SystemLog::Level::error,
                  QStringLiteral("Bookmark is stale for: %1, attempting to refresh").arg(priv(folderPath)));
        try {
            const QByteArray renewed = refreshStaleBookmark(resolved, folderPath);
            startMonitoring(folderPath, renewed);
            return;
        } catch (const FolderMonitorError&) {
            log_->log(SystemLog::Level::error,
                      QStringLiteral("Failed to refresh stale bookmark for: %1").arg(priv(folderPath)));
        }
    }
    // One watch set per folder: a second start replaces the first.
    activeStreams_.erase(folderPath);
    FileAccessLease access(resolved);
    if (!access.start())
        throw FolderMonitorError(FolderMonitorError::kAccessDenied,
                                 QStringLiteral("Failed to access bookmarked folder"));
    activeAccessURLs_.insert(folderPath, resolved);
    auto stream = std::make_unique<FolderEventStream>(resolved, 1.0);
    if (!stream->start(&error)) {
        activeAccessURLs_.remove(folderPath);
        log_->log(SystemLog::Level::error, QStringLiteral("Failed to start stream: %1").arg(error));
        throw FolderMonitorError(FolderMonitorError::kStreamNotStarted, QStringLiteral("Failed to start FSEventStream"));
    }
    connect(stream.get(), &FolderEventStream::eventsReady, this,
            [this](const QList<FolderEventStream::Event>& events) { handleFileSystemEvents(events); });
    connect(stream.get(), &FolderEventStream::watchLimitReached, this, [this](const QString& path) {
        log_->log(SystemLog::Level::error,
                  QStringLiteral("Watch limit reached (fs.inotify.max_user_watches) in %1; rescanning every %2 s")
                      .arg(priv(path))
                      .arg(FolderEventStream::kWatchRetrySeconds));
    });
    activeStreams_[folderPath] = std::move(stream);
    log_->log(SystemLog::Level::info, QStringLiteral("Started monitoring: %1").arg(priv(folderPath)));
}

void FolderMonitor::stopMonitoring(const QString& folderPath) {
    auto it = activeStreams_.find(folderPath);
    if (it == activeStreams_.end())
        return;
    activeStreams_.erase(it);
    if (activeAccessURLs_.remove(folderPath) > 0)
        log_->log(SystemLog::Level::debug, QStringLiteral("Stopped folder access for: %1").arg(priv(folderPath)));
    const QString folder = QDir::cleanPath(folderPath);
    for (auto pending = pendingImports_.begin(); pending != pendingImports_.end();) {
        if (isBelow(QDir::cleanPath(pending.key()), folder)) {
            if (pending->timer)
                pending->timer->cancel();
            log_->log(SystemLog::Level::debug, QStringLiteral("Cancelled pending import: %1").arg(priv(pending.key())));
            pending = pendingImports_.erase(pending);
        } else {
            ++pending;
        }
    }
    log_->log(SystemLog::Level::info, QStringLiteral("Stopped monitoring: %1").arg(priv(folderPath)));
}

void FolderMonitor::stopAllMonitoring() {
    QStringList paths;
    for (const auto& [path, stream] : activeStreams_)
        paths << path;
    for (const QString& path : paths)
        stopMonitoring(path);
    log_->log(SystemLog::Level::info, QStringLiteral("Stopped all %1 monitoring streams").arg(paths.size()));
}

QByteArray FolderMonitor::refreshStaleBookmark(const QString& resolvedPath, const QString& folderPath) {
    FileAccessLease access(resolvedPath);
    if (!access.start())
        throw FolderMonitorError(FolderMonitorError::kCannotRefreshBookmark,
                                 QStringLiteral("Cannot access URL to refresh bookmark"));
    QString error;
    const auto bookmark = FileBookmark::create(resolvedPath, &error);
    if (!bookmark) {
        access.stop();
        throw FolderMonitorError(FolderMonitorError::kBookmark, error);
    }
    if (auto it = folderConfigs_.find(folderPath); it != folderConfigs_.end()) {
        it->bookmarkData = *bookmark;
        saveFolderConfigs();
        log_->log(SystemLog::Level::info, QStringLiteral("Refreshed stale bookmark for: %1").arg(priv(folderPath)));
    }
    access.stop();
    return *bookmark;
}

FolderEventStream* FolderMonitor::stream(const QString& folderPath) const {
    auto it = activeStreams_.find(folderPath);
    return it == activeStreams_.end() ? nullptr : it->second.get();
}

std::optional<QString> FolderMonitor::monitoredFolderPath(const QString& filePath) const {
    const QString file = QDir::cleanPath(filePath);
    std::optional<QString> best;
    qsizetype bestLength = -1;
    for (auto it = folderConfigs_.cbegin(); it != folderConfigs_.cend(); ++it) {
        const QString folder = QDir::cleanPath(it.key());
        if (isBelow(file, folder) && folder.size() > bestLength) {
            best = it.key();
            bestLength = folder.size();
        }
    }
    return best;
}

void FolderMonitor::saveFolderConfigs() {
    UserDefaults::standard().setValue(kConfigKey, MonitoredFolderConfig::encode(folderConfigs_));
    UserDefaults::standard().sync();
}

void FolderMonitor::loadFolderConfigs() {
    const QVariant stored = UserDefaults::standard().value(kConfigKey);
    if (!stored.isValid())
        return;
    QStringList skipped;
    const auto decoded = MonitoredFolderConfig::decode(stored.toByteArray(), &skipped);
    for (const QString& key : skipped)
        log_->log(SystemLog::Level::error, QStringLiteral("Skipped unreadable folder record: %1").arg(priv(key)));
    if (decoded)
        folderConfigs_ = *decoded;
}

// ---- events ----

void FolderMonitor::handleFileSystemEvents(const QList<FolderEventStream::Event>& events) {
    using E = FolderEventStream;
    log_->log(SystemLog::Level::debug, QStringLiteral("FSEvent received: %1 events").arg(events.size()));
    if (!enabled_) {
        log_->log(SystemLog::Level::debug, QStringLiteral("Auto monitor disabled, ignoring events"));
        return;
    }
    UnplayedFiles unplayed;
    for (const E::Event& event : events) {
        const QString path = event.path;
        if (event.flags & E::mustScanSubDirs) {
            rescanFolder(path);
            continue;
        }
        if (event.flags & E::rootChanged) {
            // Unmounted or removed: the tracks stay; a later restore or scan picks up again.
            log_->log(SystemLog::Level::error, QStringLiteral("Monitored folder went away: %1").arg(priv(path)));
            if (const auto folder = monitoredFolderPath(path); folder && QDir::cleanPath(*folder) == QDir::cleanPath(path))
                stopMonitoring(*folder);
            continue;
        }
        if (event.flags & E::itemIsDir) {
            if ((event.flags & E::itemRenamed) && !event.movedFrom.isEmpty())
                handleFolderMoved(event.movedFrom, path);
            else if ((event.flags & (E::itemRemoved | E::itemRenamed)) && !QFileInfo(path).isDir())
                handleFolderGone(path);
            continue;  // the files of a new folder come as events of their own
        }
        if (!(event.flags & E::itemIsFile))
            continue;
        const bool exists = QFileInfo(path).isFile();
        if ((event.flags & E::itemRenamed) && !event.movedFrom.isEmpty()) {
            if (isAudioPath(path) && exists) {
                handleFileMoved(event.movedFrom, path);
            } else if (isAudioPath(event.movedFrom)) {
                // Renamed to a name that is no audio: the track's file is gone.
                if (const auto from = monitoredFolderPath(event.movedFrom))
                    handleFileDeleted(QUrl::fromLocalFile(event.movedFrom), folderConfigs_.value(*from).playlistIDs);
            }
            continue;
        }
        if (!isAudioPath(path)) {
            // Music in a format Kavio does not play arrived: said once per batch.
            if ((event.flags & (E::itemCreated | E::itemRenamed)) && exists &&
                UnplayedFiles::isUnplayedAudioFileName(path) && monitoredFolderPath(path))
                unplayed.add(path);
            continue;
        }
        const QUrl url = QUrl::fromLocalFile(path);
        const auto folder = monitoredFolderPath(path);
        if (!(event.flags & (E::itemCreated | E::itemRemoved | E::itemRenamed)))
            continue;  // written only: the pending check waits for it to settle
        if (!exists) {
            if (event.flags & E::itemRemoved)
                log_->log(SystemLog::Level::debug, QStringLiteral("File removed event: %1").arg(priv(fileName(url))));
            else
                log_->log(SystemLog::Level::debug,
                          QStringLiteral("File does not exist (likely deleted or moved): %1").arg(priv(fileName(url))));
            if (folder)
                handleFileDeleted(url, folderConfigs_.value(*folder).playlistIDs);
            continue;
        }
        // A file that is there now arrived, whatever else happened to its
        // name before (an editor saving by replace, a copy over an old file).
        log_->log(SystemLog::Level::debug, QStringLiteral("Audio file detected: %1").arg(priv(fileName(url))));
        if (folder)
            scheduleDelayedImport(url, folderConfigs_.value(*folder).playlistIDs);
        else
            log_->log(SystemLog::Level::error, QStringLiteral("No monitored folder found for: %1").arg(priv(path)));
    }
    if (!unplayed.isEmpty()) {
        log_->log(SystemLog::Level::info, QStringLiteral("Skipped %1 files in formats Kavio does not play (%2)")
                                              .arg(unplayed.count)
                                              .arg(unplayed.extensionList()));
        ToastManager::shared().show(
            ToastType::warning,
            LocalizationManager::fillPlaceholders(
                LocalizationManager::shared().localizedString(QStringLiteral("playlist.toast.unsupportedSkipped")),
                {QString::number(unplayed.count), unplayed.extensionList()}),
            4.0);
    }
}

void FolderMonitor::scheduleDelayedImport(const QUrl& url, const QSet<QUuid>& playlistIDs) {
    const QString path = url.toLocalFile();
    if (auto it = pendingImports_.find(path); it != pendingImports_.end() && it->timer) {
        it->timer->cancel();
        log_->log(SystemLog::Level::debug, QStringLiteral("Cancelled previous import task for: %1").arg(priv(fileName(url))));
    }
    const std::optional<qint64> size = fileSize(path);
    if (!size) {
        log_->log(SystemLog::Level::error, QStringLiteral("Cannot get file size for: %1").arg(priv(fileName(url))));
        return;
    }
    log_->log(SystemLog::Level::debug,
              QStringLiteral("Scheduling delayed import for: %1 (size: %2 bytes)").arg(priv(fileName(url))).arg(*size));
    QPointer<FolderMonitor> self(this);
    const qint64 seen = *size;
    auto timer = std::make_shared<TimerHandle>(Clock::shared().schedule(kStabilityDelaySeconds, this,
                                                                        [self, url, seen, playlistIDs] {
                                                                            if (self)
                                                                                self->checkFileStableAndQueue(url, seen, playlistIDs);
                                                                        }));
    pendingImports_.insert(path, PendingImport{seen, timer});
}

void FolderMonitor::checkFileStableAndQueue(const QUrl& url, qint64 previousSize, const QSet<QUuid>& playlistIDs) {
    const QString path = url.toLocalFile();
    if (!QFileInfo::exists(path)) {
        log_->log(SystemLog::Level::error, QStringLiteral("File no longer exists: %1").arg(priv(fileName(url))));
        pendingImports_.remove(path);
        return;
    }
    const std::optional<qint64> size = fileSize(path);
    if (!size) {
        log_->log(SystemLog::Level::error, QStringLiteral("Cannot get current file size: %1").arg(priv(fileName(url))));
        pendingImports_.remove(path);
        return;
    }
    if (*size != previousSize) {
        log_->log(SystemLog::Level::debug, QStringLiteral("File still changing: %1 (%2 → %3 bytes)")
                                               .arg(priv(fileName(url)))
                                               .arg(previousSize)
                                               .arg(*size));
        scheduleDelayedImport(url, playlistIDs);
        return;
    }
    pendingImports_.remove(path);
    if (!isValidAudioFile(url)) {
        log_->log(SystemLog::Level::error, QStringLiteral("File appears incomplete (invalid header): %1").arg(priv(fileName(url))));
        return;
    }
    log_->log(SystemLog::Level::info, QStringLiteral("File stable and valid, queuing import: %1").arg(priv(fileName(url))));
    imports_->enqueue(url, playlistIDs);
}

bool FolderMonitor::isValidAudioFile(const QUrl& url) {
    QFile file(url.toLocalFile());
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray head = file.read(12);
    if (head.size() < 4)
        return false;
    const QString extension = QFileInfo(url.toLocalFile()).suffix().toLower();
    auto at = [&head](int offset, const char* magic) {
        return head.size() >= offset + 4 && head.mid(offset, 4) == QByteArray(magic, 4);
    };
    if (extension == QLatin1String("mp3") &&
        (head.startsWith("ID3") || (uchar(head[0]) == 0xFF && uchar(head[1]) >= 0xE0)))
        return true;
    if ((extension == QLatin1String("m4a") || extension == QLatin1String("aac")) && at(4, "ftyp"))
        return true;
    if (extension == QLatin1String("flac") && at(0, "fLaC"))
        return true;
    if (extension == QLatin1String("wav") && at(0, "RIFF") && at(8, "WAVE"))
        return true;
    if ((extension == QLatin1String("aiff") || extension == QLatin1String("aif")) && at(0, "FORM") && at(8, "AIFF"))
        return true;
    if (extension == QLatin1String("caf") && at(0, "caff"))
        return true;
    SystemLog(QStringLiteral("Corvanel"), QStringLiteral("FolderMonitor"))
        .log(SystemLog::Level::debug, QStringLiteral("Unknown format or cannot validate: %1").arg(extension));
    return true;
}

// ---- the import queue ----

void FolderMonitor::batchQueueImports(const QList<QUrl>& urls, const QSet<QUuid>& playlistIDs) {
    QList<FolderImportQueue::QueuedFile> files;
    for (const QUrl& url : urls) {
        // A file still being written waits for its stability check, which
        // queues it once it settles; a scan must not import half of it.
        if (!pendingImports_.contains(url.toLocalFile()))
            files.append(FolderImportQueue::QueuedFile{url, playlistIDs});
    }
    imports_->queueFiles(files, true);
}

void FolderMonitor::postPlaylistDidUpdate(const QSet<QUuid>& playlistIDs) {
    QVariantList ids;
    for (const QUuid& id : playlistIDs)
        ids << QVariant::fromValue(id);
    NotificationCenter::defaultCenter().post(kPlaylistDidUpdate, nullptr, {{kPlaylistIDsKey, ids}});
}

// ---- removals and moves ----

std::vector<std::shared_ptr<Track>> FolderMonitor::listedTracksAt(const QStringList& paths) {
    std::vector<std::shared_ptr<Track>> found;
    ModelContext& view = storeStack_.persistentContainer().viewContext();
    for (const QString& path : paths) {
        const QStringList forms = locationsOf(path);
        auto tracks = view.fetch<Track>(FetchRequest{
            QStringLiteral("\"fileURLString\" IN (?1, ?2) AND \"isArchived\" = 0"), {forms[0], forms[1]}, {}, -1});
        found.insert(found.end(), tracks.begin(), tracks.end());
    }
    return found;
}

std::vector<std::shared_ptr<Track>> FolderMonitor::listedTracksBelow(const QString& folderPath) {
    const QString folder = QDir::cleanPath(folderPath);
    const QString urlPrefix = TrackImporter::locationText(QUrl::fromLocalFile(folder)) + QLatin1Char('/');
    const QString pathPrefix = folder + QLatin1Char('/');
    // Range scans on the location index: every text starting with the prefix.
    ModelContext& view = storeStack_.persistentContainer().viewContext();
    return view.fetch<Track>(FetchRequest{
        QStringLiteral("\"isArchived\" = 0 AND ((\"fileURLString\" >= ?1 AND \"fileURLString\" < ?2) OR "
                       "(\"fileURLString\" >= ?3 AND \"fileURLString\" < ?4))"),
        {urlPrefix, urlPrefix.chopped(1) + QLatin1Char('0'), pathPrefix, pathPrefix.chopped(1) + QLatin1Char('0')},
        {},
        -1});
}

void FolderMonitor::handleFileDeleted(const QUrl& url, const QSet<QUuid>& playlistIDs) {
    handleFilesGone({url}, playlistIDs);
}

void FolderMonitor::handleFilesGone(const QList<QUrl>& urls, const QSet<QUuid>& playlistIDs) {
    QStringList paths;
    for (const QUrl& url : urls)
        paths << url.toLocalFile();
    std::vector<std::shared_ptr<Track>> tracks = listedTracksAt(paths);
    if (tracks.empty()) {
        for (const QUrl& url : urls)
            log_->log(SystemLog::Level::debug,
                      QStringLiteral("Track not found in library for deleted file: %1").arg(priv(fileName(url))));
        return;
    }
    ModelContext& view = storeStack_.persistentContainer().viewContext();
    for (const auto& track : tracks) {
        log_->log(SystemLog::Level::info, QStringLiteral("Found track to delete: %1").arg(priv(LibraryManager::titleOrUnknown(*track))));
        for (const QUuid& id : playlistIDs) {
            if (const auto playlist = view.object<Playlist>(id)) {
                log_->log(SystemLog::Level::debug, QStringLiteral("Removed %1 from Playlist(%2)")
                                                       .arg(priv(LibraryManager::titleOrUnknown(*track)),
                                                            priv(playlist->name().isNull() ? QStringLiteral("Unknown")
                                                                                           : playlist->name())));
            }
        }
    }
    // Archived rather than deleted: the same file put back brings the track
    // (with its id and play count) back through its fingerprint.
    if (!libraryManager_.trackRemoval().archiveTracks(tracks)) {
        log_->log(SystemLog::Level::error, QStringLiteral("Failed to delete track: the archive could not be saved"));
        return;
    }
    for (const auto& track : tracks)
        log_->log(SystemLog::Level::info, QStringLiteral("Deleted track from library: %1").arg(priv(LibraryManager::titleOrUnknown(*track))));
    postPlaylistDidUpdate(playlistIDs);
    log_->log(SystemLog::Level::debug, QStringLiteral("Sent track deletion notifications"));
}

void FolderMonitor::handleFolderGone(const QString& folderPath) {
    const auto folder = monitoredFolderPath(folderPath);
    if (!folder)
        return;
    QList<QUrl> urls;
    for (const auto& track : listedTracksBelow(folderPath)) {
        if (const auto url = track->fileURL(); url && !QFileInfo::exists(url->toLocalFile()))
            urls << *url;
    }
    if (!urls.isEmpty())
        handleFilesGone(urls, folderConfigs_.value(*folder).playlistIDs);
}

void FolderMonitor::linkTracks(const std::vector<std::shared_ptr<Track>>& tracks, const QSet<QUuid>& playlistIDs) {
    ModelContext& view = storeStack_.persistentContainer().viewContext();
    for (const QUuid& id : playlistIDs) {
        if (const auto playlist = view.object<Playlist>(id)) {
            for (const auto& track : tracks)
                playlist->addTrack(track->id());
        }
    }
}

void FolderMonitor::handleFileMoved(const QString& fromPath, const QString& toPath) {
    const auto tracks = listedTracksAt({fromPath});
    const auto folder = monitoredFolderPath(toPath);
    if (tracks.empty()) {
        if (folder)
            scheduleDelayedImport(QUrl::fromLocalFile(toPath), folderConfigs_.value(*folder).playlistIDs);
        return;
    }
    const QUrl to = QUrl::fromLocalFile(toPath);
    for (const auto& track : tracks) {
        track->setFileURLString(TrackImporter::locationText(to));
        if (const auto bookmark = FileBookmark::create(toPath))
            track->setBookmarkData(*bookmark);
    }
    QSet<QUuid> touched;
    const auto oldFolder = monitoredFolderPath(fromPath);
    if (folder && folder != oldFolder) {
        // Into another watched folder: its playlists take the track, the old
        // folder's (when it feeds none of them) let it go.
        const QSet<QUuid> newIDs = folderConfigs_.value(*folder).playlistIDs;
        linkTracks(tracks, newIDs);
        touched += newIDs;
        if (oldFolder) {
            ModelContext& view = storeStack_.persistentContainer().viewContext();
            for (const QUuid& id : folderConfigs_.value(*oldFolder).playlistIDs - newIDs) {
                if (const auto playlist = view.object<Playlist>(id)) {
                    for (const auto& track : tracks)
                        playlist->removeTrack(track->id());
                    touched.insert(id);
                }
            }
        }
    }
    const SaveResult saved = storeStack_.persistentContainer().viewContext().save();
    if (!saved.ok()) {
        log_->log(SystemLog::Level::error, QStringLiteral("Failed to save: %1").arg(saved.error->description()));
        return;
    }
    log_->log(SystemLog::Level::info, QStringLiteral("Moved track: %1 -> %2").arg(priv(fromPath), priv(toPath)));
    libraryManager_.trackList().loadTracks();
    if (!touched.isEmpty())
        postPlaylistDidUpdate(touched);
}

void FolderMonitor::handleFolderMoved(const QString& fromPath, const QString& toPath) {
    const QString from = QDir::cleanPath(fromPath);
    const QString to = QDir::cleanPath(toPath);
    const auto tracks = listedTracksBelow(from);
    if (tracks.empty())
        return;
    for (const auto& track : tracks) {
        const auto url = track->fileURL();
        if (!url || !url->isLocalFile())
            continue;
        const QString newPath = to + url->toLocalFile().mid(from.size());
        track->setFileURLString(TrackImporter::locationText(QUrl::fromLocalFile(newPath)));
        if (const auto bookmark = FileBookmark::create(newPath))
            track->setBookmarkData(*bookmark);
    }
    const SaveResult saved = storeStack_.persistentContainer().viewContext().save();
    if (!saved.ok()) {
        log_->log(SystemLog::Level::error, QStringLiteral("Failed to save: %1").arg(saved.error->description()));
        return;
    }
    log_->log(SystemLog::Level::info, QStringLiteral("Moved %1 track(s) with their folder").arg(tracks.size()));
    libraryManager_.trackList().loadTracks();
}

// ---- launch and scans ----

void FolderMonitor::cleanupOrphanedFolderConfigs() {
    if (folderConfigs_.isEmpty())
        return;
    QSet<QUuid> valid;
    Database* db = storeStack_.persistentContainer().viewContext().database();
    if (!db) {
        log_->log(SystemLog::Level::error, QStringLiteral("Failed to fetch playlists for cleanup"));
        return;
    }
    try {
        Statement ids = db->prepare(QStringLiteral("SELECT \"id\" FROM \"Playlist\""));
        while (ids.step()) {
            const QUuid id = QUuid::fromString(ids.textAt(0));
            if (!id.isNull())
                valid.insert(id);
        }
    } catch (const StoreException&) {
        log_->log(SystemLog::Level::error, QStringLiteral("Failed to fetch playlists for cleanup"));
        return;
    }
    bool changed = false;
    int removed = 0;
    for (auto it = folderConfigs_.begin(); it != folderConfigs_.end();) {
        const QSet<QUuid> kept = it->playlistIDs & valid;
        const qsizetype dropped = it->playlistIDs.size() - kept.size();
        if (dropped > 0) {
            log_->log(SystemLog::Level::info,
                      QStringLiteral("Removed %1 orphaned playlist ID(s) from %2").arg(dropped).arg(priv(it.key())));
            changed = true;
        }
        if (kept.isEmpty()) {
            log_->log(SystemLog::Level::info, QStringLiteral("Removed orphaned folder config: %1").arg(priv(it.key())));
            stopMonitoring(it.key());
            it = folderConfigs_.erase(it);
            ++removed;
            continue;
        }
        it->playlistIDs = kept;
        ++it;
    }
    if (changed || removed > 0) {
        saveFolderConfigs();
        log_->log(SystemLog::Level::info,
                  QStringLiteral("Cleanup completed, removed %1 orphaned folder config(s)").arg(removed));
    }
}

void FolderMonitor::restoreMonitoring() {
    const QMap<QString, MonitoredFolderConfig> snapshot = folderConfigs_;
    for (auto it = snapshot.cbegin(); it != snapshot.cend(); ++it) {
        try {
            startMonitoring(it.key(), it->bookmarkData);
        } catch (const FolderMonitorError& e) {
            log_->log(SystemLog::Level::error,
                      QStringLiteral("Failed to restore monitoring for %1: %2").arg(priv(it.key()), e.localizedDescription()));
        }
    }
    QPointer<FolderMonitor> self(this);
    Clock::shared().schedule(kInitialScanDelaySeconds, this, [self] {
        if (!self)
            return;
        QCoro::Task<> scan = self->performInitialScan();
        Q_UNUSED(scan);
    });
}

QCoro::Task<> FolderMonitor::performInitialScan() {
    log_->log(SystemLog::Level::info, QStringLiteral("Performing initial scan for new files..."));
    if (!enabled_) {
        log_->log(SystemLog::Level::debug, QStringLiteral("Auto monitor disabled, skipping initial scan"));
        ++finishedScans_;
        co_return;
    }
    QPointer<FolderMonitor> self(this);
    const QMap<QString, MonitoredFolderConfig> snapshot = folderConfigs_;
    for (auto it = snapshot.cbegin(); it != snapshot.cend(); ++it) {
        const QString path = it.key();
        QString error;
        const auto resolution = FileBookmark::resolve(it->bookmarkData, &error);
        if (!resolution) {
            log_->log(SystemLog::Level::error, QStringLiteral("Failed to resolve bookmark for: %1").arg(priv(path)));
            continue;
        }
        if (resolution->stale) {
            log_->log(SystemLog::Level::error, QStringLiteral("Bookmark is stale during initial scan: %1").arg(priv(path)));
            try {
                refreshStaleBookmark(resolution->path, path);
            } catch (const FolderMonitorError&) {
                log_->log(SystemLog::Level::error,
                          QStringLiteral("Cannot refresh stale bookmark, skipping folder: %1").arg(priv(path)));
                continue;
            }
        }
        FileAccessLease access(resolution->path);
        if (!access.start()) {
            log_->log(SystemLog::Level::error,
                      QStringLiteral("Failed to access bookmarked folder: %1").arg(priv(path)));
            continue;
        }
        // Files that change from here on are seen by the stream.
        const QDateTime started = Clock::shared().now();
        QCoro::Task<> scanning = scanFolder(resolution->path, it->playlistIDs, it->lastScannedDate);
        co_await scanning;
        if (!self)
            co_return;
        if (auto current = folderConfigs_.find(path); current != folderConfigs_.end()) {
            current->lastScannedDate = started;
            saveFolderConfigs();
        }
        access.stop();
    }
    log_->log(SystemLog::Level::info, QStringLiteral("Initial scan completed"));
    ++finishedScans_;
}

void FolderMonitor::rescanFolder(const QString& folderPath) {
    const auto folder = monitoredFolderPath(folderPath);
    if (!folder)
        return;
    log_->log(SystemLog::Level::info, QStringLiteral("Events were lost, rescanning: %1").arg(priv(*folder)));
    QCoro::Task<> scan = scanFolder(*folder, folderConfigs_.value(*folder).playlistIDs, std::nullopt);
    Q_UNUSED(scan);
}

QCoro::Task<> FolderMonitor::scanFolder(QString folderPath, QSet<QUuid> playlistIDs, std::optional<QDateTime> since) {
    QPointer<FolderMonitor> self(this);
    ++scansInFlight_;
    PersistentContainer* container = &storeStack_.persistentContainer();
    const QString folder = QDir::cleanPath(folderPath);
    // The walk and the look-up of known files run on the worker: a tree of
    // tens of thousands of files never holds the window.
    QFuture<std::optional<QList<QUrl>>> walking = runOnQueue<std::optional<QList<QUrl>>>(
        *worker_, [container, folder, since]() -> std::optional<QList<QUrl>> {
            if (!QFileInfo(folder).isDir())
                return std::nullopt;
            QSet<QString> known;
            const std::unique_ptr<ModelContext> context = container->newBackgroundContext();
            if (Database* db = context->database()) {
                try {
                    Statement rows = db->prepare(QStringLiteral(
                        "SELECT \"fileURLString\" FROM \"Track\" WHERE \"isArchived\" = 0 AND \"fileURLString\" IS NOT NULL"));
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
                              QDirIterator::Subdirectories);
            while (walk.hasNext()) {
                walk.next();
                const QFileInfo info = walk.fileInfo();
                if (!info.isFile() || info.isSymLink() || !isAudioPath(info.filePath()))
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
        log_->log(SystemLog::Level::error, QStringLiteral("Failed to create enumerator for: %1").arg(priv(folder)));
        co_return;
    }
    if (found->isEmpty()) {
        log_->log(SystemLog::Level::debug, QStringLiteral("No new files in %1").arg(priv(name)));
        co_return;
    }
    for (const QUrl& url : *found)
        log_->log(SystemLog::Level::debug, QStringLiteral("Found new file: %1").arg(priv(fileName(url))));
    log_->log(SystemLog::Level::info, QStringLiteral("Found %1 new file(s) in %2").arg(found->size()).arg(priv(name)));
    // A file inside a nested watched folder belongs to that folder's playlists.
    QMap<QString, QList<QUrl>> byFolder;
    QList<QUrl> own;
    for (const QUrl& url : *found) {
        const auto inner = monitoredFolderPath(url.toLocalFile());
        if (inner && QDir::cleanPath(*inner) != folder && isBelow(QDir::cleanPath(*inner), folder))
            byFolder[*inner] << url;
        else
            own << url;
    }
    batchQueueImports(own, playlistIDs);
    for (auto it = byFolder.cbegin(); it != byFolder.cend(); ++it)
        batchQueueImports(it.value(), folderConfigs_.value(it.key()).playlistIDs);
}

}  // namespace corvanel
