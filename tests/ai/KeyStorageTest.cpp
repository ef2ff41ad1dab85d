// The API key in a real Secret Service (a private gnome-keyring on a private
// bus), and the configuration rules around it.
#include "ai/AIExplanationGate.h"
#include "ai/CloudAIConfiguration.h"
#include "ai/AccountSecrets.h"
#include "model/LocalizationManager.h"
#include "model/SettingsManager.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/notify/NotificationCenter.h"
#include "platform/secrets/SecretStore.h"
#include "support/SecretServiceTestServer.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QSet>
#include <gtest/gtest.h>

using namespace corvanel;
using namespace corvanel::test;

namespace {

const QString kAccount = QStringLiteral("com.corvanel.cloud-ai-key");

struct NotificationCount {
    NotificationCount() {
        NotificationCenter::defaultCenter().addObserver(CloudAIConfiguration::apiKeyDidChangeNotification(), &context,
                                                        [this](const Notification&) { ++count; });
    }
    QObject context;
    int count = 0;
};

// Earlier tests' records of the address the key was saved for.
void forgetWhereTheKeyGoes() {
    UserDefaults::standard().remove(CloudAIConfiguration::keyOriginSettingKey());
    UserDefaults::standard().remove(CloudAIConfiguration::keyHostSettingKey());
}

}  // namespace

TEST(KeyStorage, RealSecretService) {
    SecretServiceTestServer service;
    ASSERT_TRUE(service.isRunning());
    SecretStore::setShared(nullptr);  // the libsecret store
    NotificationCount notes;

    EXPECT_EQ(AccountSecrets::load(kAccount), std::nullopt);
    EXPECT_TRUE(AccountSecrets::saveOrDelete(kAccount, u"  sk-first \n"_qs));
    EXPECT_EQ(AccountSecrets::load(kAccount), u"sk-first");
    EXPECT_TRUE(CloudAIConfiguration::saveAPIKey(u"sk-second"_qs));
    EXPECT_EQ(CloudAIConfiguration::apiKey(), u"sk-second");
    EXPECT_EQ(service.itemCount(kAccount), 1);
    EXPECT_EQ(notes.count, 2);

    // Another account: stored, but no notification.
    AccountSecrets::save(u"other-account"_qs, u"v"_qs);
    EXPECT_EQ(AccountSecrets::load(u"other-account"_qs), u"v");
    EXPECT_EQ(notes.count, 2);

    EXPECT_THROW(AccountSecrets::save(kAccount, u"bad\nkey\u0001"_qs), AccountSecretError);
    EXPECT_EQ(AccountSecrets::load(kAccount), u"sk-second");

    EXPECT_FALSE(CloudAIConfiguration::saveAPIKey(u"   "_qs));
    EXPECT_EQ(service.itemCount(kAccount), 0);
    EXPECT_FALSE(CloudAIConfiguration::hasAPIKey());
    CloudAIConfiguration::deleteAPIKey();  // nothing stored: still a success, still announced
    EXPECT_EQ(notes.count, 4);
    EXPECT_EQ(AccountSecrets::load(u"other-account"_qs), u"v");
}

