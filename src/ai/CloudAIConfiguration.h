#pragma once

#include "ai/AIError.h"

#include <QHash>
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
    static QString secretAccount();               // "com.corvanel.cloud-ai-key"
    static QString apiKeyDidChangeNotification();   // "CloudAIConfigurationAPIKeyDidChange"

    // The stored key when it is not blank and belongs to the configured host;
    // throws AccountSecretError. A key saved before hosts were recorded is bound
    // to the configured host here, on its first use.
    static std::optional<QString> apiKey();
    // A key is stored for the configured host; also true when the store
    // cannot be read (the request then fails with the store's error).
    static bool hasAPIKey();

    // The key is sent only to the host it was saved for: a plain setting
    // ("aiKeyHost") records that host, so that choosing another provider or
    // base URL never hands the key to another company.
    static QString keyHostSettingKey();  // "aiKeyHost"
    // The same host is saved with the key in the keyring (attribute "host"),
    // so that another profile of this account knows whose key it is.
    static QString keyHostAttribute();
    // The keyring attributes of a key saved for `host`.
    static QHash<QString, QString> keyAttributes(const QString& host);
    // The lower-case host of a base URL; empty when it has none.
    static QString hostOf(const QString& baseURL);
    static QString configuredHost();
    // The recorded host (the keyring's, else this profile's); empty when none
    // is recorded.
    static QString keyHost();
    // The recorded host while a host is configured and differs from it.
    static std::optional<QString> keyBelongsToAnotherHost();
    // Records the configured host for a key saved before hosts were recorded
    // (settings only, the key store is not read). Call before the endpoint
    // changes.
    static void bindKeyToConfiguredHostIfUnbound();
    // After the key was stored (for `host`) or deleted (empty `host`) with
    // AccountSecrets and no announcement: records the host and posts
    // "CloudAIConfigurationAPIKeyDidChange". Main thread.
    static void keyDidChange(const QString& host);
    static bool isCloudAIAvailable() { return hasAPIKey(); }
    // Nothing when the configuration is usable, else the text for the user.
    static std::optional<QString> validationMessage();
    static QString providerCacheScope();
    static QString normalizedBaseURL(const QString& baseURL);
    // Stores the key for the configured host (synchronous: the key store may
    // take a while to answer; the preferences pane calls AccountSecrets on a
    // worker instead).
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
// A web address with plain http to a host other than this machine: the one
// kind of base URL that only needs https to be accepted.
bool isPlainHTTPToAnotherMachine(const QString& url);
bool isLoopbackHost(const QString& host);

}  // namespace corvanel
