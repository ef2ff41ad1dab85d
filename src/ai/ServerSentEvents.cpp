/*
 * Turns the body of a streamed HTTP answer into event texts and decides how the stream ends.
 * Network reads pass through handleData() into the parser, which joins lines across reads and
 * hands each completed event to the handler. What the reads saw (first bytes, error body, a
 * failure, whether an event was delivered) stays in the members until finished() has waited for
 * the request and turns it into a normal end or an error. The parser's own finish() has to come
 * after the last read, because it treats what is left as complete.
 */
#include "ai/ServerSentEvents.h"

#include "ai/AIError.h"
#include "model/FeatureStringKey.h"
#include "model/LocalizationManager.h"
#include "model/TextSanitizers.h"
#include "platform/net/HttpSession.h"

#include <QCoro/QCoroSignal>
#include <cstring>

namespace corvanel {

// Decodes each sequence to its code point, since correct lead and continuation bits alone do not
// make it well-formed. Empty input is valid.
bool isValidUtf8(const char* bytes, qsizetype size) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes);
    const auto* end = p + size;
    while (p < end) {
        const unsigned char c = *p;
        if (c < 0x80) {
            ++p;
            continue;
        }
        int extra;
        char32_t cp;
        if ((c & 0xE0) == 0xC0) {
            extra = 1;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            extra = 2;
            cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            extra = 3;
            cp = c & 0x07;
        } else {
            return false;
        }
        // `end - p` still counts the lead byte, so extra + 1 bytes must be left. E2 82 at the end
        // has extra = 2 and 2 bytes left, and is refused before p[2] is read.
        if (end - p <= extra)
            return false;
        for (int i = 1; i <= extra; ++i) {
            if ((p[i] & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (p[i] & 0x3F);
        }
        static constexpr char32_t kMin[] = {0, 0x80, 0x800, 0x10000};
        // Refuses overlong forms, surrogates and values past the Unicode range. C0 AF decodes to
        // 0x2F, below the 0x80 that a two-byte form must reach.
        if (cp < kMin[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        p += extra + 1;
    }
    return true;
}

void SSEDataParser::consume(const char* bytes, qsizetype size, const EventHandler& onEvent) {
    const char* p = bytes;
    const char* end = bytes + size;
    while (p < end) {
        const void* found = std::memchr(p, '\n', size_t(end - p));
        if (!found) {
            // Checked before appending, so the kept part of a line stays within the limit however
            // many reads it spans.
            if (pendingLine_.size() + (end - p) > kMaxLineBytes)
                throw TransportError(TransportError::Code::dataLengthExceedsMaximum);
            pendingLine_.append(p, end - p);
            return;
        }
        const char* lf = static_cast<const char*>(found);
        // With nothing kept from earlier reads, the line is parsed in place without a copy.
        if (pendingLine_.isEmpty()) {
            if (lf - p > kMaxLineBytes)
                throw TransportError(TransportError::Code::dataLengthExceedsMaximum);
            processLine(p, lf - p, onEvent);
        } else {
            if (pendingLine_.size() + (lf - p) > kMaxLineBytes)
                throw TransportError(TransportError::Code::dataLengthExceedsMaximum);
            pendingLine_.append(p, lf - p);
            // Emptied before the line is processed, so a handler that throws leaves no old bytes
            // in front of the next line.
            const QByteArray line = std::exchange(pendingLine_, QByteArray());
            processLine(line.constData(), line.size(), onEvent);
        }
        p = lf + 1;
    }
}

void SSEDataParser::processLine(const char* line, qsizetype size, const EventHandler& onEvent) {
    // Lines may end in CR LF. Without this cut, a blank line would arrive as a lone CR and not end
    // the event.
    if (size > 0 && line[size - 1] == '\r')
        --size;
    // An invalid line loses its own bytes, but the data lines before it are still delivered as an
    // event.
    if (size == 0 || !isValidUtf8(line, size)) {
        flushEvent(onEvent);
        return;
    }
    if (size < 5 || std::memcmp(line, "data:", 5) != 0)
        return;  // comments and other fields
    const char* value = line + 5;
    qsizetype valueSize = size - 5;
    // Takes off one space at most: "data:  x" gives " x".
    if (valueSize > 0 && *value == ' ') {
        ++value;
        --valueSize;
    }
    // Goes by the count and not by data_ being empty, so an empty first data line still adds its
    // line feed: "data:" and then "data:x" give "\nx".
    if (dataLineCount_ > 0)
        data_.append('\n');
    data_.append(value, valueSize);
    ++dataLineCount_;
}

void SSEDataParser::flushEvent(const EventHandler& onEvent) {
    // Repeated blank lines give no event, while a single empty data line gives one with empty
    // data.
    if (dataLineCount_ == 0)
        return;
    // The state is reset before the handler runs, so one that throws does not leave this data to
    // be delivered again.
    const QByteArray data = std::exchange(data_, QByteArray());
    dataLineCount_ = 0;
    onEvent(data);
}

void SSEDataParser::finish(const EventHandler& onEvent) {
    // The body may end without a line feed; the rest then counts as a whole line and must be
    // processed before the flush.
    if (!pendingLine_.isEmpty()) {
        const QByteArray line = std::exchange(pendingLine_, QByteArray());
        processLine(line.constData(), line.size(), onEvent);
    }
    flushEvent(onEvent);
}

QList<QString> SSEDataParser::consume(const QByteArray& bytes) {
    QList<QString> events;
    consume(bytes.constData(), bytes.size(), [&](const QByteArray& data) { events.append(QString::fromUtf8(data)); });
    return events;
}

QList<QString> SSEDataParser::finish() {
    QList<QString> events;
    finish([&](const QByteArray& data) { events.append(QString::fromUtf8(data)); });
    return events;
}

ForeignAnswer foreignAnswer(const QByteArray& contentType, const QByteArray& firstBytes) {
    // Drops parameters and case: "Text/HTML; charset=utf-8" becomes "text/html".
    const QByteArray type = contentType.split(';').constFirst().trimmed().toLower();
    QByteArray start = firstBytes.trimmed();
    if (start.startsWith("\xEF\xBB\xBF"))
        start = start.mid(3).trimmed();
    // Comes before the content type is looked at, so a blank body labelled text/html counts as
    // empty and not as a web page.
    if (start.isEmpty())
        return ForeignAnswer::empty;
    const QByteArray head = start.left(64).toLower();
    if (type == "text/html" || type == "application/xhtml+xml" || head.startsWith("<!doctype html") ||
        head.startsWith("<html"))
        return ForeignAnswer::webPage;
    // The opening bracket also lets JSON through when its content type says something else.
    if (type.contains("json") || type == "text/event-stream" || start.startsWith('{') || start.startsWith('['))
        return ForeignAnswer::none;
    return ForeignAnswer::plainText;
}

AIError foreignAnswerError(ForeignAnswer answer, const QUrl& address) {
    const QString shown = address.toString(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment);
    FeatureStringKey key = FeatureStringKey::aiSettingsErrorPlainTextAnswer;
    if (answer == ForeignAnswer::webPage)
        key = FeatureStringKey::aiSettingsErrorWebPageAnswer;
    else if (answer == ForeignAnswer::empty)
        key = FeatureStringKey::aiSettingsErrorEmptyAnswer;
    return AIError::invalidResponse(localized(key, {shown}));
}

ServerSentEventStream::ServerSentEventStream(HttpSession& session, const HttpStreamRequest& request,
                                             SSEDataParser::EventHandler onEvent)
    : stream_(session.openStream(request)), onEvent_(std::move(onEvent)), endpointPath_(request.url.path()),
      address_(request.url) {
    // The callback holds `this`. The unique_ptr member and the declared destructor leave the class
    // neither copyable nor movable, so the pointer stays right.
    stream_->onData = [this](const char* data, qsizetype size) { handleData(data, size); };
}

ServerSentEventStream::~ServerSentEventStream() = default;

void ServerSentEventStream::stop() {
    if (stream_->isFinished() || stopped_)
        return;
    // finished() looks at this flag before the stream's own error, so the abort below ends the
    // stream normally.
    stopped_ = true;
    stream_->abort();
}

// Leaves stopped_ unset, so finished() goes on to the stream's error and throws it.
void ServerSentEventStream::cancel() { stream_->abort(); }

void ServerSentEventStream::handleData(const char* data, qsizetype size) {
    if (stopped_ || failure_)
        return;
    const int status = stream_->statusCode();
    if (status != 0 && (status < 200 || status > 299)) {
        // Fills up to the limit and drops the rest: with 4000 bytes kept, a read of 500 adds 96.
        if (errorBody_.size() < kMaxErrorBodyBytes)
            errorBody_.append(data, std::min<qsizetype>(size, kMaxErrorBodyBytes - errorBody_.size()));
        return;
    }
    if (firstBytes_.size() < kSniffedBytes)
        firstBytes_.append(data, std::min<qsizetype>(size, kSniffedBytes - firstBytes_.size()));
    try {
        // A web page is told at once, not read to its end.
        if (!delivered_ && foreignAnswer(contentType(), firstBytes_) == ForeignAnswer::webPage)
            throw foreignAnswerError(ForeignAnswer::webPage, answeringAddress());
        parser_.consume(data, size, [this](const QByteArray& event) {
            // One read can complete several events; after the handler calls stop() at one of them,
            // the others must not reach it.
            if (!stopped_ && !failure_) {
                delivered_ = true;
                onEvent_(event);
            }
        });
    } catch (...) {
        // Kept for finished() to rethrow, so the exception does not travel up through the network
        // callback.
        failure_ = std::current_exception();
        stream_->abort();
    }
}

QCoro::Task<> ServerSentEventStream::finished() {
    HttpStream* s = stream_.get();
    // Waits just for a request still running; the signal of one already finished would not come
    // again.
    if (!s->isFinished()) {
        auto done = qCoro(s, &HttpStream::finished);
        co_await done;
    }
    // The order decides what the caller sees: a failure from the reads comes before a stop, and
    // both before the stream error that their abort may have caused.
    if (failure_)
        std::rethrow_exception(failure_);
    if (stopped_)
        co_return;
    if (s->error())
        throw *s->error();
    const int status = s->statusCode();
    if (status < 200 || status > 299) {
        // Decoded leniently: the 4096-byte cut may split a character.
        throw AIError::httpStatus(status, leftGraphemes(QString::fromUtf8(errorBody_), 200), endpointPath_);
    }
    parser_.finish([this](const QByteArray& event) {
        if (!stopped_) {
            delivered_ = true;
            onEvent_(event);
        }
    });
    // Judged after the parser's last flush, which may deliver the first event. A JSON body without
    // events counts as `none` and ends without an error.
    if (!delivered_ && !stopped_) {
        const ForeignAnswer answer = foreignAnswer(contentType(), firstBytes_);
        if (answer != ForeignAnswer::none)
            throw foreignAnswerError(answer, answeringAddress());
    }
}

QByteArray ServerSentEventStream::contentType() const {
    return httpHeaderValue(stream_->responseHeaders(), "Content-Type");
}

QUrl ServerSentEventStream::answeringAddress() const {
    return stream_->finalURL().isValid() && !stream_->finalURL().isEmpty() ? stream_->finalURL() : address_;
}

}  // namespace corvanel