// The key is read from the store once per session; changes through the
// keychain renew the copy, a failed read or write is not kept, and a new
// store starts over.
TEST(KeyStorage, TheKeyIsReadOncePerSession) {
    forgetWhereTheKeyGoes();
    auto owned = std::make_unique<InMemorySecretStore>();
    InMemorySecretStore* store = owned.get();
    store->items.insert(kAccount, "sk-one");
    SecretStore::setShared(std::move(owned));

    EXPECT_EQ(AccountSecrets::load(kAccount), u"sk-one");
    EXPECT_EQ(CloudAIConfiguration::apiKey(), u"sk-one");
    EXPECT_TRUE(CloudAIConfiguration::hasAPIKey());
    EXPECT_EQ(store->lookupCount, 1);
    EXPECT_EQ(AccountSecrets::load(u"absent"_qs), std::nullopt);
    EXPECT_EQ(AccountSecrets::load(u"absent"_qs), std::nullopt);  // an absence is kept too
    EXPECT_EQ(store->lookupCount, 2);

    EXPECT_TRUE(CloudAIConfiguration::saveAPIKey(u" sk-two "_qs));
    EXPECT_EQ(store->items.value(kAccount), "sk-two");
    EXPECT_EQ(CloudAIConfiguration::apiKey(), u"sk-two");
    CloudAIConfiguration::deleteAPIKey();
    EXPECT_FALSE(store->items.contains(kAccount));
    EXPECT_FALSE(CloudAIConfiguration::hasAPIKey());
    EXPECT_EQ(store->lookupCount, 2);

    // A failed read is asked again next time.
    store->failWith = SecretStoreError::kInteractionNotAllowed;
    EXPECT_THROW(AccountSecrets::load(u"other"_qs), AccountSecretError);
    store->failWith.reset();
    store->items.insert(u"other"_qs, "v");
    EXPECT_EQ(AccountSecrets::load(u"other"_qs), u"v");
    // A failed write leaves the item unknown: read again.
    store->failWith = SecretStoreError::kFailed;
    EXPECT_THROW(AccountSecrets::save(u"other"_qs, u"w"_qs), AccountSecretError);
    store->failWith.reset();
    const int before = store->lookupCount;
    EXPECT_EQ(AccountSecrets::load(u"other"_qs), u"v");
    EXPECT_EQ(store->lookupCount, before + 1);

    auto next = std::make_unique<InMemorySecretStore>();
    next->items.insert(kAccount, "sk-new");
    SecretStore::setShared(std::move(next));
    EXPECT_EQ(CloudAIConfiguration::apiKey(), u"sk-new");
    SecretStore::setShared(nullptr);
}

// A fresh account's keyring: no default collection. Saving says so by its
// own status; the collection is made through the keyring's prompt, and a
// closed prompt makes none.
TEST(KeyStorage, AFreshKeyringGetsItsDefaultCollectionThroughItsPrompt) {
    SecretServiceTestServer service(true, false);
    ASSERT_TRUE(service.isRunning());
    SecretStore::setShared(nullptr);
    const auto saveStatus = [] {
        try {
            AccountSecrets::save(kAccount, u"sk-fresh"_qs, false);
        } catch (const AccountSecretError& e) {
            return e.status();
        }
        return 0;
    };
    EXPECT_EQ(saveStatus(), AccountSecretError::kNoDefaultCollection);
    EXPECT_EQ(AccountSecretError::secError(AccountSecretError::kNoDefaultCollection).localizedDescription(),
              u"The keyring has no default collection to keep the key in."_qs);

    service.expectPasswordPrompt(false);
    try {
        AccountSecrets::createDefaultCollection();
        FAIL();
    } catch (const AccountSecretError& e) {
        EXPECT_EQ(e.status(), AccountSecretError::kUserCanceled);
    }
    EXPECT_EQ(service.defaultCollectionLabel(), QString());
    EXPECT_EQ(saveStatus(), AccountSecretError::kNoDefaultCollection);

    service.expectPasswordPrompt(true);
    AccountSecrets::createDefaultCollection();
    EXPECT_FALSE(service.isPromptExpected());
    EXPECT_EQ(service.defaultCollectionLabel(), u"Default keyring"_qs);
    EXPECT_EQ(saveStatus(), 0);
    EXPECT_EQ(service.itemCount(kAccount), 1);
    AccountSecrets::createDefaultCollection();  // there already: kept, no prompt
    EXPECT_EQ(service.itemCount(kAccount), 1);
    SecretStore::setShared(nullptr);
    EXPECT_EQ(AccountSecrets::load(kAccount), u"sk-fresh");
}

// Where the keyring has no prompter to ask through, it cannot make a
// collection: that is told apart from a prompt the user closed.
TEST(KeyStorage, AKeyringThatCannotPromptSaysSo) {
    SecretServiceTestServer service(true, false, false);
    ASSERT_TRUE(service.isRunning());
    SecretStore::setShared(nullptr);
    try {
        AccountSecrets::createDefaultCollection();
        FAIL();
    } catch (const AccountSecretError& e) {
        EXPECT_EQ(e.status(), AccountSecretError::kNoPrompt);
    }
    EXPECT_EQ(service.defaultCollectionLabel(), QString());
    SecretStore::setShared(nullptr);
}

