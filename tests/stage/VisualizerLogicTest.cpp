/*
 * Checks the calculations behind the visualizer against figures worked out by hand: ring shapes,
 * render budget, track keys, cover colours and the live playback position. Many tests walk through
 * a table of inputs and expected results, then try bad input such as NaN, empty lists or a box
 * without area, which must give an empty or bounded result. Times are passed in as plain numbers
 * instead of being read from a clock, so the position test gives the same result on each run.
 */
#include "model/Track.h"
#include "player/PlayerLivePosition.h"
#include "stage/ArtworkEdgeColor.h"
#include "stage/SpectrumRingGeometry.h"
#include "stage/StageVisualizerPlan.h"
#include "stage/WaveformRing.h"

#include <QPainter>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace corvanel {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(SpectrumRingGeometryTest, LaysTheRingOutFromTheBox) {
    const SpectrumLayerConfiguration plain;
    const auto g = SpectrumRingGeometry::make(300, 200, plain);
    EXPECT_DOUBLE_EQ(g.innerRadius, 72);
    EXPECT_DOUBLE_EQ(g.lineWidth, 3.5);
    EXPECT_DOUBLE_EQ(g.baseLength, 18);
    EXPECT_DOUBLE_EQ(g.maxLength, 56);
    EXPECT_NEAR(g.baseRatio, 18.0 / 56, 1e-12);
    EXPECT_EQ(g.center, QPointF(150, 100));

    // The last column shows how spacing eats into the bar: 1 leaves a width of 3.5, a negative
    // value takes nothing away and leaves 4.5, and 50 stops at a width of 1. Keeping the maximum
    // above the base means that a bar can still grow with its level.
    struct Case {
        std::optional<double> base, max;
        double spacing, wantBase, wantMax, wantWidth;
    } cases[] = {
        {20.0, 15.0, 1, 20, 21, 3.5},  // max raised to base + 1
        {1.0, 10.0, 1, 1, 10, 3.5},
        {std::nullopt, std::nullopt, 50, 18, 56, 1},  // spacing wider than the bar
        {std::nullopt, std::nullopt, -3, 18, 56, 4.5},
    };
    for (const Case& c : cases) {
        SpectrumLayerConfiguration config;
        config.baseLength = c.base;
        config.maxLength = c.max;
        config.spacing = c.spacing;
        const auto got = SpectrumRingGeometry::make(300, 200, config);
        EXPECT_DOUBLE_EQ(got.baseLength, c.wantBase);
        EXPECT_DOUBLE_EQ(got.maxLength, c.wantMax);
        EXPECT_DOUBLE_EQ(got.lineWidth, c.wantWidth);
    }
    // Base 1, max 10: level 1 reaches 10 points, level 0.05 shows 1.45.
    SpectrumLayerConfiguration small;
    small.baseLength = 1;
    small.maxLength = 10;
    const auto s = SpectrumRingGeometry::make(300, 200, small);
    EXPECT_NEAR(s.barLength(1), 10, 1e-9);
    // Level 0 is lifted to 0.05 first, so a silent bar is 1 + 9 × 0.05 = 1.45 long and stays
    // visible beyond its base.
    EXPECT_NEAR(s.barLength(0), 1.45, 1e-9);

    // A box with a zero, negative or NaN side gives a zeroed geometry, and isDrawable() tells the
    // caller to skip it.
    for (auto [w, h] : {std::pair{0.0, 100.0}, {-5.0, 5.0}, {kNaN, 10.0}}) {
        const auto none = SpectrumRingGeometry::make(w, h, plain);
        EXPECT_FALSE(none.isDrawable());
        EXPECT_EQ(none.innerRadius, 0);
    }
}

