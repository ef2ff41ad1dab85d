#include "ai/CloudAIConfiguration.h"

#include "ai/AnthropicTransport.h"
#include "ai/AccountSecrets.h"
#include "ai/OpenAICompatibleTransport.h"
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
    return {QString(), QString(), QStringLiteral("openai-compatible")};
}

QString CloudAIConfiguration::secretAccount() { return QStringLiteral("com.corvanel.cloud-ai-key"); }

QString CloudAIConfiguration::apiKeyDidChangeNotification() {
    return QStringLiteral("CloudAIConfigurationAPIKeyDidChange");
}

std::optional<QString> CloudAIConfiguration::apiKey() {
    if (keyBelongsToAnotherHost())
        return std::nullopt;
    std::optional<QString> key = AccountSecrets::load(secretAccount());
    if (key && !key->trimmed().isEmpty()) {
        bindKeyToConfiguredHostIfUnbound();
        return key;
    }
    return std::nullopt;
}

bool CloudAIConfiguration::hasAPIKey() {
    if (keyBelongsToAnotherHost())
        return false;
    try {
        return apiKey().has_value();
    } catch (const AccountSecretError&) {
        return true;
    }
}

QString CloudAIConfiguration::keyHostSettingKey() { return QStringLiteral("aiKeyHost"); }

QString CloudAIConfiguration::hostOf(const QString& baseURL) {
    const QUrl url(baseURL.trimmed(), QUrl::StrictMode);
    if (!url.isValid())
        return {};
    QString host = url.host().toLower();
    if (host.endsWith(u'.'))
        host.chop(1);
    return host;
}

QString CloudAIConfiguration::configuredHost() { return hostOf(effectiveConfiguration().baseURL); }

QString CloudAIConfiguration::keyHostAttribute() { return QStringLiteral("host"); }

QString CloudAIConfiguration::keyHost() {
    // The keyring is shared by every profile on this account: the host saved
    // with the key there is the truth about that key.
    try {
        if (const std::optional<QString> host = AccountSecrets::attribute(secretAccount(), keyHostAttribute());
            host && !host->trimmed().isEmpty())
            return host->trimmed().toLower();
    } catch (const AccountSecretError&) {
    }
    return UserDefaults::standard().stringValue(keyHostSettingKey(), QString());
}

std::optional<QString> CloudAIConfiguration::keyBelongsToAnotherHost() {
    // Without a configured host nothing can be sent anywhere; the base URL's
    // own message says what is missing.
    const QString recorded = keyHost();
    const QString configured = configuredHost();
    if (recorded.isEmpty() || configured.isEmpty() || recorded == configured)
        return std::nullopt;
    return recorded;
}

void CloudAIConfiguration::bindKeyToConfiguredHostIfUnbound() {
    // Settings only: a host saved with the key in the keyring wins anyway.
    if (!UserDefaults::standard().stringValue(keyHostSettingKey(), QString()).isEmpty())
        return;
    const QString host = configuredHost();
    if (!host.isEmpty())
        UserDefaults::standard().setValue(keyHostSettingKey(), host);
}

void CloudAIConfiguration::keyDidChange(const QString& host) {
    if (host.isEmpty())
        UserDefaults::standard().remove(keyHostSettingKey());
    else
        UserDefaults::standard().setValue(keyHostSettingKey(), host);
    NotificationCenter::defaultCenter().post(apiKeyDidChangeNotification());
}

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

bool isPlainHTTPToAnotherMachine(const QString& url) {
    const QUrl parsed(withoutOneTrailingSlash(url.trimmed()), QUrl::StrictMode);
    return isWebURL(parsed) && !hasSecureWebScheme(parsed) && !isLoopbackHost(parsed.host());
}

std::optional<QString> CloudAIConfiguration::validationMessage() {
    const AIProviderConfiguration config = effectiveConfiguration();
    const QString invalidBase = QStringLiteral("Invalid AI Base URL. Configure it in Preferences > AI Companion.");
    const QString base = config.baseURL.trimmed();
    if (base.isEmpty())
        return invalidBase;
    // The key never travels in clear: plain http only to this machine.
    if (!isSecureOrLoopbackURL(withoutOneTrailingSlash(base)))
        return invalidBase;
    if (config.model.trimmed().isEmpty())
        return QStringLiteral("Invalid AI model. Configure it in Preferences > AI Companion.");
    return std::nullopt;
}

QString CloudAIConfiguration::providerCacheScope() {
    const AIProviderConfiguration config = effectiveConfiguration();
    return QStringLiteral("provider=") + SettingsManager::shared().aiProvider() + QStringLiteral("|base=") +
           withoutOneTrailingSlash(config.baseURL.trimmed()) + QStringLiteral("|model=") + config.model.trimmed() +
           QStringLiteral("|format=") + config.wireFormat;
}

bool CloudAIConfiguration::saveAPIKey(const QString& value) {
    const QString host = configuredHost();
    const bool stored = AccountSecrets::saveOrDelete(secretAccount(), value, false, keyAttributes(host));
    keyDidChange(stored ? host : QString());
    return stored;
}

void CloudAIConfiguration::deleteAPIKey() {
    AccountSecrets::remove(secretAccount(), false);
    keyDidChange(QString());
}

QHash<QString, QString> CloudAIConfiguration::keyAttributes(const QString& host) {
    if (host.isEmpty())
        return {};
    return {{keyHostAttribute(), host}};
}

AIError CloudAIConfiguration::missingAPIKeyError() {
    return AIError::invalidResponse(
        LocalizationManager::shared().localizedString(QStringLiteral("ios.aiSettings.missingAPIKey")));
}

void CloudAIConfiguration::ensureAvailable() {
    if (!isCloudAIAvailable())
        throw missingAPIKeyError();
}

std::unique_ptr<CloudTransport> CloudAIConfiguration::makeTransport() {
    const AIProviderConfiguration config = effectiveConfiguration();
    if (config.wireFormat == u"anthropic")
        return std::make_unique<AnthropicTransport>(config.baseURL, config.model);
    return std::make_unique<OpenAICompatibleTransport>(config.baseURL, config.model,
                                                       config.wireFormat == u"openai-responses");
}

}  // namespace corvanel
