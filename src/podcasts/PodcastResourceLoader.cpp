#include "podcasts/PodcastResourceLoader.h"

#include "platform/net/HttpSession.h"
#include "platform/net/HttpStream.h"
#include "platform/net/TransportError.h"
#include "platform/net/WebURL.h"
#include "podcasts/PodcastByteRangeCache.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <QUuid>
#include <algorithm>
#include <limits>
#include <vector>

namespace corvanel {
namespace {

using Range = PodcastByteRangeCache::Range;
using Failure = PodcastResourceLoader::Failure;

Failure transportFailure(TransportError::Code code) {
    return {Failure::Code::transport, TransportError(code).localizedDescription(), code};
}

Failure failureOf(Failure::Code code, int httpStatus = 0) {
    QString message;
    switch (code) {
        case Failure::Code::badServerResponse:
            message = TransportError(TransportError::Code::badServerResponse).localizedDescription();
            break;
        case Failure::Code::dataLengthExceedsMaximum:
            message = TransportError(TransportError::Code::dataLengthExceedsMaximum).localizedDescription();
            break;
        case Failure::Code::cannotDecodeContentData:
            message = QStringLiteral("The server did not send audio.");
            break;
        case Failure::Code::resourceChanged:
            message = QStringLiteral("The episode changed on the server while it was loading.");
            break;
        case Failure::Code::cancelled:
            message = TransportError(TransportError::Code::cancelled).localizedDescription();
            break;
        case Failure::Code::transport:
        case Failure::Code::cache:
            message = TransportError(TransportError::Code::unknown).localizedDescription();
            break;
    }
    return {code, message, std::nullopt, httpStatus};
}

// An optional sign, then ASCII digits only, within 64 bits.
std::optional<qint64> headerInteger(const QByteArray& text) {
    if (text.isEmpty())
        return std::nullopt;
    int i = 0;
    bool negative = false;
    if (text[0] == '+' || text[0] == '-') {
        negative = text[0] == '-';
        i = 1;
    }
    if (i >= text.size())
        return std::nullopt;
    qint64 value = 0;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c < '0' || c > '9')
            return std::nullopt;
        const int digit = c - '0';
        if (value > (std::numeric_limits<qint64>::max() - digit) / 10)
            return std::nullopt;
        value = value * 10 + digit;
    }
    return negative ? -value : value;
}

struct ContentRange {
    qint64 start = 0;
    qint64 end = 0;
    qint64 total = 0;
};

std::optional<ContentRange> parseContentRange(const QByteArray& header) {
    const int slash = header.indexOf('/');
    if (slash < 0)
        return std::nullopt;
    const auto total = headerInteger(header.mid(slash + 1));
    if (!total)
        return std::nullopt;
    const QList<QByteArray> words = header.left(slash).split(' ');
    QByteArray last;
    for (const QByteArray& w : words)
        if (!w.isEmpty())
            last = w;
    const int dash = last.indexOf('-');
    if (dash <= 0 || dash == last.size() - 1)
        return std::nullopt;
    const auto start = headerInteger(last.left(dash));
    const auto end = headerInteger(last.mid(dash + 1));
    if (!start || !end || *start < 0 || *start > *end || *end >= *total)
        return std::nullopt;
    return ContentRange{*start, *end, *total};
}

bool isAcceptableContentType(const std::optional<QString>& type, bool allowsMissing) {
    const QString t = type.value_or(QString()).toLower();
    if (t.isEmpty())
        return allowsMissing;
    return t.startsWith(QLatin1String("audio/")) || t == QLatin1String("application/octet-stream") ||
           t == QLatin1String("binary/octet-stream");
}

std::optional<QString> mediaType(const QByteArray& header) {
    if (header.isNull())
        return std::nullopt;
    for (const QByteArray& piece : header.split(';'))
        if (!piece.isEmpty())
            return QString::fromLatin1(piece);
    return std::nullopt;
}

}  // namespace

// The thread keeps an event loop for the loader's HTTP exchanges.
class PodcastResourceLoader::Thread : public QThread {
public:
    Thread() { setObjectName(QString::fromLatin1(kThreadName)); }
};

