#pragma once

#include "ai/AIError.h"

#include <QString>
#include <memory>
#include <optional>

namespace corvanel {

class CloudTransport;

// A provider preset's defaults.
struct AIProviderConfiguration {
    QString baseURL;
    QString model;
    QString wireFormat;  // "openai-compatible", "openai-responses" or "anthropic"
};

class AIProviderPreset {
public:
    // Any identifier other than "openai", "anthropic" and "deepseek" is "custom".
    static AIProviderConfiguration defaultConfiguration(const QString& provider);
};

// Which cloud endpoint, model and wire format the AI features use, from the
// settings as they are at each call, and where the API key lives.
class CloudAIConfiguration {
public:
    static QString keychainAccount();               // "com.corvanel.cloud-ai-key"
    static QString apiKeyDidChangeNotification();   // "CloudAIConfigurationAPIKeyDidChange"

    // The stored key when it is not blank; throws KeychainError.
    static std::optional<QString> apiKey();
    // A key is stored; also true when the store cannot be read (the request
    // then fails with the store's error).
    static bool hasAPIKey();
    static bool isCloudAIAvailable() { return hasAPIKey(); }
    // Nothing when the configuration is usable, else the text for the user.
    static std::optional<QString> validationMessage();
    static QString providerCacheScope();
    static QString normalizedBaseURL(const QString& baseURL);
    static bool saveAPIKey(const QString& value);
    static void deleteAPIKey();
    static AIError missingAPIKeyError();
    static void ensureAvailable();

    // The settings in force, resolved against the preset's defaults.
    static AIProviderConfiguration effectiveConfiguration();
    // A new transport for the settings in force.
    static std::unique_ptr<CloudTransport> makeTransport();
};

// Whether a base URL may carry the key: https, or plain http to this machine.
bool isSecureOrLoopbackURL(const QString& url);
bool isLoopbackHost(const QString& host);

}  // namespace corvanel
