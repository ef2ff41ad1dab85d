/*
 * Runs track downloads from a queue and publishes a status per track ID. enqueueDownload records
 * the status and the completion, then processQueue starts performDownload while a slot is free.
 * Its end goes through markCompleted or markFailed, which free the slot and call processQueue
 * again. These steps share the status table, the completions and the slot count without a lock, so
 * they must stay on one thread. A download may end before the call that started it returns, so the
 * bookkeeping comes before the start.
 */
#include "library/CloudDownloadState.h"

#include "model/NetworkStatusMonitor.h"
#include "platform/files/FileBookmark.h"
#include "platform/notify/Console.h"
#include "platform/text/UuidText.h"

#include <QPointer>
#include <QTimer>
#include <algorithm>
#include <memory>

namespace corvanel {
namespace {

// Returns a reference to the pointer, so that shared, setShared and the destructor can both read
// and replace it.
CloudDownloadState*& installed() {
    static CloudDownloadState* state = nullptr;
    return state;
}

}  // namespace

CloudDownloadState::CloudDownloadState(Download download, QObject* parent)
    : QObject(parent), download_(std::move(download)) {
    if (!download_)
        download_ = [](QUrl url, CloudDownloadManager::Configuration configuration, std::function<void(double)> progress) {
            return CloudDownloadManager::downloadWithProgress(url, configuration, std::move(progress));
        };
}

// Clears the shared pointer only if it names this object; the next call of shared then creates a
// new one instead of using a dead one.
CloudDownloadState::~CloudDownloadState() {
    if (installed() == this)
        installed() = nullptr;
}

CloudDownloadState& CloudDownloadState::shared() {
    if (!installed())
        installed() = new CloudDownloadState();  // lives for the process
    return *installed();
}

void CloudDownloadState::setShared(CloudDownloadState* state) { installed() = state; }

std::optional<CloudTrackDownloadStatus> CloudDownloadState::status(const QUuid& trackID) const {
    auto it = downloadingTracks_.constFind(trackID);
    if (it == downloadingTracks_.constEnd())
        return std::nullopt;
    return *it;
}

bool CloudDownloadState::hasPendingDownloads() const { return pendingDownloadCount() > 0; }

int CloudDownloadState::pendingDownloadCount() const {
    return int(std::count_if(downloadingTracks_.cbegin(), downloadingTracks_.cend(),
                             [](const CloudTrackDownloadStatus& s) { return s.isPending(); }));
}

// Emits the signal on each call, even when the stored value is the same. An empty status removes
// the entry.
void CloudDownloadState::setStatus(const QUuid& trackID, std::optional<CloudTrackDownloadStatus> status) {
    if (status)
        downloadingTracks_.insert(trackID, *status);
    else
        downloadingTracks_.remove(trackID);
    Q_EMIT downloadingTracksChanged();
}

void CloudDownloadState::enqueueDownload(const QUuid& trackID, const QUrl& url,
                                         const std::optional<QByteArray>& bookmarkData,
                                         CloudDownloadManager::Configuration configuration, Completion completion) {
    // A repeated request only adds its completion; its URL, bookmark and configuration are dropped
    // in favour of those first given. A failed track is not pending, so asking again starts a new
    // download.
    if (const auto current = status(trackID); current && current->isPending()) {
        completionHandlers_[trackID].append(std::move(completion));
        Console::print(QStringLiteral("♻️ [CloudQueue] Coalesced observer: ") + url.fileName());
        return;
    }
    setStatus(trackID, CloudTrackDownloadStatus::queued());
    completionHandlers_[trackID] = {std::move(completion)};
    downloadQueue_.append(Task{trackID, url, bookmarkData, configuration});
    Console::print(
        QStringLiteral("📥 [CloudQueue] Enqueued: %1 (queue size: %2)").arg(url.fileName()).arg(downloadQueue_.size()));
    // Comes last because a download that ends at once takes its completions from
    // completionHandlers_ before this call returns.
    processQueue();
}

void CloudDownloadState::processQueue() {
    while (activeDownloadCount_ < kMaxConcurrentDownloads && !downloadQueue_.isEmpty()) {
        Task task = downloadQueue_.takeFirst();
        setStatus(task.trackID, CloudTrackDownloadStatus::downloading(0));
        // Counted before the start: a download that ends at once calls processQueue again from
        // inside performDownload, and that nested call must see the right count and queue.
        ++activeDownloadCount_;
        Console::print(QStringLiteral("🚀 [CloudQueue] Starting: %1 (active: %2, remaining: %3)")
                           .arg(task.url.fileName())
                           .arg(activeDownloadCount_)
                           .arg(downloadQueue_.size()));
        // A QCoro task starts running when it is called and goes on after its Task object is
        // dropped, so the loop does not wait for it.
        QCoro::Task<> running = performDownload(std::move(task));
        Q_UNUSED(running);
    }
}

QCoro::Task<> CloudDownloadState::performDownload(Task task) {
    // The object may be destroyed while the download is awaited; this pointer then turns null.
    QPointer<CloudDownloadState> self(this);
    QUrl inUse = task.url;
    std::optional<FileAccessLease> access;
    if (task.bookmarkData) {
        QString error;
        // When the bookmark cannot be resolved or its access does not start, the download still
        // goes ahead with the task's own URL. A stale bookmark is used all the same and only
        // logged.
        if (const auto resolved = FileBookmark::resolve(*task.bookmarkData, &error)) {
            access.emplace(resolved->path);
            if (access->start()) {
                inUse = QUrl::fromLocalFile(resolved->path);
                Console::print(QStringLiteral("🔓 [CloudQueue] Restored file access from bookmark: ") +
                               inUse.fileName());
            } else {
                Console::print(QStringLiteral("⚠️ [CloudQueue] Failed to start file access: ") +
                               QUrl::fromLocalFile(resolved->path).fileName());
                // An empty `access` means there is nothing to stop at the end.
                access.reset();
            }
            if (resolved->stale)
                Console::print(QStringLiteral("⚠️ [CloudQueue] Bookmark is stale: ") + task.url.fileName());
        } else {
            Console::print(QStringLiteral("⚠️ [CloudQueue] Failed to resolve bookmark: ") + error);
        }
    } else {
        access.emplace(task.url.toLocalFile());
        if (access->start())
            Console::print(QStringLiteral("🔓 [CloudQueue] Started file access: ") + task.url.fileName());
        else
            access.reset();
    }
    activeDownloadURLs_.insert(task.trackID, inUse);
    const QUuid trackID = task.trackID;
    // Progress reaches the status through the event loop, in order, and
    // always before the end of the download is handled.
    auto progress = [self, trackID](double value) {
        QTimer::singleShot(0, self.data(), [self, trackID, value] {
            if (self)
                self->updateProgress(trackID, value);
        });
    };
    QCoro::Task<bool> downloading = download_(inUse, task.configuration, progress);
    const bool success = co_await downloading;
    if (!self)
        co_return;
    // Taken out before the status changes, because the mark methods emit a signal and start other
    // downloads. A new request for this track made from there then keeps its own completions.
    QList<Completion> completions = completionHandlers_.take(trackID);
    if (success)
        markCompleted(trackID);
    else
        markFailed(trackID);
    // Completions run one after another in the order they joined. The slot is already free by now,
    // so a slow one does not hold up the queue.
    for (const Completion& completion : completions) {
        if (!completion)
            continue;
        QCoro::Task<> done = completion(success);
        co_await done;
    }
    // Access ends only after the last completion, so that they can still read the file.
    if (access) {
        access->stop();
        Console::print(QStringLiteral("🔒 [CloudQueue] Stopped file access: ") + inUse.fileName());
    }
}

void CloudDownloadState::updateProgress(const QUuid& trackID, double progress) {
    const auto current = status(trackID);
    // A report for a download that has ended changes nothing.
    if (!current || current->kind != CloudTrackDownloadStatus::Kind::downloading)
        return;
    const double value = std::clamp(progress, 0.0, 1.0);
    // Keeps the published value from falling: after 0.03, the 0.02 that pollDownloadProgress sends
    // on a retry is dropped.
    if (current->progress > value)
        return;
    setStatus(trackID, CloudTrackDownloadStatus::downloading(value));
}

// Success leaves no entry behind, so a finished track looks the same as one never asked for.
void CloudDownloadState::markCompleted(const QUuid& trackID) {
    setStatus(trackID, std::nullopt);
    activeDownloadURLs_.remove(trackID);
    activeDownloadCount_ = std::max(0, activeDownloadCount_ - 1);
    Console::print(
        QStringLiteral("✅ [CloudQueue] Completed: %1 (active: %2)").arg(uuidText(trackID)).arg(activeDownloadCount_));
    processQueue();
}

// Unlike success, a failure keeps its entry, which stays until the track is queued again. Being
// offline at this moment selects offlineUnavailable, whatever made the download fail.
void CloudDownloadState::markFailed(const QUuid& trackID) {
    setStatus(trackID, NetworkStatusMonitor::shared().isOffline() ? CloudTrackDownloadStatus::offlineUnavailable()
                                                                  : CloudTrackDownloadStatus::failed());
    activeDownloadURLs_.remove(trackID);
    activeDownloadCount_ = std::max(0, activeDownloadCount_ - 1);
    Console::print(
        QStringLiteral("❌ [CloudQueue] Failed: %1 (active: %2)").arg(uuidText(trackID)).arg(activeDownloadCount_));
    processQueue();
}

}  // namespace corvanel
