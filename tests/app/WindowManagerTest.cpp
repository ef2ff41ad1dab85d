/*
 * Drives a WindowManager and its helpers for the drawer, snapping, pinning, the DJ agent slot and
 * stage video, and checks both the resulting window geometry and the stored settings. Tests that
 * start from saved state write it through the shared SettingsManager first, then create the
 * manager, show the main window and, where a layout is to come back, restore the sections. Time is
 * simulated, so animations, snapping and delayed saves make progress when the fake clock is
 * advanced and Qt events are processed. A second manager created within one test stands for the
 * next launch: it learns about the first through the settings alone.
 */
#include "app/MainWindowShell.h"
#include "app/ManagedWindow.h"
#include "app/MenuBarManager.h"
#include "app/SectionHosts.h"
#include "app/StatusBarManager.h"
#include "app/WindowManager.h"
#include "app/WindowPinController.h"
#include "app/WindowSnappingController.h"
#include "model/LocalizationManager.h"
#include "model/SettingsManager.h"
#include "platform/defaults/UserDefaults.h"
#include "support/FakeClock.h"
#include "support/FakeWindowSystem.h"
#include "ui/kit/LibrarySection.h"
#include "ui/kit/WindowSystem.h"
#include "ui/player/StatusBarView.h"
#include "ui/stage/PictureInPictureWindow.h"
#include "ui/stage/PlayerVideoSurface.h"

#include <QAbstractButton>
#include <QApplication>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <functional>
#include <gtest/gtest.h>
#include <utility>

namespace corvanel {
namespace {

using LS = LibrarySection;

// Gives each test its own settings store, clock and simulated screen. The member order matters:
// the manager is declared last, so it is built after the clock and window system and destroyed
// before them.
class WindowManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // GoogleTest builds a new fixture object for each test, so this path lies in a new
        // temporary directory and no stored frame or section carries over from another test.
        defaults = std::make_unique<UserDefaults>(dir.path() + QStringLiteral("/settings.conf"));
        SettingsManager::setShared(std::make_unique<SettingsManager>(defaults.get()));
    }
    // Takes things down in dependency order: the manager goes first while settings still exist,
    // pending events run, and then the shared SettingsManager is removed. That last step has to
    // come before the fixture's members are destroyed, because the SettingsManager was built on
    // the raw pointer to defaults.
    void TearDown() override {
        manager.reset();
        QApplication::processEvents();
        SettingsManager::setShared(nullptr);
    }
    // Creates the manager under test and returns a reference that is valid until the next make()
    // or TearDown. On a second call the new manager is constructed before the assignment destroys
    // the old one, so the two overlap briefly, and both use the same settings.
    WindowManager& make() {
        manager = std::make_unique<WindowManager>();
        return *manager;
    }
    // Lets animations and deferred steps finish.
    void settle(double seconds = 1.0) {
        // Advances in frames of 1/60 s and delivers events after each, so a step that starts
        // another timer or animation gets its turn within the same call. One second gives 60
        // rounds, 0.2 s gives 12, and the count is truncated to a whole number.
        for (int i = 0; i < int(seconds * 60); ++i) {
            clock.advance(1.0 / 60);
            QApplication::processEvents();
        }
    }
    SettingsManager& settings() { return SettingsManager::shared(); }

    // Declared before defaults so that the directory outlives the store whose file lies in it.
    QTemporaryDir dir;
    std::unique_ptr<UserDefaults> defaults;
    test::FakeClock clock;
    // One 1440 x 900 screen at the origin with no bar taken off. The expected positions below rely
    // on this, such as a window of height 620 being pulled up to 900 - 620 = 280.
    test::FakeWindowSystem windows{{QRectF(0, 0, 1440, 900)}};
    std::unique_ptr<WindowManager> manager;
};