// Everything here runs on the loader's thread.
struct PodcastResourceLoader::Core : QObject {
    struct Request {
        qint64 a = 0;           // asked for [a, b)
        qint64 b = 0;
        qint64 position = 0;    // the next body byte goes here
        qint64 end = -1;        // the answer's end; -1 while unknown
        bool probe = false;
        bool forRead = false;   // fetched for a waiting read, not the background fill
        bool viaOriginal = true;
        bool retried = false;
        bool judged = false;
        bool gotBytes = false;  // some of the body came
        bool askedAgainAtOnce = false;  // the last try broke off before its first byte
        int tries = 1;          // of this range, this one included
        HttpStream* stream = nullptr;
    };

    // A range whose answer broke off, waiting out its pause to be asked
    // again. It keeps its slot meanwhile, so no other request takes its turn.
    struct Retry {
        quint64 id = 0;
        Range range;
        int tries = 0;  // the try it will be
        bool forRead = false;
        bool due = false;
    };

    explicit Core(PodcastResourceLoader& loader) : owner(loader) {}

    PodcastResourceLoader& owner;
    std::unique_ptr<HttpSession> session;
    QUrl chunkURL;  // where the probe was redirected to
    std::optional<qint64> contentLength;
    QByteArray validatorName;  // "If-Range" sends this answer's validator
    QByteArray validator;
    QByteArray firstETag;
    QByteArray firstLastModified;
    std::map<quint64, Request> inFlight;
    // How often a range starting at each offset was asked for.
    static constexpr int kMostAsksPerStart = 8;
    std::map<qint64, int> asks;
    quint64 nextID = 1;
    // Answers that broke off (a host closing mid-range, a time-out) are
    // asked again from where they broke, after a pause; a range is given up
    // when this many tries of it broke off. A read of its bytes ends the
    // stream there; what arrived before plays.
    static constexpr int kMostTriesPerRange = 3;
    static constexpr int kRetryPauseMilliseconds = 250;
    static constexpr qint64 kProbeLength = 2;
    std::vector<Retry> retries;
    quint64 nextRetryID = 1;
    bool backgroundStopped = false;  // a range was given up: fetch only what reads need
    std::vector<Range> lostRanges;
    bool infoWanted = false;
    bool infoReported = false;
    bool probeInFlight = false;
    bool cancelled = false;
    bool failed = false;

    HttpSession& http() {
        if (!session)
            session = std::make_unique<HttpSession>();
        return *session;
    }

    void dropStream(Request& r) {
        if (!r.stream)
            return;
        HttpStream* s = std::exchange(r.stream, nullptr);
        s->abort();
        s->deleteLater();
    }

    void dropAll() {
        for (auto& [id, r] : inFlight)
            dropStream(r);
        inFlight.clear();
        retries.clear();
    }

    int slotsTaken() const { return int(inFlight.size() + retries.size()); }

    void start(qint64 a, qint64 b, bool probe, bool forRead, bool viaOriginal, bool retried = false, int tries = 1,
               bool askedAgainAtOnce = false) {
        if (a >= b || cancelled || failed)
            return;
        // A range asked for again and again (answers dropped or refused each
        // time) ends the load instead of traffic without end.
        if (++asks[a] > kMostAsksPerStart)
            return fail(failureOf(Failure::Code::badServerResponse));
        const quint64 id = nextID++;
        Request r;
        r.a = a;
        r.b = b;
        r.probe = probe;
        r.forRead = forRead;
        r.viaOriginal = viaOriginal || chunkURL.isEmpty();
        r.retried = retried;
        r.tries = tries;
        r.askedAgainAtOnce = askedAgainAtOnce;
        {
            std::lock_guard guard(owner.stateLock_);
            owner.asked_.emplace_back(a, b);
        }
        HttpStreamRequest request;
        request.url = r.viaOriginal ? owner.url_ : chunkURL;
        request.method = "GET";
        request.headers = {{"Range", "bytes=" + QByteArray::number(a) + '-' + QByteArray::number(b - 1)},
                           {"Accept-Encoding", "identity"}};
        if (!probe && !validator.isEmpty())
            request.headers.append({"If-Range", validator});
        request.idleTimeoutSeconds = owner.limits_.idleTimeoutSeconds;
        request.maxResponseBytes = owner.limits_.maximumLength + 1;
        request.redirectPolicy = RedirectPolicy::publicContent;
        std::unique_ptr<HttpStream> stream = http().openStream(request);
        HttpStream* s = stream.release();
        s->setParent(this);
        r.stream = s;
        s->onResponse = [this, id](int status) { judgeHead(id, status); };
        s->onData = [this, id](const char* data, qsizetype size) { receive(id, data, size); };
        QObject::connect(s, &HttpStream::finished, this, [this, id] { finish(id); });
        inFlight.emplace(id, std::move(r));
        const int count = int(inFlight.size());
        int most = owner.mostInFlight_.load();
        while (count > most && !owner.mostInFlight_.compare_exchange_weak(most, count)) {
        }
        if (probe)
            probeInFlight = true;
    }

