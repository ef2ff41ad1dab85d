#include "app/WindowGeometry.h"

#include <QString>
#include <cmath>
#include <gtest/gtest.h>

namespace corvanel {
namespace {
using namespace WindowGeometry;

// The screen of these tests: 1440 x 900, visible below a 25 px top bar.
const QRectF kVisible(0, 25, 1440, 875);

TEST(WindowGeometry, ClampPullsInsideAndShrinksToTheVisibleFrame) {
    EXPECT_EQ(clampFrameToVisibleFrame(QRectF(-50, 10, 200, 100), kVisible), QRectF(0, 25, 200, 100));
    EXPECT_EQ(clampFrameToVisibleFrame(QRectF(1400, 880, 200, 100), kVisible), QRectF(1240, 800, 200, 100));
    EXPECT_EQ(clampFrameToVisibleFrame(QRectF(10, 30, 2000, 2000), kVisible), QRectF(0, 25, 1440, 875));
    EXPECT_EQ(clampFrameToVisibleFrame(QRectF(-50, 10, 200, 100), QRectF()), QRectF(-50, 10, 200, 100));
}

TEST(WindowGeometry, SavedFramesMeetAScreenOrAreCentredOnTheMainOne) {
    const QRectF second(1440, 0, 1280, 800);
    // Meets the second screen by 100 x 100: clamped into it.
    EXPECT_EQ(fitFrameToScreens(QRectF(2620, 700, 400, 300), {kVisible, second}, kVisible),
              QRectF(2320, 500, 400, 300));
    // Meets nothing by 50 x 50: centred on the main visible frame, size kept.
    EXPECT_EQ(fitFrameToScreens(QRectF(5000, 5000, 400, 300), {kVisible, second}, kVisible),
              QRectF(520, 312.5, 400, 300));
    // 40 px overlap is not enough.
    EXPECT_EQ(fitFrameToScreens(QRectF(1400, 100, 400, 300), {kVisible}, kVisible), QRectF(520, 312.5, 400, 300));
    EXPECT_EQ(fitFrameToScreens(QRectF(5000, 5000, 400, 300), {}, std::nullopt), QRectF(5000, 5000, 400, 300));
}

TEST(WindowGeometry, DefaultOriginsBesideTheMainWindow) {
    const QRectF main(100, 100, 396, 197);
    EXPECT_EQ(defaultOrigin(QStringLiteral("playlist"), main, QSizeF(396, 300)), QPointF(100, 298));
    EXPECT_EQ(defaultOrigin(QStringLiteral("djAgent"), main, QSizeF(396, 300)), QPointF(100, 298));
    // Right of the main window, bottom edges aligned.
    EXPECT_EQ(defaultOrigin(QStringLiteral("lyric"), main, QSizeF(320, 300)), QPointF(497, -3));
    EXPECT_FALSE(defaultOrigin(QStringLiteral("equalizer"), main, QSizeF(396, 300)));
}

TEST(WindowGeometry, MovedWindowsKeepTheirGroupOnScreen) {
    // A window snapped 301 px below the main window would leave the bottom:
    // the main window goes up until the group's bottom meets the screen's.
    GroupMargins below;
    below.bottom = 301;
    EXPECT_EQ(constrainedOrigin(QRectF(100, 500, 396, 197), kVisible, below), QPointF(100, 402));
    // Almost entirely off the left edge: 100 px stay visible.
    EXPECT_EQ(constrainedOrigin(QRectF(-380, 100, 396, 197), kVisible, {}), QPointF(-296, 100));
    EXPECT_EQ(constrainedOrigin(QRectF(1420, 100, 396, 197), kVisible, {}), QPointF(1340, 100));
    // Above the top: the top wins.
    EXPECT_EQ(constrainedOrigin(QRectF(100, 0, 396, 197), kVisible, {}), QPointF(100, 25));
    // Corrections of half a pixel or less are not applied; inside: none.
    EXPECT_FALSE(constrainedOrigin(QRectF(100, 24.6, 396, 197), kVisible, {}));
    EXPECT_FALSE(constrainedOrigin(QRectF(100, 100, 396, 197), kVisible, {}));
}

TEST(WindowGeometry, NearestSnapEdgeFollowsTheTable) {
    const QRectF main(500, 300, 396, 197);
    struct Case {
        QRectF window;
        double distance;
        SnappingEdge expected;
    };
    const Case cases[] = {
        // right edge 25 px left of the main window, overlapping vertically
        {QRectF(79, 320, 396, 300), 40, SnappingEdge::left},
        // as close to the right edge as to the top edge: right wins
        {QRectF(906, 0, 100, 290), 40, SnappingEdge::right},
        // gap exactly the distance snaps; 40.5 does not
        {QRectF(936, 300, 100, 100), 40, SnappingEdge::right},
        {QRectF(936.5, 300, 100, 100), 40, SnappingEdge::none},
        // vertical extent ends more than the distance away: no side candidate
        {QRectF(400, 50, 95, 200), 40, SnappingEdge::none},
        {QRectF(500, 510, 396, 200), 40, SnappingEdge::bottom},
        {QRectF(520, 60, 396, 220), 40, SnappingEdge::top},
    };
    for (const Case& c : cases)
        EXPECT_EQ(nearestSnapEdge(c.window, main, c.distance), c.expected) << c.window.x() << "," << c.window.y();
}

TEST(WindowGeometry, SnappedOriginsAreOnePixelApart) {
    const QRectF main(500, 300, 396, 197);
    const QSizeF size(300, 400);
    EXPECT_EQ(snappedOrigin(SnappingEdge::left, main, size, {}), QPointF(199, 300));
    EXPECT_EQ(snappedOrigin(SnappingEdge::right, main, size, {}), QPointF(897, 300));
    EXPECT_EQ(snappedOrigin(SnappingEdge::top, main, size, {}), QPointF(500, -101));
    EXPECT_EQ(snappedOrigin(SnappingEdge::bottom, main, size, {}), QPointF(500, 498));
    EXPECT_EQ(snappedOrigin(SnappingEdge::none, main, size, QPointF(7, 8)), QPointF(7, 8));
    EXPECT_EQ(alignmentFor(SnappingEdge::left), 1);
    EXPECT_EQ(alignmentFor(SnappingEdge::bottom), 4);
    EXPECT_EQ(alignmentFor(SnappingEdge::none), 0);
}

TEST(WindowGeometry, SnappingDistanceIsClamped) {
    EXPECT_EQ(clampSnappingDistance(5), 10);
    EXPECT_EQ(clampSnappingDistance(10), 10);
    EXPECT_EQ(clampSnappingDistance(250), 100);
    EXPECT_EQ(clampSnappingDistance(55), 55);
    EXPECT_EQ(clampSnappingDistance(NAN), 40);
}

TEST(WindowGeometry, DrawerKeepsTheTopEdgeWithinTheScreen) {
    EXPECT_EQ(drawerFrame(QRectF(100, 100, 396, 197), 637, kVisible), QRectF(100, 100, 396, 637));
    // Near the bottom: moved up to fit.
    EXPECT_EQ(drawerFrame(QRectF(100, 600, 396, 197), 637, kVisible), QRectF(100, 263, 396, 637));
    EXPECT_EQ(storedDrawerHeight(300), 240);
    EXPECT_EQ(storedDrawerHeight(700), 503);
}

TEST(WindowGeometry, DJAgentWindowCollapsesBelowTheMainWindowAndSpreadsOverItsScreen) {
    const QSizeF open(396, 500), bar(396, 52), unbounded(396, kUnboundedSize);
    const QRectF main(100, 100, 396, 197);
    struct Collapsed {
        bool collapsed;
        std::optional<QRectF> main;
        QPointF current;
        std::optional<QRectF> visible;
        DJAgentWindowLayout expected;
    };
    const Collapsed collapsed[] = {
        // 1 px below the main window, left edges aligned.
        {true, main, QPointF(700, 40), kVisible, {QRectF(100, 298, 396, 52), bar, bar}},
        {false, main, QPointF(700, 40), QRectF(0, 0, 1440, 1200), {QRectF(100, 298, 396, 620), open, unbounded}},
        // No main window: where it is.
        {true, std::nullopt, QPointF(700, 40), kVisible, {QRectF(700, 40, 396, 52), bar, bar}},
        // Off the bottom: pulled up into the visible frame.
        {false, QRectF(100, 500, 396, 197), QPointF(), kVisible, {QRectF(100, 280, 396, 620), open, unbounded}},
        // A short screen: the height is limited to it.
        {false, main, QPointF(), QRectF(0, 0, 800, 400), {QRectF(100, 0, 396, 400), open, unbounded}},
        // No screen at all: unclamped.
        {false, QRectF(100, 500, 396, 197), QPointF(), std::nullopt, {QRectF(100, 698, 396, 620), open, unbounded}},
    };
    for (const Collapsed& c : collapsed)
        EXPECT_EQ(djAgentCollapsedLayout(c.collapsed, c.main, c.current, c.visible), c.expected)
            << c.collapsed << " " << c.current.x();

    const QSizeF big(4000, 4000);
    const std::pair<QRectF, DJAgentWindowLayout> expanded[] = {
        // A 1440 x 900 visible frame gives 720 x 844, centred.
        {QRectF(0, 0, 1440, 900), {QRectF(360, 28, 720, 844), open, big}},
        {QRectF(0, 25, 1440, 875), {QRectF(360, 53, 720, 819), open, big}},
        // A tall screen: at most 900 high.
        {QRectF(0, 0, 1200, 1920), {QRectF(240, 510, 720, 900), open, big}},
        // Narrower: the inset width, down to 396...
        {QRectF(0, 0, 500, 700), {QRectF(28, 28, 444, 644), open, big}},
        // ...and never wider than the inset frame.
        {QRectF(0, 0, 400, 700), {QRectF(28, 28, 344, 644), open, big}},
        {QRectF(1440, 0, 1280, 800), {QRectF(1720, 28, 720, 744), open, big}},
    };
    for (const auto& [visible, expected] : expanded)
        EXPECT_EQ(djAgentExpandedLayout(visible), expected) << visible.width() << "x" << visible.height();
}

TEST(WindowGeometry, ResizeBarsGrabCornersAtTheirEnds) {
    const QSizeF side(8, 400), top(400, 8);
    EXPECT_EQ(resizeEdgesForPress(edgeLeft, QPointF(4, 5), side), edgeLeft | edgeTop);
    EXPECT_EQ(resizeEdgesForPress(edgeLeft, QPointF(4, 390), side), edgeLeft | edgeBottom);
    EXPECT_EQ(resizeEdgesForPress(edgeRight, QPointF(4, 200), side), edgeRight);
    EXPECT_EQ(resizeEdgesForPress(edgeTop, QPointF(3, 4), top), edgeTop | edgeLeft);
    EXPECT_EQ(resizeEdgesForPress(edgeBottom, QPointF(395, 4), top), edgeBottom | edgeRight);
}

TEST(WindowGeometry, EdgeResizeKeepsTheOppositeEdges) {
    const QRectF initial(100, 100, 400, 300);
    // Top-left corner dragged up and left: bottom-right corner fixed.
    EXPECT_EQ(edgeResizedFrame(initial, edgeLeft | edgeTop, QPointF(-30, -20), {}), QRectF(70, 80, 430, 320));
    EXPECT_EQ(edgeResizedFrame(initial, edgeRight | edgeBottom, QPointF(30, 20), {}), QRectF(100, 100, 430, 320));
    // Inwards stops at 120, or the larger minimum.
    EXPECT_EQ(edgeResizedFrame(initial, edgeLeft, QPointF(390, 0), {}), QRectF(380, 100, 120, 300));
    EXPECT_EQ(edgeResizedFrame(initial, edgeBottom, QPointF(0, -290), QSizeF(0, 200)), QRectF(100, 100, 400, 200));
}

TEST(WindowGeometry, BottomHandleKeepsTheTopAndItsLimits) {
    const QRectF initial(100, 100, 400, 300);
    EXPECT_EQ(bottomResizedFrame(initial, -250, 0, 875), QRectF(100, 100, 400, 160));
    EXPECT_EQ(bottomResizedFrame(initial, -250, 220, 875), QRectF(100, 100, 400, 220));
    EXPECT_EQ(bottomResizedFrame(initial, 900, 0, 875), QRectF(100, 100, 400, 875));
    EXPECT_EQ(bottomResizedFrame(initial, 50, 0, 100), QRectF(100, 100, 400, 160));
}

TEST(WindowGeometry, StageAspectAndCascades) {
    EXPECT_EQ(videoWindowAspect(QSizeF(1920, 1080)), QSizeF(1920, 1106));
    EXPECT_FALSE(videoWindowAspect(QSizeF(0, 1080)));
    EXPECT_FALSE(videoWindowAspect(QSizeF(NAN, 1080)));
    EXPECT_EQ(cascadedOrigin(QRectF(100, 100, 720, 640)), QPointF(124, 124));
}

TEST(WindowGeometry, DockTileArtworkFillsTheRoundedSquare) {
    const QRectF square(50, 50, 400, 400);
    EXPECT_EQ(aspectFillRect(QSizeF(1000, 500), square), QRectF(-150, 50, 800, 400));
    EXPECT_EQ(aspectFillRect(QSizeF(500, 1000), square), QRectF(50, -150, 400, 800));
    EXPECT_EQ(aspectFillRect(QSizeF(0, 10), square), square);
    EXPECT_EQ(badgeRect(square), QRectF(286, 286, 160, 160));
}

}  // namespace
}  // namespace corvanel
