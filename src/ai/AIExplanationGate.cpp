/*
 * Decides whether an explanation can be requested now and, if not, why. evaluate() checks in turn
 * that no transcription is running, that there is something to explain and that a provider of the
 * chosen mode can answer; an empty result means go ahead. blockMessage() turns the reason into
 * text. The missing-key reason carries no text of its own, because its wording depends on the
 * saved key and is worked out when message() is called.
 */
#include "ai/AIExplanationGate.h"

#include "ai/AccountSecrets.h"
#include "ai/SystemModelProvider.h"
#include "ai/CloudAIConfiguration.h"
#include "model/FeatureStringKey.h"
#include "model/LearningAIProviderMode.h"
#include "model/LocalizationManager.h"
#include "model/SettingsManager.h"

namespace corvanel {

QString AIExplanationGateBlockReason::message() const {
    if (!manualKey_)
        return text_;
    // A key is saved, but for another address: say so, rather than ask for one.
    if (const std::optional<QString> owner = CloudAIConfiguration::keyBelongsToAnotherOrigin()) {
        bool saved = true;  // an unreadable keyring still holds it
        try {
            const std::optional<QString> key = AccountSecrets::load(CloudAIConfiguration::secretAccount());
            // A missing or blank key leads on to the plain missing-key text, even when another
            // address is on record.
            saved = key && !key->trimmed().isEmpty();
        } catch (const AccountSecretError&) {
        }
        if (saved)
            return LocalizationManager::shared().localizedString(
                QStringLiteral("preferences.learning.keyForOtherService"), QStringList{*owner});
    }
    return localized(FeatureStringKey::explainMissingKey);
}

QString AIExplanationGate::noTranscriptMessage() {
    return localized(FeatureStringKey::explainNoTranscript);
}

QString AIExplanationGate::noSongMaterialMessage() {
    return localized(FeatureStringKey::explainNoSongMaterial);
}

std::optional<AIExplanationGateBlockReason> AIExplanationGate::evaluate(const LearningExplanationInput& input,
                                                                        bool isTranscriptionRunning) {
    using Reason = AIExplanationGateBlockReason;
    if (isTranscriptionRunning)
        return Reason::unavailable(localized(FeatureStringKey::explainTranscriptionRunning));
    if (input.sourceText.trimmed().isEmpty()) {
        // Blank text stops every intent but song, which can go on with track details alone, if
        // prompting is installed and finds them recognisable.
        if (input.intent != LearningExplanationIntent::song)
            return Reason::unavailable(noTranscriptMessage());
        const LearningExplanationPrompting* prompting = LearningExplanationPrompting::installed();
        if (!input.trackInfo || !prompting || !prompting->hasRecognizableMetadata(*input.trackInfo))
            return Reason::unavailable(noSongMaterialMessage());
    }
    // A stored value that matches no mode counts as automatic.
    const LearningAIProviderMode mode =
        fromRawValue<LearningAIProviderMode>(SettingsManager::shared().aiProviderMode())
            .value_or(LearningAIProviderMode::automatic);
    // This mode never falls back to the cloud, even when a key is there.
    if (mode == LearningAIProviderMode::onDevice) {
        const SystemModelAvailabilityStatus status = SystemModelAvailabilityStatus::current();
        if (!status.isAvailable())
            return Reason::unavailable(status.message);
        return std::nullopt;
    }
    // Validation is asked for only when the cloud is available, so a validation message below
    // implies that it is. The missing-key reason therefore covers just the unavailable case.
    const bool cloudAvailable = CloudAIConfiguration::isCloudAIAvailable();
    const std::optional<QString> validation =
        cloudAvailable ? CloudAIConfiguration::validationMessage() : std::nullopt;
    if (mode == LearningAIProviderMode::cloud) {
        if (!cloudAvailable)
            return Reason::manualAPIKeyRequired();
        if (validation)
            return Reason::unavailable(*validation);
        return std::nullopt;
    }
    // Automatic mode takes a usable cloud first, then the on-device model. A cloud with a
    // validation message does not block while the on-device model is available; if that is missing
    // too, the message becomes the reason.
    if (cloudAvailable && !validation)
        return std::nullopt;
    if (SystemModelAvailabilityStatus::current().isAvailable())
        return std::nullopt;
    if (validation)
        return Reason::unavailable(*validation);
    return Reason::manualAPIKeyRequired();
}

std::optional<QString> AIExplanationGate::blockMessage(const LearningExplanationInput& input,
                                                       bool isTranscriptionRunning) {
    if (const auto reason = evaluate(input, isTranscriptionRunning))
        return reason->message();
    return std::nullopt;
}

std::optional<QString> AIExplanationGate::blockMessage(const QString& transcriptText, bool isTranscriptionRunning) {
    // Wraps the bare transcript with the current study language, so that it passes the same checks
    // as a full input.
    return blockMessage(LearningExplanationInput::transcriptInput(
                            transcriptText, SettingsManager::shared().studyLanguageCode(), std::nullopt),
                        isTranscriptionRunning);
}

}  // namespace corvanel