TEST_F(WindowManagerTest, MainWindowIsOneFramelessKavioWindowOfThePlayerHeight) {
    WindowManager& wm = make();
    wm.showMainWindow();
    settle();
    ManagedWindow* main = wm.mainWindow();
    ASSERT_NE(main, nullptr);
    // Showing the main window again must reuse the existing one, so the pointer taken before stays
    // the same.
    wm.showMainWindow();
    EXPECT_EQ(wm.mainWindow(), main);
    EXPECT_EQ(main->windowTitle(), QStringLiteral("Kavio"));
    EXPECT_TRUE(main->windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_EQ(main->geometry().size(), QSize(396, 197));
    EXPECT_EQ(main->identifier(), QStringLiteral("jp.co.halvorin.corvanel.main"));
    EXPECT_TRUE(main->isMovableByBackground());
}

TEST_F(WindowManagerTest, SavedMainFrameRestoresThePositionOnly) {
    // The stored 900 x 900 size is deliberately unlike the player's 396 x 197, so the check fails
    // if anything but the origin is restored.
    settings().saveWindowFrame(QRectF(300, 200, 900, 900), QStringLiteral("jp.co.halvorin.corvanel.main"));
    WindowManager& wm = make();
    wm.showMainWindow();
    settle();
    EXPECT_EQ(wm.mainWindow()->geometry(), QRect(300, 200, 396, 197));
}

TEST_F(WindowManagerTest, DrawerOpensSwitchesAndCollapses) {
    WindowManager& wm = make();
    wm.showMainWindow();
    settle();
    ManagedWindow* main = wm.mainWindow();
    wm.toggleDrawerSection(LS::playlist);
    // The section is recorded as soon as it is toggled, before the opening animation has run. The
    // height is checked after settle() because it needs the animation.
    EXPECT_EQ(settings().libraryDrawerSection(), QStringLiteral("playlist"));
    settle();
    EXPECT_EQ(main->height(), 197 + 440);
    auto* shell = main->findChild<MainWindowShell*>();
    ASSERT_NE(shell, nullptr);
    ASSERT_NE(shell->drawerHost(), nullptr);
    EXPECT_EQ(shell->drawerHost()->section(), LS::playlist);

    // Switching collapses first, then opens at the queue's height.
    wm.toggleDrawerSection(LS::equalizer);
    wm.toggleDrawerSection(LS::queue);  // a second quick switch wins
    settle();
    EXPECT_EQ(settings().libraryDrawerSection(), QStringLiteral("queue"));
    // The equalizer toggled just before would give 197 + 380 = 577. A height of 637 shows that the
    // later request replaced it rather than queueing behind it.
    EXPECT_EQ(main->height(), 197 + 440);

    // Toggling the section in the drawer collapses; the section clears at the end.
    wm.toggleDrawerSection(LS::queue);
    // While the drawer is closing, the setting still names the section. It becomes empty once the
    // collapse has finished.
    EXPECT_EQ(settings().libraryDrawerSection(), QStringLiteral("queue"));
    settle();
    EXPECT_EQ(settings().libraryDrawerSection(), QString());
    EXPECT_EQ(main->height(), 197);

    wm.toggleDrawerSection(LS::equalizer);
    settle();
    EXPECT_EQ(main->height(), 197 + 380);
    // The argument is the height of the whole window: 300 less the player's 197 leaves 103, which
    // is raised to the minimum of 240. The result is stored as a section:height entry.
    wm.drawer().updateDrawerHeight(300);
    EXPECT_EQ(settings().libraryDrawerHeights(), QStringLiteral("equalizer:240"));
}

TEST_F(WindowManagerTest, LyricsNeverEnterTheDrawer) {
    WindowManager& wm = make();
    wm.showMainWindow();
    settle();
    // The call is the one that opens drawer sections, but for lyrics it is redirected to a
    // separate window and the drawer setting stays empty.
    wm.toggleDrawerSection(LS::lyrics);
    EXPECT_EQ(settings().libraryDrawerSection(), QString());
    ASSERT_NE(wm.detachedWindow(LS::lyrics), nullptr);
    EXPECT_TRUE(settings().windowLyricVisible());
    EXPECT_EQ(settings().libraryDetachedSections(), QStringLiteral("lyrics"));
    // The lyrics window opens 1 px right of the main window and snaps there,
    // top edges aligned.
    settle();
    const QRect main = wm.mainWindow()->geometry();
    const QRect lyric = wm.detachedWindow(LS::lyrics)->geometry();
    // QRect::right() is left + width - 1, the last column inside the window. Adding 2 therefore
    // leaves exactly one free column: a main window at 100 ends at 495, 496 stays empty and the
    // lyrics start at 497.
    EXPECT_EQ(lyric.left(), main.right() + 2);
    EXPECT_EQ(lyric.top(), main.top());
    EXPECT_TRUE(wm.snappingController().isSnapped(wm.detachedWindow(LS::lyrics)));
}

TEST_F(WindowManagerTest, LaunchRewritesAnInvalidLayoutAndReopensDetachedSections) {
    // Marks the migration as done, so that the stored layout itself is read. The migration test
    // below leaves this flag unset.
    settings().setLibraryPlacementMigrated(true);
    settings().setLibraryDrawerSection(QStringLiteral("lyrics"));
    settings().setLibraryDetachedSections(QStringLiteral("stats, bogus"));
    WindowManager& wm = make();
    wm.showMainWindow();
    wm.restoreSectionLayout();
    settle();
    EXPECT_EQ(settings().libraryDrawerSection(), QString());
    // The lyrics are moved out of the drawer setting into the list of detached sections, the
    // unknown name is dropped, and the list is written back without the space after the comma.
    EXPECT_EQ(settings().libraryDetachedSections(), QStringLiteral("lyrics,stats"));
    EXPECT_NE(wm.detachedWindow(LS::lyrics), nullptr);
    EXPECT_NE(wm.detachedWindow(LS::stats), nullptr);
}

TEST_F(WindowManagerTest, MigrationPutsThePlaylistInTheDrawerAndLyricsInAWindow) {
    // These visibility flags are the input of the migration. The placement settings are left
    // untouched, so the layout checked below can only come from converting the flags.
    settings().setWindowPlaylistVisible(true);
    settings().setWindowLyricVisible(true);
    WindowManager& wm = make();
    wm.showMainWindow();
    wm.restoreSectionLayout();
    settle();
    EXPECT_TRUE(settings().libraryPlacementMigrated());
    EXPECT_EQ(settings().libraryDrawerSection(), QStringLiteral("playlist"));
    EXPECT_NE(wm.detachedWindow(LS::lyrics), nullptr);
    // The playlist was converted to a drawer section, so it must not get a window as well.
    EXPECT_EQ(wm.detachedWindow(LS::playlist), nullptr);
}

TEST_F(WindowManagerTest, ClosingASectionWindowForgetsIt) {
    WindowManager& wm = make();
    wm.showMainWindow();
    settle();
    wm.detachSection(LS::queue);
    ManagedWindow* queue = wm.detachedWindow(LS::queue);
    ASSERT_NE(queue, nullptr);
    EXPECT_TRUE(settings().windowNowPlayingQueueVisible());
    queue->close();
    // The manager is checked after a round of event processing, so the test does not require
    // close() to empty the slot synchronously.
    QApplication::processEvents();
    EXPECT_EQ(wm.detachedWindow(LS::queue), nullptr);
    EXPECT_FALSE(settings().windowNowPlayingQueueVisible());
    EXPECT_EQ(settings().libraryDetachedSections(), QString());
    // Closing forgets that the section was open but keeps its frame, so the placement is still on
    // record after the window has gone.
    EXPECT_TRUE(settings().savedWindowFrame(QStringLiteral("jp.co.halvorin.corvanel.nowPlayingQueue")));

    // The host's close button ends the same way.
    wm.detachSection(LS::stats);
    auto* host = wm.detachedWindow(LS::stats)->findChild<DetachedSectionWindowHost*>();
    ASSERT_NE(host, nullptr);
    host->header()->button(QStringLiteral("close"))->click();
    QApplication::processEvents();
    EXPECT_EQ(wm.detachedWindow(LS::stats), nullptr);
}

// Quit closes every window, but the section windows open then stay recorded
// and the next launch opens them again; one closed by hand is forgotten.
TEST_F(WindowManagerTest, EveryQuitKeepsTheSectionWindowsForTheNextLaunch) {
    settings().setLibraryPlacementMigrated(true);
    MenuBarManager menus;
    menus.buildMainMenu();
    StatusBarManager statusItem;  // installs the popover's rows
    statusItem.setupContextMenu();
    struct Way {
        const char* name;
        std::function<void()> quit;
    };
    // Each entry triggers the real control a user would click and takes no manager as argument.
    // This is why the loop installs the manager under test as the shared one instead of using
    // make().
    const Way ways[] = {
        {"main menu", [&] { menus.action(QStringLiteral("terminate:"))->trigger(); }},
        {"status item menu",
         [&] {
             for (QAction* action : statusItem.contextMenu()->actions())
                 if (action->objectName() == QStringLiteral("menubar.app.quit"))
                     action->trigger();
         }},
        {"popover",
         [] {
             StatusBarView popover{AppContext()};
             popover.menuRow(2)->click();
         }},
    };
    // The sections are detached by hand in the first round alone. Later rounds must find them
    // through restoreSectionLayout(), so each quit is tested on what the previous one left in the
    // settings.
    bool first = true;
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        WindowManager::setShared(std::make_unique<WindowManager>());
        WindowManager& wm = WindowManager::shared();
        wm.showMainWindow();
        wm.restoreSectionLayout();
        settle();
        if (std::exchange(first, false)) {
            wm.detachSection(LS::queue);
            wm.detachSection(LS::stats);
        }
        ASSERT_NE(wm.detachedWindow(LS::queue), nullptr);
        ASSERT_NE(wm.detachedWindow(LS::stats), nullptr);
        way.quit();
        QApplication::processEvents();
        EXPECT_EQ(wm.mainWindow(), nullptr);
        EXPECT_EQ(wm.detachedWindow(LS::queue), nullptr);
        EXPECT_EQ(wm.detachedWindow(LS::stats), nullptr);
        // The windows are gone, yet the list and the visibility flag still describe them. This is
        // the difference from closing a section window by hand, which clears both.
        EXPECT_EQ(settings().libraryDetachedSections(), QStringLiteral("queue,stats"));
        EXPECT_TRUE(settings().windowNowPlayingQueueVisible());
        // Destroys this round's manager before the next one is created, so each round starts like
        // a new launch with nothing but the settings kept.
        WindowManager::setShared(nullptr);
        QApplication::processEvents();
    }

    WindowManager& wm = make();
    wm.showMainWindow();
    wm.restoreSectionLayout();
    settle();
    ASSERT_NE(wm.detachedWindow(LS::queue), nullptr);
    ASSERT_NE(wm.detachedWindow(LS::stats), nullptr);
    // The same close() as in an ordinary session, without a quit: this time the section must leave
    // the list while the queue stays in it.
    wm.detachedWindow(LS::stats)->close();
    QApplication::processEvents();
    EXPECT_EQ(settings().libraryDetachedSections(), QStringLiteral("queue"));
    EXPECT_EQ(wm.detachedWindow(LS::stats), nullptr);
}

