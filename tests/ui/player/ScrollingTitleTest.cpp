// The player's long title in the main window, as a person sees it while the
// track rests: it scrolls and glows, and each frame repaints the title alone,
// never the window beneath it, in either reading direction. On X the moving
// title's frames go to a native window of its own, and a layer shown over it
// takes it back into the window's painting.
#include "app/MainWindowShell.h"
#include "app/WindowManager.h"
#include "model/SettingsManager.h"
#include "model/ToastManager.h"
#include "platform/defaults/UserDefaults.h"
#include "support/EventLoopWait.h"
#include "support/FakeWindowSystem.h"
#include "support/RunOnX.h"
#include "ui/PlayerViewFixture.h"
#include "ui/kit/AppContext.h"
#include "ui/kit/DirectSurface.h"
#include "ui/kit/ThemeTokens.h"
#include "ui/kit/ViewFactories.h"
#include "ui/player/PlayerViews.h"
#include "ui/player/TrackInfoView.h"

#include <QApplication>
#include <QPaintEvent>
#include <QScreen>
#include <QTest>
#include <algorithm>

namespace corvanel::test {
namespace {

struct PaintCount : QObject {
    int paints = 0;
    bool eventFilter(QObject*, QEvent* event) override {
        paints += event->type() == QEvent::Paint ? 1 : 0;
        return false;
    }
};

class ScrollingTitleTest : public PlayerViewFixture {
protected:
    void SetUp() override {
        PlayerFixture::SetUp();
        registerPlayerViews();
        sharedDefaults = std::make_unique<UserDefaults>(dir.path() + QStringLiteral("/shared.conf"));
        SettingsManager::setShared(std::make_unique<SettingsManager>(sharedDefaults.get()));
        manager = std::make_unique<WindowManager>();
    }
    void TearDown() override {
        manager.reset();
        drainEvents();
        SettingsManager::setShared(nullptr);
        ViewFactories::reset();
        PlayerFixture::TearDown();
    }
    AppContext shellContext() {
        AppContext c = context();
        c.theme = AppTheme::current();
        c.settings = &SettingsManager::shared();
        c.windowManager = manager.get();
        return c;
    }
    // A song whose title is far wider than the player's title box.
    void queueLongTitle() {
        auto song = track(QStringLiteral("long.flac"));
        song->setArtist(QStringLiteral("The Kavio Test Orchestra and Choir"));
        song->setTitle(QStringLiteral("A Song Whose Name Goes On and On Far Past Its Box"));
        player->setQueue({song}, 0, std::nullopt, false, std::nullopt);
        drainEvents();
    }
    // Steps the clock through `seconds` as the display's frames would come.
    void run(double seconds) {
        for (int i = 0; i < int(seconds * 120); ++i) {
            clock.advance(1.0 / 120);
            QApplication::processEvents();
        }
    }
    FakeWindowSystem windowSystem{{QRectF(0, 0, 1440, 900)}};
    std::unique_ptr<UserDefaults> sharedDefaults;
    std::unique_ptr<WindowManager> manager;
};

TEST_F(ScrollingTitleTest, ALongTitleMovesAndGlowsWithoutRepaintingTheWindowBeneath) {
    queueLongTitle();
    for (const Qt::LayoutDirection direction : {Qt::LeftToRight, Qt::RightToLeft}) {
        SCOPED_TRACE(direction == Qt::RightToLeft ? "right to left" : "left to right");
        MainWindowShell shell(shellContext());
        shell.setLayoutDirection(direction);
        shell.resize(396, 197);
        shell.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&shell));
        auto* title = shell.findChild<TrackInfoView*>();
        ASSERT_NE(title, nullptr);
        ASSERT_TRUE(title->isScrolling());
        run(1.7);  // the first move has begun
        ASSERT_EQ(title->frameNow().phase, MarqueeTimeline::Phase::moving);

        QWidget* row = title->parentWidget();
        QWidget* view = shell.playerArea();
        PaintCount onShell, onView, onRow, onTitle;
        shell.installEventFilter(&onShell);
        view->installEventFilter(&onView);
        row->installEventFilter(&onRow);
        title->installEventFilter(&onTitle);
        const QRect band(title->mapTo(&shell, QPoint(0, 0)), title->size());
        const QImage before = shell.grab(band).toImage();