    void fail(const Failure& failure) {
        if (cancelled || failed)
            return;
        failed = true;
        dropAll();
        owner.latchFailure(failure);
        owner.wakeReaders();
        if (owner.onFailure)
            owner.onFailure(failure);
    }

    void judgeHead(quint64 id, int status) {
        auto it = inFlight.find(id);
        if (it == inFlight.end() || cancelled || failed)
            return;
        Request& r = it->second;
        HttpStream& s = *r.stream;
        const HttpHeaderList& headers = s.responseHeaders();
        // An expired redirect target: once more through the original address.
        if ((status == 403 || status == 404 || status == 410) && !r.viaOriginal && !r.retried) {
            const Request old = r;
            dropStream(r);
            inFlight.erase(it);
            start(old.a, old.b, old.probe, old.forRead, true, true, old.tries, old.askedAgainAtOnce);
            return;
        }
        if (status != 200 && status != 206) {
            // A busy or failing host may answer the same range later.
            const bool passing = status == 408 || status == 429 || (status >= 500 && status <= 599);
            if (passing && !r.probe) {
                const Request old = r;
                dropStream(r);
                inFlight.erase(it);
                return rangeFailed(old, failureOf(Failure::Code::badServerResponse, status));
            }
            return fail(failureOf(Failure::Code::badServerResponse, status));
        }
        const QByteArray encoding = httpHeaderValue(headers, "Content-Encoding").trimmed().toLower();
        if (!encoding.isEmpty() && encoding != "identity")
            return fail(failureOf(Failure::Code::badServerResponse));
        const auto type = mediaType(httpHeaderValue(headers, "Content-Type"));
        const QByteArray lengthHeader = httpHeaderValue(headers, "Content-Length");
        const qint64 announced = lengthHeader.isNull() ? -1 : headerInteger(lengthHeader.trimmed()).value_or(-2);
        qint64 offset = 0;
        qint64 total = -1;
        bool ranged = false;
        const auto range = status == 206 ? parseContentRange(httpHeaderValue(headers, "Content-Range")) : std::nullopt;
        if (range) {
            const qint64 length = range->end - range->start + 1;
            if (announced != -1 && announced != length)
                return fail(failureOf(Failure::Code::badServerResponse));
            offset = range->start;
            total = range->total;
            ranged = true;
            // Another start than asked: its bytes are refused before one is kept.
            if (offset != r.a)
                return fail(failureOf(Failure::Code::badServerResponse));
            r.end = offset + length;
        } else {
            // The whole resource, written from 0; refused by its announced
            // length before a byte of it is kept.
            if (announced != -1) {
                if (announced <= 0)
                    return fail(failureOf(Failure::Code::badServerResponse));
                total = announced;
                r.end = total;
            }
        }
        if (total > owner.limits_.maximumLength)
            return fail(failureOf(Failure::Code::dataLengthExceedsMaximum));
        if (!isAcceptableContentType(type, owner.allowsMissingContentType_))
            return fail(failureOf(Failure::Code::cannotDecodeContentData));
        const QByteArray etag = httpHeaderValue(headers, "ETag");
        const QByteArray lastModified = httpHeaderValue(headers, "Last-Modified");
        if (contentLength || !firstETag.isEmpty() || !firstLastModified.isEmpty()) {
            // Length and validator stay those of the first answer: another
            // version (ads stitched per request) would make a mixed file.
            if (contentLength && total >= 0 && total != *contentLength)
                return fail(failureOf(Failure::Code::resourceChanged));
            if ((!firstETag.isEmpty() && !etag.isEmpty() && etag != firstETag) ||
                (firstETag.isEmpty() && !firstLastModified.isEmpty() && !lastModified.isEmpty() &&
                 lastModified != firstLastModified))
                return fail(failureOf(Failure::Code::resourceChanged));
        } else {
            firstETag = etag;
            firstLastModified = lastModified;
            if (!etag.isEmpty() && !etag.startsWith("W/")) {
                validator = etag;
            } else if (!lastModified.isEmpty()) {
                validator = lastModified;
            }
            {
                std::lock_guard guard(owner.stateLock_);
                owner.contentType_ = type;
            }
            owner.supportsByteRanges_.store(ranged);
        }
        if (!ranged && !r.probe && owner.supportsByteRanges_.load()) {
            // The host answered a range with the whole file after all: that
            // answer fills the file, as for a host that never takes ranges.
            owner.supportsByteRanges_.store(false);
            for (auto other = inFlight.begin(); other != inFlight.end();) {
                if (other->first == id) {
                    ++other;
                    continue;
                }
                if (other->second.probe)
                    probeInFlight = false;
                dropStream(other->second);
                other = inFlight.erase(other);
            }
        }
        if (r.probe) {
            const QUrl final = s.finalURL();
            if (final.isValid() && final != owner.url_ && isWebURL(final))
                chunkURL = final;
        } else if (r.retried && isWebURL(s.finalURL())) {
            chunkURL = s.finalURL() == owner.url_ ? QUrl() : s.finalURL();
        }
        r.position = offset;
        r.judged = true;
        if (!contentLength && total >= 0)
            learnLength(total);
        process();
    }

