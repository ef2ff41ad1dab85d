/*
 * Reads replies from hosted chat models, either whole as JSON or as text that grows while
 * server-sent events arrive. prepareRequest builds a checked POST, which sendJSON sends for a
 * one-shot reply and readStream reads event by event. A wire format's parser adds pieces to a
 * StreamAccumulator, which also records what has been reported, so that the reader and the
 * consumer's stream share one text. makeSnapshotStream and sendMaskingKey wrap these requests:
 * they read the key first, run the request with it, and pass failures on with the key masked. The
 * session and the idle time-out are global to the process and are read as requests are made.
 */
#include "ai/CloudTransport.h"

#include "ai/AIError.h"
#include "ai/CloudAIConfiguration.h"
#include "ai/AccountSecrets.h"
#include "ai/ServerSentEvents.h"
#include "ai/StreamEnding.h"
#include "model/FeatureStringKey.h"
#include "model/NetworkStatusMonitor.h"
#include "model/TextSanitizers.h"
#include "platform/net/HttpSession.h"

#include <QCoro/QCoroFuture>
#include <QTimer>
#include <QUrl>
#include <QtConcurrent>

namespace corvanel {

StreamEventOutcome StreamAccumulator::appendStreamText(const QString& piece) {
    if (piece.isEmpty())
        return StreamEventOutcome::ignored;
    accumulated_ += piece;
    changed_ = true;
    return StreamEventOutcome::text;
}

// The trimmed copy serves the test alone. The payload is appended with its spaces, since a piece
// such as "lo " may carry the gap before the next word. Text starting with "{" or "[" is taken for
// broken JSON and kept out of the reply.
StreamEventOutcome StreamAccumulator::appendRawStreamText(const QString& payload) {
    const QString trimmed = payload.trimmed();
    if (trimmed.isEmpty() || trimmed.startsWith(u'{') || trimmed.startsWith(u'['))
        return StreamEventOutcome::ignored;
    return appendStreamText(payload);
}

// Gives a reference to the stored text, not a copy, so it follows later appends. readStream keeps
// the two in step by calling takeChange after each text event.
const QString& StreamAccumulator::lastEmitted() const {
    static const QString empty;
    if (replaced_)
        return *replaced_;
    return reported_ ? accumulated_ : empty;
}

bool StreamAccumulator::takeChange() {
    if (!changed_)
        return false;
    changed_ = false;
    reported_ = true;
    // A new report is the accumulated text again, so a replacement reported earlier no longer
    // applies.
    replaced_.reset();
    return true;
}

// With "Hello" already reported, a final "Hello" returns false and causes no repeated snapshot,
// while "Hello!" is stored beside the accumulated text and returns true. A text equal to the
// accumulated one is marked as reported without being stored a second time.
bool StreamAccumulator::replaceReported(const QString& text) {
    if (text == lastEmitted())
        return false;
    if (text == accumulated_) {
        reported_ = true;
        replaced_.reset();
    } else {
        replaced_ = text;
    }
    return true;
}

std::optional<QString> stringMember(const json::Json& object, const char* key) {
    if (!object.is_object())
        return std::nullopt;
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string())
        return std::nullopt;
    return QString::fromStdString(it->get_ref<const std::string&>());
}

std::optional<QString> nonEmptyStringMember(const json::Json& object, const char* key) {
    std::optional<QString> text = stringMember(object, key);
    if (text && text->isEmpty())
        return std::nullopt;
    return text;
}

// The pointer leads into `object` and is valid only while that value lives unchanged.
const json::Json* objectMember(const json::Json& object, const char* key) {
    if (!object.is_object())
        return nullptr;
    const auto it = object.find(key);
    return it != object.end() && it->is_object() ? &*it : nullptr;
}

StreamEventOutcome decodeStreamEvent(const QByteArray& data, StreamAccumulator& reply,
                                     const std::function<StreamEventOutcome(const json::Json&)>& onObject) {
    json::Json value;
    // The try covers the parse alone: a DecodingError thrown by onObject reaches the caller
    // instead of sending the data down the raw text path.
    try {
        value = json::parse(data);
    } catch (const DecodingError&) {
        return reply.appendRawStreamText(QString::fromUtf8(data));
    }
    if (value.is_string())
        return reply.appendStreamText(QString::fromStdString(value.get_ref<const std::string&>()));
    if (value.is_object())
        return onObject(value);
    return StreamEventOutcome::ignored;
}

