/*
 * Declares the status of one track's download and the queue object that publishes it. Requests
 * enter through enqueueDownload, and their end is told through the completion. In between,
 * downloadingTracksChanged says that something changed, and status or downloadingTracks says what.
 * The function that does the download is passed to the constructor, so the queue itself does not
 * depend on how a file is fetched.
 */
#pragma once

#include "library/CloudDownloadManager.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QUrl>
#include <QUuid>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

namespace corvanel {

// Where a track's cloud download stands.
struct CloudTrackDownloadStatus {
    enum class Kind { downloading, queued, failed, offlineUnavailable };
    Kind kind = Kind::queued;
    double progress = 0;  // downloading only
    // Progress counts only while downloading, so two queued values are equal whatever their
    // progress field holds.
    bool operator==(const CloudTrackDownloadStatus& other) const {
        return kind == other.kind && (kind != Kind::downloading || progress == other.progress);
    }
    static CloudTrackDownloadStatus downloading(double progress) { return {Kind::downloading, progress}; }
    static CloudTrackDownloadStatus queued() { return {Kind::queued, 0}; }
    static CloudTrackDownloadStatus failed() { return {Kind::failed, 0}; }
    static CloudTrackDownloadStatus offlineUnavailable() { return {Kind::offlineUnavailable, 0}; }
    bool isPending() const { return kind == Kind::downloading || kind == Kind::queued; }
};

// The one queue of cloud downloads of track files: two at a time, in the
// order asked, repeated requests joining the download under way, with a
// published status per track. Main thread.
class CloudDownloadState : public QObject {
    Q_OBJECT
public:
    using Completion = std::function<QCoro::Task<>(bool)>;
    using Download = std::function<QCoro::Task<bool>(QUrl, CloudDownloadManager::Configuration,
                                                     std::function<void(double)>)>;
    static constexpr int kMaxConcurrentDownloads = 2;

    // A null download uses CloudDownloadManager::downloadWithProgress.
    explicit CloudDownloadState(Download download = {}, QObject* parent = nullptr);
    ~CloudDownloadState() override;
    static CloudDownloadState& shared();
    // Does not take ownership, and the object replaced is not deleted. Null makes the next call of
    // shared create a new one.
    static void setShared(CloudDownloadState* state);

    void enqueueDownload(const QUuid& trackID, const QUrl& url, const std::optional<QByteArray>& bookmarkData,
                         CloudDownloadManager::Configuration configuration, Completion completion);

    // A reference to the live table: it changes with each status update, so copy it before doing
    // anything that may cause one.
    const QHash<QUuid, CloudTrackDownloadStatus>& downloadingTracks() const { return downloadingTracks_; }
    std::optional<CloudTrackDownloadStatus> status(const QUuid& trackID) const;
    bool hasPendingDownloads() const;
    // Queued and running downloads together, while activeDownloadCount has only the running ones:
    // five requests at once give 5 and 2.
    int pendingDownloadCount() const;
    int activeDownloadCount() const { return activeDownloadCount_; }

Q_SIGNALS:
    // Carries no track ID, so receivers read the table again.
    void downloadingTracksChanged();

private:
    struct Task {
        QUuid trackID;
        QUrl url;
        std::optional<QByteArray> bookmarkData;
        CloudDownloadManager::Configuration configuration;
    };
    void processQueue();
    QCoro::Task<> performDownload(Task task);
    void updateProgress(const QUuid& trackID, double progress);
    void markCompleted(const QUuid& trackID);
    void markFailed(const QUuid& trackID);
    void setStatus(const QUuid& trackID, std::optional<CloudTrackDownloadStatus> status);

    Download download_;
    // Failed tracks stay in here; completed ones are removed.
    QHash<QUuid, CloudTrackDownloadStatus> downloadingTracks_;
    QList<Task> downloadQueue_;
    int activeDownloadCount_ = 0;
    QHash<QUuid, QUrl> activeDownloadURLs_;
    // One list per pending track, taken out as a whole when its download ends.
    QHash<QUuid, QList<Completion>> completionHandlers_;
};

}  // namespace corvanel
