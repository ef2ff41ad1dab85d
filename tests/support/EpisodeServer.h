#pragma once
// An episode served over loopback HTTP with ranges and If-Range, at a chosen
// speed, with faults a test switches on: ranges ignored, a total it will not
// tell, a range that starts elsewhere than asked, another version of the file
// (total or ETag) from some request on, gzip, HTML, one answer cut short.

#include "support/LoopbackHttpServer.h"

#include <QByteArray>
#include <QUrl>
#include <atomic>
#include <mutex>
#include <utility>
#include <vector>

namespace corvanel::test {

class EpisodeServer {
public:
    enum class Fault {
        none,
        ignoreRange,      // 200 with the whole file
        wholeAfterProbe,  // 206 for the probe, then 200 with the whole file
        unknownTotal,     // 206 whose Content-Range ends in "/*"
        startLater,       // 206 starting 100 bytes after the asked start
        startEarlier,     // 206 starting up to 100 bytes before it (its bytes true to its range)
        gzipRange,        // Content-Encoding: gzip on a range
        html,             // text/html
        notFound,         // 404
    };

    explicit EpisodeServer(QByteArray content, const QString& path = QStringLiteral("/episode.mp3"));

    QUrl url() const { return http.url(path_); }
    // Another address that redirects (302) to the episode.
    QUrl redirectingURL() const { return http.url(QStringLiteral("/r") + path_); }

    // Bytes per second of each answer; 0 sends at once.
    std::atomic<qint64> bytesPerSecond{0};
    std::atomic<Fault> fault{Fault::none};
    // From this request on (1 = the first), the file has another version:
    // another ETag, and a total longer by `changedTotalDelta`; 0 never.
    std::atomic<int> changeVersionFromRequest{0};
    std::atomic<qint64> changedTotalDelta{0};
    // The probe (a request for bytes 0-1) is answered this much later.
    std::atomic<int> probeDelayMilliseconds{0};
    // The media type sent.
    void setContentType(const QByteArray& type);
    // At this request (1 = the first) the addresses handed out by the
    // redirect expire: requests to them get 404, a new redirect gives a fresh one.
    std::atomic<int> expireRedirectTargetFromRequest{0};

    // From this byte of the file on, nothing is sent: an answer reaching it
    // sends the bytes before it, then the connection closes; -1 never.
    std::atomic<qint64> closeFromByte{-1};
    // The answer to this request alone (1 = the first) sends its headers and
    // the first `breakAfterBytes` bytes of its body, then the connection
    // closes; 0 never. Every other answer is whole.
    std::atomic<int> breakAnswerNumber{0};
    std::atomic<qint64> breakAfterBytes{0};

    // The ranges asked for, in order, as [first, last] pairs (-1 when none).
    std::vector<std::pair<qint64, qint64>> rangesAsked() const;
    std::vector<QByteArray> ifRangesSent() const;
    int requestCount() const { return requests_.load(); }
    // The most answers being sent at once.
    int mostConcurrent() const { return mostConcurrent_.load(); }

private:
    HttpResponse answer(const RecordedRequest& request, bool viaRedirect);

    const QByteArray content_;
    const QString path_;
    mutable std::mutex lock_;
    QByteArray contentType_ = "audio/mpeg";
    std::vector<std::pair<qint64, qint64>> ranges_;
    std::vector<QByteArray> ifRanges_;
    std::atomic<int> requests_{0};
    std::atomic<int> token_{1};
    std::atomic<int> concurrent_{0};
    std::atomic<int> mostConcurrent_{0};

public:
    // Last, so it is destroyed first: its handler threads read the members
    // above until it has stopped.
    LoopbackHttpServer http;
};

}  // namespace corvanel::test