// Tries the most direct wording first and falls back to the whole object as JSON. For
// {"error":{"message":"Quota"}} there is no top-level message, details or error string, so the
// call on the inner object gives "Quota".
QString streamErrorMessage(const json::Json& object) {
    if (auto message = stringMember(object, "message"))
        return *message;
    if (auto details = stringMember(object, "details")) {
        if (auto text = errorDetailsText(*details))
            return *text;
    }
    if (auto error = stringMember(object, "error"))
        return *error;
    if (const json::Json* error = objectMember(object, "error"))
        return streamErrorMessage(*error);
    return QString::fromStdString(object.dump());
}

// Details may themselves be JSON in a string: "{\"error\":\"busy\"}" gives "busy" through
// streamErrorMessage. Text that does not parse, or parses to something other than an object, is
// returned as it stands.
std::optional<QString> errorDetailsText(const QString& details) {
    try {
        const json::Json value = json::parse(details.toUtf8());
        if (value.is_object())
            return streamErrorMessage(value);
    } catch (const DecodingError&) {
    }
    if (details.isEmpty())
        return std::nullopt;
    return details;
}

AIError streamFailure(const QString& label, const QString& said) {
    return AIError::invalidResponse(localized(FeatureStringKey::aiSettingsErrorStreamFailed, {label, said}));
}

QString requireStreamText(const QString& text, const QString& label) {
    if (text.trimmed().isEmpty())
        throw AIError::invalidResponse(localized(FeatureStringKey::aiSettingsErrorStreamShape, {label}));
    return text;
}

