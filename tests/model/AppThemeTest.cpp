/*
 * Checks the theme catalogue and how the current theme is put together from stored settings. The
 * fixture installs a shared settings manager over a defaults file in a temporary folder, so a test
 * starts with nothing chosen. One test reads the catalogue and its id lookups; the other writes a
 * theme id and an accent through the shared settings and compares what AppTheme::current() makes
 * of them.
 */
#include "model/AppTheme.h"
#include "model/AppThemeCatalog.h"
#include "model/ColorHex.h"
#include "model/SettingsManager.h"
#include "platform/defaults/UserDefaults.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace corvanel {
namespace {

class AppThemeTest : public ::testing::Test {
protected:
    void SetUp() override {
        defaults = std::make_unique<UserDefaults>(dir.path() + QStringLiteral("/defaults.conf"));
        SettingsManager::setShared(std::make_unique<SettingsManager>(defaults.get()));
    }
    // The manager was given a raw pointer to defaults, so it has to go first; TearDown runs before
    // the fixture's members are destroyed.
    void TearDown() override { SettingsManager::setShared(nullptr); }
    QTemporaryDir dir;
    std::unique_ptr<UserDefaults> defaults;
};

TEST_F(AppThemeTest, CatalogueMatchesTheThemeIdentifiers) {
    QStringList ids;
    for (const AppTheme& theme : AppTheme::catalogue()) {
        ids << theme.id;
        // The round trip holds just for canonical text: a catalogue entry in lower case or without
        // its hash sign would fail here.
        for (const QString* hex : {&theme.accentHex, &theme.backgroundHex, &theme.companionTranscriptInactiveTextHex})
            EXPECT_EQ(hexString(colorFromHex(*hex)), *hex) << theme.id.toStdString();
    }
    // List equality covers the order too, not just the set of ids.
    EXPECT_EQ(ids, AppThemeCatalog::themeIDs());
    const AppTheme& classic = AppTheme::classicGreen();
    EXPECT_EQ(classic.displayName, QStringLiteral("Classic Green"));
    EXPECT_EQ(classic.accentHex, QStringLiteral("#6BCB77"));
    EXPECT_EQ(classic.progressStyle, StudyProgressStyle::energyBars);
    const AppTheme notebook = AppTheme::resolve(QStringLiteral("examDesk"));
    EXPECT_EQ(notebook.preferredColorScheme, ThemeColorScheme::light);
    EXPECT_EQ(notebook.decorationStyle, StudyDecorationStyle::notebookPaper);
    EXPECT_EQ(notebook.learningHighlightStyle, LearningHighlightStyle::highlighter);
    EXPECT_EQ(AppTheme::resolve(QStringLiteral("ClassicGreen")), classic);
    EXPECT_EQ(AppTheme::normalizedID(QStringLiteral("system")), QStringLiteral("classicGreen"));
    EXPECT_EQ(AppTheme::normalizedID(QStringLiteral("oceanFocus")), QStringLiteral("oceanFocus"));
}

TEST_F(AppThemeTest, CurrentIsTheSelectedThemeWithTheUsersAccent) {
    SettingsManager& settings = SettingsManager::shared();
    EXPECT_EQ(AppTheme::current(), AppTheme::classicGreen());

    settings.setStoredSelectedAppThemeID(QStringLiteral("nightFocus"));
    settings.setThemeColor(QStringLiteral("#123456"));
    AppTheme expected = AppTheme::resolve(QStringLiteral("nightFocus"));
    // Replacing the accent alone in the catalogue entry makes a difference in another field fail
    // as well.
    expected.accentHex = QStringLiteral("#123456");
    EXPECT_EQ(AppTheme::current(), expected);

    // An id outside the catalogue falls back to the classic theme, but the user's accent still
    // applies to it.
    settings.setStoredSelectedAppThemeID(QStringLiteral("customAccent"));
    const AppTheme fallback = AppTheme::current();
    EXPECT_EQ(fallback.id, QStringLiteral("classicGreen"));
    EXPECT_EQ(fallback.accentHex, QStringLiteral("#123456"));
}

}  // namespace
}  // namespace corvanel