    void learnLength(qint64 total) {
        contentLength = total;
        owner.contentLength_.store(total);
    }

    void receive(quint64 id, const char* data, qsizetype size) {
        auto it = inFlight.find(id);
        if (it == inFlight.end() || cancelled || failed || size <= 0)
            return;
        Request& r = it->second;
        if (!r.judged)
            return;
        if (r.end >= 0 && r.position + size > r.end)
            return fail(failureOf(Failure::Code::badServerResponse));
        if (r.end < 0 && r.position + size > owner.limits_.maximumLength)
            return fail(failureOf(Failure::Code::dataLengthExceedsMaximum));
        if (const auto error = owner.cache_->write(data, size, r.position))
            return fail(Failure{Failure::Code::cache, error->message(), std::nullopt, 0});
        r.position += size;
        r.gotBytes = true;
        if (!owner.supportsByteRanges_.load())
            owner.wholeAnswerPosition_.store(r.position);
        owner.wakeReaders();
        completeIfPossible();
    }

    void finish(quint64 id) {
        auto it = inFlight.find(id);
        if (it == inFlight.end())
            return;
        Request r = it->second;
        inFlight.erase(it);
        if (r.stream)
            r.stream->deleteLater();
        if (r.probe)
            probeInFlight = false;
        if (cancelled || failed)
            return;
        // The probe decides whether the episode loads at all (unless it was
        // answered with the whole file, which then plays as far as it came);
        // a chunk that broke off is retried, and given up only range by range.
        const bool fatal = r.probe && !(r.judged && contentLength && !owner.supportsByteRanges_.load());
        const auto brokeOff = [&](const Failure& failure) {
            if (!fatal)
                return rangeFailed(r, failure, !r.gotBytes);
            // A host that hung up on the probe may well answer it again.
            if (!r.gotBytes && !r.askedAgainAtOnce && hungUp(failure)) {
                start(0, kProbeLength, true, r.forRead, true, false, r.tries + 1, true);
                return process();
            }
            fail(failure);
        };
        if (const auto& error = r.stream->error())
            return brokeOff(transportFailure(error->code()));
        if (!r.judged)
            return brokeOff(failureOf(Failure::Code::badServerResponse));
        // An answer that ended short of what it announced: the host hung up.
        if (r.end >= 0 && r.position != r.end)
            return brokeOff(transportFailure(TransportError::Code::networkConnectionLost));
        if (r.end < 0) {
            // A whole answer without a length: its body was the resource.
            if (r.position <= 0)
                return fail(failureOf(Failure::Code::badServerResponse));
            if (!contentLength)
                learnLength(r.position);
            else if (*contentLength != r.position)
                return fail(failureOf(Failure::Code::resourceChanged));
        }
        process();
    }

