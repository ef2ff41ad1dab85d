#pragma once

#include "ai/AIProvider.h"
#include "ai/LearningExplanationInput.h"
#include "model/RawValueEnum.h"
#include "platform/dispatch/AsyncStream.h"

#include <QStringList>
#include <optional>

namespace corvanel {

class AIResponseCache;

// Whether the on-device model (SystemLanguageModel) can be used now.
struct SystemModelAvailabilityStatus {
    enum class State { available, unsupportedOS, deviceNotEligible, modelServerNotSetUp, modelNotReady };

    State state = State::modelNotReady;
    QString message;

    bool isAvailable() const { return state == State::available; }
    // Only a change of settings can make it available: asking again cannot.
    bool needsSetup() const { return state == State::deviceNotEligible || state == State::modelServerNotSetUp; }
    // Asks the model at every call.
    static SystemModelAvailabilityStatus current();

    friend bool operator==(const SystemModelAvailabilityStatus&, const SystemModelAvailabilityStatus&) = default;
};

// The system's private cloud model, which this system never has.
struct SystemCloudModelAvailabilityStatus {
    enum class State { available, unsupportedOS, unsupportedSDK, deviceNotEligible, systemNotReady, quotaLimitReached };

    State state = State::unsupportedOS;
    QString message;

    bool isAvailable() const { return state == State::available; }
    static SystemCloudModelAvailabilityStatus current();

    friend bool operator==(const SystemCloudModelAvailabilityStatus&,
                           const SystemCloudModelAvailabilityStatus&) = default;
};

template <>
struct RawValues<SystemModelAvailabilityStatus::State> {
    static constexpr std::array<const char*, 5> names{"available", "unsupportedOS", "deviceNotEligible",
                                                      "modelServerNotSetUp", "modelNotReady"};
};

template <>
struct RawValues<SystemCloudModelAvailabilityStatus::State> {
    static constexpr std::array<const char*, 6> names{"available",         "unsupportedOS",  "unsupportedSDK",
                                                      "deviceNotEligible", "systemNotReady", "quotaLimitReached"};
};

// A failure of the on-device model's explanation: a model whose files are not
// ready yet becomes onDeviceUnavailable, said in the interface language;
// everything else passes unchanged.
std::exception_ptr mapOnDeviceModelError(const std::exception_ptr& error);

// The AIProvider over the on-device model. Explanations are not cached;
// subtitle translations are (memory only). Main thread only.
class SystemModelProvider final : public AIProvider {
public:
    explicit SystemModelProvider(AIResponseCache& cache);

    AsyncStream<ExplanationStreamUpdate> explanationStream(const LearningExplanationInput& input);
    AsyncStream<ExplanationStreamUpdate> explanationStream(const QString& text, const QString& sourceLanguageCode);
    QCoro::Task<Explanation> explain(LearningExplanationInput input);
    QCoro::Task<QStringList> translateSubtitleLines(QStringList lines, std::optional<QString> source, QString target,
                                                    CancellationToken token = {});

    QCoro::Task<Explanation> explain(QString text, QString sourceLanguageCode) override;
    QCoro::Task<DictationDiff> compareDictation(QString expected, QString received, QString languageCode) override;
    QCoro::Task<QList<VocabCardResponse>> generateVocabCards(QList<VocabCardRequest> requests,
                                                             QString languageCode) override;

private:
    AIResponseCache& cache_;
};

// The AIProvider over the private cloud model: every request fails with its
// unavailability sentence.
class SystemCloudModelProvider final : public AIProvider {
public:
    explicit SystemCloudModelProvider(AIResponseCache& cache);

    AsyncStream<ExplanationStreamUpdate> explanationStream(const LearningExplanationInput& input);
    QCoro::Task<Explanation> explain(LearningExplanationInput input);
    static void ensureAvailable();

    QCoro::Task<Explanation> explain(QString text, QString sourceLanguageCode) override;
    QCoro::Task<DictationDiff> compareDictation(QString expected, QString received, QString languageCode) override;
    QCoro::Task<QList<VocabCardResponse>> generateVocabCards(QList<VocabCardRequest> requests,
                                                             QString languageCode) override;

private:
    AIResponseCache& cache_;
};

// Reads whole-text reply snapshots into `latest` and offers the consumer of
// `producer` an update for each changed, non-blank one (parsed only when the
// consumer takes it). Returns at the end of `source`; throws
// CancellationError when the consumer has stopped.
QCoro::Task<> offerExplanationSnapshots(AsyncStream<QString>& source,
                                        AsyncStreamProducer<ExplanationStreamUpdate>& producer, QString& latest);

// Reads an explanation stream to its end: the last update's explanation, the
// stream's failure, or AIError `emptyText` when no update came.
QCoro::Task<Explanation> lastExplanation(AsyncStream<ExplanationStreamUpdate>& stream, QString emptyText);

}  // namespace corvanel
