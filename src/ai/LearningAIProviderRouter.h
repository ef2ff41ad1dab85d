#pragma once

#include "ai/LearningExplanationInput.h"
#include "ai/SystemModelProvider.h"
#include "ai/Explanation.h"
#include "model/LearningAIProviderMode.h"
#include "platform/dispatch/AsyncStream.h"

#include <QStringList>
#include <optional>

namespace corvanel {

// The backend a mode and the availabilities lead to.
enum class AIBackend { onDevice, privateCloudCompute, thirdPartyCloud, unavailable };

template <>
struct RawValues<AIBackend> {
    static constexpr std::array<const char*, 4> names{"onDevice", "privateCloudCompute", "thirdPartyCloud",
                                                      "unavailable"};
};

inline bool isThirdPartyCloud(AIBackend backend) { return backend == AIBackend::thirdPartyCloud; }

// Sends explain and translation requests to the on-device model or the
// configured cloud endpoint by the mode setting, reading mode, key and
// availabilities afresh for every request. Main thread only.
class LearningAIProviderRouter {
public:
    static LearningAIProviderMode currentMode();
    static AIBackend resolveBackend(LearningAIProviderMode mode, const SystemModelAvailabilityStatus& onDevice,
                                    const SystemCloudModelAvailabilityStatus& privateCloud, bool cloudAvailable);
    static QList<AIBackend> candidateBackends(const SystemModelAvailabilityStatus& onDevice,
                                              const SystemCloudModelAvailabilityStatus& privateCloud,
                                              bool cloudAvailable);

    static AsyncStream<ExplanationStreamUpdate> explanationStream(const LearningExplanationInput& input,
                                                                  bool bypassCache);
    static AsyncStream<ExplanationStreamUpdate> explanationStream(const QString& text,
                                                                  const QString& sourceLanguageCode);
    static QCoro::Task<Explanation> explain(LearningExplanationInput input);
    static QCoro::Task<Explanation> explain(QString text, QString sourceLanguageCode);
    // Throws CancellationError when `token` is cancelled (no other backend is asked).
    static QCoro::Task<QStringList> translateSubtitleLines(QStringList lines, std::optional<QString> source,
                                                           QString target, CancellationToken token = {});
    // The failure of a translation that no service could answer: none is set up.
    static QString noTranslationServiceMessage();
    // Whether a failure, as the person reads it, is one that only a change
    // of settings mends (nothing set up, no key, an address that is refused,
    // an on-device server that is not named or not on this computer), so
    // that asking again cannot succeed.
    static bool isSetupFailure(const QString& failure);
};

// A one-call self-test of the on-device model.
class OnDeviceAIConnectionTest {
public:
    static QCoro::Task<QString> run();
};

// A one-call test of the configured cloud endpoint with the stored key.
class CloudAIConnectionTest {
public:
    static QCoro::Task<QString> run();
};

}  // namespace corvanel