TEST(SpectrumRingGeometryTest, LevelsAnglesAndColours) {
    // Levels run from 0.05 to 1. Infinity goes to the lower end together with NaN, because it
    // counts as invalid and not as very loud.
    EXPECT_EQ(SpectrumRingGeometry::level(kNaN), 0.05);
    EXPECT_EQ(SpectrumRingGeometry::level(-1), 0.05);
    EXPECT_EQ(SpectrumRingGeometry::level(0.05), 0.05);
    EXPECT_EQ(SpectrumRingGeometry::level(7), 1);
    EXPECT_EQ(SpectrumRingGeometry::level(std::numeric_limits<double>::infinity()), 0.05);
    // Bar 0 points straight up: y grows downwards in Qt, so that is -90 degrees. 96 bars share the
    // circle at 360 / 96 = 3.75 degrees each.
    EXPECT_NEAR(SpectrumRingGeometry::angle(0, 96), -M_PI / 2, 1e-12);
    EXPECT_NEAR(SpectrumRingGeometry::angle(1, 96) - SpectrumRingGeometry::angle(0, 96), 3.75 * M_PI / 180, 1e-12);

    const auto colors = SpectrumLayerConfiguration::defaultColors();
    // Three bars sit at 0, 0.5 and 1 of the gradient. It ends on the colour it starts with, so the
    // last bar meets the first without a visible seam.
    const auto three = SpectrumRingGeometry::barColors(colors, 3);
    ASSERT_EQ(three.size(), 3);
    EXPECT_EQ(three[0], QColor(0x5B, 0xF9, 0xFF));
    EXPECT_EQ(three[1], QColor(0xC1, 0x6C, 0xFF));
    EXPECT_EQ(three[2], QColor(0x5B, 0xF9, 0xFF));
    const auto many = SpectrumRingGeometry::barColors(colors, 96);
    ASSERT_EQ(many.size(), 96);
    EXPECT_EQ(many.first(), QColor(0x5B, 0xF9, 0xFF));
    EXPECT_EQ(many.last(), QColor(0x5B, 0xF9, 0xFF));
    // Bar 20 of 96 sits at 20/95 of the way: 42 % from the first colour to the second.
    const double f = (20.0 / 95) / 0.5;
    EXPECT_NEAR(many[20].redF(), (0x5B + (0xC1 - 0x5B) * f) / 255.0, 0.01);
    // Without any colours the result is white, and barColors() still returns one entry per bar, so
    // indexing by bar stays valid.
    EXPECT_EQ(SpectrumRingGeometry::gradientColor({}, 0.3), QColor(Qt::white));
    EXPECT_EQ(SpectrumRingGeometry::barColors({}, 2), (QList<QColor>{Qt::white, Qt::white}));
}

TEST(WaveformRingTest, RadiiFollowTheMagnitudes) {
    const WaveformConfiguration plain;
    const QSizeF box(200, 200);
    // In this box the radius is 65 + 25 × level, so 0.5 gives 77.5. The 96 values are spread over
    // 360 points, whatever the input length.
    for (auto [value, radius] : {std::pair{0.0, 65.0}, {1.0, 90.0}, {0.5, 77.5}}) {
        const auto ring = WaveformRing::make(QList<double>(96, value), box, plain);
        ASSERT_EQ(ring.radii.size(), 360);
        for (double r : ring.radii)
            ASSERT_NEAR(r, radius, 1e-9);
        EXPECT_EQ(ring.center, QPointF(100, 100));
    }
    WaveformConfiguration custom;
    custom.baseRadius = 40;
    custom.amplitudeScale = 2;
    // A single value fills the whole ring, so any index would do. An amplitude scale of 2 doubles
    // the 25 to 50, giving 40 + 15 = 55.
    EXPECT_NEAR(WaveformRing::make({0.3}, box, custom).radii[17], 40 + 50 * 0.3, 1e-9);

    QList<double> ramp;
    for (int i = 0; i < 96; ++i)
        ramp.append(i);
    // Each ramp value equals its index, so the result shows directly which source position was
    // read. First maps to first and last to last, which makes the step 95 / 359.
    const auto values = WaveformRing::resample(ramp, 360);
    EXPECT_EQ(values[0], 0);
    EXPECT_EQ(values[359], 95);
    EXPECT_NEAR(values[180], 95.0 / 359 * 180, 1e-9);  // x ≈ 47.63
    EXPECT_NEAR(values[180], 47.63, 0.01);

    // Bad input: no points, huge point counts, NaN, a box without area.
    WaveformConfiguration none;
    none.smoothingLevel = 0;
    EXPECT_TRUE(WaveformRing::make(ramp, box, none).path().isEmpty());
    none.smoothingLevel = -4;
    EXPECT_TRUE(WaveformRing::make(ramp, box, none).radii.isEmpty());
    WaveformConfiguration huge;
    huge.smoothingLevel = 50'000'000;
    // The point count is capped, so a huge setting cannot lead to an equally huge allocation.
    EXPECT_EQ(WaveformRing::make(ramp, box, huge).radii.size(), WaveformConfiguration::kMaximumSmoothingLevel);
    const auto nan = WaveformRing::make({kNaN, 1.0, kNaN}, box, plain);
    for (double r : nan.radii)
        ASSERT_TRUE(std::isfinite(r));
    EXPECT_TRUE(WaveformRing::make(ramp, QSizeF(0, 100), plain).radii.isEmpty());
    EXPECT_TRUE(WaveformRing::resample({}, 0).isEmpty());
    EXPECT_EQ(WaveformRing::resample({}, 3), (QList<double>{0, 0, 0}));
}

