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

    // The stored key when it is not blank and belongs to the configured
    // address; throws AccountSecretError. A key saved before addresses were
    // recorded is bound to the configured one here, on its first use.
    static std::optional<QString> apiKey();
    // A key is stored for the configured address; also true when the store
    // cannot be read (the request then fails with the store's error).
    static bool hasAPIKey();

    // The key is sent only to the origin (scheme, host and port) it was saved
    // for: a plain setting ("aiKeyOrigin") records it, so that choosing
    // another provider, base URL or port never hands the key to another
    // service. The same origin is saved with the key in the keyring
    // (attribute "origin"), so that another profile of this account knows
    // whose key it is; the attribute "host" beside it is what earlier
    // versions recorded, and still write.
    static QString keyOriginSettingKey();   // "aiKeyOrigin"
    static QString keyHostSettingKey();     // "aiKeyHost": earlier versions' record, the host alone
    static QString keyOriginAttribute();    // "origin"
    static QString keyHostAttribute();      // "host"
    // The keyring attributes of a key saved for `origin`.
    static QHash<QString, QString> keyAttributes(const QString& origin);
    // "scheme://host:port" of a base URL (lower case, the port always
    // written, IPv6 hosts in brackets); empty when it has no host.
    static QString originOf(const QString& baseURL);
    static QString configuredOrigin();
    // What the key is recorded for: an origin, a bare host (recorded by an
    // earlier version), or empty when nothing is recorded.
    static QString keyOrigin();
    // How the recorded owner is named to a person while an address is
    // configured and the key is not for it: the host for an https origin on
    // its usual port, else the whole origin.
    static std::optional<QString> keyBelongsToAnotherOrigin();
    // Records the configured origin for a key saved before origins were
    // recorded (settings only, the key store is not read). A bare host of
    // an earlier version is taken to mean that host over https on its usual
    // port, never another port or scheme. Call before the endpoint changes.
    static void bindKeyToConfiguredOriginIfUnbound();
    // After the key was stored (for `origin`) or deleted (empty `origin`)
    // with AccountSecrets and no announcement: records the origin and posts
    // "CloudAIConfigurationAPIKeyDidChange". Main thread.
    static void keyDidChange(const QString& origin);
    static bool isCloudAIAvailable() { return hasAPIKey(); }
    // Nothing when the configuration is usable, else the text for the user.
    static std::optional<QString> validationMessage();
    static QString providerCacheScope();
    static QString normalizedBaseURL(const QString& baseURL);
    // Stores the key for the configured origin (synchronous: the key store may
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
