/*
 * Tests how the window shell follows language and appearance. LocalizedRootView rebuilds its
 * content when language, theme or accent changes, its palette must keep chosen text readable, and
 * InterfaceDirection turns the layout of the whole application. The settings and localization
 * managers are shared between tests, so the tests that change them put the usual values back at
 * the end. Events are processed after a change, before its effect on the view is read.
 */
#include "app/InterfaceDirection.h"
#include "app/LocalizedRootView.h"
#include "model/AppTheme.h"
#include "model/LocalizationManager.h"
#include "model/SettingsManager.h"
#include "ui/kit/AppContext.h"
#include "ui/kit/ThemeTokens.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <gtest/gtest.h>

namespace corvanel {
namespace {

TEST(LocalizedRootView, RebuildsExactlyOnLanguageThemeOrAccentChanges) {
    SettingsManager& settings = SettingsManager::shared();
    settings.setStoredSelectedAppThemeID(QStringLiteral("classicGreen"));
    settings.setThemeColor(QStringLiteral("#6BCB77"));
    LocalizationManager::shared().setLanguage(SupportedLanguage::english);
    QStringList seen;
    LocalizedRootView root(
        [&](const AppContext& context) {
            seen << context.text(QStringLiteral("common.close")) + QLatin1Char('|') + context.theme.id;
            auto* label = new QLabel(context.text(QStringLiteral("common.close")));
            return label;
        },
        true, LibrarySectionPresentation::drawer());
    // The constructor has already built the content once, so the later counts include this build:
    // 2 after German, 3 after the new theme, 4 after the new accent.
    ASSERT_EQ(root.buildCount(), 1);
    EXPECT_EQ(LibrarySectionPresentation::of(root.content()), LibrarySectionPresentation::drawer());
    EXPECT_FALSE(root.context().isLight());
    // The key begins with language code and theme id, separated by bars. Only this prefix is
    // compared, which leaves the rest of the key free to change.
    const QString key = root.identityKey();
    EXPECT_TRUE(key.startsWith(QStringLiteral("en|classicGreen|"))) << key.toStdString();

    settings.setPlayerVolume(0.3);  // unrelated: the content keeps its state
    QApplication::processEvents();
    EXPECT_EQ(root.buildCount(), 1);

    LocalizationManager::shared().setLanguage(SupportedLanguage::german);
    QApplication::processEvents();
    EXPECT_EQ(root.buildCount(), 2);
    EXPECT_TRUE(root.identityKey().startsWith(QStringLiteral("de|")));

    settings.setStoredSelectedAppThemeID(QStringLiteral("examDesk"));
    QApplication::processEvents();
    EXPECT_EQ(root.buildCount(), 3);
    EXPECT_TRUE(root.context().isLight());
    EXPECT_EQ(root.palette().color(QPalette::Window), QColor(0xF7, 0xF1, 0xE5));

    settings.setThemeColor(QStringLiteral("#FF0000"));
    QApplication::processEvents();
    EXPECT_EQ(root.buildCount(), 4);
    // Setting the accent it already has must not rebuild, since a rebuild would replace the
    // content widget and lose its state.
    settings.setThemeColor(QStringLiteral("#FF0000"));
    QApplication::processEvents();
    EXPECT_EQ(root.buildCount(), 4);

    LocalizationManager::shared().setLanguage(SupportedLanguage::english);
    settings.setStoredSelectedAppThemeID(QStringLiteral("classicGreen"));
    settings.setThemeColor(QStringLiteral("#6BCB77"));
    QApplication::processEvents();
}

// Chosen rows (the Preferences sidebar, menus) read on every accent the
// colour swatches offer, the default mid-light green among them.
TEST(LocalizedRootView, HighlightedTextReadsOnTheAccent) {
    // 4.5 is the WCAG minimum contrast for normal text. Black and white stand at the two ends of
    // the list, so one fixed text colour cannot pass for both.
    for (const char* accent : {"#6BCB77", "#1FB6FF", "#FFD93D", "#8B3DFF", "#2F6FED", "#FF0080", "#000000", "#FFFFFF"}) {
        AppTheme theme = AppTheme::resolve(QStringLiteral("classicGreen"));
        theme.accentHex = QString::fromLatin1(accent);
        QWidget widget;
        LocalizedRootView::applyThemePalette(&widget, theme);
        const QPalette& p = widget.palette();
        EXPECT_GE(contrastRatio(p.color(QPalette::HighlightedText), p.color(QPalette::Highlight)), 4.5) << accent;
    }
}

TEST(InterfaceDirection, ArabicAloneReadsRightToLeftAndTheApplicationFollowsLive) {
    for (SupportedLanguage language : allCases<SupportedLanguage>())
        EXPECT_EQ(InterfaceDirection::of(language),
                  language == SupportedLanguage::arabic ? Qt::RightToLeft : Qt::LeftToRight)
            << rawValue(language).toStdString();
    LocalizationManager::shared().setLanguage(SupportedLanguage::arabic);
    // Arabic is set before this call, so the next check shows that follow() applies the current
    // language at once and does not wait for a change.
    InterfaceDirection::follow(LocalizationManager::shared());
    EXPECT_EQ(QGuiApplication::layoutDirection(), Qt::RightToLeft);  // the language in effect at launch
    QWidget window;
    auto* row = new QHBoxLayout(&window);
    auto* first = new QLabel(QStringLiteral("first"));
    auto* second = new QLabel(QStringLiteral("second"));
    row->addWidget(first);
    row->addWidget(second);
    window.resize(400, 40);
    window.show();
    QApplication::processEvents();
    EXPECT_GT(first->x(), second->x());  // the first item stands at the right
    LocalizationManager::shared().setLanguage(SupportedLanguage::german);
    // The window is already shown, so it needs its events processed to lay out the row again
    // before the positions are compared.
    QApplication::processEvents();
    EXPECT_EQ(QGuiApplication::layoutDirection(), Qt::LeftToRight);
    EXPECT_LT(first->x(), second->x());
    LocalizationManager::shared().setLanguage(SupportedLanguage::english);
}

}  // namespace
}  // namespace corvanel