    // The host closed or reset the connection: not a stall (whose time-out
    // was the wait), nor a connection that was never made.
    static bool hungUp(const Failure& failure) {
        return failure.transportCode == TransportError::Code::networkConnectionLost;
    }

    // `nothingCame`: the answer broke off before its first byte.
    void rangeFailed(const Request& r, const Failure& failure, bool nothingCame = false) {
        qint64 from = r.judged ? r.position : r.a;
        qint64 to = r.judged && r.end >= 0 ? r.end : r.b;
        // Where tags are looked for, the whole look fails at once.
        const qint64 trailing = contentLength ? *contentLength - MediaByteSource::kTrailingTagBytes : -1;
        if (trailing >= 0 && from >= trailing)
            from = trailing;
        // A whole answer that broke off: the host takes no ranges, so no
        // later request would bring the rest.
        const bool whole = !owner.supportsByteRanges_.load();
        if (whole && contentLength)
            to = *contentLength;
        if (from >= to)
            return process();
        const bool stalled = failure.transportCode == TransportError::Code::timedOut;
        // Nothing past the probe came: no audio to play yet, so the start is
        // asked once more at once. Broken twice, stalled or from a host
        // without ranges, the load fails now with the reason, not after a
        // wait for each read of the start.
        if (from <= kProbeLength) {
            if (whole || stalled || r.tries > 1)
                return fail(failure);
            start(from, to, false, r.forRead, false, false, r.tries + 1, true);
            return process();
        }
        const bool tail = trailing >= 0 && from >= trailing;
        // A host that hung up before the first byte of an answer may well
        // answer the next request, so the range is asked once more, without
        // a pause. Broken off again before its first byte, it is not asked a
        // third time.
        const bool brokeTwice = nothingCame && r.askedAgainAtOnce;
        if (whole || tail || brokeTwice || r.tries >= kMostTriesPerRange) {
            giveUp(Range{from, to}, failure, trailing);
            return process();
        }
        if (nothingCame && hungUp(failure)) {
            start(from, to, false, r.forRead, false, false, r.tries + 1, true);
            return process();
        }
        const quint64 id = nextRetryID++;
        retries.push_back(Retry{id, Range{from, to}, r.tries + 1, r.forRead, false});
        QTimer::singleShot(kRetryPauseMilliseconds * r.tries, this, [this, id] {
            for (Retry& retry : retries)
                if (retry.id == id)
                    retry.due = true;
            process();
        });
        process();
    }

    void giveUp(const Range& range, const Failure& failure, qint64 trailing) {
        lostRanges.push_back(range);
        {
            std::lock_guard guard(owner.stateLock_);
            owner.lostRanges_.emplace_back(range.lower, range.upper);
            if (!owner.lostFailure_ && range.lower < trailing)
                owner.lostFailure_ = failure;
        }
        // A host that cannot send its file's last bytes (where tags are
        // looked for) may still send the rest.
        if (range.lower < trailing)
            backgroundStopped = true;
        owner.wakeReaders();
    }

    // Due retries go out in the slots they kept.
    void startDueRetries() {
        for (auto it = retries.begin(); it != retries.end();) {
            if (!it->due) {
                ++it;
                continue;
            }
            const Retry retry = *it;
            it = retries.erase(it);
            start(retry.range.lower, retry.range.upper, false, retry.forRead, false, false, retry.tries);
            if (cancelled || failed)
                return;
            it = retries.begin();
        }
    }