TEST_F(WindowManagerTest, TheDJAgentSlotIsListedLaidOutAndEmptiedOnClose) {
    WindowManager& wm = make();
    // Without a window both operations do nothing.
    wm.djAgent().setCollapsed(true);
    wm.djAgent().layout(true);
    EXPECT_EQ(wm.djAgent().window(), nullptr);

    wm.showMainWindow();
    settle();
    wm.showPreferencesWindow();
    wm.detachSection(LS::queue);
    WindowConfig config;
    config.identifier = QStringLiteral("jp.co.halvorin.corvanel.djAgent");
    config.title = QStringLiteral("DJ");
    config.size = QSizeF(396, 620);
    config.isResizable = true;
    ManagedWindow* dj = wm.makeWindow(config, [](const AppContext&) { return new QWidget; }, false);
    wm.djAgent().setWindow(dj);
    settings().setWindowDJAgentVisible(true);
    // The list has a fixed order that does not follow the order of opening: the DJ window was
    // created last but comes directly after the main window, ahead of the preferences and the
    // queue.
    const QList<ManagedWindow*> expectedOrder{wm.mainWindow(), dj, wm.auxiliaryWindows().preferencesWindow(),
                                              wm.detachedWindow(LS::queue)};
    EXPECT_EQ(wm.allWindows(), expectedOrder);

    WindowSystem::shared().setFrame(wm.mainWindow(), QRectF(100, 100, 396, 197));
    wm.djAgent().setCollapsed(true);
    // The top edge is 100 + 197 + 1 = 298, which leaves one pixel below the main window. Equal
    // minimum and maximum sizes then keep the collapsed bar from being resized.
    EXPECT_EQ(dj->geometry(), QRect(100, 298, 396, 52));
    EXPECT_EQ(dj->minimumSize(), QSize(396, 52));
    EXPECT_EQ(dj->maximumSize(), QSize(396, 52));
    wm.djAgent().setCollapsed(false);
    // Directly below the main window it would end at 298 + 620 = 918, which is 18 px too low, so
    // the top moves from 298 to 280.
    EXPECT_EQ(dj->geometry(), QRect(100, 280, 396, 620));  // pulled up to end on the 900 px screen
    EXPECT_EQ(dj->minimumSize(), QSize(396, 500));
    EXPECT_EQ(dj->maximumWidth(), 396);
    wm.djAgent().layout(true);
    // The expanded frame stays 28 px inside the screen at top and bottom, 900 - 56 = 844, and is
    // centred horizontally at (1440 - 720) / 2 = 360.
    EXPECT_EQ(dj->geometry(), QRect(360, 28, 720, 844));
    EXPECT_EQ(dj->maximumSize(), QSize(4000, 4000));
    // Leaving the expanded layout returns to the open window below the main one, not to the
    // collapsed bar, because the last collapsed state set was false.
    wm.djAgent().layout(false);
    EXPECT_EQ(dj->geometry().width(), 396);
    EXPECT_EQ(dj->geometry(), QRect(100, 280, 396, 620));

    dj->close();
    QApplication::processEvents();
    EXPECT_EQ(wm.djAgent().window(), nullptr);
    EXPECT_FALSE(settings().windowDJAgentVisible());
    // The main window, the preferences and the queue remain. The slot of the closed window must
    // not leave a null entry in the list.
    EXPECT_EQ(wm.allWindows().size(), 3);
}

