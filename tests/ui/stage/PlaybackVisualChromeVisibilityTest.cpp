/*
 * Runs one hide-and-return cycle of the playback chrome on a fake clock: tracking a window starts
 * a countdown of about three seconds, and its end hides the chrome and blanks the cursor of that
 * window alone. A key press there brings both back and starts the countdown afresh, and ending the
 * tracking leaves everything shown.
 */
#include "support/FakeClock.h"
#include "ui/stage/PlaybackVisualChromeVisibility.h"

#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

namespace corvanel {
namespace {

TEST(PlaybackVisualChromeVisibility, HidesAfterThreeSecondsAndReturnsOnActivity) {
    test::FakeClock clock;
    PlaybackVisualChromeVisibility chrome;
    QWidget window, other;
    window.resize(200, 200);
    window.show();
    other.show();
    chrome.startTracking(&window);
    chrome.startTracking(&window);  // no second pair of monitors
    EXPECT_TRUE(chrome.isVisible());
    clock.advance(2.9);
    EXPECT_TRUE(chrome.isVisible());
    clock.advance(0.2);
    EXPECT_FALSE(chrome.isVisible());
    EXPECT_TRUE(chrome.cursorIsHidden());
    EXPECT_EQ(window.cursor().shape(), Qt::BlankCursor);
    EXPECT_NE(other.cursor().shape(), Qt::BlankCursor);

    // Pointer movement over another window of the program is no activity.
    QTest::mouseMove(&other, QPoint(5, 5));
    EXPECT_FALSE(chrome.isVisible());
    // Read while the chrome is still hidden, so the rise checked below can only come from the key
    // press.
    const int generation = chrome.activityGeneration();
    QTest::keyClick(&window, Qt::Key_A);
    EXPECT_TRUE(chrome.isVisible());
    EXPECT_FALSE(chrome.cursorIsHidden());
    EXPECT_GT(chrome.activityGeneration(), generation);
    clock.advance(2.0);
    EXPECT_TRUE(chrome.isVisible());  // the countdown restarted
    clock.advance(1.1);
    EXPECT_FALSE(chrome.isVisible());

    chrome.stopTracking();
    EXPECT_TRUE(chrome.isVisible());
    EXPECT_FALSE(chrome.cursorIsHidden());
    EXPECT_NE(window.cursor().shape(), Qt::BlankCursor);
    clock.advance(5);
    EXPECT_TRUE(chrome.isVisible());  // no later hide fires
}

}  // namespace
}  // namespace corvanel
