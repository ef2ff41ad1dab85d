// The study section's companion mode lasts as long as the section is on
// screen, however it leaves: the View menu's keys that collapse the drawer or
// show another section in it, and the section's own window closing. The real
// window manager, main window, menu keys and application delegate, on the real
// player manager (fake audio engine).
#include "app/Application.h"
#include "app/ExternalMediaPlaybackCoordinator.h"
#include "app/MainWindowShell.h"
#include "app/ManagedWindow.h"
#include "app/MenuBarManager.h"
#include "app/SectionHosts.h"
#include "app/WindowManager.h"
#include "player/PlayerFixture.h"
#include "player/PlayerPlaybackModes.h"
#include "support/FakeWindowSystem.h"
#include "ui/kit/AppContext.h"
#include "ui/kit/ViewFactories.h"
#include "ui/learning/StudySection.h"

#include <QApplication>
#include <QTest>

namespace corvanel::test {
namespace {

class StudyCompanionMode : public PlayerFixture {
protected:
    void SetUp() override {
        PlayerFixture::SetUp();
        sharedDefaults = std::make_unique<UserDefaults>(dir.path() + QStringLiteral("/shared.conf"));
        SettingsManager::setShared(std::make_unique<SettingsManager>(sharedDefaults.get()));
        SettingsManager::shared().setLibraryPlacementMigrated(true);
        AppContext::setPlayerProvider([this] { return player.get(); });
        registerStudySection();
        WindowManager::setShared(std::make_unique<WindowManager>());
        delegate = std::make_unique<AppDelegate>();
        MenuBarManager::shared().setupMenuBar();
        WindowManager::shared().showMainWindow();
        settle();
    }
    void TearDown() override {
        delegate.reset();
        ExternalMediaPlaybackCoordinator::shared().setPlaybackGate({});
        WindowManager::setShared(nullptr);
        QApplication::processEvents();
        ViewFactories::reset();
        AppContext::setPlayerProvider({});
        SettingsManager::setShared(nullptr);
        PlayerFixture::TearDown();
    }
    // Lets the drawer's animation and deferred steps finish.
    void settle(double seconds = 1.0) {
        for (int i = 0; i < int(seconds * 60); ++i) {
            clock.advance(1.0 / 60);
            QApplication::processEvents();
        }
        // What the event loop deletes at its next turn.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    ManagedWindow* main() const { return WindowManager::shared().mainWindow(); }
    // A key of the View menu, pressed in the main window.
    void press(Qt::Key key) {
        main()->activateWindow();
        QApplication::setActiveWindow(main());
        QTest::keyClick(main(), key, Qt::ControlModifier);
        settle();
    }
    StudySection* section() const {
        for (ManagedWindow* window : WindowManager::shared().allWindows())
            for (StudySection* study : window->findChildren<StudySection*>())
                if (study->isVisible())
                    return study;
        return nullptr;
    }
    bool companion() const { return player->modes().isCompanionMode(); }

    std::unique_ptr<UserDefaults> sharedDefaults;
    std::unique_ptr<AppDelegate> delegate;
    FakeWindowSystem windowSystem{{QRectF(0, 0, 1440, 900)}};
};

TEST_F(StudyCompanionMode, EndsWhenTheSectionLeavesTheDrawerOrItsWindow) {
    // A slower rate for study; the player page itself stays at normal speed.
    settings->setPlayerPageRateLocked(true);
    player->modes().setPlaybackRate(0.75f);
    ASSERT_FLOAT_EQ(player->modes().effectivePlaybackRate(), 1.0f);
    const struct {
        const char* way;
        std::function<void()> leave;
    } ways[] = {
        {"Ctrl+0 collapses the drawer", [&] { press(Qt::Key_0); }},
        {"Ctrl+5 shows the equalizer", [&] { press(Qt::Key_5); }},
        {"Ctrl+9 again", [&] { press(Qt::Key_9); }},
        {"the section's window closes",
         [&] {
             WindowManager::shared().detachCurrentDrawerSection();
             settle();
             ASSERT_TRUE(section());
             EXPECT_TRUE(companion());
             WindowManager::shared().detachedWindow(LibrarySection::study)->close();
             settle();
         }},
    };
    for (const auto& [way, leave] : ways) {
        SCOPED_TRACE(way);
        press(Qt::Key_9);
        ASSERT_EQ(SettingsManager::shared().libraryDrawerSection(), QStringLiteral("study"));
        ASSERT_TRUE(section());
        EXPECT_TRUE(companion());
        EXPECT_FLOAT_EQ(player->modes().effectivePlaybackRate(), 0.75f);
        leave();
        EXPECT_EQ(section(), nullptr);
        EXPECT_FALSE(companion());
        EXPECT_FLOAT_EQ(player->modes().effectivePlaybackRate(), 1.0f);
        press(Qt::Key_0);
    }
    // Back in the drawer, it is on again.
    press(Qt::Key_9);
    EXPECT_TRUE(companion());
}

}  // namespace
}  // namespace corvanel::test
