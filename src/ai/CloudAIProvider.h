#pragma once

#include "ai/AIProvider.h"
#include "ai/CloudTransport.h"
#include "ai/LearningExplanationInput.h"
#include "platform/dispatch/AsyncStream.h"

#include <memory>
#include <optional>

namespace corvanel {

class AIResponseCache;
class AIExplanationPersistentCache;

// The AIProvider of the endpoint the user configured. Its streams own what
// they use, so the provider may go before its streams end. Main thread only.
class CloudAIProvider final : public AIProvider {
public:
    CloudAIProvider(std::shared_ptr<CloudTransport> transport, AIResponseCache& cache,
                    AIExplanationPersistentCache* persistentExplanationCache,
                    std::optional<QString> providerCacheScope);
    // The standard composition from the settings in force.
    static std::unique_ptr<CloudAIProvider> standard();

    // Updates as the reply grows (a slow consumer gets the newest), then one
    // final update; the finished explanation is cached. A cancelled stream
    // ends without a final update and caches nothing.
    AsyncStream<ExplanationStreamUpdate> explanationStream(const LearningExplanationInput& input, bool bypassCache);
    AsyncStream<ExplanationStreamUpdate> explanationStream(const QString& text, const QString& sourceLanguageCode);
    QCoro::Task<Explanation> explain(LearningExplanationInput input);

    QCoro::Task<Explanation> explain(QString text, QString sourceLanguageCode) override;
    QCoro::Task<DictationDiff> compareDictation(QString expected, QString received, QString languageCode) override;
    QCoro::Task<QList<VocabCardResponse>> generateVocabCards(QList<VocabCardRequest> requests,
                                                             QString languageCode) override;
    // Throws CancellationError when `token` is cancelled; caches nothing then.
    QCoro::Task<QStringList> translateSubtitleLines(QStringList lines, std::optional<QString> source, QString target,
                                                    CancellationToken token = {});

    std::optional<Explanation> cachedExplanation(const QString& scopedKey) const;
    std::optional<Explanation> cachedExplanation(const LearningExplanationInput& input) const;
    QString scopedCacheKey(const QString& requestKey) const;

    // The interface language of explain prompts resolved from the settings.
    static QString explanationLanguage();
    static LearningExplanationPrompt explanationPrompt(const LearningExplanationInput& input);
    static Explanation parseExplanation(const QString& text);
    static QString sectionedExplanationText(const Explanation& explanation);

    CloudTransport& transport() const { return *transport_; }

private:
    std::shared_ptr<CloudTransport> transport_;
    AIResponseCache& cache_;
    AIExplanationPersistentCache* persistentExplanationCache_;
    std::optional<QString> providerCacheScope_;
};

}  // namespace corvanel
