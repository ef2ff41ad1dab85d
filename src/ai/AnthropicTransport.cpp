/*
 * Builds requests for the Anthropic Messages API and turns its answers into text. send() and
 * stream() share the body made by messagesBody() and hand the cloud helpers a callback that is
 * given the key, so the transport itself never holds it. send() takes the text out of one JSON
 * reply. stream() has each event's data go through parseStreamEvent(), which adds text to the
 * StreamAccumulator and tells the reader whether the event was ignored, added text or ended the
 * reply, or throws.
 */
#include "ai/AnthropicTransport.h"

#include "ai/AIError.h"

namespace corvanel {
namespace {

HttpStreamRequest makeRequest(const QString& baseURL, const QString& key, const json::Json& body) {
    return cloud::prepareRequest(baseURL, QStringLiteral("/v1/messages"),
                                 {{"x-api-key", key.toUtf8()}, {"anthropic-version", "2023-06-01"}}, body);
}

// The request comes by value so that it lives in the coroutine's frame; a reference to the
// caller's temporary would dangle after the first suspension.
QCoro::Task<QString> performMessage(HttpStreamRequest request) {
    QCoro::Task<json::Json> sending = cloud::sendJSON(std::move(request));
    const json::Json value = co_await sending;
    co_return cloud::firstReplyText(value, "content", {"text"});
}

}  // namespace

AnthropicTransport::AnthropicTransport(QString baseURL, QString model)
    : baseURL_(std::move(baseURL)), model_(std::move(model)) {}

json::Json AnthropicTransport::messagesBody(const ChatMessages& messages) const {
    QStringList systemParts;
    json::Json list = json::Json::array();
    for (const ChatMessage& message : messages) {
        // The API takes system text in a field of its own, not as a message, so these are left out
        // of the list. System messages "A" and "B" become one "A\n\nB".
        if (message.value(QStringLiteral("role")) == u"system" && message.contains(QStringLiteral("role"))) {
            const QString content = message.value(QStringLiteral("content"));
            // Empty parts would leave stray blank lines in the joined text. When none remain, the
            // "system" field is not written.
            if (!content.isEmpty())
                systemParts.append(content);
            continue;
        }
        list.push_back(cloud::messageObject(message));
    }
    json::Json body = json::Json::object();
    body["model"] = model_.toStdString();
    body["max_tokens"] = cloud::kReplyTokenLimit;
    body["messages"] = std::move(list);
    if (!systemParts.isEmpty())
        body["system"] = systemParts.join(QStringLiteral("\n\n")).toStdString();
    return body;
}

QCoro::Task<QString> AnthropicTransport::send(ChatMessages messages, bool) {
    // The members are read before the first co_await and the callback captures copies, so nothing
    // after the suspension goes through `this`.
    const json::Json body = messagesBody(messages);
    const QString base = baseURL_;
    QCoro::Task<QString> sending = cloud::sendMaskingKey(
        [body, base](QString key) { return performMessage(makeRequest(base, key, body)); });
    QString text = co_await sending;
    co_return text;
}

AsyncStream<QString> AnthropicTransport::stream(ChatMessages messages, bool) {
    json::Json body = messagesBody(messages);
    body["stream"] = true;
    const QString base = baseURL_;
    return cloud::makeSnapshotStream(
        [body, base](QString key, StreamAccumulator& reply, std::function<void()> onChange, CancellationToken token) {
            return cloud::readStream(makeRequest(base, key, body), &AnthropicTransport::parseStreamEvent, nullptr,
                                     QStringLiteral("Anthropic"), reply, std::move(onChange), token);
        });
}

StreamEventOutcome AnthropicTransport::parseStreamEvent(const QByteArray& data, StreamAccumulator& reply) {
    if (data.isEmpty())
        return StreamEventOutcome::ignored;
    return decodeStreamEvent(data, reply, [&](const json::Json& event) {
        const auto failed = [](const QString& said) { return streamFailure(QStringLiteral("Anthropic"), said); };
        // A type not handled below, such as "message_start", falls through to the untyped checks.
        if (const std::optional<QString> type = stringMember(event, "type")) {
            if (*type == u"content_block_delta") {
                const json::Json* delta = objectMember(event, "delta");
                // A missing type compares unequal and is skipped. Other deltas, such as
                // "input_json_delta", end as ignored and never reach the fallback, so they cannot
                // leak into the reply.
                if (delta && stringMember(*delta, "type") == QStringLiteral("text_delta")) {
                    if (auto text = stringMember(*delta, "text"))
                        return reply.appendStreamText(*text);
                }
                return StreamEventOutcome::ignored;
            }
            if (*type == u"content_block_start") {
                const json::Json* block = objectMember(event, "content_block");
                if (block && stringMember(*block, "type") == QStringLiteral("text")) {
                    if (auto text = stringMember(*block, "text"))
                        return reply.appendStreamText(*text);
                }
                return StreamEventOutcome::ignored;
            }
            if (*type == u"message_stop")
                return StreamEventOutcome::finished;
            if (*type == u"error")
                throw failed(streamErrorMessage(event));
        }
        // Comes before the fallback, so that an event carrying both "error" and "text" fails
        // instead of adding its text.
        if (event.contains("error"))
            throw failed(streamErrorMessage(event));
        if (auto text = eventFallbackText(event))
            return reply.appendStreamText(*text);
        return StreamEventOutcome::ignored;
    });
}

// For events without a handled type: {"delta":{"text":"Hi"}} gives "Hi", while a "message_delta"
// with just a stop reason gives nothing.
std::optional<QString> AnthropicTransport::eventFallbackText(const json::Json& event) {
    if (auto text = nonEmptyStringMember(event, "text"))
        return text;
    if (auto text = nonEmptyStringMember(event, "content"))
        return text;
    if (const json::Json* delta = objectMember(event, "delta"))
        return nonEmptyStringMember(*delta, "text");
    return std::nullopt;
}

}  // namespace corvanel
