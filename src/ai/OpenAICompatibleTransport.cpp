/*
 * Talks to servers that speak the OpenAI chat-completions or Responses format, for whole replies
 * and for replies that grow as they arrive. A request first settles on one format and builds its
 * JSON body; the HTTP request follows inside a callback that is given the key. Streamed events go
 * through the parser of their format, which appends text to a StreamAccumulator, ends the stream
 * or throws the service's error. Responses requests are streamed even when the caller wants one
 * whole reply. Both parsers share the same text finder, which accepts several event shapes.
 */
#include "ai/OpenAICompatibleTransport.h"

#include "ai/AIError.h"
#include "ai/CloudAIConfiguration.h"
#include "model/FeatureStringKey.h"

#include <QUrl>

namespace corvanel {
namespace {

// The wire formats by name, in the texts of their failures.
const QString kResponsesLabel = QStringLiteral("Responses");

// An empty base address fails here with a message for the settings, before a request is prepared.
// The key joins as a bearer header and stays out of the body.
HttpStreamRequest makeRequest(const QString& baseURL, const QString& path, const QString& key, const json::Json& body) {
    if (baseURL.isEmpty())
        throw AIError::invalidResponse(localized(FeatureStringKey::aiSettingsErrorInvalidBaseURL));
    return cloud::prepareRequest(baseURL, path, {{"Authorization", "Bearer " + key.toUtf8()}}, body);
}

// Reads an unstreamed reply: its text is sought under "choices", then "message" and "content". The
// body must therefore have been built with stream off.
QCoro::Task<QString> chatCompletion(HttpStreamRequest request) {
    QCoro::Task<json::Json> sending = cloud::sendJSON(std::move(request));
    const json::Json value = co_await sending;
    co_return cloud::firstReplyText(value, "choices", {"message", "content"});
}

// The reply is held by reference across suspensions, so the caller must keep it alive until the
// task ends.
QCoro::Task<QString> responsesRequest(HttpStreamRequest request, StreamAccumulator& reply,
                                      std::function<void()> onChange, CancellationToken token) {
    // Shared by the two callbacks below: the parser writes the service's final text here, and the
    // final step reads it once the events are over.
    auto doneText = std::make_shared<std::optional<QString>>();
    cloud::EventParser parser = [doneText](const QByteArray& data, StreamAccumulator& acc) {
        return OpenAICompatibleTransport::parseResponsesEvent(data, acc, *doneText);
    };
    cloud::FinalStep finalStep = [doneText](StreamAccumulator& acc) {
        // The deltas win; the service's own final text fills in when none came.
        const QString candidate = !acc.accumulated().isEmpty() ? acc.accumulated() : doneText->value_or(QString());
        // A reply of nothing but white space counts as no reply, so false is returned and nothing
        // is reported.
        if (candidate.trimmed().isEmpty())
            return false;
        return acc.replaceReported(candidate);
    };
    QCoro::Task<QString> reading = cloud::readStream(std::move(request), std::move(parser), std::move(finalStep),
                                                     kResponsesLabel, reply, std::move(onChange), token);
    QString text = co_await reading;
    co_return text;
}

// Collects a streamed Responses reply into one text. The accumulator lives in this coroutine's
// frame, which lasts until the awaited reading is done, so the reference passed on stays valid. No
// change callback is given because nobody watches the partial text.
QCoro::Task<QString> oneShotResponses(HttpStreamRequest request) {
    StreamAccumulator reply;
    QCoro::Task<QString> reading = responsesRequest(std::move(request), reply, nullptr, CancellationToken());
    QString text = co_await reading;
    co_return text;
}

}  // namespace

OpenAICompatibleTransport::OpenAICompatibleTransport(QString baseURL, QString model, bool usesResponsesAPI)
    : baseURL_(std::move(baseURL)), model_(std::move(model)), usesResponsesAPI_(usesResponsesAPI) {}

// Chooses the format in three steps: the explicit setting, then the model name, then the host. The
// name is trimmed and lowered first, so " GPT-5.4-mini" matches too. The host test compares with
// the built-in OpenAI preset and ignores the path, so another path on the same host still selects
// Responses.
bool OpenAICompatibleTransport::shouldUseResponsesAPI() const {
    if (usesResponsesAPI_)
        return true;
    if (model_.trimmed().toLower().startsWith(u"gpt-5.4"))
        return true;
    QString base = baseURL_;
    if (base.endsWith(u'/'))
        base.chop(1);
    const QUrl url(base);
    const QUrl openAI(AIProviderPreset::defaultConfiguration(QStringLiteral("openai")).baseURL);
    // An address such as "localhost", without a scheme, parses as a path and has no host. Testing
    // for that keeps two addresses without hosts from counting as equal.
    return url.isValid() && !url.host().isEmpty() && url.host() == openAI.host();
}

// Builds the Responses body. A message without a role is sent as the user's, and one without
// content as an empty string.
json::Json OpenAICompatibleTransport::responsesBody(const ChatMessages& messages, bool expectsJSON) const {
    json::Json input = json::Json::array();
    for (const ChatMessage& message : messages) {
        json::Json item = json::Json::object();
        item["role"] = message.value(QStringLiteral("role"), QStringLiteral("user")).toStdString();
        item["content"] = message.value(QStringLiteral("content")).toStdString();
        input.push_back(std::move(item));
    }
    json::Json body = json::Json::object();
    body["model"] = model_.toStdString();
    body["input"] = std::move(input);
    body["max_output_tokens"] = cloud::kReplyTokenLimit;
    body["store"] = false;
    // Fixed to true because both callers, send included, read Responses replies as events; there
    // is no reader here for an unstreamed one.
    body["stream"] = true;
    body["text"] = {{"format", {{"type", expectsJSON ? "json_object" : "text"}}}};
    return body;
}

// Fills in the model, a temperature of 0.3 and the common token limit, then leaves the layout to
// the static overload, so both produce the same shape.
json::Json OpenAICompatibleTransport::chatCompletionsBody(const ChatMessages& messages, bool expectsJSON,
                                                          bool stream) const {
    json::Json list = json::Json::array();
    for (const ChatMessage& message : messages)
        list.push_back(cloud::messageObject(message));
    return chatCompletionsBody(model_, std::move(list), 0.3, cloud::kReplyTokenLimit, expectsJSON, stream);
}

json::Json OpenAICompatibleTransport::chatCompletionsBody(const QString& model, json::Json messages, double temperature,
                                                          int maxTokens, bool expectsJSON, bool stream) {
    json::Json body = json::Json::object();
    body["model"] = model.toStdString();
    body["messages"] = std::move(messages);
    body["temperature"] = temperature;
    body["max_tokens"] = maxTokens;
    // The optional members are left out when not wanted instead of being sent as false or "text",
    // so a plain request has just model, messages, temperature and max_tokens.
    if (expectsJSON)
        body["response_format"] = {{"type", "json_object"}};
    if (stream)
        body["stream"] = true;
    return body;
}

// The format is decided once, before the callback, so that body, path and reader agree. A
// chat-completions body is built with stream off here, to match chatCompletion, which expects one
// JSON reply.
QCoro::Task<QString> OpenAICompatibleTransport::send(ChatMessages messages, bool expectsJSON) {
    const bool responses = shouldUseResponsesAPI();
    const json::Json body = responses ? responsesBody(messages, expectsJSON)
                                      : chatCompletionsBody(messages, expectsJSON, false);
    const QString base = baseURL_;
    // The callback captures copies and not the transport itself, so it does not depend on this
    // object's fields when it runs.
    QCoro::Task<QString> sending = cloud::sendMaskingKey([responses, body, base](QString key) {
        HttpStreamRequest request =
            makeRequest(base, responses ? QStringLiteral("/responses") : QStringLiteral("/chat/completions"), key, body);
        return responses ? oneShotResponses(std::move(request)) : chatCompletion(std::move(request));
    });
    QString text = co_await sending;
    co_return text;
}

// Builds the body at the time of the call, but sends nothing itself: the callback makes the
// request once it has the key. As it holds copies of body and address, the transport need not
// outlive the returned stream.
AsyncStream<QString> OpenAICompatibleTransport::stream(ChatMessages messages, bool expectsJSON) {
    const bool responses = shouldUseResponsesAPI();
    const json::Json body = responses ? responsesBody(messages, expectsJSON)
                                      : chatCompletionsBody(messages, expectsJSON, true);
    const QString base = baseURL_;
    // The accumulator and the change callback come from makeSnapshotStream and are passed through
    // to the reader of the chosen format, which fills the one and is handed the other.
    return cloud::makeSnapshotStream([responses, body, base](QString key, StreamAccumulator& reply,
                                                             std::function<void()> onChange, CancellationToken token) {
        HttpStreamRequest request =
            makeRequest(base, responses ? QStringLiteral("/responses") : QStringLiteral("/chat/completions"), key, body);
        return responses ? responsesRequest(std::move(request), reply, std::move(onChange), token)
                         : readChatCompletionsStream(std::move(request), reply, std::move(onChange), token);
    });
}

QCoro::Task<QString> OpenAICompatibleTransport::readChatCompletionsStream(HttpStreamRequest request,
                                                                          StreamAccumulator& reply,
                                                                          std::function<void()> onChange,
                                                                          CancellationToken token) {
    // No final step is passed, since the parser of this format sets no closing text aside that
    // could stand in for missing deltas.
    return cloud::readStream(std::move(request), &parseChatCompletionsEvent, nullptr,
                             QStringLiteral("Chat Completions"), reply, std::move(onChange), token);
}

// Handles one event's data. Empty data and the "[DONE]" mark are dealt with before decoding,
// because neither is JSON. Within an event, an error object is looked for before the type, so it
// wins over any text the event carries.
StreamEventOutcome OpenAICompatibleTransport::parseResponsesEvent(const QByteArray& data, StreamAccumulator& reply,
                                                                  std::optional<QString>& doneText) {
    if (data.isEmpty())
        return StreamEventOutcome::ignored;
    if (data == "[DONE]")
        return StreamEventOutcome::finished;
    return decodeStreamEvent(data, reply, [&](const json::Json& event) {
        const auto failed = [](const QString& said) { return streamFailure(QStringLiteral("OpenAI"), said); };
        if (!event.empty()) {
            if (const json::Json* error = objectMember(event, "error"))
                throw failed(streamErrorMessage(*error));
        }
        if (const std::optional<QString> type = stringMember(event, "type")) {
            if (*type == u"response.output_text.delta")
                return reply.appendStreamText(stringMember(event, "delta").value_or(QString()));
            // This text repeats what the deltas brought, so it is set aside and not appended:
            // after "Hel" and "lo", adding "Hello" would give "HelloHello".
            if (*type == u"response.output_text.done") {
                if (auto text = stringMember(event, "text"))
                    doneText = *text;
                return StreamEventOutcome::ignored;
            }
            if (*type == u"response.completed") {
                // Text found in the completed response replaces the one from an earlier done
                // event; if there is none, the earlier one stays.
                if (const json::Json* response = objectMember(event, "response")) {
                    if (auto text = responsesOutputText(*response))
                        doneText = *text;
                }
                // The Responses API's own end: no "[DONE]" need follow.
                return StreamEventOutcome::finished;
            }
            if (*type == u"error")
                throw failed(streamErrorMessage(event));
        }
        // Catches an error that is not an object, such as a plain string, which the first check
        // passes over. The whole event is then searched for the message.
        if (event.contains("error"))
            throw failed(streamErrorMessage(event));
        // An event without a type can still carry text in one of the shapes that streamEventText
        // knows.
        if (auto text = streamEventText(event))
            return reply.appendStreamText(*text);
        return StreamEventOutcome::ignored;
    });
}

// Handles one event's data, with "[DONE]" as the end mark of this format. An event whose choice
// has the delta content "Hi" appends "Hi"; one whose delta is empty, as at the end of a reply,
// yields no text and is ignored.
StreamEventOutcome OpenAICompatibleTransport::parseChatCompletionsEvent(const QByteArray& data,
                                                                        StreamAccumulator& reply) {
    if (data.isEmpty())
        return StreamEventOutcome::ignored;
    if (data == "[DONE]")
        return StreamEventOutcome::finished;
    return decodeStreamEvent(data, reply, [&](const json::Json& event) {
        const auto failed = [](const QString& said) { return streamFailure(QStringLiteral("Chat Completions"), said); };
        if (const json::Json* error = objectMember(event, "error"))
            throw failed(streamErrorMessage(*error));
        if (event.contains("error"))
            throw failed(streamErrorMessage(event));
        if (auto text = streamEventText(event))
            return reply.appendStreamText(*text);
        return StreamEventOutcome::ignored;
    });
}

// Tries the known event shapes in a fixed order and returns the first text found, or absent. A
// "choices" array made up of objects settles the matter alone: if its choices hold no text, the
// later shapes are not tried. An array with any other element is skipped, and the search goes on.
std::optional<QString> OpenAICompatibleTransport::streamEventText(const json::Json& event) {
    if (const auto choices = event.find("choices"); choices != event.end() && choices->is_array()) {
        const bool allObjects =
            std::all_of(choices->begin(), choices->end(), [](const json::Json& c) { return c.is_object(); });
        if (allObjects) {
            QString joined;
            // The texts of several choices are joined in order without a separator.
            for (const json::Json& choice : *choices) {
                if (auto text = choiceText(choice))
                    joined += *text;
            }
            if (joined.isEmpty())
                return std::nullopt;
            return joined;
        }
    }
    // Here "delta" is an object with a text inside; a "delta" that is itself a string is picked up
    // by the loop at the end.
    if (const json::Json* delta = objectMember(event, "delta")) {
        if (auto text = nonEmptyStringMember(*delta, "text"))
            return text;
    }
    if (const json::Json* block = objectMember(event, "content_block")) {
        // The type must be "text", so that the text of another kind of block does not end up in
        // the reply.
        if (stringMember(*block, "type") == QStringLiteral("text")) {
            if (auto text = nonEmptyStringMember(*block, "text"))
                return text;
        }
    }
    if (const json::Json* response = objectMember(event, "response")) {
        if (auto text = responsesOutputText(*response))
            return text;
    }
    // The order matters when several are present: with "delta" as "a" and "text" as "b", the
    // result is "a". Empty strings are passed over, so the next key gets its turn.
    for (const char* key : {"output_text", "delta", "text", "content"}) {
        if (auto text = nonEmptyStringMember(event, key))
            return text;
    }
    return std::nullopt;
}

// A streamed choice has a "delta", a whole one a "message", and a plain completion its "text"
// directly. Once a delta object is found the other two are not consulted, even when it holds no
// text.
std::optional<QString> OpenAICompatibleTransport::choiceText(const json::Json& choice) {
    if (const json::Json* delta = objectMember(choice, "delta")) {
        if (auto content = stringMember(*delta, "content"))
            return content;
        return stringMember(*delta, "text");
    }
    if (const json::Json* message = objectMember(choice, "message"))
        return stringMember(*message, "content");
    return stringMember(choice, "text");
}

// Prefers a ready-made "output_text"; otherwise it gathers the text from the output items. Used
// for the completed response as well as by streamEventText.
std::optional<QString> OpenAICompatibleTransport::responsesOutputText(const json::Json& response) {
    if (auto text = nonEmptyStringMember(response, "output_text"))
        return text;
    const auto output = response.find("output");
    if (output == response.end() || !output->is_array())
        return std::nullopt;
    QString joined;
    for (const json::Json& item : *output) {
        // An item that is not an object voids the whole result, including text joined so far,
        // whereas an object without a content array is merely skipped.
        if (!item.is_object())
            return std::nullopt;
        const auto content = item.find("content");
        if (content == item.end() || !content->is_array())
            continue;
        for (const json::Json& part : *content) {
            if (!part.is_object())
                continue;
            // Parts of other types add nothing. Two matching parts "Hel" and "lo" give "Hello",
            // even when they come from different items.
            if (stringMember(part, "type") == QStringLiteral("output_text")) {
                if (auto text = stringMember(part, "text"))
                    joined += *text;
            }
        }
    }
    // Reports absent instead of an empty string, so that callers keep any text they already have.
    if (joined.isEmpty())
        return std::nullopt;
    return joined;
}

}  // namespace corvanel
