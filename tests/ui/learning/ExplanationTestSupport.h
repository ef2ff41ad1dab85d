#pragma once
// Explanation windows over a loopback endpoint: the AI test set-up, empty
// caches and follow-up store, inputs and replies.

#include "ai/AIResponseCache.h"
#include "ai/AITestSupport.h"
#include "ai/CloudAIProvider.h"
#include "learning/FollowUpThreadStore.h"
#include "model/LocalizationManager.h"
#include "ui/learning/Clipboard.h"

#include <QDir>

namespace corvanel::test {

// Every copy, in order.
class RecordingClipboard final : public Clipboard {
public:
    QStringList copies;
    void copyPlainText(const QString& text) override { copies.append(text); }
};

inline QByteArray doneEvent() { return sse("[DONE]"); }

// The events of a chat-completions reply, one event per piece.
inline QList<QByteArray> chatEvents(const QStringList& pieces) {
    QList<QByteArray> events;
    for (const QString& piece : pieces)
        events.append(chatDelta(piece));
    events.append(doneEvent());
    return events;
}

// The events of an Anthropic messages reply, one delta per piece.
inline QList<QByteArray> anthropicEvents(const QStringList& pieces) {
    QList<QByteArray> events{"event: message_start\n" + sse(R"({"type":"message_start"})")};
    for (const QString& piece : pieces) {
        json::Json event = {{"type", "content_block_delta"},
                            {"delta", {{"type", "text_delta"}, {"text", piece.toStdString()}}}};
        events.append(sse(QByteArray::fromStdString(event.dump())));
    }
    events.append(sse(R"({"type":"message_stop"})"));
    return events;
}

class ExplanationTest : public AITest {
protected:
    void SetUp() override {
        AITest::SetUp();
        LocalizationManager::shared().applyLanguagePreference();
        AIResponseCache::shared().clear();
        QDir(AIExplanationPersistentCache::shared().directory()).removeRecursively();
        QDir(FollowUpThreadStore::shared().directory()).removeRecursively();
        auto clipboard = std::make_unique<RecordingClipboard>();
        copies = clipboard.get();
        Clipboard::setShared(std::move(clipboard));
    }
    void TearDown() override {
        Clipboard::setShared(nullptr);
        AIResponseCache::shared().clear();
        AITest::TearDown();
    }

    static LearningExplanationInput lineInput(const QString& text = QStringLiteral("Ich liebe dich")) {
        return LearningExplanationInput::transcriptInput(text, QStringLiteral("de"), std::nullopt);
    }
    // The endpoint answers in the wire format of `provider` ("custom": chat
    // completions, "anthropic": messages).
    void useProvider(const QString& provider) {
        SettingsManager& settings = SettingsManager::shared();
        settings.setAiProvider(provider);
        settings.setAiBaseURL(provider == u"anthropic" ? server.baseUrl() : server.baseUrl() + QStringLiteral("/v1"));
    }
    QString replyPath() const {
        return SettingsManager::shared().aiProvider() == u"anthropic" ? QStringLiteral("/v1/messages")
                                                                      : QStringLiteral("/v1/chat/completions");
    }
    QList<QByteArray> replyEvents(const QStringList& pieces) const {
        return SettingsManager::shared().aiProvider() == u"anthropic" ? anthropicEvents(pieces) : chatEvents(pieces);
    }
    // Every request of the reply path answered with `pieces`.
    void serveReply(const QStringList& pieces) { serveEvents(server, replyPath(), replyEvents(pieces)); }
    // The scoped cache key of `input` under the settings in force.
    static QString cacheKeyOf(const LearningExplanationInput& input) {
        return CloudAIProvider::standard()->scopedCacheKey(CloudAIProvider::explanationPrompt(input).cacheKey);
    }

    RecordingClipboard* copies = nullptr;
};

}  // namespace corvanel::test
