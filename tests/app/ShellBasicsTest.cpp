#include "app/InterfaceDirection.h"
#include "app/LocalizedRootView.h"
#include "model/AppTheme.h"
#include "model/LocalizationManager.h"
#include "model/SettingsManager.h"
#include "support/FakeClock.h"
#include "ui/kit/AppContext.h"
#include "ui/kit/FrameTicker.h"
#include "ui/kit/RelativeLuminance.h"
#include "ui/kit/SymbolIcons.h"
#include "ui/kit/ThemeTokens.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>
#include <cmath>
#include <gtest/gtest.h>

namespace corvanel {
namespace {

TEST(RelativeLuminance, ThresholdsAndBadInput) {
    EXPECT_DOUBLE_EQ(relativeLuminance(QStringLiteral("#FFFFFF")), 1.0);
    EXPECT_DOUBLE_EQ(relativeLuminance(QStringLiteral("#000000")), 0.0);
    EXPECT_DOUBLE_EQ(relativeLuminance(QStringLiteral("#FFF")), 0.0);
    EXPECT_DOUBLE_EQ(relativeLuminance(QStringLiteral("#GG0000")), 0.0);
    EXPECT_DOUBLE_EQ(relativeLuminance(QStringLiteral("#+F0000")), 0.0);
    EXPECT_NEAR(relativeLuminance(QStringLiteral("#F7F1E5")), 0.88, 0.01);
    EXPECT_NEAR(relativeLuminance(QStringLiteral("FFF5F7")), 0.93, 0.01);
    EXPECT_LT(relativeLuminance(QStringLiteral("#07100A")), 0.01);
    // 0.03928, not 0.04045: a channel of 10/255 is on the linear side.
    EXPECT_NEAR(relativeLuminance(QStringLiteral("#0A0A0A")), (10.0 / 255.0) / 12.92, 1e-12);
}

TEST(FrameTicker, SchedulesNothingWhileNothingMoves) {
    test::FakeClock clock;
    FrameTicker ticker;
    EXPECT_TRUE(ticker.isIdle());
    int frames = 0;
    const int id = ticker.start(nullptr, [&](double) { ++frames; });
    EXPECT_FALSE(ticker.isIdle());
    clock.advance(0.5);
    EXPECT_GE(frames, 29);
    EXPECT_LE(frames, 31);
    ticker.stop(id);
    clock.advance(1.0 / 60);
    EXPECT_TRUE(ticker.isIdle());
    EXPECT_EQ(clock.pendingCount(), 0);
}

TEST(FrameTicker, HiddenWidgetsGetNoFramesUntilShown) {
    test::FakeClock clock;
    FrameTicker ticker;
    QWidget widget;
    int frames = 0;
    ticker.start(&widget, [&](double) { ++frames; });
    clock.advance(0.2);
    EXPECT_EQ(frames, 0);
    EXPECT_TRUE(ticker.isIdle());
    widget.show();
    clock.advance(0.2);
    EXPECT_GT(frames, 0);
    widget.hide();
    clock.advance(1.0 / 30);
    const int before = frames;
    clock.advance(0.2);
    EXPECT_EQ(frames, before);
    EXPECT_TRUE(ticker.isIdle());
}

TEST(FrameTicker, AnimationEasesToTheEndAndFinishesOnce) {
    test::FakeClock clock;
    QObject owner;
    FrameAnimation animation(&owner);
    std::vector<double> values;
    int finished = 0;
    animation.start(0.25, [&](double p) { values.push_back(p); }, [&] { ++finished; });
    clock.advance(0.5);
    ASSERT_FALSE(values.empty());
    EXPECT_EQ(values.back(), 1.0);
    EXPECT_EQ(finished, 1);
    EXPECT_FALSE(animation.isRunning());
    for (size_t i = 1; i < values.size(); ++i)
        EXPECT_GE(values[i], values[i - 1]);
    EXPECT_NEAR(Easing::easeInOut(0.5), 0.5, 1e-6);
    EXPECT_LT(Easing::easeInOut(0.1), 0.1);
    EXPECT_GT(Easing::easeInOut(0.9), 0.9);
    EXPECT_TRUE(FrameTicker::shared().isIdle() || FrameTicker::shared().activeCount() == 0);
}

TEST(SymbolIcons, EveryNameHasAnInstalledIcon) {
    for (const QString& name : SymbolIcons::names()) {
        EXPECT_TRUE(SymbolIcons::contains(name)) << name.toStdString() << " -> " << SymbolIcons::filePath(name).toStdString();
        const QImage img = SymbolIcons::image(name, QSize(16, 16), Qt::black);
        EXPECT_FALSE(img.isNull()) << name.toStdString();
    }
    // The names the shell draws.
    for (const char* name : {"play.fill", "pause.fill", "music.note", "pin", "pin.fill", "xmark", "chevron.down",
                             "macwindow.on.rectangle", "arrow.down.right.and.arrow.up.left"})
        EXPECT_TRUE(SymbolIcons::contains(QString::fromLatin1(name))) << name;
    EXPECT_FALSE(SymbolIcons::contains(QStringLiteral("no.such.symbol")));
    EXPECT_TRUE(SymbolIcons::image(QStringLiteral("no.such.symbol"), QSize(16, 16), Qt::black).isNull());
}

int opaquePixels(const QImage& img) {
    int count = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            count += qAlpha(img.pixel(x, y)) > 128;
    return count;
}

TEST(SymbolIcons, TintedByColourAndOutlinesAreThinnerThanFills) {
    const QImage red = SymbolIcons::image(QStringLiteral("heart.fill"), QSize(32, 32), QColor(255, 0, 0));
    ASSERT_FALSE(red.isNull());
    bool sawRed = false;
    for (int y = 0; y < red.height(); ++y)
        for (int x = 0; x < red.width(); ++x) {
            const QColor c = red.pixelColor(x, y);
            if (c.alpha() == 255) {
                EXPECT_EQ(c.red(), 255);
                EXPECT_EQ(c.green(), 0);
                sawRed = true;
            }
        }
    EXPECT_TRUE(sawRed);
    const QImage half = SymbolIcons::image(QStringLiteral("heart.fill"), QSize(32, 32), QColor(255, 0, 0, 128));
    EXPECT_LE(qAlpha(half.pixel(16, 14)), 130);

    EXPECT_TRUE(SymbolIcons::isDerivedOutline(QStringLiteral("heart")));
    const QImage outline = SymbolIcons::image(QStringLiteral("heart"), QSize(32, 32), Qt::black);
    const int filled = opaquePixels(SymbolIcons::image(QStringLiteral("heart.fill"), QSize(32, 32), Qt::black));
    const int ring = opaquePixels(outline);
    EXPECT_GT(ring, 0);
    EXPECT_LT(ring, filled * 3 / 4);
    EXPECT_EQ(qAlpha(outline.pixel(16, 16)), 0);  // the inside is hollow

    const QImage hiDpi = SymbolIcons::image(QStringLiteral("play.fill"), QSize(16, 16), Qt::black, 2.0);
    EXPECT_EQ(hiDpi.size(), QSize(32, 32));
    EXPECT_EQ(hiDpi.devicePixelRatio(), 2.0);
}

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
    ASSERT_EQ(root.buildCount(), 1);
    EXPECT_EQ(LibrarySectionPresentation::of(root.content()), LibrarySectionPresentation::drawer());
    EXPECT_FALSE(root.context().isLight());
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
    QApplication::processEvents();
    EXPECT_EQ(QGuiApplication::layoutDirection(), Qt::LeftToRight);
    EXPECT_LT(first->x(), second->x());
    LocalizationManager::shared().setLanguage(SupportedLanguage::english);
}

}  // namespace
}  // namespace corvanel
