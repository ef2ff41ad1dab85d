#pragma once

#include "ai/AppleFoundationModelsProvider.h"
#include "ai/Explanation.h"
#include "learning/LearningExplanationInput.h"
#include "model/LearningAIProviderMode.h"
#include "platform/dispatch/AsyncStream.h"

#include <QStringList>
#include <optional>

namespace corvanel {

// The backend a mode and the availabilities lead to.
enum class AppleAIBackend { onDevice, privateCloudCompute, thirdPartyCloud, unavailable };

template <>
struct RawValues<AppleAIBackend> {
    static constexpr std::array<const char*, 4> names{"onDevice", "privateCloudCompute", "thirdPartyCloud",
                                                      "unavailable"};
};

inline bool isThirdPartyCloud(AppleAIBackend backend) { return backend == AppleAIBackend::thirdPartyCloud; }

// Sends explain and translation requests to the on-device model or the
// configured cloud endpoint by the mode setting, reading mode, key and
// availabilities afresh for every request. Main thread only.
class LearningAIProviderRouter {
public:
    static LearningAIProviderMode currentMode();
    static AppleAIBackend resolveBackend(LearningAIProviderMode mode,
                                         const AppleFoundationModelsAvailabilityStatus& onDevice,
                                         const ApplePrivateCloudComputeAvailabilityStatus& privateCloud,
                                         bool cloudAvailable);
    static QList<AppleAIBackend> candidateBackends(const AppleFoundationModelsAvailabilityStatus& onDevice,
                                                   const ApplePrivateCloudComputeAvailabilityStatus& privateCloud,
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
