#pragma once

#include "ai/LearningExplanationInput.h"

#include <QString>
#include <optional>

namespace corvanel {

// Why Explain cannot run now.
class AIExplanationGateBlockReason {
public:
    static AIExplanationGateBlockReason unavailable(const QString& text) { return {false, text}; }
    static AIExplanationGateBlockReason manualAPIKeyRequired() { return {true, QString()}; }

    bool isManualAPIKeyRequired() const { return manualKey_; }
    // The text shown to the user (the localised missing-key text for
    // manualAPIKeyRequired).
    QString message() const;

    friend bool operator==(const AIExplanationGateBlockReason&, const AIExplanationGateBlockReason&) = default;

private:
    AIExplanationGateBlockReason(bool manualKey, QString text) : manualKey_(manualKey), text_(std::move(text)) {}
    bool manualKey_;
    QString text_;
};

// Whether Explain may run: material to explain and a provider that can answer.
// Reads settings, the key store and the on-device status at every call.
class AIExplanationGate {
public:
    static std::optional<AIExplanationGateBlockReason> evaluate(const LearningExplanationInput& input,
                                                                bool isTranscriptionRunning);
    static std::optional<QString> blockMessage(const LearningExplanationInput& input, bool isTranscriptionRunning);
    static std::optional<QString> blockMessage(const QString& transcriptText, bool isTranscriptionRunning);

    static QString noTranscriptMessage();
    static QString noSongMaterialMessage();
};

}  // namespace corvanel
