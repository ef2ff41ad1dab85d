#pragma once

#include <QList>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QUuid>
#include <functional>
#include <qcoro/qcorotask.h>

namespace corvanel {

class LibraryImporter;
class SerialQueue;
class StoreStack;
class SystemLog;

// The folder monitor's durable import queue: files that settled in a watched
// folder are imported into the library in runs of at most kMaxFilesPerImport
// and linked into their playlists. Each file's playlists are kept in the user
// defaults (kPendingMappingKey) from the moment it is queued until its links
// are saved, so a restart queues the unfinished ones again. Main thread.
class FolderImportQueue : public QObject {
    Q_OBJECT
public:
    static inline const QString kPendingMappingKey = QStringLiteral("FolderMonitor.pendingPlaylistIDsMapping");
    static constexpr int kMaxFilesPerImport = 500;

    struct QueuedFile {
        QUrl url;
        QSet<QUuid> playlistIDs;
    };
    struct Context {
        StoreStack& store;
        LibraryImporter& importer;
        SerialQueue& worker;  // the playlist links are saved on it
        const SystemLog& log;
        std::function<void(const char*)> step;                    // the durable steps, for tests
        std::function<void(const QSet<QUuid>&)> playlistsLinked;  // after links to these were saved
    };

    explicit FolderImportQueue(Context context, QObject* parent = nullptr);

    // Checks that fall due together join one durable write and one run at the next turn.
    void enqueue(const QUrl& url, const QSet<QUuid>& playlistIDs);
    // Queues now; `fromScan` says a folder walk found them (for the log).
    void queueFiles(const QList<QueuedFile>& files, bool fromScan);
    // At launch: the files whose links were not saved, if they still exist.
    void requeueStored();
    bool isImporting() const { return isImporting_; }
    int queuedCount() const { return int(queue_.size() + staged_.size()); }

Q_SIGNALS:
    // A run ended (its links saved or not).
    void runFinished();

private:
    QMap<QString, QStringList> readPendingMapping() const;
    void writePendingMapping(const QMap<QString, QStringList>& mapping);
    void flushStaged();
    void process();
    QCoro::Task<> runImport(QList<QueuedFile> files);
    void finishRun();

    Context context_;
    QList<QUrl> queue_;
    QSet<QUrl> importing_;      // the files of the run in progress
    QList<QueuedFile> staged_;  // checked files that join the queue at the next turn
    bool stagedFlushScheduled_ = false;
    bool isImporting_ = false;
};

}  // namespace corvanel