// A keyring with a password that was not unlocked at login. Reads and
// writes never prompt by themselves: they fail as locked. Unlocking asks
// through the keyring's own prompt; afterwards the read and the write go
// through. A closed prompt, or none that can appear, leaves it locked.
TEST(KeyStorage, ALockedKeyringUnlocksThroughItsPrompt) {
    SecretServiceTestServer service;
    ASSERT_TRUE(service.isRunning());
    SecretStore::setShared(nullptr);
    forgetWhereTheKeyGoes();
    AccountSecrets::save(kAccount, u"sk-kept"_qs, false);
    ASSERT_TRUE(service.lockDefaultCollection());
    SecretStore::setShared(nullptr);  // nothing remembered
    const auto statusOf = [](const std::function<void()>& work) {
        try {
            work();
        } catch (const AccountSecretError& e) {
            return e.status();
        }
        return 0;
    };
    EXPECT_EQ(statusOf([] { AccountSecrets::load(kAccount); }), AccountSecretError::kLocked);
    EXPECT_EQ(statusOf([] { AccountSecrets::save(kAccount, u"sk-new"_qs, false); }), AccountSecretError::kLocked);
    EXPECT_TRUE(CloudAIConfiguration::hasAPIKey());  // the request says what is wrong

    service.expectUnlockPrompt(false);
    EXPECT_EQ(statusOf([] { AccountSecrets::unlock(kAccount); }), AccountSecretError::kLocked);
    EXPECT_FALSE(service.isPromptExpected());
    EXPECT_TRUE(service.isDefaultCollectionLocked());

    service.expectUnlockPrompt(true);
    AccountSecrets::unlock(kAccount);
    EXPECT_FALSE(service.isPromptExpected());
    EXPECT_EQ(AccountSecrets::load(kAccount), u"sk-kept");
    AccountSecrets::save(kAccount, u"sk-new"_qs, false);
    AccountSecrets::unlock(kAccount);  // nothing locked: no prompt, no failure
    SecretStore::setShared(nullptr);
    EXPECT_EQ(AccountSecrets::load(kAccount), u"sk-new");
    EXPECT_EQ(service.itemCount(kAccount), 1);

    // Nothing stored yet: the default collection, where the item would go, is unlocked.
    AccountSecrets::remove(kAccount, false);
    ASSERT_TRUE(service.lockDefaultCollection());
    SecretStore::setShared(nullptr);
    EXPECT_EQ(statusOf([] { AccountSecrets::save(kAccount, u"sk-third"_qs, false); }), AccountSecretError::kLocked);
    service.expectUnlockPrompt(true);
    AccountSecrets::unlock(kAccount);
    EXPECT_FALSE(service.isDefaultCollectionLocked());
    AccountSecrets::save(kAccount, u"sk-third"_qs, false);
    EXPECT_EQ(service.itemCount(kAccount), 1);
}

TEST(KeyStorage, ALockedKeyringWithoutAPromptSaysSo) {
    SecretServiceTestServer service(true, true, false);
    ASSERT_TRUE(service.isRunning());
    SecretStore::setShared(nullptr);
    AccountSecrets::save(kAccount, u"sk-kept"_qs, false);
    ASSERT_TRUE(service.lockDefaultCollection());
    SecretStore::setShared(nullptr);
    try {
        AccountSecrets::unlock(kAccount);
        FAIL();
    } catch (const AccountSecretError& e) {
        EXPECT_EQ(e.status(), AccountSecretError::kLockedNoPrompt);
        EXPECT_TRUE(e.isLocked());
        EXPECT_EQ(e.localizedDescription(),
                  u"The keyring is locked and cannot ask for its password here. Unlock it in the desktop’s password "
                  u"manager (or sign out and back in), then try again."_qs);
    }
    EXPECT_TRUE(service.isDefaultCollectionLocked());
}

// The keyring's texts in the interface language, none with another
// language's reason in it.
TEST(KeyStorage, TheKeyringsTextsAreInTheInterfaceLanguage) {
    const AccountSecretError errors[] = {
        AccountSecretError::invalidData(),
        AccountSecretError::secError(AccountSecretError::kNoDefaultCollection),
        AccountSecretError::secError(AccountSecretError::kUserCanceled),
        AccountSecretError::secError(AccountSecretError::kLocked),
        AccountSecretError::secError(AccountSecretError::kLockedNoPrompt),
        AccountSecretError::secError(SecretStoreError::kNotAvailable),
    };
    SettingsManager& settings = SettingsManager::shared();
    QSet<QString> english;
    for (const AccountSecretError& e : errors)
        english.insert(e.localizedDescription());
    EXPECT_EQ(english.size(), 6);
    settings.setAppLanguage(u"ar"_qs);
    for (const AccountSecretError& e : errors) {
        const QString text = e.localizedDescription();
        EXPECT_FALSE(text.contains(QRegularExpression(u"[A-Za-z]"_qs))) << text.toStdString();
    }
    EXPECT_TRUE(errors[5].localizedDescription().contains(u"-25291"_qs));
    settings.setAppLanguage(u"en"_qs);
}