    // The first part of [s, e) that is neither cached nor being fetched.
    std::optional<Range> firstMissingChunk(qint64 s, qint64 e) const {
        if (s >= e)
            return std::nullopt;
        std::vector<Range> missing = owner.cache_->missingRanges(s, e);
        std::vector<Range> taken;
        for (const auto& [id, r] : inFlight)
            taken.push_back(Range{r.judged ? r.position : r.a, r.judged && r.end >= 0 ? r.end : r.b});
        for (const Retry& retry : retries)
            taken.push_back(retry.range);
        taken.insert(taken.end(), lostRanges.begin(), lostRanges.end());
        for (const Range& t : taken) {
            const qint64 fl = t.lower;
            const qint64 fu = t.upper;
            std::vector<Range> next;
            for (const Range& m : missing) {
                if (fl < m.upper && m.lower < fu && fl < fu) {
                    if (m.lower < fl)
                        next.push_back(Range{m.lower, fl});
                    if (fu < m.upper)
                        next.push_back(Range{fu, m.upper});
                } else {
                    next.push_back(m);
                }
            }
            missing = std::move(next);
        }
        if (missing.empty())
            return std::nullopt;
        const Range first = missing.front();
        return Range{first.lower, std::min(first.lower + owner.limits_.chunkSize, first.upper)};
    }

    struct Chunk {
        Range range;
        bool forRead = false;
    };

    std::optional<Chunk> nextChunk() const {
        const qint64 length = *contentLength;
        std::vector<PodcastResourceLoader::Wait> waits;
        {
            std::lock_guard guard(owner.waitsLock_);
            for (const auto& [reader, w] : owner.waits_)
                waits.push_back(w);
        }
        // A reader goes on reading from where it waits: a whole chunk from
        // there, not just the few kilobytes of its current read.
        for (const auto& w : waits) {
            if (w.offset < length)
                if (const auto c = firstMissingChunk(w.offset, std::min(w.offset + owner.limits_.chunkSize, length)))
                    return Chunk{*c, true};
        }
        if (backgroundStopped)
            return std::nullopt;
        if (const auto c = firstMissingChunk(0, length))
            return Chunk{*c, false};
        return std::nullopt;
    }

    void process() {
        if (cancelled || failed)
            return;
        if (!contentLength) {
            bool waiting = infoWanted;
            {
                std::lock_guard guard(owner.waitsLock_);
                waiting = waiting || !owner.waits_.empty();
            }
            if (waiting && !probeInFlight && inFlight.empty())
                start(0, 2, true, true, true);
            return;
        }
        if (infoWanted && !infoReported) {
            infoReported = true;
            if (owner.onContentInformation)
                owner.onContentInformation(*contentLength);
            if (cancelled || failed)
                return;
        }
        // Without range support the one whole answer fills the file.
        if (owner.supportsByteRanges_.load()) {
            dropRequestsFarBehindReaders();
            startDueRetries();
            if (cancelled || failed)
                return;
            const int most = std::max(1, owner.limits_.maximumConcurrentRequests);
            while (true) {
                const auto chunk = nextChunk();
                if (!chunk)
                    break;
                if (slotsTaken() >= most) {
                    if (!chunk->forRead || !yieldBackgroundSlot())
                        break;
                }
                start(chunk->range.lower, chunk->range.upper, false, chunk->forRead, false);
                if (cancelled || failed)
                    return;
            }
        }
        completeIfPossible();
    }

    // A request that will reach a waiting reader's byte only after more
    // than this many bytes of its own makes way for one starting there.
    static constexpr qint64 kReadAheadSlack = 65536;

    void dropRequestsFarBehindReaders() {
        std::vector<qint64> positions;
        {
            std::lock_guard guard(owner.waitsLock_);
            for (const auto& [reader, w] : owner.waits_)
                positions.push_back(w.offset);
        }
        for (const qint64 p : positions) {
            for (auto it = inFlight.begin(); it != inFlight.end(); ++it) {
                Request& r = it->second;
                // A range being tried again keeps its count: it is not dropped.
                if (r.probe || !r.judged || r.tries > 1)
                    continue;
                const qint64 end = r.end >= 0 ? r.end : r.b;
                if (r.position <= p && p < end && p - r.position > kReadAheadSlack) {
                    dropStream(r);
                    inFlight.erase(it);
                    break;
                }
            }
        }
    }

