/*
 * Resolves the AI settings into an endpoint, model and wire format, and decides whether the stored
 * API key may go to that endpoint. The decision compares the key's recorded owner, from
 * recordedKey(), with configuredOrigin(); originOf() gives origins one spelling, so a plain string
 * comparison is enough. The owner is recorded both in the keyring, beside the key, and in the user
 * defaults. A change goes to the key store first, then through keyDidChange(), which updates the
 * settings and tells observers. Nothing is cached here, so a changed setting counts from the next
 * call.
 */
#include "ai/CloudAIConfiguration.h"

#include "ai/AnthropicTransport.h"
#include "ai/AccountSecrets.h"
#include "ai/OpenAICompatibleTransport.h"
#include "model/FeatureStringKey.h"
#include "model/LocalizationManager.h"
#include "model/SettingsManager.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/net/WebURL.h"
#include "platform/notify/NotificationCenter.h"

#include <QHostAddress>
#include <QUrl>

namespace corvanel {
namespace {

QString withoutOneTrailingSlash(QString text) {
    if (text.endsWith(u'/'))
        text.chop(1);
    return text;
}

}  // namespace

AIProviderConfiguration AIProviderPreset::defaultConfiguration(const QString& provider) {
    if (provider == u"openai")
        return {QStringLiteral("https://api.openai.com/v1"), QStringLiteral("gpt-5.4"),
                QStringLiteral("openai-responses")};
    if (provider == u"anthropic")
        return {QStringLiteral("https://api.anthropic.com"), QStringLiteral("claude-sonnet-4-6"),
                QStringLiteral("anthropic")};
    if (provider == u"deepseek")
        return {QStringLiteral("https://api.deepseek.com"), QStringLiteral("deepseek-v4-flash"),
                QStringLiteral("openai-compatible")};
    // No address or model is offered here, so both must come from the settings before
    // validationMessage() has nothing to report.
    return {QString(), QString(), QStringLiteral("openai-compatible")};
}

QString CloudAIConfiguration::secretAccount() { return QStringLiteral("com.corvanel.cloud-ai-key"); }

QString CloudAIConfiguration::apiKeyDidChangeNotification() {
    return QStringLiteral("CloudAIConfigurationAPIKeyDidChange");
}

// The owner is checked first, so a key recorded for another origin is treated as no key. A key of
// nothing but spaces also counts as none; otherwise the value is returned as stored, untrimmed.
std::optional<QString> CloudAIConfiguration::apiKey() {
    if (keyBelongsToAnotherOrigin())
        return std::nullopt;
    std::optional<QString> key = AccountSecrets::load(secretAccount());
    if (key && !key->trimmed().isEmpty()) {
        bindKeyToConfiguredOriginIfUnbound();
        return key;
    }
    return std::nullopt;
}

// When the store cannot be read, recordedKey() falls back on the settings. A key they record for
// another origin therefore still gives false here; otherwise the failed read in apiKey() gives
// true.
bool CloudAIConfiguration::hasAPIKey() {
    if (keyBelongsToAnotherOrigin())
        return false;
    try {
        return apiKey().has_value();
    } catch (const AccountSecretError&) {
        return true;
    }
}

QString CloudAIConfiguration::keyOriginSettingKey() { return QStringLiteral("aiKeyOrigin"); }
QString CloudAIConfiguration::keyHostSettingKey() { return QStringLiteral("aiKeyHost"); }
QString CloudAIConfiguration::keyOriginAttribute() { return QStringLiteral("origin"); }
QString CloudAIConfiguration::keyHostAttribute() { return QStringLiteral("host"); }

namespace {

constexpr int kSecurePort = 443;

// Makes spellings of one host equal: "API.Example.com." becomes "api.example.com".
QString normalizedHost(QString host) {
    host = host.trimmed().toLower();
    if (host.endsWith(u'.'))
        host.chop(1);
    return host;
}

// The host part of an origin made by originOf().
QString hostOfOrigin(const QString& origin) {
    const QUrl url(origin, QUrl::StrictMode);
    return url.isValid() ? normalizedHost(url.host()) : QString();
}

// What the key is recorded for: `origin` when known, else `host` alone.
struct KeyRecord {
    QString origin;
    QString host;
};

QString stringSetting(const QString& key) { return UserDefaults::standard().stringValue(key, QString()).trimmed(); }

KeyRecord recordedKey() {
    // The keyring is shared by every profile on this account: what is saved
    // with the key there is the truth about that key.
    QString keyringOrigin;
    QString keyringHost;
    // A store failure is swallowed here because the settings can still name the owner; apiKey()
    // meets the error itself when it loads the key.
    try {
        const QString account = CloudAIConfiguration::secretAccount();
        keyringOrigin = AccountSecrets::attribute(account, CloudAIConfiguration::keyOriginAttribute())
                            .value_or(QString()).trimmed().toLower();
        keyringHost = normalizedHost(
            AccountSecrets::attribute(account, CloudAIConfiguration::keyHostAttribute()).value_or(QString()));
    } catch (const AccountSecretError&) {
    }
    const QString settingOrigin = stringSetting(CloudAIConfiguration::keyOriginSettingKey()).toLower();
    if (!keyringOrigin.isEmpty())
        return {keyringOrigin, hostOfOrigin(keyringOrigin)};
    if (!keyringHost.isEmpty()) {
        // Saved by an earlier version, host only: this profile may know the rest.
        if (!settingOrigin.isEmpty() && hostOfOrigin(settingOrigin) == keyringHost)
            return {settingOrigin, keyringHost};
        return {QString(), keyringHost};
    }
    if (!settingOrigin.isEmpty())
        return {settingOrigin, hostOfOrigin(settingOrigin)};
    return {QString(), normalizedHost(stringSetting(CloudAIConfiguration::keyHostSettingKey()))};
}

// The origin a bare host of an earlier version stands for: the host over
// https on its usual port, the one kind of address a host name alone names.
QString originOfBareHost(const QString& host) {
    return CloudAIConfiguration::originOf(QStringLiteral("https://") +
                                          (host.contains(u':') ? u'[' + host + u']' : host));
}

}  // namespace

QString CloudAIConfiguration::originOf(const QString& baseURL) {
    const QUrl url(baseURL.trimmed(), QUrl::StrictMode);
    if (!url.isValid())
        return {};
    const QString host = normalizedHost(url.host());
    const QString scheme = url.scheme().toLower();
    if (host.isEmpty() || scheme.isEmpty())
        return {};
    const int defaultPort = scheme == u"https" ? kSecurePort : scheme == u"http" ? 80 : -1;
    const int port = url.port(defaultPort);
    QString origin = scheme + QStringLiteral("://") + (host.contains(u':') ? u'[' + host + u']' : host);
    if (port >= 0)
        origin += u':' + QString::number(port);
    return origin;
}

QString CloudAIConfiguration::configuredOrigin() { return originOf(effectiveConfiguration().baseURL); }

QString CloudAIConfiguration::keyOrigin() {
    const KeyRecord record = recordedKey();
    return record.origin.isEmpty() ? record.host : record.origin;
}

// Nothing is returned when the key may be used, which includes a key with no recorded owner:
// apiKey() then binds it to the configured origin.
std::optional<QString> CloudAIConfiguration::keyBelongsToAnotherOrigin() {
    // Without a configured address nothing can be sent anywhere; the base
    // URL's own message says what is missing.
    const QString configured = configuredOrigin();
    const KeyRecord record = recordedKey();
    if (configured.isEmpty() || (record.origin.isEmpty() && record.host.isEmpty()))
        return std::nullopt;
    const QString owner = record.origin.isEmpty() ? originOfBareHost(record.host) : record.origin;
    if (owner == configured)
        return std::nullopt;
    const QUrl url(owner, QUrl::StrictMode);
    if (record.origin.isEmpty() || (url.scheme() == u"https" && url.port() == kSecurePort))
        return record.host;
    return owner;
}

void CloudAIConfiguration::bindKeyToConfiguredOriginIfUnbound() {
    // Settings only: an origin saved with the key in the keyring wins anyway.
    if (!stringSetting(keyOriginSettingKey()).isEmpty())
        return;
    const QString origin = configuredOrigin();
    if (origin.isEmpty())
        return;
    const KeyRecord record = recordedKey();
    if (!record.origin.isEmpty())
        return;
    // A bare host binds only to what it stands for; nothing recorded binds
    // to what is configured.
    if (!record.host.isEmpty() && originOfBareHost(record.host) != origin)
        return;
    UserDefaults::standard().setValue(keyOriginSettingKey(), origin);
}

// Both settings change before the notification is posted, so an observer that asks for the key at
// once sees the new owner.
void CloudAIConfiguration::keyDidChange(const QString& origin) {
    if (origin.isEmpty()) {
        UserDefaults::standard().remove(keyOriginSettingKey());
        UserDefaults::standard().remove(keyHostSettingKey());
    } else {
        UserDefaults::standard().setValue(keyOriginSettingKey(), origin);
        UserDefaults::standard().setValue(keyHostSettingKey(), hostOfOrigin(origin));
    }
    NotificationCenter::defaultCenter().post(apiKeyDidChangeNotification());
}

// Base URL and model fall back on the preset separately: "deepseek" with its own base URL and no
// model still gets "deepseek-v4-flash". The wire format comes from the preset alone.
AIProviderConfiguration CloudAIConfiguration::effectiveConfiguration() {
    SettingsManager& settings = SettingsManager::shared();
    const QString provider = settings.aiProvider();
    const AIProviderConfiguration defaults = AIProviderPreset::defaultConfiguration(provider);
    const QString base = settings.aiBaseURL();
    const QString model = settings.aiModel();
    return {normalizedBaseURL(base.isEmpty() ? defaults.baseURL : base), model.isEmpty() ? defaults.model : model,
            defaults.wireFormat};
}

QString CloudAIConfiguration::normalizedBaseURL(const QString& baseURL) {
    return withoutOneTrailingSlash(baseURL.trimmed());
}

// Accepts "localhost", names ending in ".localhost" and loopback addresses, with or without IPv6
// brackets. Another name makes a null address and is refused; no name lookup takes place.
bool isLoopbackHost(const QString& host) {
    QString name = host.toLower();
    if (name.endsWith(u'.'))
        name.chop(1);
    if (name == u"localhost" || name.endsWith(u".localhost"))
        return true;
    const QHostAddress address(name.startsWith(u'[') ? name.mid(1, name.size() - 2) : name);
    return !address.isNull() && address.isLoopback();
}

bool isSecureOrLoopbackURL(const QString& url) {
    const QUrl parsed(url, QUrl::StrictMode);
    return isWebURL(parsed) && (hasSecureWebScheme(parsed) || isLoopbackHost(parsed.host()));
}

// Not the opposite of isSecureOrLoopbackURL(): text that is no web address gives false in both.
bool isPlainHTTPToAnotherMachine(const QString& url) {
    const QUrl parsed(withoutOneTrailingSlash(url.trimmed()), QUrl::StrictMode);
    return isWebURL(parsed) && !hasSecureWebScheme(parsed) && !isLoopbackHost(parsed.host());
}

// The first problem found is the one reported. Plain http is tested before the general address
// check, which would refuse it too but with a less helpful text.
std::optional<QString> CloudAIConfiguration::validationMessage() {
    const AIProviderConfiguration config = effectiveConfiguration();
    const QString invalidBase = localized(FeatureStringKey::aiSettingsInvalidBaseURL);
    const QString base = config.baseURL.trimmed();
    if (base.isEmpty())
        return invalidBase;
    // The key never travels in clear: plain http only to this machine.
    if (isPlainHTTPToAnotherMachine(base))
        return localized(FeatureStringKey::aiSettingsBaseURLPlainHTTP);
    if (!isSecureOrLoopbackURL(withoutOneTrailingSlash(base)))
        return invalidBase;
    if (config.model.trimmed().isEmpty())
        return localized(FeatureStringKey::aiSettingsInvalidModel);
    return std::nullopt;
}

// Part of the explanation cache keys, so that a change of provider, address, model or format does
// not bring up another endpoint's answers. Outer spaces and one trailing slash make no difference.
QString CloudAIConfiguration::providerCacheScope() {
    const AIProviderConfiguration config = effectiveConfiguration();
    return QStringLiteral("provider=") + SettingsManager::shared().aiProvider() + QStringLiteral("|base=") +
           withoutOneTrailingSlash(config.baseURL.trimmed()) + QStringLiteral("|model=") + config.model.trimmed() +
           QStringLiteral("|format=") + config.wireFormat;
}

// The origin is read before the store is called, and both records use that one value. Announcing
// is left to keyDidChange(), after the settings are written. If the store throws, settings and
// observers are untouched.
bool CloudAIConfiguration::saveAPIKey(const QString& value) {
    const QString origin = configuredOrigin();
    const bool stored = AccountSecrets::saveOrDelete(secretAccount(), value, false, keyAttributes(origin));
    keyDidChange(stored ? origin : QString());
    return stored;
}

void CloudAIConfiguration::deleteAPIKey() {
    AccountSecrets::remove(secretAccount(), false);
    keyDidChange(QString());
}

QHash<QString, QString> CloudAIConfiguration::keyAttributes(const QString& origin) {
    if (origin.isEmpty())
        return {};
    return {{keyOriginAttribute(), origin}, {keyHostAttribute(), hostOfOrigin(origin)}};
}

AIError CloudAIConfiguration::missingAPIKeyError() {
    return AIError::invalidResponse(
        LocalizationManager::shared().localizedString(QStringLiteral("ios.aiSettings.missingAPIKey")));
}

// An unreadable store passes, since hasAPIKey() answers true for it; the store's own error then
// shows up when the key is loaded.
void CloudAIConfiguration::ensureAvailable() {
    if (!isCloudAIAvailable())
        throw missingAPIKeyError();
}

// The transport keeps the address and model of this moment, so later changes to the settings need
// a new one. The two OpenAI formats share a class, and the flag picks between them.
std::unique_ptr<CloudTransport> CloudAIConfiguration::makeTransport() {
    const AIProviderConfiguration config = effectiveConfiguration();
    if (config.wireFormat == u"anthropic")
        return std::make_unique<AnthropicTransport>(config.baseURL, config.model);
    return std::make_unique<OpenAICompatibleTransport>(config.baseURL, config.model,
                                                       config.wireFormat == u"openai-responses");
}

}  // namespace corvanel
