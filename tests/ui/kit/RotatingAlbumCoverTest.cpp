#include "model/SettingsManager.h"
#include "platform/defaults/UserDefaults.h"
#include "support/EventLoopWait.h"
#include "support/FakeClock.h"
#include "support/MediaFixtures.h"
#include "ui/kit/DiscRotation.h"
#include "ui/kit/RotatingAlbumCover.h"

#include <QCoreApplication>
#include <QImage>
#include <QScreen>
#include <QTemporaryDir>
#include <QWindow>
#include <cmath>
#include <gtest/gtest.h>

namespace corvanel {
namespace {

bool isExposed(const QWidget& widget) {
    const QWindow* window = widget.window()->windowHandle();
    return window && window->isExposed();
}

class RotatingAlbumCoverTest : public ::testing::Test {
protected:
    void SetUp() override {
        defaults = std::make_unique<UserDefaults>(dir.path() + QStringLiteral("/defaults.conf"));
        SettingsManager::setShared(std::make_unique<SettingsManager>(defaults.get()));
    }
    void TearDown() override { SettingsManager::setShared(nullptr); }
    void turn() {
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }

    QTemporaryDir dir;
    std::unique_ptr<UserDefaults> defaults;
    test::FakeClock clock;
};

TEST_F(RotatingAlbumCoverTest, DiscTurnsOnlyWhilePlayingAndVisible) {
    RotatingAlbumCover cover(120);
    cover.setArtworkData(test::makeJPEG(240, 240));
    cover.show();
    ASSERT_TRUE(test::runEventsUntil([&] { return cover.hasCover() && isExposed(cover); }));
    turn();
    EXPECT_FALSE(cover.isTicking());
    cover.setPlaying(true);
    EXPECT_TRUE(cover.isTicking());
    clock.advance(15.0);
    const double quarter = cover.rotation().angleAt(clock.monotonicSeconds());
    EXPECT_NEAR(quarter, -M_PI / 2, 1e-9);
    cover.setPlaying(true);  // a host redraw while turning: no jump
    EXPECT_NEAR(cover.rotation().angleAt(clock.monotonicSeconds()), quarter, 1e-9);
    cover.setPlaying(false);
    EXPECT_FALSE(cover.isTicking());
    clock.advance(30.0);
    cover.setPlaying(true);
    EXPECT_NEAR(cover.rotation().angleAt(clock.monotonicSeconds()), quarter, 1e-9);
    cover.hide();
    EXPECT_FALSE(cover.isTicking());
}

// The turning cover is redrawn once per device pixel its rim moves, however
// often the clock steps; the plain disc looks alike at every angle and is not
// redrawn at all. Paused, hidden or in a window off screen, nothing wakes.
TEST_F(RotatingAlbumCoverTest, DiscRedrawsOnlyWhenItsRimMovesAVisiblePixel) {
    const auto run = [&](RotatingAlbumCover& cover, double seconds) {
        const int before = cover.paintCount();
        for (double t = 0; t < seconds; t += 1.0 / 60.0) {
            clock.advance(1.0 / 60.0);
            QCoreApplication::processEvents();
        }
        return cover.paintCount() - before;
    };
    const auto shown = [&](RotatingAlbumCover& cover) {
        cover.show();
        ASSERT_TRUE(test::runEventsUntil([&] { return isExposed(cover); }));
        turn();
    };

    struct Case {
        const char* name;
        bool withCover;
        int fewest, most;  // redraws in 10 s of playing
    };
    // 88 px, radius 44 device pixels: one pixel of rim every 60 / (2 pi 44) = 0.217 s,
    // each wake-up landing on the next 60 Hz step of the clock.
    const double perPixel = DiscRotation::secondsPerPixel(44);
    const Case cases[] = {
        {"plain disc", false, 0, 0},
        {"cover", true, int(10.0 / (perPixel + 1.0 / 60.0)) - 1, int(10.0 / perPixel) + 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RotatingAlbumCover cover(88);
        if (c.withCover)
            cover.setArtworkData(test::makeJPEG(176, 176));
        shown(cover);
        ASSERT_TRUE(test::runEventsUntil([&] { return cover.hasCover() == c.withCover; }));
        turn();
        cover.setPlaying(true);
        turn();
        const int redraws = run(cover, 10.0);
        EXPECT_GE(redraws, c.fewest);
        EXPECT_LE(redraws, c.most);
        EXPECT_EQ(cover.isTicking(), c.withCover);

        // Less than a pixel of movement since the last redraw: no other.
        cover.repaint();
        const int before = cover.paintCount();
        clock.advance(perPixel * 0.4);
        turn();
        clock.advance(perPixel * 0.4);
        turn();
        EXPECT_EQ(cover.paintCount(), before);

        // Paused, hidden, or in a window that is not exposed: no wake-ups.
        cover.setPlaying(false);
        turn();
        EXPECT_FALSE(cover.isTicking());
        EXPECT_EQ(run(cover, 2.0), 0);
        cover.setPlaying(true);
        cover.hide();
        turn();
        EXPECT_FALSE(cover.isTicking());
        EXPECT_EQ(run(cover, 2.0), 0);
        shown(cover);
        cover.showMinimized();
        turn();
        EXPECT_EQ(run(cover, 2.0), 0);
        EXPECT_FALSE(cover.isTicking());
        // Back on screen it turns on from where the clock has got to.
        cover.showNormal();
        ASSERT_TRUE(test::runEventsUntil([&] { return isExposed(cover); }));
        turn();
        EXPECT_EQ(cover.isTicking(), c.withCover);
        EXPECT_GE(run(cover, 1.0), c.withCover ? 3 : 0);
    }
}

// The spectrum ring around the disc repaints all of it but the centre many
// times a second. What the window holds stays one picture that turns: the
// centre, which those repaints never reach, turns with the rest.
TEST_F(RotatingAlbumCoverTest, PartialRepaintsAroundTheCentreLeaveOnePictureThatTurns) {
    QImage halves(176, 176, QImage::Format_RGB32);
    halves.fill(Qt::black);
    for (int y = 0; y < 176; ++y)
        for (int x = 88; x < 176; ++x)
            halves.setPixel(x, y, qRgb(255, 255, 255));
    QWidget window;
    window.resize(200, 200);
    auto* cover = new RotatingAlbumCover(88, &window);
    cover->move(56, 56);
    cover->setArtworkData(test::makePNG(halves));
    window.show();
    ASSERT_TRUE(test::runEventsUntil([&] { return cover->hasCover() && isExposed(window); }));
    cover->setPlaying(true);
    turn();
    QRegion ring(cover->rect());
    ring -= QRect(cover->rect().center() - QPoint(10, 10), QSize(20, 20));
    for (int frame = 0; frame < 300; ++frame) {  // 10 s at 30 frames a second: a sixth of a turn
        clock.advance(1.0 / 30.0);
        cover->update(ring);
        QCoreApplication::processEvents();
    }
    const QImage shown = window.screen()->grabWindow(window.winId()).toImage().convertToFormat(QImage::Format_RGB32);
    // The whole disc drawn afresh at the angle of the picture on screen, on
    // the window's background.
    QImage fresh(window.size(), QImage::Format_RGB32);
    window.render(&fresh);
    const QRect centre(cover->geometry().center() - QPoint(9, 9), QSize(18, 18));
    int differing = 0;
    for (int y = centre.top(); y <= centre.bottom(); ++y)
        for (int x = centre.left(); x <= centre.right(); ++x)
            differing += std::abs(qGray(shown.pixel(x, y)) - qGray(fresh.pixel(x, y))) > 64;
    // A pixel's width of the edge between the halves may differ; a centre
    // left at an old angle differs over a wedge of it.
    EXPECT_LE(differing, 36) << "of " << centre.width() * centre.height() << " centre pixels";
}

}  // namespace
}  // namespace corvanel
