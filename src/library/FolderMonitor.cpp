/*
 * Keeps watched folders and the playlists fed by them in step with the disk. folderConfigs_ is the
 * saved record of each folder, and activeStreams_ holds the live watches; a folder whose disk is
 * away has a record but no watch. The constructor only loads the records, and launch, one turn of
 * the event loop later, tidies them, requeues unfinished imports and starts the watches. From then
 * on handleFileSystemEvents sends arrivals to the settling checks, moves and deletions to the
 * track bookkeeping, and wider changes to the scanner. Mount changes stop watches or start them
 * again.
 */
#include "library/FolderMonitor.h"

#include "library/FolderArrivalChecks.h"
#include "library/FolderImportQueue.h"
#include "library/FolderPathRules.h"
#include "library/FolderScanner.h"
#include "library/FolderTrackBookkeeping.h"
#include "library/LibraryManager.h"
#include "library/LibraryTrackList.h"
#include "library/LibraryTrackRemoval.h"
#include "library/UnnamableFiles.h"
#include "library/UnplayedFiles.h"
#include "model/StoreStack.h"
#include "model/LocalizationManager.h"
#include "model/ModelContext.h"
#include "model/ToastManager.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/dispatch/Clock.h"
#include "platform/dispatch/SerialQueue.h"
#include "platform/files/FileBookmark.h"
#include "platform/files/MountTable.h"
#include "platform/notify/NotificationCenter.h"
#include "platform/notify/SystemLog.h"
#include "platform/store/Database.h"
#include "platform/text/UuidText.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QTimer>
#include <algorithm>