TEST(WaveformRingTest, PathIsAClosedSmoothRingStartingAtTheTop) {
    const auto ring = WaveformRing::make(QList<double>(8, 0.0), QSizeF(200, 200), WaveformConfiguration{});
    const QPainterPath path = ring.path();
    EXPECT_NEAR(path.elementAt(0).x, 100, 1e-9);
    EXPECT_NEAR(path.elementAt(0).y, 100 - 65, 1e-9);  // the first point is straight up
    const QRectF bounds = path.boundingRect();
    // Twice the radius of 65. The tolerance is there because the smooth curve through eight points
    // is not an exact circle.
    EXPECT_NEAR(bounds.width(), 130, 1.0);
    // One or two points: a dot of diameter 2.
    const QPainterPath dot = WaveformRing::path(QPointF(10, 10), {5});
    EXPECT_NEAR(dot.boundingRect().width(), 2, 1e-9);
    // The NaN is left out of both the sum and the count. If it counted as 0, the mean would be
    // 0.33.
    EXPECT_NEAR(WaveformRing::meanLevel({0.5, 0.5, kNaN}), 0.5, 1e-12);
    EXPECT_EQ(WaveformRing::meanLevel({}), 0);
}

TEST(StageVisualizerPlanTest, RenderBudgetTable) {
    using P = StageThermalPressure;
    // The rows show which condition wins. A stopped player or critical pressure sets the rate to
    // 0. Serious pressure comes before reduced motion and low power, giving 6 and not 8. Reduced
    // motion in turn comes before low power, so both of its rows are the same. The aiComposed
    // scene lowers the normal rate from 15 to 10.
    struct Case {
        bool running;
        P pressure;
        bool lowPower, reduceMotion;
        std::optional<StageSceneID> scene;
        StageRenderQuality want;
    } cases[] = {
        {true, P::nominal, false, false, StageSceneID::lyricStage, {15, 0.75, 0.75, 4, 2, true}},
        {true, P::nominal, false, false, std::nullopt, {15, 0.75, 0.75, 4, 2, true}},
        {true, P::nominal, false, false, StageSceneID::aiComposed, {10, 0.75, 0.75, 4, 2, false}},
        {true, P::nominal, false, true, StageSceneID::lyricStage, {8, 0, 0.35, 2, 8, false}},
        {true, P::nominal, true, true, StageSceneID::lyricStage, {8, 0, 0.35, 2, 8, false}},
        {true, P::nominal, true, false, StageSceneID::aiComposed, {10, 0.45, 0.5, 3, 4, false}},
        {true, P::fair, false, false, StageSceneID::lyricStage, {15, 0.6, 0.65, 3, 3, false}},
        {true, P::serious, true, true, StageSceneID::lyricStage, {6, 0, 0.2, 1, 8, false}},
        {true, P::critical, false, false, StageSceneID::lyricStage, {0, 0, 0, 0, 8, false}},
        {false, P::nominal, false, false, StageSceneID::lyricStage, {0, 0, 0, 0, 8, false}},
    };
    for (const Case& c : cases) {
        const auto got = StageVisualizerPlan::renderQuality(c.running, {c.lowPower, c.pressure}, c.reduceMotion, c.scene);
        EXPECT_EQ(got, c.want) << int(c.pressure) << c.lowPower << c.reduceMotion;
    }
    // A rate of zero or less means no frames, and 240 is cut to 30.
    EXPECT_EQ(StageVisualizerPlan::frameRate({0}), 0);
    EXPECT_EQ(StageVisualizerPlan::frameRate({-3}), 0);
    EXPECT_EQ(StageVisualizerPlan::frameRate({240}), 30);
    EXPECT_EQ(StageSystemConditions::pressure(2), StageThermalPressure::serious);
    // Values outside the known range are read as serious, so an unknown state lowers the load
    // instead of raising it.
    EXPECT_EQ(StageSystemConditions::pressure(9), StageThermalPressure::serious);
    EXPECT_EQ(StageSystemConditions::pressure(-1), StageThermalPressure::serious);
}