TEST_F(WindowManagerTest, HeadersOfferTheirButtons) {
    WindowManager& wm = make();
    wm.showMainWindow();
    settle();
    struct Case {
        LS section;
        bool pin, back, close;
    };
    // The three cases cover the differences between headers: lyrics have no way back because they
    // never enter the drawer, the stage has all three buttons, and the playlist cannot be pinned.
    for (const Case& c : {Case{LS::lyrics, true, false, true}, Case{LS::stage, true, true, true},
                          Case{LS::playlist, false, true, true}}) {
        wm.detachSection(c.section);
        auto* host = wm.detachedWindow(c.section)->findChild<DetachedSectionWindowHost*>();
        ASSERT_NE(host, nullptr);
        EXPECT_EQ(host->header()->button(QStringLiteral("pin")) != nullptr, c.pin);
        EXPECT_EQ(host->header()->button(QStringLiteral("backToDrawer")) != nullptr, c.back);
        EXPECT_EQ(host->header()->button(QStringLiteral("close")) != nullptr, c.close);
        EXPECT_EQ(LibrarySectionPresentation::of(host->sectionContent()),
                  LibrarySectionPresentation::detachedWindow(c.section));
    }
    wm.detachSection(LS::equalizer);
    auto* eq = wm.detachedWindow(LS::equalizer)->findChild<DetachedSectionWindowHost*>();
    // The equalizer window gets neither of the two resize aids, whereas the podcast window below
    // has a bottom handle.
    EXPECT_FALSE(eq->hasEdgeOverlay());
    EXPECT_FALSE(eq->hasBottomHandle());
    wm.detachSection(LS::podcast);
    EXPECT_TRUE(wm.detachedWindow(LS::podcast)->findChild<DetachedSectionWindowHost*>()->hasBottomHandle());
    // The playlist's back-to-drawer button moves it into the drawer.
    wm.detachedWindow(LS::playlist)
        ->findChild<DetachedSectionWindowHost*>()
        ->header()
        ->button(QStringLiteral("backToDrawer"))
        ->click();
    settle();
    EXPECT_EQ(wm.detachedWindow(LS::playlist), nullptr);
    EXPECT_EQ(settings().libraryDrawerSection(), QStringLiteral("playlist"));
}