namespace corvanel {
namespace {

// Returned by reference so that setShared and the destructor can write the same pointer that
// shared() reads. It does not own the monitor.
FolderMonitor*& installed() {
    static FolderMonitor* monitor = nullptr;
    return monitor;
}

// Paths and names reach the journal only when asked for (they are private).
QString priv(const QString& text) { return SystemLog::privateValue(text); }

QString fileName(const QUrl& url) { return url.fileName(); }

}  // namespace

// what_ is built from the member and not from the parameter, which has been moved from by then.
// This needs description_ to be declared before what_, since members are initialised in the order
// of their declaration.
FolderMonitorError::FolderMonitorError(int code, QString description)
    : code_(code), description_(std::move(description)), what_(description_.toUtf8()) {}

FolderMonitor::FolderMonitor(StoreStack& storeStack, LibraryManager& libraryManager, QObject* parent)
    : QObject(parent),
      storeStack_(storeStack),
      libraryManager_(libraryManager),
      log_(std::make_unique<SystemLog>(QStringLiteral("Corvanel"), QStringLiteral("FolderMonitor"))),
      worker_(std::make_unique<SerialQueue>(QStringLiteral("com.corvanel.folder-monitor"))) {
    // The order of construction matters: the queue takes references to the log and the worker, and
    // the arrival checks below take one to the queue. Each must exist before the part that refers
    // to it.
    imports_ = std::make_unique<FolderImportQueue>(
        FolderImportQueue::Context{storeStack_, libraryManager_.importer(), *worker_, *log_,
                                   [this](const char* name) { step(name); },
                                   [this](const QSet<QUuid>& playlistIDs) {
                                       postPlaylistDidUpdate(playlistIDs);
                                       log_->log(SystemLog::Level::debug,
                                                 QStringLiteral("Sent PlaylistDidUpdate notification"));
                                   }});
    connect(imports_.get(), &FolderImportQueue::runFinished, this, &FolderMonitor::importRunFinished);
    arrivals_ = std::make_unique<FolderArrivalChecks>(*log_, *imports_);
    scanner_ = std::make_unique<FolderScanner>(*this, storeStack_);
    trackBookkeeping_ = std::make_unique<FolderTrackBookkeeping>(*this, storeStack_, libraryManager_.trackList(),
                                                                libraryManager_.trackRemoval());
    mounts_ = std::make_unique<MountTable>();
    connect(mounts_.get(), &MountTable::mountsChanged, this, &FolderMonitor::handleMountsChanged);
    loadFolderConfigs();
    QPointer<FolderMonitor> self(this);
    // The library manager keeps this callback, so it holds a guarded pointer, and the destructor
    // replaces it with an empty one.
    libraryManager_.setFolderMonitoringRemover([self](const QUuid& id) {
        if (self)
            self->removeMonitoring(id);
    });
    // After the launch routine has run (and written `enabled`).
    QTimer::singleShot(0, this, &FolderMonitor::launch);
}

// Whatever can still bring work goes before what it would hand it to: the mount table and the
// arrival checks first, then the streams, then the import queue, and the worker it refers to last.
// The shared pointer is cleared only if it still names this monitor, so one installed later stays.
FolderMonitor::~FolderMonitor() {
    if (installed() == this)
        installed() = nullptr;
    libraryManager_.setFolderMonitoringRemover({});
    mounts_.reset();
    arrivals_.reset();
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

// Folders without a living playlist are dropped first, so no watch is started for them. Unfinished
// imports are queued before the scan, which then meets them as already queued.
void FolderMonitor::launch() {
    cleanupOrphanedFolderConfigs();
    imports_->requeueStored();
    restoreMonitoring();
}

// Setting the value it already has does nothing, so switching on twice does not start the watches
// again or schedule a second scan.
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

void FolderMonitor::addMonitoring(const QUrl& folderURL, const QUuid& playlistID, bool includeSubfolders) {
    const QString path = QDir::cleanPath(folderURL.toLocalFile());
    QByteArray bookmark;
    // A folder already on record lends its bookmark. A new one must get its own first, and when
    // that fails the method throws with the records unchanged.
    if (auto it = folderConfigs_.constFind(path); it != folderConfigs_.constEnd()) {
        bookmark = it->bookmarkData;
    } else {
        QString error;
        const auto made = FileBookmark::create(path, &error);
        if (!made)
            throw FolderMonitorError(FolderMonitorError::kBookmark, error);
        bookmark = *made;
    }
    const bool known = folderConfigs_.contains(path);
    // The default is used for a new folder only; a known one keeps its record and gains the
    // playlist. Subfolders can be switched on here but not off: after A was added without them and
    // B with them, the tree is watched for both, and adding C without them changes nothing.
    MonitoredFolderConfig config = folderConfigs_.value(
        path, MonitoredFolderConfig{path, bookmark, {}, Clock::shared().now(), std::nullopt, includeSubfolders});
    config.playlistIDs.insert(playlistID);
    // A playlist that takes the whole tree keeps getting it.
    if (known && includeSubfolders)
        config.includesSubfolders = true;
    // The record goes in before the watch starts, because startMonitoring may renew the bookmark
    // and refreshStaleBookmark stores it in the record it finds under this path.
    folderConfigs_.insert(path, config);
    if (!activeStreams_.count(path))
        startMonitoring(path, bookmark);
    saveFolderConfigs();
    log_->log(SystemLog::Level::info,
              QStringLiteral("Added monitoring: %1 -> Playlist(%2)").arg(priv(path), uuidText(playlistID)));
}

// Takes the playlist out of each folder that feeds it. A folder feeding A and B stays watched when
// A goes; one feeding only A is given up.
void FolderMonitor::removeMonitoring(const QUuid& playlistID) {
    bool changed = false;
    QStringList orphaned;
    for (auto it = folderConfigs_.begin(); it != folderConfigs_.end(); ++it) {
        if (!it->playlistIDs.remove(playlistID))
            continue;
        changed = true;
        // Only noted here: removing the record inside the loop would invalidate the iterator it
        // runs on.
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

// Turns a bookmark into a running watch. The path it resolves to is the one that is opened and
// watched, while the maps are keyed by folderPath, so a folder found at another place keeps its
// record. Failures come out as FolderMonitorError, and callers that work through several folders
// catch it for each one.
void FolderMonitor::startMonitoring(const QString& folderPath, const QByteArray& bookmarkData) {
    // The bare folder a disk is mounted on is not the disk: watching it (and
    // taking its bookmark as the folder's) would lose the disk's songs.
    if (FileBookmark::availability(folderPath, bookmarkData) == FileBookmark::Availability::away)
        throw FolderMonitorError(FolderMonitorError::kBookmark,
                                 QStringLiteral("The folder is out of reach (its disk is not mounted or it cannot be read)"));
    QString error;
    const auto resolution = FileBookmark::resolve(bookmarkData, &error);
    if (!resolution)
        throw FolderMonitorError(FolderMonitorError::kBookmark, error);
    QString resolved = resolution->path;
    // A failure is swallowed because the bookmark at hand still resolves. On success the renewed
    // one goes into the record, and this call simply continues with the resolved path.
    if (!resolution->stale && !FileBookmark::recordsMountPoint(bookmarkData)) {
        // An older bookmark, renewed while its folder is there, learns which disk it is on.
        try {
            refreshStaleBookmark(resolved, folderPath);
        } catch (const FolderMonitorError&) {
        }
    }
    // A stale bookmark is renewed and the start begins again with the new one, so the checks above
    // run on it too. If the renewal or that second start throws, the error is logged and the code
    // below tries the path already resolved.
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
    // When the stream does not start, the access entry is taken back. The stream itself has not
    // reached activeStreams_ yet, so the folder does not count as watched.
    if (!stream->start(&error)) {
        activeAccessURLs_.remove(folderPath);
        log_->log(SystemLog::Level::error, QStringLiteral("Failed to start stream: %1").arg(error));
        throw FolderMonitorError(FolderMonitorError::kStreamNotStarted, QStringLiteral("Failed to start FSEventStream"));
    }
    // The stream is the sender, so destroying it, as stopMonitoring does, ends both connections
    // and no separate disconnect is needed.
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

// Ends the watch, the access entry and the waiting arrival checks, but leaves the record alone;
// callers that give the folder up remove it themselves. Without a running watch it returns at
// once, so calling it twice does no harm.
void FolderMonitor::stopMonitoring(const QString& folderPath) {
    auto it = activeStreams_.find(folderPath);
    if (it == activeStreams_.end())
        return;
    activeStreams_.erase(it);
    if (activeAccessURLs_.remove(folderPath) > 0)
        log_->log(SystemLog::Level::debug, QStringLiteral("Stopped folder access for: %1").arg(priv(folderPath)));
    arrivals_->cancelBelow(folderPath);
    log_->log(SystemLog::Level::info, QStringLiteral("Stopped monitoring: %1").arg(priv(folderPath)));
}

void FolderMonitor::stopAllMonitoring() {
    // The paths are copied first because stopMonitoring erases from the map that this loop walks.
    QStringList paths;
    for (const auto& [path, stream] : activeStreams_)
        paths << path;
    for (const QString& path : paths)
        stopMonitoring(path);
    log_->log(SystemLog::Level::info, QStringLiteral("Stopped all %1 monitoring streams").arg(paths.size()));
}

// Makes a bookmark from the place the folder was found at and stores it under the path it is
// recorded by. When either step fails it throws and the record keeps the old bookmark. Without a
// record for folderPath the new bookmark is still returned, just not saved.
QByteArray FolderMonitor::refreshStaleBookmark(const QString& resolvedPath, const QString& folderPath) {
    FileAccessLease access(resolvedPath);
    if (!access.start())
        throw FolderMonitorError(FolderMonitorError::kCannotRefreshBookmark,
                                 QStringLiteral("Cannot access URL to refresh bookmark"));
    QString error;
    const auto bookmark = FileBookmark::create(resolvedPath, &error);
    if (!bookmark) {
        // Access was begun above, so it is ended here as well as on the normal way out.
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

// The pointer is borrowed from the map: it is gone once the folder's watch is stopped or replaced,
// so it must not be kept.
FolderEventStream* FolderMonitor::stream(const QString& folderPath) const {
    auto it = activeStreams_.find(folderPath);
    return it == activeStreams_.end() ? nullptr : it->second.get();
}

// The innermost watched folder wins. With /m (and its subfolders) and /m/jazz watched,
// /m/jazz/a.mp3 lies in both, and the longer path, 7 characters against 2, is chosen. If /m is
// watched alone and without subfolders, /m/x/a.mp3 belongs to none, since its parent is /m/x.
std::optional<QString> FolderMonitor::monitoredFolderPath(const QString& filePath) const {
    const QString file = QDir::cleanPath(filePath);
    std::optional<QString> best;
    qsizetype bestLength = -1;
    for (auto it = folderConfigs_.cbegin(); it != folderConfigs_.cend(); ++it) {
        const QString folder = QDir::cleanPath(it.key());
        // A folder without its subfolders holds itself and its own entries.
        const bool holds = it->includesSubfolders ? FolderPathRules::isBelow(file, folder)
                                                  : file == folder || QFileInfo(file).path() == folder;
        if (holds && folder.size() > bestLength) {
            // The key is returned as stored and not cleaned, so that callers can look the record
            // up with it.
            best = it.key();
            bestLength = folder.size();
        }
    }
    return best;
}

// The bookmark of the watched folder goes along with the file's own one, so the answer can draw on
// both. A file outside the watched folders has just its own.
FileBookmark::Availability FolderMonitor::fileAvailability(const QString& path, const QByteArray& ownBookmark) const {
    const auto folder = monitoredFolderPath(path);
    return FolderPathRules::availability(path, ownBookmark,
                                         folder ? folderConfigs_.value(*folder).bookmarkData : QByteArray());
}

// Records the moment the scan began and not when it ended, so a file that arrives during the walk
// is not older than the date. A folder given up while the scan ran is not found, and no record is
// created for it again.
void FolderMonitor::markScanned(const QString& folderPath, const QDateTime& started) {
    if (auto current = folderConfigs_.find(folderPath); current != folderConfigs_.end()) {
        current->lastScannedDate = started;
        saveFolderConfigs();
    }
}

// Writes all records at once and syncs them to disk. A change to folderConfigs_ lasts beyond this
// session only if a call to this follows it.
void FolderMonitor::saveFolderConfigs() {
    UserDefaults::standard().setValue(kConfigKey, MonitoredFolderConfig::encode(folderConfigs_));
    UserDefaults::standard().sync();
}

// A record that cannot be read is logged and the others are still taken over. If nothing can be
// decoded, the map stays as it was, which is empty when the constructor calls this.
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
    // Both are gathered over the whole batch, so that the user gets one message instead of one per
    // file and a folder is scanned once however many of its subfolders left.
    UnplayedFiles unplayed;
    QStringList goneFolders;
    for (const E::Event& event : events) {
        const QString path = event.path;
        // This flag says that single events below the path may be missing, so the folder is walked
        // and the event's other flags are not looked at.
        if (event.flags & E::mustScanSubDirs) {
            scanner_->rescanFolder(path);
            continue;
        }
        if (event.flags & E::rootChanged) {
            // The innermost watched folder may merely contain the path, so the two are compared.
            // With /m watched, a root change reported for /m/x finds /m but is not taken as the
            // loss of /m.
            if (const auto folder = monitoredFolderPath(path); folder && QDir::cleanPath(*folder) == QDir::cleanPath(path))
                handleFolderRootChanged(*folder);
            continue;
        }
        if (event.flags & E::itemIsDir) {
            // A move with a known origin is passed on as a move. Otherwise a folder that is
            // reported as removed or renamed, and is really no longer there, has its watched
            // folder scanned after the loop.
            if ((event.flags & E::itemRenamed) && !event.movedFrom.isEmpty()) {
                trackBookkeeping_->handleFolderMoved(event.movedFrom, path);
            } else if ((event.flags & (E::itemRemoved | E::itemRenamed)) && !QFileInfo(path).isDir()) {
                // Its files (own and copies) are looked at with the folder they were watched in.
                if (const auto folder = monitoredFolderPath(path); folder && !goneFolders.contains(*folder))
                    goneFolders << *folder;
            }
            continue;  // the files of a new folder come as events of their own
        }
        if (!(event.flags & E::itemIsFile))
            continue;
        // Asked of the disk and not read from the flags, because events come in batches and the
        // file may have come or gone since.
        const bool exists = QFileInfo(path).isFile();
        if (!exists && (event.flags & (E::itemCreated | E::itemRenamed)) && monitoredFolderPath(path))
            unplayed.unnamable.merge(UnnamableFiles::arrivedAt(path));
        // A rename with a known origin ends here, without an arrival check. a.mp3 to b.mp3 is a
        // move, as long as b.mp3 is there; a.mp3 to a.txt counts as a deletion, for the playlists
        // of the folder it left; a.txt to b.txt is passed over. Only the new name decides the
        // first case, so a.part to a.mp3 is handled as a move too.
        if ((event.flags & E::itemRenamed) && !event.movedFrom.isEmpty()) {
            if (FolderPathRules::isAudioPath(path) && exists) {
                trackBookkeeping_->handleFileMoved(event.movedFrom, path);
            } else if (FolderPathRules::isAudioPath(event.movedFrom)) {
                // Renamed to a name that is no audio: the track's file is gone.
                if (const auto from = monitoredFolderPath(event.movedFrom))
                    trackBookkeeping_->handleFileDeleted(QUrl::fromLocalFile(event.movedFrom),
                                                         folderConfigs_.value(*from).playlistIDs);
            }
            continue;
        }
        if (!FolderPathRules::isAudioPath(path)) {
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
            // A missing file is taken out only when it is gone for certain. Files on a disk that
            // was unmounted are missing as well, and treating those as deleted would empty the
            // playlists.
            if (folder && fileAvailability(path) == FileBookmark::Availability::gone)
                trackBookkeeping_->handleFileDeleted(url, folderConfigs_.value(*folder).playlistIDs);
            continue;
        }
        // A file that is there now arrived, whatever else happened to its
        // name before (an editor saving by replace, a copy over an old file).
        log_->log(SystemLog::Level::debug, QStringLiteral("Audio file detected: %1").arg(priv(fileName(url))));
        if (folder)
            arrivals_->scheduleDelayedImport(url, folderConfigs_.value(*folder).playlistIDs);
        else
            log_->log(SystemLog::Level::error, QStringLiteral("No monitored folder found for: %1").arg(priv(path)));
    }
    // Run after the loop, when the moves and deletions of this batch have been passed on, so the
    // scan looks at what is left over.
    for (const QString& folder : goneFolders)
        rescanAll(folder, QStringLiteral("A folder left %1, looking at what it held"));
    tellUnnamable(unplayed.unnamable);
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

// Walks the folder with the playlists and subfolder setting of its record. `why` needs a %1 for
// the path. The scan is a coroutine that goes on after this returns, so a caller cannot count on
// its result yet.
void FolderMonitor::rescanAll(const QString& folderPath, const QString& why) {
    log_->log(SystemLog::Level::info, why.arg(priv(folderPath)));
    const MonitoredFolderConfig record = folderConfigs_.value(folderPath);
    QCoro::Task<> scan = scanner_->scanFolder(folderPath, record.playlistIDs, std::nullopt, record.includesSubfolders);
    Q_UNUSED(scan);
}

// Stops the watch first and then asks why the folder is no longer there: songs leave only when it
// is gone, while for a disk that is merely away the event is just logged. Also reached from a
// mount change for a folder without a watch, where the stop does nothing.
void FolderMonitor::handleFolderRootChanged(const QString& folderPath) {
    stopMonitoring(folderPath);
    // The record stays either way: a folder put back is watched again at the
    // next launch, a disk mounted again at once.
    if (fileAvailability(folderPath) == FileBookmark::Availability::gone) {
        rescanAll(folderPath, QStringLiteral("Monitored folder is gone, its songs leave: %1"));
        return;
    }
    log_->log(SystemLog::Level::error, QStringLiteral("Monitored folder went away: %1").arg(priv(folderPath)));
}

void FolderMonitor::handleMountsChanged(const QStringList& mountPoints) {
    if (!enabled_)
        return;  // switching monitoring on restores every folder
    // The loop walks a copy because startMonitoring can renew a bookmark and write to
    // folderConfigs_ on the way. Qt shares the data until that write, so the copy costs little.
    const QMap<QString, MonitoredFolderConfig> snapshot = folderConfigs_;
    for (auto it = snapshot.cbegin(); it != snapshot.cend(); ++it) {
        const QString folder = QDir::cleanPath(it.key());
        // A mount matters when it lies above the folder or below it. /media/usb touches both
        // /media/usb/music and /media, but not /home/u/music. The root is named separately and
        // touches every folder.
        const bool touched = std::any_of(mountPoints.cbegin(), mountPoints.cend(), [&folder](const QString& mount) {
            const QString clean = QDir::cleanPath(mount);
            return FolderPathRules::isBelow(folder, clean) || FolderPathRules::isBelow(clean, folder) ||
                   clean == QStringLiteral("/");
        });
        if (!touched)
            continue;
        switch (FileBookmark::availability(it.key(), it->bookmarkData)) {
        case FileBookmark::Availability::away:
            // Without a running watch there is nothing to stop, and the message is not repeated at
            // each further mount change.
            if (isStreaming(it.key())) {
                stopMonitoring(it.key());
                log_->log(SystemLog::Level::error, QStringLiteral("Monitored folder went away: %1").arg(priv(it.key())));
            }
            break;
        case FileBookmark::Availability::gone:
            handleFolderRootChanged(it.key());
            break;
        case FileBookmark::Availability::present:
            // A new watch sees the tree as it is now (a disk mounted on the
            // folder or below it), and a walk finds what came and went.
            try {
                startMonitoring(it.key(), it->bookmarkData);
            } catch (const FolderMonitorError& e) {
                log_->log(SystemLog::Level::error, QStringLiteral("Failed to restore monitoring for %1: %2")
                                                       .arg(priv(it.key()), e.localizedDescription()));
                // Leaves the switch, not the loop: this folder is not scanned, and the next ones
                // still get their turn.
                break;
            }
            rescanAll(it.key(), QStringLiteral("A disk was mounted or unmounted at %1, looking again"));
            break;
        }
    }
}

void FolderMonitor::tellUnnamable(const UnnamableFiles& unnamable) {
    if (unnamable.isEmpty())
        return;
    log_->log(SystemLog::Level::info, unnamable.logLine());
    ToastManager::shared().show(ToastType::warning, unnamable.message(), 6.0);
}

// The receivers get a list of QUuid values wrapped in QVariant, not their texts, and must unpack
// them as such.
void FolderMonitor::postPlaylistDidUpdate(const QSet<QUuid>& playlistIDs) {
    QVariantList ids;
    for (const QUuid& id : playlistIDs)
        ids << QVariant::fromValue(id);
    NotificationCenter::defaultCenter().post(kPlaylistDidUpdate, nullptr, {{kPlaylistIDsKey, ids}});
}

// ---- launch ----

void FolderMonitor::cleanupOrphanedFolderConfigs() {
    if (folderConfigs_.isEmpty())
        return;
    QSet<QUuid> valid;
    Database* db = storeStack_.persistentContainer().viewContext().database();
    // Without a database the records are left alone. Going on with an empty set of valid playlists
    // would make every folder look orphaned and delete its record.
    if (!db) {
        log_->log(SystemLog::Level::error, QStringLiteral("Failed to fetch playlists for cleanup"));
        return;
    }
    // The same holds for a query that fails halfway: it returns before the loop below could judge
    // the folders by an incomplete list.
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
        // Keeps the playlists that still exist. With A and B on record and A and C in the library,
        // A is kept and one is dropped; with B alone on record nothing is kept and the folder
        // goes.
        const QSet<QUuid> kept = it->playlistIDs & valid;
        const qsizetype dropped = it->playlistIDs.size() - kept.size();
        if (dropped > 0) {
            log_->log(SystemLog::Level::info,
                      QStringLiteral("Removed %1 orphaned playlist ID(s) from %2").arg(dropped).arg(priv(it.key())));
            changed = true;
        }
        // This also catches a record that had no playlists to begin with. Nothing was dropped from
        // it, so `changed` may still be false, and that is why `removed` is tested as well before
        // saving.
        if (kept.isEmpty()) {
            log_->log(SystemLog::Level::info, QStringLiteral("Removed orphaned folder config: %1").arg(priv(it.key())));
            // stopMonitoring does not touch folderConfigs_, so the iterator stays good for the
            // erase that follows.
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

// Starts a watch for each record and then schedules one scan for what changed while nothing was
// watching. A folder that cannot be started is logged and does not keep the others from starting.
// The loop uses a copy because a start may renew a bookmark in folderConfigs_.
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
    // The scan comes after a delay and whether or not the starts worked. The guarded pointer
    // covers a monitor destroyed before it is due.
    Clock::shared().schedule(FolderScanner::kInitialScanDelaySeconds, this, [self] {
        if (!self)
            return;
        QCoro::Task<> scan = self->scanner_->performInitialScan();
        Q_UNUSED(scan);
    });
}

}  // namespace corvanel