TEST(StageVisualizerPlanTest, KeysTimesAndModes) {
    Track track;
    track.setTitle(QStringLiteral("Song"));
    // The track gains its title, URL and id in turn, and each new one takes over the key. The
    // order is therefore id, URL, title and last a fixed text, which a null track gets as well.
    EXPECT_EQ(StageVisualizerPlan::compositionKey(&track), QStringLiteral("Song"));
    track.setFileURLString(QStringLiteral("file:///music/a%20b.flac"));
    EXPECT_EQ(StageVisualizerPlan::compositionKey(&track), QStringLiteral("file:///music/a%20b.flac"));
    const QUuid id = QUuid::createUuid();
    track.setId(id);
    EXPECT_EQ(StageVisualizerPlan::compositionKey(&track), id.toString(QUuid::WithoutBraces).toUpper());
    Track blank;
    EXPECT_EQ(StageVisualizerPlan::compositionKey(&blank), QStringLiteral("unknown-track"));
    EXPECT_EQ(StageVisualizerPlan::compositionKey(nullptr), QStringLiteral("unknown-track"));

    EXPECT_EQ(StageVisualizerPlan::playbackTime(kNaN), 0);
    EXPECT_EQ(StageVisualizerPlan::playbackTime(-2), 0);
    EXPECT_EQ(StageVisualizerPlan::playbackTime(12.5), 12.5);
    using M = LearningSubtitleDisplayMode;
    // A stored "hidden" is not taken over here: it reads as original, just like unknown or absent
    // text.
    EXPECT_EQ(StageVisualizerPlan::displayMode(QStringLiteral("hidden")), M::original);
    EXPECT_EQ(StageVisualizerPlan::displayMode(QStringLiteral("junk")), M::original);
    EXPECT_EQ(StageVisualizerPlan::displayMode(std::nullopt), M::original);
    EXPECT_EQ(StageVisualizerPlan::displayMode(QStringLiteral("bilingual")), M::bilingual);
}

QImage cover(const QColor& fill) {
    QImage image(32, 32, QImage::Format_ARGB32);
    image.fill(fill);
    return image;
}