namespace cloud {
namespace {

// Not owned; null selects the shared session. A replacement must outlive the requests that use it.
HttpSession* g_session = nullptr;
double g_idleTimeout = 30;
// Bounds how long a cancellation can go unnoticed while the server sends nothing.
constexpr int kCancellationPollMs = 50;
// 2 << 20 is 2,097,152 bytes, or 2 MiB.
constexpr qint64 kReadAheadBytes = qint64(2) << 20;

}  // namespace

HttpSession& session() { return g_session ? *g_session : HttpSession::shared(); }
void setSession(HttpSession* session) { g_session = session; }
double idleTimeoutSeconds() { return g_idleTimeout; }
void setIdleTimeoutSeconds(double seconds) { g_idleTimeout = seconds; }

QString requireAPIKey() {
    const std::optional<QString> key = CloudAIConfiguration::apiKey();
    // An absent key and one of blanks alone end in the same error below. A failure thrown by
    // apiKey() passes through, which keyUnlockingOnce needs to recognise a locked keyring.
    const QString trimmed = key ? key->trimmed() : QString();
    if (trimmed.isEmpty())
        throw AIError::invalidResponse(localized(FeatureStringKey::aiSettingsErrorAPIKeyNotConfigured));
    if (!isTransmittableKey(trimmed))
        throw AccountSecretError::invalidData();
    return trimmed;
}

HttpStreamRequest prepareRequest(const QString& baseURL, const QString& path,
                                 const QList<QPair<QByteArray, QByteArray>>& authHeaders, const json::Json& body) {
    QString base = baseURL;
    if (base.endsWith(u'/'))
        base.chop(1);
    const QString endpoint = base + path;
    const QUrl url(endpoint, QUrl::StrictMode);
    // Tested before the general check so that plain http gets its own message rather than the one
    // for an invalid URL.
    if (isPlainHTTPToAnotherMachine(endpoint))
        throw AIError::invalidResponse(localized(FeatureStringKey::aiSettingsBaseURLPlainHTTP));
    if (!url.isValid() || url.host().isEmpty() || !isSecureOrLoopbackURL(endpoint))
        throw AIError::invalidResponse(localized(FeatureStringKey::aiSettingsErrorInvalidBaseURL));
    if (NetworkStatusMonitor::shared().isOffline() && !isLoopbackHost(url.host()))
        throw TransportError(TransportError::Code::notConnectedToInternet);
    HttpStreamRequest request;
    request.url = url;
    request.method = "POST";
    request.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/json")));
    request.headers.append(authHeaders);
    request.body = QByteArray::fromStdString(body.dump());
    // Taken when the request is prepared, so a later change of the time-out leaves this request as
    // it is.
    request.idleTimeoutSeconds = idleTimeoutSeconds();
    // A reply is re-read whole at every snapshot: while its reader works on
    // one, the next megabytes may come, so that a long reply takes a few
    // snapshots rather than one per 256 KiB.
    request.readAheadBytes = kReadAheadBytes;
    return request;
}

QCoro::Task<json::Json> sendJSON(HttpStreamRequest request) {
    // Copied now because the request is moved into send() below, and the errors still need its
    // address.
    const QString path = request.url.path();
    const QUrl address = request.url;
    QCoro::Task<HttpReply> sending = session().send(std::move(request));
    const HttpReply reply = co_await sending;
    if (reply.statusCode < 200 || reply.statusCode > 299) {
        // A cut or invalid character never empties the message.
        throw AIError::httpStatus(reply.statusCode, leftGraphemes(QString::fromUtf8(reply.body), 200), path);
    }
    // Looked at before parsing, so that an answer from something other than the expected server is
    // reported as such and not as a JSON failure.
    const ForeignAnswer answer =
        foreignAnswer(reply.header("Content-Type"), reply.body.left(ServerSentEventStream::kSniffedBytes));
    if (answer != ForeignAnswer::none)
        throw foreignAnswerError(answer, reply.finalURL.isEmpty() ? address : reply.finalURL);
    json::Json value = json::parse(reply.body);
    co_return value;
}

json::Json messageObject(const ChatMessage& message) {
    json::Json item = json::Json::object();
    for (auto it = message.begin(); it != message.end(); ++it)
        item[it.key().toStdString()] = it.value().toStdString();
    return item;
}

// For a list key "choices" and the path {"message", "content"}, the loop steps into "message" of
// the first element and stops with `key` on "content", which is then read as a string. With one
// key the loop does not run. The path must hold at least one key.
QString firstReplyText(const json::Json& reply, const char* listKey, std::initializer_list<const char*> path) {
    const AIError shape = AIError::invalidResponse(localized(FeatureStringKey::aiSettingsErrorResponseShape));
    if (!reply.is_object())
        throw shape;
    const auto list = reply.find(listKey);
    if (list == reply.end() || !list->is_array() || list->empty())
        throw shape;
    const json::Json* node = &(*list)[0];
    const char* const* key = path.begin();
    for (; node && key + 1 != path.end(); ++key)
        node = objectMember(*node, *key);
    const std::optional<QString> text = node ? stringMember(*node, *key) : std::nullopt;
    if (!text)
        throw shape;
    return *text;
}

QCoro::Task<QString> readStream(HttpStreamRequest request, EventParser parser, FinalStep finalStep, QString label,
                                StreamAccumulator& reply, std::function<void()> onChange, CancellationToken token) {
    // Checked before the stream is built, so a token cancelled beforehand starts no request.
    if (token.isCancelled())
        throw CancellationError();
    bool markerSeen = false;
    // The callback has to stop the stream whose constructor receives it, so it goes through this
    // pointer, set right after construction. An event that finishes the reply must not arrive
    // before then.
    ServerSentEventStream* events = nullptr;
    ServerSentEventStream stream(session(), request, [&](const QByteArray& data) {
        if (markerSeen)
            return;  // data after the end marker
        if (token.isCancelled())
            throw CancellationError();
        const StreamEventOutcome outcome = parser(data, reply);
        if (outcome == StreamEventOutcome::finished) {
            markerSeen = true;
            events->stop();
            return;
        }
        // takeChange stands before the onChange test on purpose: a read without a callback must
        // still mark its text as reported, or lastEmitted would be empty at the end.
        if (outcome == StreamEventOutcome::text && reply.takeChange() && onChange)
            onChange();
    });
    events = &stream;
    QTimer cancellationPoll;
    cancellationPoll.setInterval(kCancellationPollMs);
    // Events check the token themselves; this timer covers the silence between them. It is
    // declared after `stream`, so it is destroyed first and cannot fire on a dead stream, even
    // when the await throws.
    QObject::connect(&cancellationPoll, &QTimer::timeout, &cancellationPoll, [&stream, token] {
        if (token.isCancelled())
            stream.cancel();
    });
    cancellationPoll.start();
    QCoro::Task<> reading = stream.finished();
    co_await reading;
    cancellationPoll.stop();
    // Comes before the marker test, because a cancelled read usually lacks the marker too and
    // would otherwise be reported as a cut reply.
    if (token.isCancelled())
        throw CancellationError();
    // A body that simply ends before the format's end marker was cut: what
    // came is not the whole reply, and must not pass for it.
    if (!markerSeen)
        throw AIError::invalidResponse(localized(FeatureStringKey::aiSettingsErrorStreamCut, {label}));
    if (finalStep && finalStep(reply) && onChange)
        onChange();
    co_return requireStreamText(reply.lastEmitted(), label);
}

QCoro::Task<QString> keyUnlockingOnce(std::function<QString()> key) {
    // Stays empty when the keyring is locked. C++ allows no co_await inside a catch handler, so
    // the unlocking has to follow after it.
    std::optional<QString> value;
    try {
        value = key();
    } catch (const AccountSecretError& e) {
        if (!e.isLocked())
            throw;
    }
    if (value)
        co_return *value;
    // Locked: the keyring asks for its password in its own prompt, which
    // may wait for the person, so on a worker; asked once per request.
    QFuture<int> unlocking = QtConcurrent::run([] {
        // The worker hands its failure back as a status number, 0 for success, and the awaiting
        // side throws it again as an AccountSecretError.
        try {
            AccountSecrets::unlock(CloudAIConfiguration::secretAccount());
        } catch (const AccountSecretError& e) {
            return e.status();
        }
        return 0;
    });
    const int status = co_await unlocking;
    if (status != 0)
        throw AccountSecretError::secError(status);
    // Outside any try: if this second read fails, the error goes to the caller and there is no
    // further prompt.
    QString unlocked = key();
    co_return unlocked;
}

namespace {

// What one stream needs while it runs, kept on the heap so that the callbacks can point to it
// after makeSnapshotStream has returned.
struct SnapshotRun {
    AsyncStreamProducer<QString> producer;
    StreamAccumulator reply;
    StreamRequest request;
    std::function<QString()> key;
};

QCoro::Task<> runSnapshotStream(SnapshotRun* run) {
    // Takes ownership before the first suspension, so the run is freed when the coroutine ends,
    // whichever way it ends.
    std::unique_ptr<SnapshotRun> owned(run);
    AsyncStreamProducer<QString>& producer = run->producer;
    const CancellationToken token = producer.token();
    // Declared outside the try so that the masking at the end can still use it; it stays empty
    // when reading the key failed.
    QString key;
    std::exception_ptr failure;
    try {
        QCoro::Task<QString> reading = keyUnlockingOnce(run->key);
        key = co_await reading;
        // changed() carries no text; the snapshot is fetched here from the last report, which lets
        // a slow consumer skip the ones in between.
        producer.setSource([run] { return run->reply.lastEmitted(); });
        QCoro::Task<QString> requesting = run->request(key, run->reply, [run] { run->producer.changed(); }, token);
        co_await requesting;
    } catch (...) {
        failure = std::current_exception();
    }
    endStream(producer, token, failure, [&key](const std::exception_ptr& f) { rethrowMasked(f, key); });
}

}  // namespace

AsyncStream<QString> makeSnapshotStream(StreamRequest request, std::function<QString()> key) {
    auto [stream, producer] = AsyncStream<QString>::create();
    auto* run = new SnapshotRun{std::move(producer), {}, std::move(request), std::move(key)};
    // A QCoro task starts at once and goes on after its Task object is destroyed. The coroutine
    // owns `run` from here on, so it must not be used or deleted below.
    QCoro::Task<> running = runSnapshotStream(run);  // runs on by itself
    return std::move(stream);
}

QCoro::Task<QString> sendMaskingKey(std::function<QCoro::Task<QString>(QString key)> request) {
    QString key;
    std::exception_ptr failure;
    try {
        QCoro::Task<QString> reading = keyUnlockingOnce(requireAPIKey);
        key = co_await reading;
        QCoro::Task<QString> sending = request(key);
        QString text = co_await sending;
        co_return text;
    } catch (...) {
        failure = std::current_exception();
    }
    // Must throw, since no value is returned after it. It stands outside the handler, with the key
    // kept from above for the masking.
    rethrowMasked(failure, key);
}

}  // namespace cloud
}  // namespace corvanel