// The window manager shows every title (task list, window switcher): each
// section's window and the preferences window carry their name in the
// interface language and follow a change of it; the main window stays "Kavio".
TEST_F(WindowManagerTest, WindowTitlesFollowTheInterfaceLanguage) {
    WindowManager& wm = make();
    wm.showMainWindow();
    settle();
    struct Case {
        LS section;
        const char* key;
        const char* english;
    };
    const std::vector<Case> cases{
        {LS::queue, "menubar.view.showQueue", "Now Playing Queue"},
        {LS::stats, "menubar.view.showStats", "Listening Stats"},
        {LS::equalizer, "menubar.view.showEqualizer", "Equalizer"},
        {LS::lyrics, "menubar.view.showLyrics", "Lyrics"},
    };
    for (const Case& c : cases)
        wm.detachSection(c.section);
    wm.showPreferencesWindow();
    settle();
    ManagedWindow* preferences = wm.auxiliaryWindows().preferencesWindow();
    ASSERT_NE(preferences, nullptr);
    auto& texts = LocalizationManager::shared();
    // English comes first and last, so a change back is covered too. It also leaves the shared
    // LocalizationManager in English, which matters because the fixture does not reset it between
    // tests.
    for (SupportedLanguage language : {SupportedLanguage::english, SupportedLanguage::arabic,
                                       SupportedLanguage::german, SupportedLanguage::english}) {
        texts.setLanguage(language);
        QApplication::processEvents();
        SCOPED_TRACE(rawValue(language).toStdString());
        for (const Case& c : cases) {
            ManagedWindow* window = wm.detachedWindow(c.section);
            ASSERT_NE(window, nullptr);
            EXPECT_EQ(window->windowTitle(), texts.localizedString(QString::fromLatin1(c.key), language));
            if (language == SupportedLanguage::english) {
                // Comparing with localizedString() alone could pass with both sides wrong in the
                // same way. The literal English text pins down what the key must produce.
                EXPECT_EQ(window->windowTitle(), QString::fromUtf8(c.english));
            }
            // Confirms that the title is really translated: an English fallback would begin with a
            // Latin letter.
            if (language == SupportedLanguage::arabic) {
                EXPECT_EQ(window->windowTitle().front().script(), QChar::Script_Arabic);
            }
        }
        EXPECT_EQ(preferences->windowTitle(), texts.localizedString(QStringLiteral("preferences.window.title"), language));
        EXPECT_EQ(wm.mainWindow()->windowTitle(), QStringLiteral("Kavio"));
    }
}

