#pragma once

#include "ai/CloudTransport.h"

namespace corvanel {

// The transport for the Anthropic Messages API; system messages become one
// system text. `expectsJSON` has no effect here.
class AnthropicTransport final : public CloudTransport {
public:
    AnthropicTransport(QString baseURL, QString model);

    const QString& baseURL() const { return baseURL_; }
    const QString& model() const { return model_; }

    QCoro::Task<QString> send(ChatMessages messages, bool expectsJSON) override;
    AsyncStream<QString> stream(ChatMessages messages, bool expectsJSON) override;

    json::Json messagesBody(const ChatMessages& messages) const;
    static StreamEventOutcome parseStreamEvent(const QByteArray& data, StreamAccumulator& reply);
    static std::optional<QString> eventFallbackText(const json::Json& event);

private:
    QString baseURL_;
    QString model_;
};

}  // namespace corvanel