TEST(KeyStorage, BusWithoutSecretServiceFailsInTime) {
    SecretServiceTestServer bus(false);
    ASSERT_TRUE(bus.isRunning());
    SecretStore::setShared(nullptr);
    forgetWhereTheKeyGoes();
    try {
        AccountSecrets::load(kAccount);
        FAIL();
    } catch (const AccountSecretError& e) {
        EXPECT_EQ(e.kind(), AccountSecretError::Kind::secError);
        EXPECT_TRUE(e.localizedDescription().startsWith(u"Secret service operation failed with status "));
    }
    // An unreadable store counts as a present key: the request reports the store's error later.
    EXPECT_TRUE(CloudAIConfiguration::hasAPIKey());
    EXPECT_TRUE(CloudAIConfiguration::isCloudAIAvailable());
}

TEST(KeyStorage, ConfigurationResolution) {
    SettingsManager& settings = SettingsManager::shared();
    settings.setAiProvider(u"openai"_qs);
    settings.setAiBaseURL(QString());
    settings.setAiModel(QString());
    EXPECT_EQ(CloudAIConfiguration::validationMessage(), std::nullopt);
    EXPECT_EQ(CloudAIConfiguration::providerCacheScope(),
              u"provider=openai|base=https://api.openai.com/v1|model=gpt-5.4|format=openai-responses");

    const QString badBase = u"Invalid AI Base URL. Configure it in Preferences > AI Companion."_qs;
    const QString badModel = u"Invalid AI model. Configure it in Preferences > AI Companion."_qs;
    const QString plainHTTP =
        u"The AI Base URL uses plain http to another computer, and the API key is never sent over plain http except "
        u"to this computer. Use an https address in Preferences > AI Companion."_qs;
    struct Case {
        const char* provider;
        QString base;
        QString model;
        std::optional<QString> message;
    };
    const std::vector<Case> cases = {
        {"custom", QString(), u"m"_qs, badBase},
        {"openai", u"   "_qs, QString(), badBase},
        {"openai", u"https://example.com/v1"_qs, u"   "_qs, badModel},
        {"custom", u"ftp://example.com"_qs, u"m"_qs, badBase},
        {"custom", u"https://"_qs, u"m"_qs, badBase},
        {"custom", u"http://example.com/v1"_qs, u"m"_qs, plainHTTP},  // the key would travel in clear
        {"custom", u"httpx://example.com"_qs, u"m"_qs, badBase},
        {"custom", u"http://127.0.0.1:8080/v1"_qs, u"m"_qs, std::nullopt},
        {"custom", u"http://localhost:8080"_qs, u"m"_qs, std::nullopt},
        {"custom", u"http://[::1]:8080"_qs, u"m"_qs, std::nullopt},
        {"custom", u"https://example.com//"_qs, u"m"_qs, std::nullopt},
        {"custom", QString(), QString(), badBase},
    };
    for (const Case& c : cases) {
        settings.setAiProvider(QString::fromLatin1(c.provider));
        settings.setAiBaseURL(c.base);
        settings.setAiModel(c.model);
        EXPECT_EQ(CloudAIConfiguration::validationMessage(), c.message) << c.base.toStdString();
    }
    settings.setAiProvider(u"mine"_qs);
    settings.setAiBaseURL(u"https://example.com//"_qs);
    settings.setAiModel(u" m "_qs);
    EXPECT_EQ(CloudAIConfiguration::providerCacheScope(),
              u"provider=mine|base=https://example.com|model=m|format=openai-compatible");
}

