#pragma once

#include "platform/dispatch/AsyncStream.h"

#include <QString>
#include <memory>

namespace corvanel {

// The on-device language model: on Linux, an OpenAI-compatible chat server on
// this computer, named by the settings "localModelBaseURL" and
// "localModelName" (in the settings file; no Preferences pane sets them).
// Main thread only.
class SystemLanguageModel {
public:
    enum class Availability { available, deviceNotEligible, notConfigured, modelNotReady, otherUnavailable };

    struct GenerationOptions {
        double temperature = 0;
        int maximumResponseTokens = 0;
    };

    virtual ~SystemLanguageModel() = default;
    // From the settings alone; never waits for the server.
    virtual Availability availability() const = 0;
    // One session: `instructions` as its system text, `prompt` as the user's.
    // Whole-text snapshots; fails with the server's or the network's error.
    virtual AsyncStream<QString> streamResponse(const QString& instructions, const QString& prompt,
                                                const GenerationOptions& options) = 0;

    // The user defaults keys of the local server.
    static QString baseURLKey() { return QStringLiteral("localModelBaseURL"); }
    static QString modelNameKey() { return QStringLiteral("localModelName"); }

    // The local server model, or the model installed by tests.
    static SystemLanguageModel& shared();
    // Replaces the process-wide model (tests); nullptr restores the default.
    static void setShared(std::unique_ptr<SystemLanguageModel> model);
};

// The local chat-completions server of the settings; no API key.
class LocalServerLanguageModel final : public SystemLanguageModel {
public:
    Availability availability() const override;
    AsyncStream<QString> streamResponse(const QString& instructions, const QString& prompt,
                                        const GenerationOptions& options) override;
};

}  // namespace corvanel
