/*
 * Follows settings from the store to the providers built from them. An empty store gives the
 * defaults, stored values replace them key by key on the next load, and the factories hand the
 * result to the providers, where it is read back. The loaded settings are a plain value, so the
 * test loads again after changing the store.
 */
#include "lyrics/LyricsProviderSettings.h"

#include "lyrics/GDStudioProvider.h"
#include "lyrics/LRCLIBProvider.h"
#include "lyrics/MusixMatchProvider.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/net/HttpSession.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace corvanel;

TEST(LyricsProviderSettings, DefaultsAndStoredOverrides) {
    QTemporaryDir dir;
    // The settings file lies in a temporary folder, so the test neither reads nor changes the
    // user's own settings.
    UserDefaults defaults(dir.filePath(QStringLiteral("test.conf")));
    LyricsProviderSettings s = LyricsProviderSettings::load(defaults);
    EXPECT_EQ(s.lrclibBaseURL, QStringLiteral("https://lrclib.net/api"));
    EXPECT_EQ(s.musixmatchCookie, QStringLiteral("TBHVAZZTYM=5; GIALSC=5;"));
    EXPECT_EQ(s.musixmatchTokenLifetime, 3600);

    defaults.setValue(QString::fromLatin1(LyricsProviderSettings::kGDStudioBaseURLKey),
                      QStringLiteral("http://127.0.0.1:9/api.php"));
    defaults.setValue(QString::fromLatin1(LyricsProviderSettings::kMusixmatchAppIDKey), QStringLiteral("mine"));
    defaults.setValue(QString::fromLatin1(LyricsProviderSettings::kMusixmatchTokenLifetimeKey), -5);
    s = LyricsProviderSettings::load(defaults);
    EXPECT_EQ(s.gdStudioBaseURL, QStringLiteral("http://127.0.0.1:9/api.php"));
    EXPECT_EQ(s.musixmatchAppID, QStringLiteral("mine"));
    EXPECT_EQ(s.musixmatchTokenLifetime, 3600);  // a non-positive lifetime is not used

    // The providers get a pointer to the session. Declared before them, it is destroyed after
    // them.
    HttpSession session;
    const auto providers = s.makeDefaultProviders(&session);
    ASSERT_EQ(providers.size(), 2u);
    // The casts check the order as well as the types: GDStudio comes first, LRCLIB second.
    const auto* gd = dynamic_cast<const GDStudioProvider*>(providers[0].get());
    ASSERT_TRUE(gd);
    EXPECT_EQ(gd->name(), QStringLiteral("GDStudio"));
    EXPECT_EQ(gd->baseURL(), QStringLiteral("http://127.0.0.1:9/api.php"));
    EXPECT_EQ(gd->sources(), (QStringList{"netease", "kuwo", "tencent"}));
    const auto* lrclib = dynamic_cast<const LRCLIBProvider*>(providers[1].get());
    ASSERT_TRUE(lrclib);
    EXPECT_EQ(lrclib->name(), QStringLiteral("LRCLIB"));
    // Overriding the GDStudio address leaves this one at its default.
    EXPECT_EQ(lrclib->baseURL(), QStringLiteral("https://lrclib.net/api"));
    // MusixMatch is not among the two default providers and has a factory of its own.
    const auto musixmatch = s.makeMusixMatchProvider(&session);
    EXPECT_EQ(musixmatch->name(), QStringLiteral("MusixMatch"));
    EXPECT_EQ(musixmatch->configuration().appID, QStringLiteral("mine"));
    // The stored app id and the default cookie arrive together, so one override does not discard
    // the other defaults.
    EXPECT_EQ(musixmatch->configuration().cookie, QStringLiteral("TBHVAZZTYM=5; GIALSC=5;"));
}