    // A waiting read takes the slot of the newest background request; what
    // that one wrote stays in the cache.
    bool yieldBackgroundSlot() {
        for (auto it = inFlight.rbegin(); it != inFlight.rend(); ++it) {
            if (!it->second.forRead && !it->second.probe && it->second.tries == 1) {
                dropStream(it->second);
                inFlight.erase(std::next(it).base());
                return true;
            }
        }
        return false;
    }

    void completeIfPossible() {
        if (owner.didCompleteCache_.load() || failed || cancelled || !contentLength || *contentLength < 1)
            return;
        if (!owner.cache_->isComplete(*contentLength))
            return;
        owner.cache_->sync();
        owner.didCompleteCache_.store(true);
        dropAll();
        owner.wakeReaders();
        if (owner.onCacheCompleted)
            owner.onCacheCompleted(PodcastStreamCacheFile{owner.url_, QUrl::fromLocalFile(owner.cache_->filePath()),
                                                          owner.contentType().value_or(QString())});
    }

    void cancel() {
        if (cancelled)
            return;
        cancelled = true;
        dropAll();
        owner.latchFailure(failureOf(Failure::Code::cancelled));
        owner.wakeReaders();
        if (!owner.didCompleteCache_.load())
            QFile::remove(owner.cache_->filePath());
    }
};

PodcastResourceLoader::PodcastResourceLoader(const QUrl& url, bool allowsMissingContentType, Limits limits,
                                             std::unique_ptr<PodcastByteRangeCache> cache)
    : url_(url), allowsMissingContentType_(allowsMissingContentType), limits_(limits), cache_(std::move(cache)),
      thread_(std::make_unique<Thread>()) {
    core_ = new Core(*this);
    core_->moveToThread(thread_.get());
    thread_->start();
}

std::shared_ptr<PodcastResourceLoader> PodcastResourceLoader::create(const QUrl& url, bool allowsMissingContentType,
                                                                     const QString& cacheFolder, Failure* failure) {
    return create(url, allowsMissingContentType, cacheFolder, failure, Limits{});
}

std::shared_ptr<PodcastResourceLoader> PodcastResourceLoader::create(const QUrl& url, bool allowsMissingContentType,
                                                                     const QString& cacheFolder, Failure* failure,
                                                                     const Limits& limits) {
    const QString path =
        QDir(cacheFolder).filePath(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(".cache"));
    PodcastByteRangeCache::Error error;
    auto cache = PodcastByteRangeCache::create(path, &error);
    if (!cache) {
        if (failure)
            *failure = Failure{Failure::Code::cache, error.message(), std::nullopt, 0};
        return nullptr;
    }
    return std::shared_ptr<PodcastResourceLoader>(
        new PodcastResourceLoader(url, allowsMissingContentType, limits, std::move(cache)));
}

int PodcastResourceLoader::removeLeftoverCacheFiles(const QString& cacheFolder, const QDateTime& before) {
    int removed = 0;
    QDirIterator it(cacheFolder, {QStringLiteral("*.cache")}, QDir::Files | QDir::Hidden);
    while (it.hasNext()) {
        const QString path = it.next();
        if (QFileInfo(path).lastModified() < before && QFile::remove(path))
            ++removed;
    }
    return removed;
}

PodcastResourceLoader::~PodcastResourceLoader() {
    Core* core = core_;
    if (QThread::currentThread() == thread_.get()) {
        // Dropped on its own thread: finish there and let the thread go.
        core->cancel();
        core->dropAll();
        core->session.reset();
        delete core;
        thread_->quit();
        Thread* thread = thread_.release();
        QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
        return;
    }
    QMetaObject::invokeMethod(
        core,
        [core] {
            core->cancel();
            core->dropAll();
            core->session.reset();
            delete core;
        },
        Qt::BlockingQueuedConnection);
    thread_->quit();
    thread_->wait();
}

