#pragma once

#include "platform/media/MediaByteSource.h"
#include "platform/net/TransportError.h"
#include "podcasts/PodcastStreamingBackend.h"

#include <QDateTime>
#include <QString>
#include <QUrl>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace corvanel {

class PodcastByteRangeCache;

// Fetches one episode into its byte-range cache with HTTP range requests on
// a thread of its own ("jp.co.halvorin.corvanel.podcast-resource-loader"),
// and serves a media pipeline from that cache (MediaByteSource). A probe
// for [0, 2) learns the length, type and validator; then the 512 KiB chunk
// under each waiting read goes first and the rest of the file follows, at
// most two requests at a time. Body pieces are written at their offsets as
// they arrive. An answer that breaks off is asked again from where it broke,
// in its own slot after a pause; a range whose third try breaks off too is
// given up: a read there ends the stream (what arrived before plays out) and
// the owner tells the failure. Any request that broke off before its first
// byte (the probe included) is asked once more at once, unless it stalled;
// broken off so again, the probe or the start fails the load and a later
// range is given up. The look for tags at the file's end gets one try. The complete file is handed on once; cancelling before that
// deletes it.
class PodcastResourceLoader final : public MediaByteSource {
public:
    static constexpr const char* kThreadName = "jp.co.halvorin.corvanel.podcast-resource-loader";
    static constexpr const char* kCacheFolderName = "CorvanelPodcastStream";

    struct Limits {
        qint64 chunkSize = 524288;
        qint64 maximumLength = 262144000;
        int maximumConcurrentRequests = 2;
        double idleTimeoutSeconds = 20;
    };

    struct Failure {
        enum class Code {
            transport,
            badServerResponse,
            dataLengthExceedsMaximum,
            cannotDecodeContentData,
            resourceChanged,
            cache,
            cancelled,
        };
        Code code = Code::transport;
        QString message;  // English, for logs
        std::optional<TransportError::Code> transportCode;  // what the connection did
        int httpStatus = 0;  // of a refused answer, when one came
    };

    // Makes the loader and its cache file (a new "<UUID>.cache" in
    // `cacheFolder`); none, with the reason, when the file cannot be made.
    static std::shared_ptr<PodcastResourceLoader> create(const QUrl& url, bool allowsMissingContentType,
                                                         const QString& cacheFolder, Failure* failure,
                                                         const Limits& limits);
    static std::shared_ptr<PodcastResourceLoader> create(const QUrl& url, bool allowsMissingContentType,
                                                         const QString& cacheFolder, Failure* failure = nullptr);
    // Deletes the ".cache" files of `cacheFolder` last written before
    // `before` (left by a process that ended without cleaning up).
    static int removeLeftoverCacheFiles(const QString& cacheFolder, const QDateTime& before);

    ~PodcastResourceLoader() override;

    // Reports, each on the loader's thread; set before start().
    // The length is known (once).
    std::function<void(qint64 length)> onContentInformation;
    std::function<void(const PodcastStreamCacheFile& file)> onCacheCompleted;
    std::function<void(const Failure& failure)> onFailure;

    // Sends the probe.
    void start();
    // Stops every request, fails waiting reads and deletes an unfinished file.
    // Returns at once; the work runs on the loader's thread.
    void cancel();

    const QUrl& originalURL() const { return url_; }
    QString cacheFilePath() const;
    // Known after the probe.
    std::optional<QString> contentType() const;
    bool supportsByteRanges() const { return supportsByteRanges_.load(); }
    // The most HTTP requests that were under way at once.
    int mostRequestsInFlight() const { return mostInFlight_.load(); }
    // Every range asked for, in order, as [first, end) (tests).
    std::vector<std::pair<qint64, qint64>> rangesAsked() const;
    bool didCompleteCache() const { return didCompleteCache_.load(); }

    // MediaByteSource.
    qint64 size() const override { return contentLength_.load(); }
    qint64 readAvailable(qint64 offset, char* data, qint64 wanted, QString* error) override;
    void waitFor(quint64 reader, qint64 offset, qint64 length) override;
    void endWait(quint64 reader) override;
    QString failure() const override;
    void setWakeup(quint64 reader, std::function<void()> wakeup) override;
    // Given up after failed tries, or behind a whole answer still short of it.
    bool isOutOfReach(qint64 offset) const override;
    bool isLost(qint64 offset) const override;
    // Why bytes before the file's end were given up; empty while none were.
    QString lostReason() const;
    std::optional<Failure> lostFailure() const;
    // Why the load failed; none while it has not.
    std::optional<Failure> loadFailure() const;

    struct Core;
    struct Wait {
        qint64 offset = 0;
        qint64 end = 0;
    };

private:
    PodcastResourceLoader(const QUrl& url, bool allowsMissingContentType, Limits limits,
                          std::unique_ptr<PodcastByteRangeCache> cache);
    friend struct Core;
    void post(std::function<void(Core&)> work);
    void wakeReaders();
    void latchFailure(const Failure& failure);

    const QUrl url_;
    const bool allowsMissingContentType_;
    const Limits limits_;
    std::unique_ptr<PodcastByteRangeCache> cache_;
    class Thread;
    std::unique_ptr<Thread> thread_;
    Core* core_ = nullptr;  // lives on the loader's thread

    std::atomic<qint64> contentLength_{-1};
    std::atomic<bool> supportsByteRanges_{true};
    std::atomic<bool> didCompleteCache_{false};
    std::atomic<int> mostInFlight_{0};

    mutable std::mutex stateLock_;  // failures, contentType_, lostRanges_, asked_
    QString failure_;
    std::optional<Failure> loadFailure_;
    std::optional<QString> contentType_;
    std::vector<std::pair<qint64, qint64>> lostRanges_;  // [first, end) given up
    std::optional<Failure> lostFailure_;  // of the first one before the trailing tags
    std::vector<std::pair<qint64, qint64>> asked_;
    std::atomic<qint64> wholeAnswerPosition_{0};  // where an answer of the whole file has got to

    mutable std::mutex waitsLock_;
    std::map<quint64, Wait> waits_;  // by reader

    std::mutex wakeLock_;
    std::map<quint64, std::function<void()>> wakeups_;
};

}  // namespace corvanel