// A configuration that cannot be used is told in the interface language,
// naming the pane as the Preferences window shows it there; plain http to
// another computer says why it is refused rather than calling it invalid.
TEST(KeyStorage, ConfigurationTextsSpeakTheInterfaceLanguageAndNameThePane) {
    SettingsManager& settings = SettingsManager::shared();
    const struct {
        const char* provider;
        QString base;
        QString model;
        const char* key;
    } cases[] = {
        {"custom", QString(), u"m"_qs, "ios.aiSettings.invalidBaseURL"},
        {"custom", u"ftp://example.com"_qs, u"m"_qs, "ios.aiSettings.invalidBaseURL"},
        {"custom", u"https://"_qs, u"m"_qs, "ios.aiSettings.invalidBaseURL"},
        {"custom", u"http://example.com/v1"_qs, u"m"_qs, "ios.aiSettings.baseURLPlainHTTP"},
        {"custom", u"http://192.168.1.20:8080/v1/"_qs, u"m"_qs, "ios.aiSettings.baseURLPlainHTTP"},
        {"openai", u"https://example.com/v1"_qs, u"  "_qs, "ios.aiSettings.invalidModel"},
    };
    LocalizationManager& texts = LocalizationManager::shared();
    for (const char* language : {"de", "ar", "en"}) {
        settings.setAppLanguage(QString::fromLatin1(language));
        texts.applyLanguagePreference();
        const QString pane = texts.localizedString(u"preferences.window.title"_qs) + u" > "_qs +
                             texts.localizedString(u"preferences.category.learning"_qs);
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(language) + ": " + c.base.toStdString());
            settings.setAiProvider(QString::fromLatin1(c.provider));
            settings.setAiBaseURL(c.base);
            settings.setAiModel(c.model);
            const QString message = CloudAIConfiguration::validationMessage().value_or(QString());
            EXPECT_EQ(message, texts.localizedString(QLatin1String(c.key)));
            EXPECT_EQ(message == texts.localizedString(QLatin1String(c.key), SupportedLanguage::english),
                      QLatin1String(language) == u"en");
            EXPECT_TRUE(message.contains(pane)) << message.toStdString();
        }
    }
    settings.setAiProvider(u"openai"_qs);
    settings.setAiBaseURL(QString());
    settings.setAiModel(QString());
}