TEST_F(WindowManagerTest, PinningRaisesTheMainGroupButNotAnUnpinnedStage) {
    WindowManager& wm = make();
    wm.showMainWindow();
    settle();
    for (LS s : {LS::queue, LS::equalizer, LS::playlist, LS::lyrics, LS::stage})
        wm.detachSection(s);
    wm.pinController().setMainWindowPinned(true);
    EXPECT_TRUE(settings().mainWindowPinned());
    for (QWidget* w : {static_cast<QWidget*>(wm.mainWindow()), static_cast<QWidget*>(wm.detachedWindow(LS::queue)),
                       static_cast<QWidget*>(wm.detachedWindow(LS::equalizer)),
                       static_cast<QWidget*>(wm.detachedWindow(LS::playlist)),
                       static_cast<QWidget*>(wm.detachedWindow(LS::lyrics))})
        EXPECT_TRUE(windows.isKeptAbove(w)) << w->objectName().toStdString();
    // The stage is the exception in the group: pinning the main window does not raise it, and it
    // floats only through a pin of its own.
    EXPECT_FALSE(windows.isKeptAbove(wm.detachedWindow(LS::stage)));
    wm.pinController().setSectionPinned(LS::stage, true);
    EXPECT_TRUE(windows.isKeptAbove(wm.detachedWindow(LS::stage)));
    EXPECT_TRUE(settings().stageWindowPinned());
    // Unpinning lyrics while the main window is pinned keeps it floating.
    wm.pinController().setSectionPinned(LS::lyrics, false);
    EXPECT_TRUE(windows.isKeptAbove(wm.detachedWindow(LS::lyrics)));
    wm.pinController().setMainWindowPinned(false);
    EXPECT_FALSE(windows.isKeptAbove(wm.mainWindow()));
    EXPECT_FALSE(windows.isKeptAbove(wm.detachedWindow(LS::lyrics)));
    // A pin request for a section that cannot be pinned stores nothing.
    wm.pinController().setSectionPinned(LS::playlist, true);
    EXPECT_FALSE(wm.pinController().pinnedSections().contains(LS::playlist));
}

TEST_F(WindowManagerTest, DroppedWindowSnapsAfterItComesToRestAndFollowsTheMainWindow) {
    settings().saveWindowFrame(QRectF(500, 300, 396, 197), QStringLiteral("jp.co.halvorin.corvanel.main"));
    // The frame ends at x = 396, which leaves a gap of 104 px to the main window at 500. That is
    // too far to snap, so the window starts free.
    settings().saveWindowFrame(QRectF(0, 100, 396, 400), QStringLiteral("jp.co.halvorin.corvanel.listeningStats"));
    WindowManager& wm = make();
    wm.showMainWindow();
    settle();
    wm.detachSection(LS::stats);
    settle();
    ManagedWindow* stats = wm.detachedWindow(LS::stats);
    ASSERT_EQ(stats->geometry(), QRect(0, 100, 396, 400));
    EXPECT_FALSE(wm.snappingController().isSnapped(stats));
    // The user drops it with its right edge 25 px left of the main window.
    stats->move(79, 320);
    QApplication::processEvents();
    // A tenth of a second after the move does not count as rest yet. Snapping at once would pull
    // the window away during a drag.
    clock.advance(0.1);
    EXPECT_FALSE(wm.snappingController().isSnapped(stats));
    settle(0.5);
    EXPECT_TRUE(wm.snappingController().isSnapped(stats));
    // Snapped to the left side: 500 - 396 - 1 = 103 leaves the one pixel gap, and the top moves
    // from 320 to the main window's 300.
    EXPECT_EQ(stats->geometry().topLeft(), QPoint(500 - 396 - 1, 300));
    // It follows the main window.
    wm.mainWindow()->move(600, 350);
    QApplication::processEvents();
    settle(0.2);
    EXPECT_EQ(stats->geometry().topLeft(), QPoint(600 - 396 - 1, 350));
    EXPECT_TRUE(wm.snappingController().isSnapped(stats));
}

TEST_F(WindowManagerTest, SwitchingSnappingBackOnDoesNotReplayTheMainWindowsTravel) {
    settings().saveWindowFrame(QRectF(500, 300, 396, 197), QStringLiteral("jp.co.halvorin.corvanel.main"));
    WindowManager& wm = make();
    wm.showMainWindow();
    settle();
    wm.detachSection(LS::playlist);  // opens 1 px below and snaps
    settle();
    ManagedWindow* playlist = wm.detachedWindow(LS::playlist);
    ASSERT_TRUE(wm.snappingController().isSnapped(playlist));
    const QPoint before = playlist->geometry().topLeft();
    wm.updateSnapping(false, std::nullopt);
    // Moves the main window by 400 px to the right and 200 px up while snapping is off. The
    // playlist must stay, and this travel must not be held back for later.
    wm.mainWindow()->move(900, 100);
    QApplication::processEvents();
    settle(0.2);
    EXPECT_EQ(playlist->geometry().topLeft(), before);
    wm.updateSnapping(true, std::nullopt);
    // A small move after switching back on would reveal a stale reference position: measured from
    // the old place at 500, the shift would be 405 px instead of 5. The playlist takes part in
    // neither, since it is no longer snapped.
    wm.mainWindow()->move(905, 100);
    QApplication::processEvents();
    settle(0.2);
    // Not shifted by the 400 px travelled while snapping was off.
    EXPECT_EQ(playlist->geometry().topLeft(), before);
    EXPECT_FALSE(wm.snappingController().isSnapped(playlist));
}

