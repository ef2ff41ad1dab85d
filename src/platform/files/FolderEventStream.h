#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <memory>

class QSocketNotifier;

namespace corvanel {

class TimerHandle;

// The changes below one folder, from inotify: a watch on every folder of the
// tree (links are not followed), new subfolders watched and then listed so
// that files written before their watch existed are still reported, moves
// paired by their cookie. Events are handed over in batches, `latency`
// seconds (of Clock::shared()) after the first event of a batch. Main thread.
//
// The kernel's queue can overflow (a copy of more files than
// max_queued_events) and the watch table can fill up (max_user_watches):
// both end in a `mustScanSubDirs` event for the root, and a full table is
// retried (with another such event) every `watchRetrySeconds` until every
// folder is watched.
class FolderEventStream : public QObject {
    Q_OBJECT
public:
    // The flag words of the events, one bit per kind of change.
    enum Flag : quint32 {
        mustScanSubDirs = 0x1,  // events were lost: look at the whole tree again
        rootChanged = 0x20,     // the watched folder itself went away or was unmounted
        itemCreated = 0x100,
        itemRemoved = 0x200,
        itemRenamed = 0x800,
        itemModified = 0x1000,  // written and closed
        itemIsFile = 0x10000,
        itemIsDir = 0x20000,
    };
    struct Event {
        QString path;
        quint32 flags = 0;
        // For a move inside the tree: where the item was before (`path` is
        // where it is now). Empty otherwise.
        QString movedFrom;
    };

    explicit FolderEventStream(QString rootPath, double latency = 1.0, QObject* parent = nullptr);
    ~FolderEventStream() override;

    const QString& rootPath() const { return rootPath_; }
    // Watches the tree; false (with `error`) when the root cannot be watched.
    bool start(QString* error = nullptr);
    void stop();
    bool isRunning() const { return fd_ >= 0; }
    int watchCount() const { return int(pathByWatch_.size()); }

    static constexpr double kWatchRetrySeconds = 60.0;

    // Tests: behave as if the kernel had dropped the events not read yet,
    // or as if the watch table held only `limit` watches (negative: no limit).
    void simulateOverflow();
    static void setWatchLimitForTesting(int limit);
    // Tests: changes the kernel reported that were not read yet, and events
    // read but not handed over yet.
    bool hasUnreadEvents() const;
    bool hasBatchedEvents() const { return !batch_.isEmpty(); }

Q_SIGNALS:
    void eventsReady(const QList<corvanel::FolderEventStream::Event>& events);
    // Logged once per stream when the watch table is full.
    void watchLimitReached(const QString& folderPath);

private:
    void readEvents();
    void addTree(const QByteArray& folder, bool reportFiles);
    bool addWatch(const QByteArray& folder);
    void removeTree(const QByteArray& folder);
    void renameTree(const QByteArray& from, const QByteArray& to);
    void add(const QByteArray& path, quint32 flags, const QByteArray& movedFrom = {});
    void scheduleFlush();
    void flush();
    void overflowed();
    void scheduleWatchRetry();

    QString rootPath_;
    QByteArray root_;
    double latency_;
    int fd_ = -1;
    std::unique_ptr<QSocketNotifier> notifier_;
    QHash<int, QByteArray> pathByWatch_;
    QHash<QByteArray, int> watchByPath_;
    struct PendingMove {
        QByteArray path;
        bool isDir = false;
    };
    QHash<quint32, PendingMove> movesByCookie_;
    QList<Event> batch_;
    std::unique_ptr<TimerHandle> flushTimer_;
    std::unique_ptr<TimerHandle> retryTimer_;
    bool watchTableFull_ = false;
    bool limitLogged_ = false;
};

}  // namespace corvanel

Q_DECLARE_METATYPE(corvanel::FolderEventStream::Event)