// The one refusal that https alone would lift: plain http to another machine.
TEST(KeyStorage, PlainHTTPToAnotherMachineIsToldApart) {
    const struct {
        const char* url;
        bool plainHTTPElsewhere;
    } cases[] = {
        {"http://example.com/v1", true},      {"http://192.168.1.20:8080/v1/", true}, {"HTTP://10.0.0.5", true},
        {" http://[2001:db8::1]:80 ", true},  {"http://127.0.0.1:8080/v1", false},  {"http://localhost:11434", false},
        {"http://[::1]:8080", false},         {"https://example.com/v1", false},    {"ftp://example.com", false},
        {"http://", false},                   {"not a url", false},                 {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(isPlainHTTPToAnotherMachine(QString::fromLatin1(c.url)), c.plainHTTPElsewhere) << c.url;
}

// One key serves every provider: it is given out only while the configured
// origin (scheme, host and port) is the one it was saved for, and nothing is
// deleted meanwhile. A key saved before anything was recorded binds to the
// origin of its first use.
TEST(KeyStorage, TheKeyGoesOnlyToTheOriginItWasSavedFor) {
    SecretStore::setShared(std::make_unique<InMemorySecretStore>());
    SettingsManager& settings = SettingsManager::shared();
    UserDefaults& defaults = UserDefaults::standard();
    settings.setAiProvider(u"openai"_qs);
    settings.setAiBaseURL(QString());
    settings.setAiModel(QString());
    NotificationCount notes;

    ASSERT_TRUE(CloudAIConfiguration::saveAPIKey(u" sk-open "_qs));
    EXPECT_EQ(notes.count, 1);
    EXPECT_EQ(CloudAIConfiguration::keyOrigin(), u"https://api.openai.com:443"_qs);
    EXPECT_EQ(CloudAIConfiguration::apiKey(), u"sk-open");

    const struct {
        const char* provider;
        QString base;
        bool keyGiven;
    } cases[] = {
        {"openai", u"https://API.openai.com./v1/"_qs, true},
        {"custom", u"https://api.openai.com:443/v1"_qs, true},
        {"anthropic", QString(), false},
        {"deepseek", QString(), false},
        {"custom", u"https://gateway.example.net/v1"_qs, false},
        {"custom", u"https://api.openai.com.example.net/v1"_qs, false},
        {"custom", u"https://api.openai.com:8443/v1"_qs, false},
        {"custom", u"http://api.openai.com/v1"_qs, false},
        {"custom", QString(), true},  // nowhere to send it: the base URL's message speaks
        {"openai", QString(), true},
    };
    for (const auto& c : cases) {
        settings.setAiProvider(QString::fromLatin1(c.provider));
        settings.setAiBaseURL(c.base);
        EXPECT_EQ(CloudAIConfiguration::apiKey().has_value(), c.keyGiven) << c.provider << " " << c.base.toStdString();
        EXPECT_EQ(CloudAIConfiguration::hasAPIKey(), c.keyGiven);
        EXPECT_EQ(CloudAIConfiguration::keyBelongsToAnotherOrigin().has_value(), !c.keyGiven);
        if (!c.keyGiven) {
            EXPECT_EQ(CloudAIConfiguration::keyBelongsToAnotherOrigin(), u"api.openai.com");
        }
        EXPECT_EQ(AccountSecrets::load(kAccount), u"sk-open");  // never deleted
    }

    // A server on this machine: its port and scheme are part of the address.
    settings.setAiProvider(u"custom"_qs);
    settings.setAiBaseURL(u"http://127.0.0.1:8000/v1"_qs);
    ASSERT_TRUE(CloudAIConfiguration::saveAPIKey(u"sk-local"_qs));
    EXPECT_EQ(CloudAIConfiguration::keyOrigin(), u"http://127.0.0.1:8000"_qs);
    const struct {
        QString base;
        bool keyGiven;
    } local[] = {
        {u"http://127.0.0.1:8000/other/"_qs, true},  {u"HTTP://127.0.0.1:8000"_qs, true},
        {u"http://127.0.0.1:9000/v1"_qs, false},     {u"https://127.0.0.1:8000/v1"_qs, false},
        {u"http://127.0.0.1/v1"_qs, false},          {u"http://localhost:8000/v1"_qs, false},
        {u"http://[::1]:8000/v1"_qs, false},
    };
    for (const auto& c : local) {
        settings.setAiBaseURL(c.base);
        EXPECT_EQ(CloudAIConfiguration::apiKey().has_value(), c.keyGiven) << c.base.toStdString();
        if (!c.keyGiven) {
            EXPECT_EQ(CloudAIConfiguration::keyBelongsToAnotherOrigin(), u"http://127.0.0.1:8000");
        }
    }

    // Saved again while DeepSeek is configured: now it is DeepSeek's key.
    settings.setAiProvider(u"deepseek"_qs);
    settings.setAiBaseURL(QString());
    ASSERT_TRUE(CloudAIConfiguration::saveAPIKey(u"sk-deep"_qs));
    EXPECT_EQ(CloudAIConfiguration::keyOrigin(), u"https://api.deepseek.com:443"_qs);
    EXPECT_EQ(CloudAIConfiguration::apiKey(), u"sk-deep");
    settings.setAiProvider(u"openai"_qs);
    EXPECT_EQ(CloudAIConfiguration::apiKey(), std::nullopt);

    // A key from before anything was recorded: bound on first use to the
    // origin then configured.
    AccountSecrets::save(kAccount, u"sk-legacy"_qs);
    defaults.remove(CloudAIConfiguration::keyOriginSettingKey());
    defaults.remove(CloudAIConfiguration::keyHostSettingKey());
    settings.setAiProvider(u"anthropic"_qs);
    EXPECT_EQ(CloudAIConfiguration::apiKey(), u"sk-legacy");
    EXPECT_EQ(CloudAIConfiguration::keyOrigin(), u"https://api.anthropic.com:443"_qs);
    settings.setAiProvider(u"openai"_qs);
    EXPECT_EQ(CloudAIConfiguration::apiKey(), std::nullopt);
    // Without any address configured nothing is bound yet.
    defaults.remove(CloudAIConfiguration::keyOriginSettingKey());
    settings.setAiProvider(u"custom"_qs);
    settings.setAiBaseURL(QString());
    EXPECT_EQ(CloudAIConfiguration::apiKey(), u"sk-legacy");
    EXPECT_TRUE(CloudAIConfiguration::keyOrigin().isEmpty());

    // Deleting forgets the origin as well.
    settings.setAiProvider(u"openai"_qs);
    CloudAIConfiguration::deleteAPIKey();
    EXPECT_TRUE(CloudAIConfiguration::keyOrigin().isEmpty());
    EXPECT_FALSE(CloudAIConfiguration::hasAPIKey());
    SecretStore::setShared(nullptr);
}

// Keys that earlier versions recorded by host alone: such a host stands for
// that host over https on its usual port, where it keeps working and is then
// recorded whole; at any other port or scheme the key is kept but not sent,
// since the port it was saved for is not known.
TEST(KeyStorage, AKeyRecordedByHostAloneGoesOnlyToThatHostOverHTTPS) {
    auto owned = std::make_unique<InMemorySecretStore>();
    InMemorySecretStore* store = owned.get();
    SecretStore::setShared(std::move(owned));
    SettingsManager& settings = SettingsManager::shared();
    UserDefaults& defaults = UserDefaults::standard();
    const struct {
        const char* where;  // "settings" or "keyring": where the earlier version put the host
        const char* host;
        QString base;
        bool keyGiven;
    } cases[] = {
        {"settings", "api.openai.com", u"https://api.openai.com/v1"_qs, true},
        {"keyring", "api.openai.com", u"https://api.openai.com/v1"_qs, true},
        {"settings", "api.openai.com", u"https://api.openai.com:8443/v1"_qs, false},
        {"keyring", "api.openai.com", u"http://api.openai.com/v1"_qs, false},
        {"settings", "127.0.0.1", u"http://127.0.0.1:9000/v1"_qs, false},
        {"keyring", "127.0.0.1", u"http://127.0.0.1:8000/v1"_qs, false},
        {"keyring", "api.openai.com", u"https://api.deepseek.com"_qs, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.where) + " " + c.host + " " + c.base.toStdString());
        const QString host = QString::fromLatin1(c.host);
        defaults.remove(CloudAIConfiguration::keyOriginSettingKey());
        defaults.remove(CloudAIConfiguration::keyHostSettingKey());
        store->items.insert(kAccount, "sk-old");
        store->attributes.clear();
        if (QLatin1String(c.where) == u"keyring")
            store->attributes.insert(kAccount, {{CloudAIConfiguration::keyHostAttribute(), host}});
        else
            defaults.setValue(CloudAIConfiguration::keyHostSettingKey(), host);
        // A new session: nothing read yet.
        auto next = std::make_unique<InMemorySecretStore>();
        next->items = store->items;
        next->attributes = store->attributes;
        store = next.get();
        SecretStore::setShared(std::move(next));
        settings.setAiProvider(u"custom"_qs);
        settings.setAiModel(u"m"_qs);
        settings.setAiBaseURL(c.base);

        EXPECT_EQ(CloudAIConfiguration::apiKey().has_value(), c.keyGiven);
        EXPECT_EQ(CloudAIConfiguration::hasAPIKey(), c.keyGiven);
        CloudAIConfiguration::bindKeyToConfiguredOriginIfUnbound();
        if (c.keyGiven) {
            EXPECT_EQ(CloudAIConfiguration::keyOrigin(), CloudAIConfiguration::configuredOrigin());
        } else {
            EXPECT_EQ(CloudAIConfiguration::keyBelongsToAnotherOrigin(), host);
            EXPECT_EQ(CloudAIConfiguration::keyOrigin(), host);  // nothing bound
            EXPECT_EQ(CloudAIConfiguration::apiKey(), std::nullopt);
        }
        EXPECT_EQ(store->items.value(kAccount), "sk-old");  // never deleted
    }
    SecretStore::setShared(nullptr);
}

// The keyring is shared by every profile of the account: the key carries the
// host it was saved for, so a new profile pointed at another address knows
// the key is not its own, never sends it there, and says so.
TEST(KeyStorage, AKeyFromAnotherProfileStaysWithItsOwnHost) {
    auto owned = std::make_unique<InMemorySecretStore>();
    InMemorySecretStore* store = owned.get();
    SecretStore::setShared(std::move(owned));
    SettingsManager& settings = SettingsManager::shared();
    UserDefaults& defaults = UserDefaults::standard();
    settings.setAppLanguage(u"en"_qs);
    settings.setAiProviderMode(u"auto"_qs);
    settings.setAiProvider(u"openai"_qs);
    settings.setAiBaseURL(QString());
    settings.setAiModel(QString());
    ASSERT_TRUE(CloudAIConfiguration::saveAPIKey(u"sk-first-profile"_qs));
    EXPECT_EQ(store->attributes.value(kAccount),
              (QHash<QString, QString>{{u"origin"_qs, u"https://api.openai.com:443"_qs},
                                       {u"host"_qs, u"api.openai.com"_qs}}));

    // A new profile: nothing in its settings about the key.
    defaults.remove(CloudAIConfiguration::keyOriginSettingKey());
    defaults.remove(CloudAIConfiguration::keyHostSettingKey());
    settings.setAiProvider(u"custom"_qs);
    settings.setAiBaseURL(u"http://127.0.0.1:8080/v1"_qs);
    settings.setAiModel(u"local"_qs);
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass == 0 ? "first use" : "after editing the endpoint");
        EXPECT_EQ(CloudAIConfiguration::apiKey(), std::nullopt);
        EXPECT_FALSE(CloudAIConfiguration::hasAPIKey());
        EXPECT_EQ(CloudAIConfiguration::keyOrigin(), u"https://api.openai.com:443");
        EXPECT_EQ(CloudAIConfiguration::keyBelongsToAnotherOrigin(), u"api.openai.com");
        CloudAIConfiguration::bindKeyToConfiguredOriginIfUnbound();
    }
    EXPECT_EQ(AIExplanationGateBlockReason::manualAPIKeyRequired().message(),
              u"The saved key belongs to api.openai.com and is not sent to this service. Save a key for this "
              u"service, or switch back."_qs);
    EXPECT_EQ(AccountSecrets::load(kAccount), u"sk-first-profile");  // never deleted

    // Saved here: now it is this address's key.
    ASSERT_TRUE(CloudAIConfiguration::saveAPIKey(u"sk-here"_qs));
    EXPECT_EQ(CloudAIConfiguration::apiKey(), u"sk-here");
    EXPECT_EQ(store->attributes.value(kAccount).value(CloudAIConfiguration::keyOriginAttribute()),
              u"http://127.0.0.1:8080");
    EXPECT_EQ(AIExplanationGateBlockReason::manualAPIKeyRequired().message(),
              u"Enter the API Key for your own AI service before using Explain."_qs);
    SecretStore::setShared(nullptr);
}