void PodcastResourceLoader::post(std::function<void(Core&)> work) {
    Core* core = core_;
    QMetaObject::invokeMethod(core, [core, work = std::move(work)] { work(*core); }, Qt::QueuedConnection);
}

void PodcastResourceLoader::start() {
    post([](Core& core) {
        core.infoWanted = true;
        core.process();
    });
}

void PodcastResourceLoader::cancel() {
    post([](Core& core) { core.cancel(); });
}

QString PodcastResourceLoader::cacheFilePath() const { return cache_->filePath(); }

std::optional<QString> PodcastResourceLoader::contentType() const {
    std::lock_guard guard(stateLock_);
    return contentType_;
}

qint64 PodcastResourceLoader::readAvailable(qint64 offset, char* data, qint64 wanted, QString* error) {
    std::optional<PodcastByteRangeCache::Error> failure;
    const qint64 n = cache_->read(offset, data, wanted, &failure);
    if (failure) {
        if (error)
            *error = failure->message();
        return -1;
    }
    return n;
}

void PodcastResourceLoader::waitFor(quint64 reader, qint64 offset, qint64 length) {
    {
        std::lock_guard guard(waitsLock_);
        waits_[reader] = Wait{offset, offset + std::max<qint64>(length, 0)};
    }
    post([](Core& core) { core.process(); });
}

void PodcastResourceLoader::endWait(quint64 reader) {
    std::lock_guard guard(waitsLock_);
    waits_.erase(reader);
}

QString PodcastResourceLoader::failure() const {
    std::lock_guard guard(stateLock_);
    return failure_;
}

void PodcastResourceLoader::latchFailure(const Failure& failure) {
    std::lock_guard guard(stateLock_);
    if (!failure_.isEmpty())
        return;
    failure_ = failure.message.isEmpty() ? QStringLiteral("Podcast playback failed") : failure.message;
    if (failure.code != Failure::Code::cancelled)
        loadFailure_ = failure;
}

void PodcastResourceLoader::setWakeup(quint64 reader, std::function<void()> wakeup) {
    std::lock_guard guard(wakeLock_);
    if (wakeup)
        wakeups_[reader] = std::move(wakeup);
    else
        wakeups_.erase(reader);
}

bool PodcastResourceLoader::isOutOfReach(qint64 offset) const {
    if (isLost(offset))
        return true;
    char byte = 0;
    std::optional<PodcastByteRangeCache::Error> error;
    return offset >= 0 && !supportsByteRanges_.load() && !didCompleteCache_.load() &&
           offset > wholeAnswerPosition_.load() && cache_->read(offset, &byte, 1, &error) == 0;
}

bool PodcastResourceLoader::isLost(qint64 offset) const {
    {
        std::lock_guard guard(stateLock_);
        if (std::none_of(lostRanges_.begin(), lostRanges_.end(),
                         [offset](const auto& r) { return r.first <= offset && offset < r.second; }))
            return false;
    }
    char byte = 0;
    std::optional<PodcastByteRangeCache::Error> error;
    return cache_->read(offset, &byte, 1, &error) == 0;
}

QString PodcastResourceLoader::lostReason() const {
    std::lock_guard guard(stateLock_);
    return lostFailure_ ? lostFailure_->message : QString();
}

std::vector<std::pair<qint64, qint64>> PodcastResourceLoader::rangesAsked() const {
    std::lock_guard guard(stateLock_);
    return asked_;
}

std::optional<PodcastResourceLoader::Failure> PodcastResourceLoader::lostFailure() const {
    std::lock_guard guard(stateLock_);
    return lostFailure_;
}

std::optional<PodcastResourceLoader::Failure> PodcastResourceLoader::loadFailure() const {
    std::lock_guard guard(stateLock_);
    return loadFailure_;
}

void PodcastResourceLoader::wakeReaders() {
    // Under the lock, so a reader that clears its wakeup is never called after.
    std::lock_guard guard(wakeLock_);
    for (auto& [reader, wakeup] : wakeups_)
        wakeup();
}

}  // namespace corvanel
