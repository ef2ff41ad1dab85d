// The status item's context menu, the only controls on trays that show just a
// menu: its transport drives the player, its texts follow the interface
// language, and its icon reads on light and dark panels.
#include "app/StatusBarManager.h"
#include "model/LocalizationManager.h"
#include "player/PlayerFixture.h"
#include "player/PlayerLoading.h"
#include "ui/kit/ThemeTokens.h"

#include <QAction>
#include <QMenu>
#include <QPainter>

namespace corvanel::test {
namespace {

class StatusItemTest : public PlayerFixture {
protected:
    // The localization manager is built on the fixture's settings, so it comes after the base
    // SetUp and is dropped before the base TearDown. English is set explicitly so that each test
    // starts from a known language.
    void SetUp() override {
        PlayerFixture::SetUp();
        LocalizationManager::setShared(std::make_unique<LocalizationManager>(settings.get()));
        LocalizationManager::shared().setLanguage(SupportedLanguage::english);
    }
    void TearDown() override {
        LocalizationManager::setShared(nullptr);
        PlayerFixture::TearDown();
    }

    // Finds a menu item by object name, which holds the localization key and so stays the same
    // when the language changes its text. A missing item is recorded as a test failure.
    static QAction* action(const StatusBarManager& manager, const char* key) {
        for (QAction* a : manager.contextMenu()->actions()) {
            if (a->objectName() == QLatin1String(key))
                return a;
        }
        ADD_FAILURE() << "no menu item " << key;
        return nullptr;
    }
    // Waits until the player is playing, has the expected track as current and has that track's ID
    // in the loader. After a skip, one of these could match before the load is done, so they are
    // checked together.
    bool playing(const std::shared_ptr<Track>& expected) {
        return runEventsUntil([&] {
            return player->playbackState().isPlaying() && player->currentTrack() == expected &&
                   player->loading().loader().loadedTrackID() == std::optional<QUuid>(expected->id());
        });
    }
};

TEST_F(StatusItemTest, TheMenuTransportDrivesThePlayer) {
    StatusBarManager manager;
    manager.observePlayer(*player);
    manager.setupContextMenu();
    ASSERT_TRUE(manager.contextMenu());
    const auto queue = tracks(3);
    player->setQueue(queue, 0, std::nullopt, false, std::nullopt);

    action(manager, "statusbar.menu.playPause")->trigger();
    ASSERT_TRUE(playing(queue[0]));
    // The symbol shows the state, not what a click would do: play.fill while playing, pause.fill
    // once paused.
    EXPECT_EQ(manager.currentSymbol(), QStringLiteral("play.fill"));

    action(manager, "statusbar.menu.next")->trigger();
    ASSERT_TRUE(playing(queue[1]));
    action(manager, "statusbar.menu.next")->trigger();
    ASSERT_TRUE(playing(queue[2]));
    action(manager, "statusbar.menu.previous")->trigger();
    ASSERT_TRUE(playing(queue[1]));

    action(manager, "statusbar.menu.playPause")->trigger();
    ASSERT_TRUE(runEventsUntil([&] { return player->playbackState() == PlaybackState::paused(); }));
    EXPECT_EQ(manager.currentSymbol(), QStringLiteral("pause.fill"));
    action(manager, "statusbar.menu.playPause")->trigger();
    ASSERT_TRUE(playing(queue[1]));
}

TEST_F(StatusItemTest, TheMenuSpeaksTheInterfaceLanguage) {
    StatusBarManager manager;
    manager.setupContextMenu();
    const char* keys[] = {"menubar.view.showPlayer", "statusbar.menu.playPause", "statusbar.menu.previous",
                          "statusbar.menu.next", "menubar.app.quit"};
    for (SupportedLanguage language :
         {SupportedLanguage::english, SupportedLanguage::arabic, SupportedLanguage::german, SupportedLanguage::japanese}) {
        // The menu was built before this change, so its items have to follow a language switch
        // made later.
        LocalizationManager::shared().setLanguage(language);
        for (const char* key : keys) {
            const QString expected = LocalizationManager::shared().localizedString(QString::fromLatin1(key), language);
            // A text equal to its key counts as untranslated; without this check a menu showing
            // raw keys would match the expected text.
            ASSERT_NE(expected, QString::fromLatin1(key)) << key;
            EXPECT_EQ(action(manager, key)->text(), expected) << key << " in " << rawValue(language).toStdString();
        }
    }
    // Japanese comes last in the loop and is still set here; the literal checks the text without
    // going through the lookup.
    EXPECT_EQ(action(manager, "statusbar.menu.playPause")->text(), QStringLiteral("再生/一時停止"));
}

// The tray's panel may be light or dark whatever the desktop's palette says:
// the symbol keeps a readable contrast on both.
TEST_F(StatusItemTest, TheIconReadsOnLightAndDarkPanels) {
    QPalette lightDesktop;
    lightDesktop.setColor(QPalette::Window, QColor(0xEF, 0xEF, 0xEF));
    lightDesktop.setColor(QPalette::WindowText, QColor(0x10, 0x10, 0x10));
    QPalette darkDesktop;
    darkDesktop.setColor(QPalette::Window, QColor(0x2B, 0x2B, 0x2B));
    darkDesktop.setColor(QPalette::WindowText, QColor(0xF2, 0xF2, 0xF2));
    const QColor panels[] = {QColor(0xF6, 0xF5, 0xF4), QColor(0xDC, 0xDA, 0xD5), QColor(0x30, 0x30, 0x30),
                             QColor(0, 0, 0)};
    for (const QPalette& desktop : {lightDesktop, darkDesktop}) {
        for (const char* symbol : {"music.note", "play.fill", "pause.fill"}) {
            const QIcon icon = StatusBarManager::trayIcon(QString::fromLatin1(symbol), desktop);
            for (int side : {16, 22, 32}) {
                const QPixmap drawn = icon.pixmap(side, side);
                ASSERT_FALSE(drawn.isNull());
                for (const QColor& panel : panels) {
                    // RGB32 has no transparency, so the icon is blended over the panel colour. The
                    // image takes the pixmap's own size, which may differ from the side asked for.
                    QImage onPanel(drawn.size(), QImage::Format_RGB32);
                    onPanel.fill(panel);
                    QPainter(&onPanel).drawPixmap(0, 0, drawn);
                    // 1 is the ratio of a colour with itself, so pixels the symbol leaves bare
                    // don't raise it. The best pixel decides: on the black panel the light
                    // desktop's 0x10 text colour is only 16 levels away, so some lighter part of
                    // the icon has to reach 4.5.
                    double best = 1;
                    for (int y = 0; y < onPanel.height(); ++y) {
                        for (int x = 0; x < onPanel.width(); ++x)
                            best = std::max(best, contrastRatio(onPanel.pixelColor(x, y), panel));
                    }
                    EXPECT_GE(best, 4.5) << symbol << " at " << side << " on " << panel.name().toStdString()
                                         << " with text " << desktop.color(QPalette::WindowText).name().toStdString();
                }
            }
        }
    }
    // In the desktop's own colours the symbol is its text colour.
    const QImage core = StatusBarManager::trayIcon(QStringLiteral("play.fill"), lightDesktop).pixmap(32, 32).toImage();
    // Pixel 16, 16 is the middle of the 32-pixel icon, inside the play symbol; rgb() leaves alpha
    // out of the comparison.
    EXPECT_EQ(core.pixelColor(16, 16).rgb(), QColor(0x10, 0x10, 0x10).rgb());
}

}  // namespace
}  // namespace corvanel::test