// The host travels with the key through a real Secret Service, and a key
// saved again for another host carries that one.
TEST(KeyStorage, TheKeyringKeepsTheHostWithTheKey) {
    SecretServiceTestServer service;
    ASSERT_TRUE(service.isRunning());
    SecretStore::setShared(nullptr);
    SettingsManager& settings = SettingsManager::shared();
    settings.setAiProvider(u"openai"_qs);
    settings.setAiBaseURL(QString());
    ASSERT_TRUE(CloudAIConfiguration::saveAPIKey(u"sk-open"_qs));
    LibsecretSecretStore keyring;
    std::optional<StoredSecret> item = keyring.lookupItem(kAccount);
    ASSERT_TRUE(item);
    EXPECT_EQ(item->value, "sk-open");
    EXPECT_EQ(item->attributes, (QHash<QString, QString>{{u"origin"_qs, u"https://api.openai.com:443"_qs},
                                                         {u"host"_qs, u"api.openai.com"_qs}}));

    settings.setAiProvider(u"deepseek"_qs);
    ASSERT_TRUE(CloudAIConfiguration::saveAPIKey(u"sk-deep"_qs));
    item = keyring.lookupItem(kAccount);
    ASSERT_TRUE(item);
    EXPECT_EQ(item->value, "sk-deep");
    EXPECT_EQ(item->attributes.value(u"origin"_qs), u"https://api.deepseek.com:443");
    EXPECT_EQ(service.itemCount(kAccount), 1);

    // Another session on this account (a new profile) reads it from there.
    UserDefaults::standard().remove(CloudAIConfiguration::keyOriginSettingKey());
    UserDefaults::standard().remove(CloudAIConfiguration::keyHostSettingKey());
    SecretStore::setShared(nullptr);
    settings.setAiProvider(u"openai"_qs);
    EXPECT_EQ(CloudAIConfiguration::keyOrigin(), u"https://api.deepseek.com:443");
    EXPECT_EQ(CloudAIConfiguration::apiKey(), std::nullopt);
    settings.setAiProvider(u"deepseek"_qs);
    EXPECT_EQ(CloudAIConfiguration::apiKey(), u"sk-deep");
    CloudAIConfiguration::deleteAPIKey();
    EXPECT_FALSE(keyring.lookupItem(kAccount));
}
