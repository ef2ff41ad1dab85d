#pragma once

#include "ai/AIError.h"
#include "platform/dispatch/AsyncStream.h"
#include "platform/net/HttpStream.h"
#include "platform/text/JsonDecoding.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QCoro/QCoroTask>
#include <functional>
#include <initializer_list>
#include <optional>

namespace corvanel {

class HttpSession;

// A chat message: "role" ("system", "user", "assistant") and "content".
using ChatMessage = QMap<QString, QString>;
using ChatMessages = QList<ChatMessage>;

// A client of one hosted chat-model wire format. Immutable; reads the API key
// afresh at every request.
class CloudTransport {
public:
    virtual ~CloudTransport() = default;
    // The whole reply text, untrimmed.
    virtual QCoro::Task<QString> send(ChatMessages messages, bool expectsJSON) = 0;
    // Starts the request at once. Each element is the whole reply so far, two
    // in a row never equal (a slow consumer gets the newest). Ends normally
    // after the last, with the failure, or normally when the consumer stopped;
    // dropping the stream aborts the request.
    virtual AsyncStream<QString> stream(ChatMessages messages, bool expectsJSON) = 0;
};

// What one stream event did to the reply.
enum class StreamEventOutcome { ignored, finished, text };

// The reply being read from a stream, with the event data operations that the
// wire formats share.
class StreamAccumulator {
public:
    // Appends a non-empty piece (text); an empty one is ignored.
    StreamEventOutcome appendStreamText(const QString& piece);
    // Data that is not JSON: appended unless blank or starting "{" or "[".
    StreamEventOutcome appendRawStreamText(const QString& payload);

    const QString& accumulated() const { return accumulated_; }
    // The last snapshot reported: the accumulated text as of the last report,
    // unless a final step reported another text.
    const QString& lastEmitted() const;
    // Whether the text changed since the last report; marks it reported.
    // Nothing is copied: a report is the accumulated text itself.
    bool takeChange();
    // Reports `text` (the Responses API's final text) when it differs.
    bool replaceReported(const QString& text);

private:
    QString accumulated_;
    std::optional<QString> replaced_;
    bool reported_ = false;
    bool changed_ = false;
};

// Decodes event data: a JSON object goes to `onObject`, a JSON string is
// appended, other JSON values are ignored, and data that is not JSON goes to
// appendRawStreamText.
StreamEventOutcome decodeStreamEvent(const QByteArray& data, StreamAccumulator& reply,
                                     const std::function<StreamEventOutcome(const json::Json&)>& onObject);

// The message of a stream error object.
QString streamErrorMessage(const json::Json& object);
std::optional<QString> errorDetailsText(const QString& details);
// The text, or AIError "Unexpected <label> stream shape" (in the interface
// language; `label` names the wire format) when it is blank.
QString requireStreamText(const QString& text, const QString& label);
// The AIError of an error a `label` stream sent, with what it said, in the
// interface language.
AIError streamFailure(const QString& label, const QString& said);

// The string member `key` of `object`, or nothing when absent or not a string.
std::optional<QString> stringMember(const json::Json& object, const char* key);
// The same, only when not empty.
std::optional<QString> nonEmptyStringMember(const json::Json& object, const char* key);
const json::Json* objectMember(const json::Json& object, const char* key);

namespace cloud {

// The most tokens a reply may take, in every wire format's body.
inline constexpr int kReplyTokenLimit = 4096;

// A message as the chat wire formats send it: an object of its entries as
// they are (a message without a role goes without one).
json::Json messageObject(const ChatMessage& message);

// The text of a one-shot reply: the string at `path` (object members) in the
// first element of the array member `listKey`; AIError "Unexpected response
// shape" when there is none.
QString firstReplyText(const json::Json& reply, const char* listKey, std::initializer_list<const char*> path);

// The trimmed API key; AIError when none is stored, the store's failure
// (AccountSecretError) unchanged.
QString requireAPIKey();

// `key()`; when that finds the keyring locked, the keyring is asked once to
// unlock (its own password prompt, waited for on a worker) and `key()` read
// again. Still locked: AccountSecretError kLocked or kLockedNoPrompt.
QCoro::Task<QString> keyUnlockingOnce(std::function<QString()> key);

// A POST with a JSON body to the base URL (one trailing "/" removed) plus
// `path`. Fails with AIError "Invalid Base URL" for a base that makes no
// URL, and for plain http to another machine (the key would travel in
// clear); with TransportError notConnectedToInternet when offline (a server
// on this machine stays reachable).
HttpStreamRequest prepareRequest(const QString& baseURL, const QString& path,
                                 const QList<QPair<QByteArray, QByteArray>>& authHeaders, const json::Json& body);

// Sends a prepared one-shot request; a status outside 200...299 fails with
// AIError::httpStatus; otherwise the JSON body (strict, not a fragment).
QCoro::Task<json::Json> sendJSON(HttpStreamRequest request);

// The wire format's event parser; may throw to fail the stream.
using EventParser = std::function<StreamEventOutcome(const QByteArray& data, StreamAccumulator& reply)>;
// The final step of a stream (the Responses API's); may report a last text.
using FinalStep = std::function<bool(StreamAccumulator& reply)>;  // true when it reported a text

// Reads a streamed request to its end into `reply` (owned by the caller) and
// gives requireStreamText of the last report. The reply is whole only once
// the parser saw the format's end (finished); a body that ends before it
// fails with AIError "<label> stream ended before the reply was complete", the
// snapshots already reported staying as they were. `onChange` runs after each
// changed report (nothing for a one-shot read). A cancellation through
// `token` aborts the request and fails with CancellationError.
QCoro::Task<QString> readStream(HttpStreamRequest request, EventParser parser, FinalStep finalStep, QString label,
                                StreamAccumulator& reply, std::function<void()> onChange, CancellationToken token);

// The wire format's streamed request as the stream shell runs it.
using StreamRequest = std::function<QCoro::Task<QString>(QString key, StreamAccumulator& reply,
                                                         std::function<void()> onChange, CancellationToken token)>;

// The stream shell: checks the key, runs `request` and turns its end into the
// stream's end: normally after the last snapshot or on a cancellation, else
// with the failure, its text with the key masked.
// `key` gives the key (requireAPIKey unless replaced; an empty key for a
// server that takes none).
AsyncStream<QString> makeSnapshotStream(StreamRequest request, std::function<QString()> key = requireAPIKey);

// A one-shot request: checks the key, runs `request` with it and masks the
// key in any failure.
QCoro::Task<QString> sendMaskingKey(std::function<QCoro::Task<QString>(QString key)> request);

// The session the transports use (HttpSession::shared() unless replaced).
HttpSession& session();
void setSession(HttpSession* session);
// The idle time-out of every AI request (30 s unless replaced).
double idleTimeoutSeconds();
void setIdleTimeoutSeconds(double seconds);

}  // namespace cloud
}  // namespace corvanel
