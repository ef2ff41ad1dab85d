/*
 * Answers HTTP requests for one episode, bending the answers as the test's switches say. The
 * constructor registers three routes: the direct path and the redirect's target both lead to
 * answer(), while the redirect itself only hands out an address with the current token. answer()
 * notes the request, picks the version and range, applies faults, and then returns either a whole
 * body or a paced stream. Handlers may run on several threads, so switches and counters are
 * atomic, and the lock guards the recorded lists and the content type.
 */
#include "support/EpisodeServer.h"

#include <QThread>
#include <algorithm>
#include <chrono>
#include <memory>
#include <limits>
#include <optional>

namespace corvanel::test {
namespace {

QByteArray httpHeaderValueOf(const HttpHeaders& headers, const QByteArray& name) {
    for (const auto& [n, v] : headers)
        if (n.compare(name, Qt::CaseInsensitive) == 0)
            return v;
    return {};
}

}  // namespace

EpisodeServer::EpisodeServer(QByteArray content, const QString& path) : content_(std::move(content)), path_(path) {
    http.on(path_, [this](const RecordedRequest& r) { return answer(r, false); });
    http.on(QStringLiteral("/target") + path_, [this](const RecordedRequest& r) { return answer(r, true); });
    // Redirects do not pass through answer(), so they are neither numbered nor recorded among the
    // ranges.
    http.on(QStringLiteral("/r") + path_, [this](const RecordedRequest&) {
        HttpResponse redirect;
        redirect.status = 302;
        redirect.headers = {{"Location", http.url(QStringLiteral("/target") + path_ + QStringLiteral("?t=") +
                                                  QString::number(token_.load()))
                                             .toEncoded()}};
        return redirect;
    });
}

void EpisodeServer::setContentType(const QByteArray& type) {
    std::lock_guard guard(lock_);
    contentType_ = type;
}

std::vector<std::pair<qint64, qint64>> EpisodeServer::rangesAsked() const {
    std::lock_guard guard(lock_);
    return ranges_;
}

std::vector<QByteArray> EpisodeServer::ifRangesSent() const {
    std::lock_guard guard(lock_);
    return ifRanges_;
}

HttpResponse EpisodeServer::answer(const RecordedRequest& request, bool viaRedirect) {
    // Numbers start at 1 and count direct and redirected requests together; the switches that name
    // a request compare with this number.
    const int number = ++requests_;
    qint64 first = -1;
    qint64 last = -1;
    const QByteArray range = request.header("Range");
    // "bytes=500-999" gives 500 and 999, "bytes=500-" gives 500 and -1. Without a Range header
    // both stay -1.
    if (range.startsWith("bytes=")) {
        const QList<QByteArray> parts = range.mid(6).split('-');
        if (parts.size() == 2) {
            first = parts[0].toLongLong();
            last = parts[1].isEmpty() ? -1 : parts[1].toLongLong();
        }
    }
    // The sleep comes before the lock is taken, so a delayed probe does not hold up other
    // handlers.
    if (first == 0 && last == 1 && probeDelayMilliseconds.load() > 0)
        QThread::msleep(static_cast<unsigned long>(probeDelayMilliseconds.load()));
    QByteArray type;
    {
        std::lock_guard guard(lock_);
        ranges_.emplace_back(first, last);
        ifRanges_.push_back(request.header("If-Range"));
        type = contentType_;
    }
    HttpResponse response;
    // Raising the token outdates every address handed out so far, including the one this request
    // may have used. The equality makes it happen once.
    if (number == expireRedirectTargetFromRequest.load())
        ++token_;
    const bool expired = viaRedirect && request.queryValue(QStringLiteral("t")).toInt() != token_.load();
    if (fault.load() == Fault::notFound || expired) {
        response.status = 404;
        response.body = "gone";
        return response;
    }
    const int changeFrom = changeVersionFromRequest.load();
    const bool changed = changeFrom > 0 && number >= changeFrom;
    QByteArray body = content_;
    // The padding goes at the end, so the bytes at the old offsets stay the same. With a delta of
    // 0 only the ETag tells the versions apart.
    if (changed && changedTotalDelta.load() > 0)
        body.append(QByteArray(changedTotalDelta.load(), 'x'));
    const QByteArray etag = changed ? "\"v2\"" : "\"v1\"";
    const qint64 total = body.size();
    const QByteArray ifRange = request.header("If-Range");
    const bool probe = first == 0 && last == 1;
    // When this is false the answer is a 200 with the whole body. That also covers a start at or
    // past the end, and an If-Range with "v1" once the version has become "v2".
    const bool rangeHonoured = fault.load() != Fault::ignoreRange &&
                               (fault.load() != Fault::wholeAfterProbe || probe) && first >= 0 && first < total &&
                               (ifRange.isEmpty() || ifRange == etag);
    response.headers = {{"Content-Type", fault.load() == Fault::html ? QByteArray("text/html") : type},
                        {"ETag", etag},
                        {"Accept-Ranges", "bytes"}};
    QByteArray piece;
    if (rangeHonoured) {
        qint64 start = first;
        // Both ends are inclusive: for 1000 bytes, "bytes=500-" ends at 999 and yields 500 bytes.
        const qint64 end = last < 0 ? total - 1 : std::min(last, total - 1);
        // Only the start moves, and the piece is cut from the moved start, so Content-Range still
        // describes the bytes sent. Asked for 500-999, startLater sends 600-999 and startEarlier
        // 400-999.
        if (fault.load() == Fault::startLater)
            start = std::min(first + 100, end);
        else if (fault.load() == Fault::startEarlier)
            start = std::max<qint64>(first - 100, 0);
        response.status = 206;
        piece = body.mid(start, end - start + 1);
        const QByteArray totalText = fault.load() == Fault::unknownTotal ? QByteArray("*") : QByteArray::number(total);
        response.headers.append(qMakePair(QByteArray("Content-Range"), "bytes " + QByteArray::number(start) + '-' +
                                                                           QByteArray::number(end) + '/' + totalText));
        // Only the header says gzip; the bytes stay uncompressed.
        if (fault.load() == Fault::gzipRange)
            response.headers.append(qMakePair(QByteArray("Content-Encoding"), QByteArray("gzip")));
    } else {
        response.status = 200;
        piece = body;
    }
    qint64 rate = bytesPerSecond.load();
    // The host dies at a byte: what comes before it, then a closed connection.
    bool abrupt = false;
    if (const qint64 dead = closeFromByte.load(); dead >= 0) {
        qint64 start = 0;
        if (response.status == 206) {
            const QByteArray range = httpHeaderValueOf(response.headers, "Content-Range");
            // Read back from the header because a fault may have moved the start: "bytes
            // 500-999/1000" gives 500.
            start = range.mid(6, range.indexOf('-') - 6).toLongLong();
        }
        // With closeFromByte at 700, an answer for 500-999 keeps 200 bytes, and one starting at
        // 700 or later keeps none. An answer ending just before that byte stays whole.
        if (start + piece.size() > dead) {
            piece = piece.left(int(std::max<qint64>(dead - start, 0)));
            abrupt = true;
            // Only the streamed path below can end abruptly, so an unlimited rate becomes a huge
            // one whose waits are practically nothing.
            if (rate <= 0)
                rate = std::numeric_limits<qint64>::max() / 4;
        }
    }
    // One answer breaks off: its headers, a few bytes, a closed connection.
    if (number == breakAnswerNumber.load()) {
        piece = piece.left(int(std::clamp<qint64>(breakAfterBytes.load(), 0, piece.size())));
        abrupt = true;
        if (rate <= 0)
            rate = std::numeric_limits<qint64>::max() / 4;
    }
    if (rate <= 0) {
        response.body = piece;
        return response;
    }
    // Sent in small pieces at the given speed; counts as one answer in
    // flight until its last piece.
    const int now = ++concurrent_;
    int most = mostConcurrent_.load();
    // A failed exchange reloads most, so the loop ends once this count is stored or another thread
    // has stored one at least as high.
    while (now > most && !mostConcurrent_.compare_exchange_weak(most, now)) {
    }
    auto state = std::make_shared<std::pair<QByteArray, qint64>>(piece, 0);
    auto started = std::make_shared<std::chrono::steady_clock::time_point>(std::chrono::steady_clock::now());
    auto ended = std::make_shared<std::atomic<bool>>(false);
    // Both the stream's end and a departing client call this; the exchange lets only the first
    // call lower the count.
    auto end = [this, ended] {
        if (!ended->exchange(true))
            --concurrent_;
    };
    response.stream = [state, started, rate, end]() -> std::optional<QByteArray> {
        auto& [data, sent] = *state;
        if (sent >= data.size()) {
            end();
            return std::nullopt;
        }
        constexpr qint64 kPiece = 16384;
        // Wait until the schedule allows the next piece.
        const double due = double(sent) / double(rate);
        const double elapsed =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - *started).count();
        // Time is measured from the start of the answer, so a late piece does not delay those
        // after it. At 32768 bytes per second the first piece goes at once and the second is due
        // after 0.5 s.
        if (due > elapsed)
            QThread::usleep(static_cast<unsigned long>((due - elapsed) * 1e6));
        const QByteArray next = data.mid(sent, kPiece);
        sent += next.size();
        return next;
    };
    response.onClientGone = end;
    response.endAbruptly = abrupt;
    return response;
}

}  // namespace corvanel::test