TEST_F(WindowManagerTest, FramesAreSavedOnceAfterMovesComeToRest) {
    WindowManager& wm = make();
    wm.showMainWindow();
    settle();
    ManagedWindow* main = wm.mainWindow();
    const QString key = QStringLiteral("jp.co.halvorin.corvanel.main");
    // Taken as a baseline, because showing the window may or may not have stored a frame already.
    // The later check asks for no change rather than for no value.
    const auto initial = settings().savedWindowFrame(key);
    main->move(100, 120);
    QApplication::processEvents();
    clock.advance(0.2);
    // The second move comes 0.2 s after the first and has to restart the wait.
    main->move(110, 130);
    QApplication::processEvents();
    clock.advance(0.2);
    // By now 0.4 s have passed since the first move but 0.2 s since the second. A wait that was
    // not restarted would have saved already, since the 0.35 s reached below are enough.
    EXPECT_EQ(settings().savedWindowFrame(key), initial);
    clock.advance(0.15);
    ASSERT_TRUE(settings().savedWindowFrame(key));
    EXPECT_EQ(settings().savedWindowFrame(key)->topLeft(), QPointF(110, 130));
}

// The stage window saves the frame it goes back to while full screen, also
// when it closes there (the program quits in full screen).
TEST_F(WindowManagerTest, AFullScreenWindowKeepsTheFrameItGoesBackTo) {
    WindowManager& wm = make();
    wm.showMainWindow();
    settle();
    wm.detachSection(LS::stage);
    settle();
    ManagedWindow* stage = wm.detachedWindow(LS::stage);
    ASSERT_NE(stage, nullptr);
    const QString key = stage->identifier();
    stage->move(210, 160);
    QApplication::processEvents();
    clock.advance(1);
    const QRect normal = stage->geometry();
    ASSERT_EQ(settings().savedWindowFrame(key), QRectF(normal));

    wm.presentStageFullScreen();
    settle();
    ASSERT_TRUE(stage->isFullScreen());
    // Makes sure that the full screen geometry differs from the normal frame. Otherwise the checks
    // below could not tell which of the two was saved.
    ASSERT_NE(stage->geometry(), normal);
    // Gives a delayed save time to run while the window is full screen. It must still hold the
    // normal frame, and so must the save that happens on closing.
    clock.advance(1);
    EXPECT_EQ(settings().savedWindowFrame(key), QRectF(normal));
    stage->close();
    settle();
    EXPECT_EQ(settings().savedWindowFrame(key), QRectF(normal));
}

// Quitting while the video is full screen from the drawer: the next launch
// shows it in the drawer again, below the main window where it was.
TEST_F(WindowManagerTest, QuittingInFullScreenFromTheDrawerKeepsTheDrawer) {
    settings().setLibraryPlacementMigrated(true);
    {
        // The block ends the use of this reference before make() is called again, which destroys
        // the manager it refers to.
        WindowManager& wm = make();
        wm.showMainWindow();
        wm.restoreSectionLayout();
        settle();
        wm.toggleDrawerSection(LS::stage);
        settle(1);
        ASSERT_EQ(wm.drawerSection(), LS::stage);
        wm.presentStageFullScreen();
        settle(1);
        ASSERT_TRUE(wm.isStageWindowFullScreen());
        wm.quitApplication();
        settle();
    }
    WindowManager& next = make();
    next.showMainWindow();
    next.restoreSectionLayout();
    settle(1);
    EXPECT_EQ(next.drawerSection(), LS::stage);
    // Full screen was a temporary state of the drawer's video, so the quit must not have recorded
    // the stage as a detached section.
    EXPECT_EQ(next.detachedWindow(LS::stage), nullptr);
}

// The picture-in-picture window has the keys while it is up: Ctrl+Q quits
// from there as from any window of the program.
TEST_F(WindowManagerTest, ThePictureWindowAnswersTheWindowKeys) {
    MenuBarManager& menus = MenuBarManager::shared();  // one set of window keys, as in the program
    menus.setupMenuBar();
    QAction* quit = menus.action(QStringLiteral("terminate:"));
    ASSERT_NE(quit, nullptr);
    QSignalSpy quits(quit, &QAction::triggered);
    auto* picture = new PictureInPictureWindow(nullptr);
    picture->show();
    // Qt matches window shortcuts against the active window, so the picture window has to be
    // active for the key press to reach the action.
    QApplication::setActiveWindow(picture);
    QApplication::processEvents();
    ASSERT_TRUE(picture->actions().contains(quit));
    QTest::keyClick(picture, Qt::Key_Q, Qt::ControlModifier);
    QApplication::processEvents();
    // Exactly one trigger is expected. Two enabled actions with the same shortcut in one window
    // would be ambiguous to Qt, and neither would emit triggered().
    EXPECT_EQ(quits.count(), 1);
    delete picture;
}

