#pragma once

#include "library/FolderImportQueue.h"
#include "library/MonitoredFolderConfig.h"
#include "model/SettingsTargets.h"
#include "platform/files/FileBookmark.h"
#include "platform/files/FolderEventStream.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUrl>
#include <QUuid>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace corvanel {

struct UnnamableFiles;

class FolderArrivalChecks;
class FolderScanner;
class FolderTrackBookkeeping;
class LibraryManager;
class MountTable;
class StoreStack;
class SerialQueue;
class SystemLog;

// Errors of folder monitoring (domain "FolderMonitor").
class FolderMonitorError : public std::exception {
public:
    FolderMonitorError(int code, QString description);
    int code() const { return code_; }
    const QString& localizedDescription() const { return description_; }
    const char* what() const noexcept override { return what_.constData(); }

    static constexpr int kAccessDenied = 2;
    static constexpr int kStreamNotCreated = 3;
    static constexpr int kStreamNotStarted = 4;
    static constexpr int kCannotRefreshBookmark = 5;
    static constexpr int kBookmark = 1;  // the folder's bookmark cannot be made or resolved

private:
    int code_;
    QString description_;
    QByteArray what_;
};

// Keeps playlists in step with folders on disk: every audio file that
// arrives in a watched folder (or below it, unless the folder was watched
// without its subfolders) is imported into the library and
// put into each playlist tied to the folder; a file that goes away takes its
// track out of them (the track is archived, so putting the file back brings
// it back) unless a copy of the file that the track stands for is still
// there; a rename keeps the track. At launch it looks for what arrived in
// or went from the folders while Kavio was closed and treats it the same.
// One instance per process, made by the launch routine; main thread.
// It keeps the watches and the stored folders itself; its parts check
// arrivals (FolderArrivalChecks), walk folders (FolderScanner) and keep the
// tracks of files that moved or went (FolderTrackBookkeeping). The files it
// found wait in its FolderImportQueue, kept durably.
class FolderMonitor : public QObject, public FolderMonitorTarget {
    Q_OBJECT
public:
    static inline const QString kConfigKey = QStringLiteral("monitoredFoldersConfig");
    static inline const QString kPendingMappingKey = FolderImportQueue::kPendingMappingKey;
    static inline const QString kPlaylistDidUpdate = QStringLiteral("PlaylistDidUpdate");
    static inline const QString kPlaylistIDsKey = QStringLiteral("playlistIDs");
    static constexpr int kMaxFilesPerImport = FolderImportQueue::kMaxFilesPerImport;

    // Loads the stored folders and, once the event loop turns, drops those
    // whose playlists are gone and restores the rest.
    FolderMonitor(StoreStack& storeStack, LibraryManager& libraryManager, QObject* parent = nullptr);
    ~FolderMonitor() override;

    // The process-wide monitor (null before the launch routine made it).
    static FolderMonitor* shared();
    static void setShared(FolderMonitor* monitor);

    bool enabled() const { return enabled_; }
    void setEnabled(bool enabled) override;

    // ---- watched folders ----
    // Throws FolderMonitorError. Without subfolders: only files directly in
    // the folder feed the playlist (a folder imported as a playlist of its
    // own files); files below belong to the watched folders around them.
    void addMonitoring(const QUrl& folderURL, const QUuid& playlistID, bool includeSubfolders = true);
    void removeMonitoring(const QUuid& playlistID);
    void startMonitoring(const QString& folderPath, const QByteArray& bookmarkData);
    void stopMonitoring(const QString& folderPath);
    void stopAllMonitoring();
    QByteArray refreshStaleBookmark(const QString& resolvedPath, const QString& folderPath);
    const QMap<QString, MonitoredFolderConfig>& folderConfigs() const { return folderConfigs_; }
    bool isStreaming(const QString& folderPath) const { return activeStreams_.count(folderPath) > 0; }
    FolderEventStream* stream(const QString& folderPath) const;
    std::optional<QString> monitoredFolderPath(const QString& filePath) const;
    // Whether a file of the library is there, gone or away (its disk not
    // mounted, its folder unreadable), told by its own bookmark or by that
    // of the watched folder holding it. Only what is gone leaves.
    FileBookmark::Availability fileAvailability(const QString& path, const QByteArray& ownBookmark = {}) const;
    void saveFolderConfigs();
    void loadFolderConfigs();

    // Records when a folder's finished scan began.
    void markScanned(const QString& folderPath, const QDateTime& started);

    // ---- events ----
    // Sorts the watch's events out to the arrival checks, the rescans and
    // the bookkeeping of tracks whose files moved or went.
    void handleFileSystemEvents(const QList<FolderEventStream::Event>& events);
    bool isImporting() const { return imports_->isImporting(); }
    int queuedCount() const { return imports_->queuedCount(); }
    void postPlaylistDidUpdate(const QSet<QUuid>& playlistIDs);
    // Names the media files a walk or an event met that no path can reach.
    void tellUnnamable(const UnnamableFiles& unnamable);

    // ---- launch ----
    void cleanupOrphanedFolderConfigs();
    // Restarts every stored watch and schedules the initial scan.
    void restoreMonitoring();

    // ---- the parts ----
    FolderArrivalChecks& arrivals() { return *arrivals_; }
    FolderScanner& scanner() { return *scanner_; }
    FolderTrackBookkeeping& trackBookkeeping() { return *trackBookkeeping_; }
    FolderImportQueue& importQueue() { return *imports_; }
    SerialQueue& worker() { return *worker_; }
    MountTable& mountTable() { return *mounts_; }
    const SystemLog& log() const { return *log_; }

    // Tests: called at the durable steps ("queued", "tracksSaved",
    // "linksSaved"), so a test can end the process there.
    void setStepHook(std::function<void(const char*)> hook) { stepHook_ = std::move(hook); }

Q_SIGNALS:
    // A run of the import queue ended (its links saved or not).
    void importRunFinished();

private:
    void launch();
    void step(const char* name);
    // A watched folder itself went (deleted, moved away) or went out of reach.
    void handleFolderRootChanged(const QString& folderPath);
    // A disk was mounted or unmounted: the watched folders on or above it are
    // watched again when they are back, and looked at.
    void handleMountsChanged(const QStringList& mountPoints);
    void rescanAll(const QString& folderPath, const QString& why);

    StoreStack& storeStack_;
    LibraryManager& libraryManager_;
    bool enabled_ = true;
    std::map<QString, std::unique_ptr<FolderEventStream>> activeStreams_;
    QMap<QString, QString> activeAccessURLs_;
    QMap<QString, MonitoredFolderConfig> folderConfigs_;
    std::unique_ptr<SystemLog> log_;
    std::unique_ptr<SerialQueue> worker_;
    std::unique_ptr<FolderImportQueue> imports_;  // after the worker and the log it uses
    std::unique_ptr<FolderArrivalChecks> arrivals_;  // after the import queue it fills
    std::unique_ptr<FolderScanner> scanner_;
    std::unique_ptr<FolderTrackBookkeeping> trackBookkeeping_;
    std::unique_ptr<MountTable> mounts_;
    std::function<void(const char*)> stepHook_;
};

}  // namespace corvanel