        run(1.0);
        ASSERT_EQ(title->frameNow().phase, MarqueeTimeline::Phase::moving);
        // One repaint of the title for each pixel it moved, and nothing else.
        EXPECT_GT(onTitle.paints, 20);
        EXPECT_LE(onTitle.paints, 41);
        EXPECT_EQ(onShell.paints, 0);
        EXPECT_EQ(onView.paints, 0);
        EXPECT_EQ(onRow.paints, 0);
        // It moved, and glows: a light round the letters reaches rows two
        // beyond them, where antialiasing alone leaves nothing.
        const QImage look = shell.grab(band).toImage();
        EXPECT_NE(look, before);
        const QColor ground = ThemeTokens::current().background;
        const auto rowInk = [&](int y) {
            int most = 0;
            for (int x = 0; x < look.width(); ++x) {
                const QColor c = look.pixelColor(x, y);
                most = std::max({most, std::abs(c.red() - ground.red()), std::abs(c.green() - ground.green()),
                                 std::abs(c.blue() - ground.blue())});
            }
            return most;
        };
        int ink = 0;
        for (int y = 0; y < look.height(); ++y)
            ink = std::max(ink, rowInk(y));
        int top = 0, bottom = look.height() - 1;
        while (top < look.height() && rowInk(top) < ink * 8 / 10)
            ++top;
        while (bottom > top && rowInk(bottom) < ink * 8 / 10)
            --bottom;
        const int above = top >= 2 ? rowInk(top - 2) : 0;
        const int below = bottom + 2 < look.height() ? rowInk(bottom + 2) : 0;
        EXPECT_GT(std::max(above, below), 6);
    }
}

// Run by the test below in a process of its own on the X server.
TEST_F(ScrollingTitleTest, OnXMovesOnItsOwnSurfaceUnderEveryLayer) {
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "runs under X (CORVANEL_TEST_QPA=xcb), started by OnXTheTitleMovesAsOnePictureAFrame";
    queueLongTitle();
    MainWindowShell shell(shellContext());
    shell.resize(396, 197);
    shell.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&shell));
    auto* title = shell.findChild<TrackInfoView*>();
    ASSERT_NE(title, nullptr);
    ASSERT_TRUE(title->isScrolling());
    run(1.7);
    ASSERT_EQ(title->frameNow().phase, MarqueeTimeline::Phase::moving);
    ASSERT_TRUE(title->showsOnOwnSurface());

    PaintCount onShell, onView, onTitle;
    shell.installEventFilter(&onShell);
    shell.playerArea()->installEventFilter(&onView);
    title->installEventFilter(&onTitle);
    const int framesBefore = title->framesOnOwnSurface();
    run(1.0);
    ASSERT_EQ(title->frameNow().phase, MarqueeTimeline::Phase::moving);
    // One picture sent for each pixel it moved, and nothing of the window painted.
    EXPECT_GT(title->framesOnOwnSurface() - framesBefore, 20);
    EXPECT_LE(title->framesOnOwnSurface() - framesBefore, 41 + 2);  // and an expose or two
    EXPECT_EQ(onShell.paints, 0);
    EXPECT_EQ(onView.paints, 0);
    EXPECT_EQ(onTitle.paints, 0);
    // What the display shows is the title as the window would paint it.
    auto* surface = title->findChild<DirectSurface*>();
    ASSERT_NE(surface, nullptr);
    // The title's own painting, without the surface laid over it, of the
    // frame the surface shows now.
    ASSERT_TRUE(surface->present());
    QImage painted(title->size(), QImage::Format_ARGB32_Premultiplied);
    painted.fill(Qt::transparent);
    title->render(&painted, QPoint(), QRegion(), QWidget::RenderFlags());
    const QImage expected = painted.convertToFormat(QImage::Format_RGB32);
    QImage shown;
    const bool same = runEventsUntil([&] {
        QApplication::processEvents();
        shown = shell.screen()->grabWindow(surface->winId()).toImage().convertToFormat(QImage::Format_RGB32);
        return shown == expected;
    }, 3000);
    ASSERT_TRUE(same) << "the display shows another picture than the title's";

    // A toast over the window: the title is painted by the window again, under it.
    ToastManager::shared().show(ToastType::info, QStringLiteral("Over the title"), 30);
    run(0.1);
    EXPECT_FALSE(title->showsOnOwnSurface());
    onTitle.paints = 0;
    run(0.5);
    EXPECT_GT(onTitle.paints, 5);
    // Gone again, the title takes its own surface back.
    ToastManager::shared().dismiss(ToastManager::shared().toasts().first().id);
    run(1.0);
    drainEvents();
    run(0.2);
    EXPECT_TRUE(title->showsOnOwnSurface());
}

TEST_F(ScrollingTitleTest, OnXTheTitleMovesAsOnePictureAFrame) {
    expectPassesOnX(QStringLiteral("ScrollingTitleTest.OnXMovesOnItsOwnSurfaceUnderEveryLayer"));
}

}  // namespace
}  // namespace corvanel::test