TEST_F(WindowManagerTest, SnappingDistanceIsClampedAndKeptWhenSwitchedOff) {
    WindowManager& wm = make();
    // An argument of std::nullopt leaves that setting as it is, so the distance and the switch can
    // be changed separately. The distance is limited to 10 to 100 before it is stored: 5 becomes
    // 10, and 150 becomes 100.
    wm.updateSnapping(std::nullopt, 5);
    EXPECT_EQ(settings().snappingDistance(), 10);
    wm.updateSnapping(std::nullopt, 150);
    EXPECT_EQ(settings().snappingDistance(), 100);
    wm.updateSnapping(false, std::nullopt);
    EXPECT_FALSE(settings().snappingEnabled());
    EXPECT_EQ(settings().snappingDistance(), 100);
}

TEST_F(WindowManagerTest, ExplanationWindowsCascadeFromTheNewestOne) {
    WindowManager& wm = make();
    wm.showExplanationWindow({QVariant(), QStringLiteral("First"), QStringLiteral("en"), false});
    const QString first = *wm.auxiliaryWindows().latestExplanationWindowIdentifier();
    wm.showExplanationWindow({QVariant(), QStringLiteral("Second"), QStringLiteral("en"), false});
    const QString second = *wm.auxiliaryWindows().latestExplanationWindowIdentifier();
    ManagedWindow* a = wm.auxiliaryWindows().explanationWindows().value(first);
    ManagedWindow* b = wm.auxiliaryWindows().explanationWindows().value(second);
    EXPECT_FALSE(b->isFrameless());
    // These windows have a system frame, so the comparison uses frameGeometry(), which includes
    // it. The step matches cascadedOrigin(), 24 px in both directions.
    EXPECT_EQ(b->frameGeometry().topLeft() - a->frameGeometry().topLeft(), QPoint(24, 24));
    b->close();
    QApplication::processEvents();
    // When the newest window closes, the one before it becomes the latest again, so a further
    // window would cascade from one that is still open. With none left there is no identifier.
    EXPECT_EQ(wm.auxiliaryWindows().latestExplanationWindowIdentifier(), first);
    a->close();
    QApplication::processEvents();
    EXPECT_FALSE(wm.auxiliaryWindows().latestExplanationWindowIdentifier());
}

TEST_F(WindowManagerTest, AVideoOpensTheStageDrawerOncePerTrack) {
    WindowManager& wm = make();
    wm.showMainWindow();
    settle();
    wm.toggleDrawerSection(LS::playlist);
    settle();
    const QUuid video = QUuid::createUuid();
    wm.stageVideo().handlePlaybackVisualContentChange(true, video);
    settle();
    EXPECT_EQ(wm.playbackVisualSectionContent(), PlaybackVisualSectionContent::video);
    EXPECT_EQ(settings().libraryDrawerSection(), QStringLiteral("stage"));
    // An empty section collapses the drawer, as a user would do while the video is still playing.
    wm.toggleDrawerSection(std::nullopt);
    settle();
    // The same track is reported a second time. Its id has been handled already, so the drawer the
    // user closed must stay closed.
    wm.stageVideo().handlePlaybackVisualContentChange(true, video);
    settle();
    EXPECT_EQ(settings().libraryDrawerSection(), QString());
    wm.stageVideo().handlePlaybackVisualContentChange(false, QUuid::createUuid());
    EXPECT_EQ(wm.playbackVisualSectionContent(), PlaybackVisualSectionContent::stage);
    // With the stage in its own window: only remembered, aspect kept to the picture.
    wm.detachSection(LS::stage);
    wm.stageVideo().setVideoPresentationSizeProvider([] { return QSizeF(1280, 720); });
    const QUuid other = QUuid::createUuid();
    wm.stageVideo().handlePlaybackVisualContentChange(true, other);
    settle();
    // The track counts as handled even though no drawer was opened for it.
    EXPECT_EQ(wm.stageVideo().handledVideoTrackID(), other);
    EXPECT_EQ(settings().libraryDrawerSection(), QString());
    // The height is the picture's 720 plus a fixed 26 px, just as videoWindowAspect() turns 1920 x
    // 1080 into 1920 x 1106.
    EXPECT_EQ(windows.contentAspect(wm.detachedWindow(LS::stage)), QSizeF(1280, 746));
    wm.stageVideo().handlePlaybackVisualContentChange(false, other);
    // Without a video the aspect is removed, so the stage window can be resized freely again.
    EXPECT_FALSE(windows.contentAspect(wm.detachedWindow(LS::stage)));
}

TEST_F(WindowManagerTest, MovedWindowsStayOnScreen) {
    WindowManager& wm = make();
    wm.showMainWindow();
    settle();
    // At -380 only 396 - 380 = 16 px would remain visible. The window is brought back to -296,
    // where 100 px show. The clock is not advanced, so the correction must not depend on a delay.
    wm.mainWindow()->move(-380, 100);
    QApplication::processEvents();
    EXPECT_EQ(wm.mainWindow()->geometry().topLeft(), QPoint(-296, 100));
}

}  // namespace
}  // namespace corvanel
