#pragma once

#include "ai/CloudTransport.h"

namespace corvanel {

// The transport for the OpenAI chat-completions and Responses APIs.
class OpenAICompatibleTransport final : public CloudTransport {
public:
    OpenAICompatibleTransport(QString baseURL, QString model, bool usesResponsesAPI);

    const QString& baseURL() const { return baseURL_; }
    const QString& model() const { return model_; }
    bool usesResponsesAPI() const { return usesResponsesAPI_; }

    QCoro::Task<QString> send(ChatMessages messages, bool expectsJSON) override;
    AsyncStream<QString> stream(ChatMessages messages, bool expectsJSON) override;

    bool shouldUseResponsesAPI() const;
    json::Json responsesBody(const ChatMessages& messages, bool expectsJSON) const;
    json::Json chatCompletionsBody(const ChatMessages& messages, bool expectsJSON, bool stream) const;
    // The chat-completions body of any server that speaks the format (a local
    // one too), `messages` a JSON array.
    static json::Json chatCompletionsBody(const QString& model, json::Json messages, double temperature, int maxTokens,
                                          bool expectsJSON, bool stream);
    // Reads a streamed chat-completions request (see cloud::readStream).
    static QCoro::Task<QString> readChatCompletionsStream(HttpStreamRequest request, StreamAccumulator& reply,
                                                          std::function<void()> onChange, CancellationToken token);

    // Event parsers (the Responses one keeps the service's final text).
    static StreamEventOutcome parseResponsesEvent(const QByteArray& data, StreamAccumulator& reply,
                                                  std::optional<QString>& doneText);
    static StreamEventOutcome parseChatCompletionsEvent(const QByteArray& data, StreamAccumulator& reply);
    static std::optional<QString> streamEventText(const json::Json& event);
    static std::optional<QString> choiceText(const json::Json& choice);
    static std::optional<QString> responsesOutputText(const json::Json& response);

private:
    QString baseURL_;
    QString model_;
    bool usesResponsesAPI_;
};

}  // namespace corvanel