TEST(ArtworkEdgeColorTest, TheMostVividBorderPixelWins) {
    EXPECT_FALSE(ArtworkEdgeColor::extract(cover(QColor(128, 128, 128))));  // grey: the accent
    EXPECT_FALSE(ArtworkEdgeColor::extract(QImage()));

    QImage vivid = cover(QColor(40, 40, 40));
    for (int y = 8; y < 24; ++y)
        for (int x = 8; x < 24; ++x)
            vivid.setPixelColor(x, y, QColor(0, 0, 255));  // the centre does not count
    // This pixel lies in the border, outside the blue square from 8 to 23. The blue is just as
    // vivid and covers far more pixels, so the result shows that position is checked first.
    vivid.setPixelColor(30, 2, QColor(255, 0, 0));
    EXPECT_EQ(ArtworkEdgeColor::extract(vivid), QColor(255, 0, 0));

    QImage tie = cover(QColor(40, 40, 40));
    tie.setPixelColor(20, 31, QColor(0, 255, 0));
    tie.setPixelColor(5, 1, QColor(255, 0, 0));  // same score, earlier row
    EXPECT_EQ(ArtworkEdgeColor::extract(tie), QColor(255, 0, 0));

    // A large cover is looked at as a thumbnail.
    QImage big(3000, 3000, QImage::Format_RGB32);
    big.fill(QColor(200, 30, 30));
    const auto color = ArtworkEdgeColor::extract(big);
    ASSERT_TRUE(color);
    // Scaling down may shift the channels slightly, hence the tolerance of 2.
    EXPECT_NEAR(color->red(), 200, 2);
    // Palette and 16-bit pictures read as their RGB look.
    EXPECT_TRUE(ArtworkEdgeColor::extract(big.scaled(64, 64).convertToFormat(QImage::Format_Indexed8)));
    EXPECT_TRUE(ArtworkEdgeColor::extract(big.scaled(64, 64).convertToFormat(QImage::Format_RGB16)));
}

TEST(ArtworkEdgeColorTest, CacheEmptiesWhenFull) {
    ArtworkEdgeColorCache cache;
    for (quint64 k = 0; k < 32; ++k)
        cache.insert(k, Qt::red);
    EXPECT_EQ(cache.size(), 32);
    cache.insert(5, Qt::blue);  // a known key replaces its colour
    EXPECT_EQ(cache.size(), 32);
    cache.insert(100, Qt::green);  // the 33rd artwork
    EXPECT_EQ(cache.size(), 1);
    EXPECT_EQ(cache.find(100), QColor(Qt::green));
    // The whole cache was emptied, not just its oldest entry, so colours known before have to be
    // worked out again.
    EXPECT_FALSE(cache.find(5));
    EXPECT_EQ(ArtworkEdgeColorCache::key("abc"), ArtworkEdgeColorCache::key("abc"));
    EXPECT_NE(ArtworkEdgeColorCache::key("abc"), ArtworkEdgeColorCache::key("abd"));
}

TEST(PlayerLivePositionTest, MovesBetweenReportsAtTheRate) {
    PlayerLivePosition live;
    live.report(10, 100);
    EXPECT_EQ(live.position(100.3), 10);  // paused: it stands
    live.setPlaying(true, 100);
    EXPECT_NEAR(live.position(100.25), 10.25, 1e-9);
    // A rate change must first settle what was played at the old rate: 10.25 by now. The next 0.25
    // s at rate 2 add 0.5, giving 10.75. Applying the new rate to the whole time since the report
    // would give 11.
    live.setRate(2, 100.25);
    EXPECT_NEAR(live.position(100.5), 10.75, 1e-9);
    live.report(10.8, 100.5);
    EXPECT_NEAR(live.position(100.6), 11.0, 1e-9);
    // The estimate stops 2.0 past the last report of 10.8, even though almost 50 s have gone by.
    EXPECT_NEAR(live.position(150), 12.8, 1e-9);  // reports stopped: no run-away
    live.report(kNaN, 101);
    EXPECT_EQ(live.position(101), 0);
    // A time from the backend takes the place of the estimate. If it is NaN, the estimate is used
    // again: 0 from the last report plus 0.1 s at rate 2 is 0.2.
    live.setBackendTime([] { return std::optional<double>(42.0); });
    EXPECT_EQ(live.position(101), 42);
    live.setBackendTime([] { return std::optional<double>(kNaN); });
    EXPECT_NEAR(live.position(101.1), 0.2, 1e-9);
}

}  // namespace
}  // namespace corvanel
