#pragma once

#include "ai/AIError.h"
#include "platform/net/HttpStream.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QCoro/QCoroTask>
#include <functional>
#include <memory>
#include <optional>

namespace corvanel {

class HttpSession;

// Cuts a Server-Sent Events body into the data of its events. Bytes are kept
// until a line feed arrives, so a character split between reads decodes
// whole; a line that is not valid UTF-8 counts as an empty line.
class SSEDataParser {
public:
    // A longer line fails with TransportError dataLengthExceedsMaximum.
    static constexpr qsizetype kMaxLineBytes = qsizetype(1) << 20;
    using EventHandler = std::function<void(const QByteArray& data)>;

    // Calls `onEvent` with the data (UTF-8) of each event these bytes complete.
    void consume(const char* bytes, qsizetype size, const EventHandler& onEvent);
    // The data of a last event that no blank line ended.
    void finish(const EventHandler& onEvent);

    // Test forms: the completed events as texts.
    QList<QString> consume(const QByteArray& bytes);
    QList<QString> finish();

private:
    void processLine(const char* line, qsizetype size, const EventHandler& onEvent);
    void flushEvent(const EventHandler& onEvent);

    QByteArray pendingLine_;
    QByteArray data_;
    int dataLineCount_ = 0;
};

// Whether `bytes` are well-formed UTF-8.
bool isValidUtf8(const char* bytes, qsizetype size);

// What an answer with a 2xx status carries when it is no reply of an AI
// service at all, told from its content type and first bytes: a web page
// (an address that is some site's, not the service's), plain text, or
// nothing. `none` when it may be a reply (JSON, an event stream).
enum class ForeignAnswer { none, webPage, plainText, empty };
ForeignAnswer foreignAnswer(const QByteArray& contentType, const QByteArray& firstBytes);
// The failure that says what `address` answered instead of a reply.
AIError foreignAnswerError(ForeignAnswer answer, const QUrl& address);

// One streamed request read as Server-Sent Events, started at once. Each
// event's data goes to `onEvent` as it completes, straight from the network
// reads (nothing is queued). A status outside 200...299 delivers no event and
// ends with AIError::httpStatus (the first 200 characters of the first 4096
// bytes of the body). A 2xx answer that delivers no event and is a web
// page, plain text or empty ends with foreignAnswerError. The handler may throw to fail the stream, or call
// stop() to end it normally. Destroying the object aborts the request.
class ServerSentEventStream {
public:
    static constexpr qsizetype kMaxErrorBodyBytes = 4096;
    static constexpr qsizetype kSniffedBytes = 1024;

    ServerSentEventStream(HttpSession& session, const HttpStreamRequest& request,
                          SSEDataParser::EventHandler onEvent);
    ~ServerSentEventStream();

    // Ends reading: the request is aborted and the stream ends normally.
    void stop();
    // Aborts: the stream ends with TransportError cancelled.
    void cancel();
    // Waits for the end; rethrows the failure.
    QCoro::Task<> finished();

private:
    void handleData(const char* data, qsizetype size);
    QByteArray contentType() const;
    QUrl answeringAddress() const;

    std::unique_ptr<HttpStream> stream_;
    SSEDataParser parser_;
    SSEDataParser::EventHandler onEvent_;
    QByteArray errorBody_;
    QString endpointPath_;  // the path that answered, for a failed status
    QUrl address_;
    QByteArray firstBytes_;  // of a 2xx body, to tell what it was
    bool delivered_ = false;
    std::exception_ptr failure_;
    bool stopped_ = false;
};

}  // namespace corvanel
