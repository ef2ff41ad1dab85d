/*
 * Checks the numbers behind the stage scenes: meter levels and layouts, falling peak markers,
 * fireworks, rings, light beams, the states of lyric words and the settings preview. Pure
 * functions are called with small tables of input, while scenes with a memory are driven through
 * step() with a frame and an environment, and their stored state is read afterwards. The order of
 * those steps matters: a scene gets a first frame before its beats, and repeated beats are kept
 * apart by frames without a trigger. NaN, infinite, negative and oversized values go in beside the
 * normal ones, and the expected results show which finite value takes their place.
 */
#include "StageSceneTestSupport.h"
#include "ui/stage/BeatFireworksScene.h"
#include "ui/stage/CassetteLEDScene.h"
#include "ui/stage/DiscSpectrumScene.h"
#include "ui/stage/DiscSpectrumStageRingMeter.h"
#include "ui/stage/LEDPeakMath.h"
#include "ui/stage/LyricStageModel.h"
#include "ui/stage/RippleRingsScene.h"
#include "ui/stage/StageLightsScene.h"
#include "ui/stage/StageSettingsPreviewCard.h"
#include "ui/stage/SubtitleSpotlightScene.h"

#include <gtest/gtest.h>
#include <cmath>
#include <limits>

namespace corvanel {
namespace {

using test::sceneEnv;
using test::sceneFrame;
using Trigger = StageCue::Trigger;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kPi = 3.141592653589793;

// The defaults suit tests that care about the particle scale alone. Passing 0 for fps asks for the
// scenes' lowest counts, which is none at all for bursts and beams.
StageRenderQuality quality(double particleScale, int fps = 15, int stride = 2) {
    StageRenderQuality q;
    q.particleScale = particleScale;
    q.maximumFramesPerSecond = fps;
    q.historyStride = stride;
    return q;
}

// With steps of 0.125 s the hold of 0.5 s lasts exactly four steps, the four values of 1. After
// that the speed grows by 3.4 × 0.125 = 0.425 a step before it is applied, so the first drop is
// 0.425 × 0.125 = 0.053125 to 0.946875 and the second is twice as large, to 0.840625.
TEST(LEDPeakMath, HoldsHalfASecondThenFallsAccelerating) {
    LEDPeakMath::State s = LEDPeakMath::step({}, 1, 0.125);
    EXPECT_EQ(s, (LEDPeakMath::State{1, 0, 0.5}));
    const double expected[] = {1, 1, 1, 1, 0.946875, 0.840625, 0.68125, 0.46875, 0.203125, 0};
    for (double position : expected) {
        s = LEDPeakMath::step(s, 0, 0.125);
        EXPECT_NEAR(s.position, position, 1e-12);
    }
    // The last step would drop 0.31875 from 0.203125; the marker stops at 0 and loses its speed.
    EXPECT_EQ(s.velocity, 0);
    // Nonsense counts as nothing: a NaN level is 0, a negative or NaN dt holds still.
    EXPECT_EQ(LEDPeakMath::step({0.5, 0, 0}, kNaN, 0.1).position, 0.5 - 3.4 * 0.01);
    // The state already has a speed of 1, so an unchanged position shows that the bad dt stops the
    // motion and not merely the acceleration.
    EXPECT_EQ(LEDPeakMath::step({0.5, 1, 0}, 0, -1).position, 0.5);
    EXPECT_EQ(LEDPeakMath::step({0.5, 1, 0}, 0, kNaN).position, 0.5);
    // A broken state recovers from the level: NaN in position and velocity does not carry over to
    // the next step.
    EXPECT_EQ(LEDPeakMath::step({kNaN, kNaN, 0}, 0.3, 0.1).position, 0.3);
}

TEST(CassetteLEDScene, LayoutsAndMeterGeometry) {
    // Compact: the 44 px canvas with 7 rows.
    auto g = CassetteLEDScene::meterGeometry(StageScenePresentation::compact, QRectF(0, 0, 300, 44), 24, 7);
    // Seven LEDs of 4 and six gaps of 2 make 40, which leaves 2 above and below in the 44 px
    // canvas.
    EXPECT_DOUBLE_EQ(g.ledHeight, 4);
    EXPECT_DOUBLE_EQ(g.meterHeight, 40);
    EXPECT_DOUBLE_EQ(g.top, 2);
    // Ambient 600 × 240, 24 columns, 7 rows.
    auto l = CassetteLEDScene::layout(StageScenePresentation::ambient, QSizeF(600, 240));
    EXPECT_DOUBLE_EQ(l.reelSize, 72);
    // The inset is the reel plus 14 on either side, so the meter keeps 600 - 2 × 86 = 428.
    EXPECT_DOUBLE_EQ(l.sideInset, 86);
    EXPECT_DOUBLE_EQ(l.meter.width(), 428);
    g = CassetteLEDScene::meterGeometry(StageScenePresentation::ambient, l.meter, 24, 7);
    EXPECT_NEAR(g.slot, 16.49, 0.01);
    EXPECT_DOUBLE_EQ(g.ledWidth, 7);
    EXPECT_DOUBLE_EQ(g.ledHeight, 9);
    // Seven LEDs of 9 and six gaps of 4 make 87, centred in 240 at (240 - 87) / 2 = 76.5.
    EXPECT_DOUBLE_EQ(g.meterHeight, 87);
    EXPECT_DOUBLE_EQ(g.top, 76.5);
    // 100 wide: the reels' minimum wins and the meter is too narrow to draw.
    l = CassetteLEDScene::layout(StageScenePresentation::ambient, QSizeF(100, 240));
    EXPECT_DOUBLE_EQ(l.reelSize, 50);
    EXPECT_DOUBLE_EQ(l.sideInset, 64);
    // Two insets of 64 would leave 100 - 128 = -28, so the width is held at 1 and drawn tells the
    // caller to leave the meter out.
    EXPECT_DOUBLE_EQ(l.meter.width(), 1);
    EXPECT_FALSE(CassetteLEDScene::meterGeometry(StageScenePresentation::ambient, l.meter, 24, 7).drawn);
    // The compact layout has no reels.
    EXPECT_DOUBLE_EQ(CassetteLEDScene::layout(StageScenePresentation::compact, QSizeF(100, 44)).reelSize, 0);
}

TEST(CassetteLEDScene, ColumnCountsFlashAndReels) {
    struct Count {
        int requested;
        StageRenderQuality q;
        int columns;
    };
    // The request is multiplied by the particle scale and kept within 12 to 256: 24 × 0.75 = 18,
    // while 24 × 0.4 = 9.6 rises to 12. A frame rate of 0 also gives 12, even at full scale.
    for (const Count& c : {Count{24, quality(0.75), 18}, Count{24, quality(0.4), 12}, Count{24, quality(1, 0), 12},
                           Count{0, quality(1), 12}, Count{-5, quality(1), 12}, Count{10000, quality(1), 256}})
        EXPECT_EQ(CassetteLEDScene::columnCount(c.requested, c.q), c.columns) << c.requested;
    struct Flash {
        double now, value;
    };
    // The flash fades over the 0.14 s before its end time, so 0.07 s before the end it is at half.
    // A time far before the end stays at 1 instead of growing, and a NaN time gives no flash.
    for (const Flash& f : {Flash{10, 1}, Flash{10.07, 0.5}, Flash{10.14, 0}, Flash{11, 0}, Flash{-1000, 1}, Flash{kNaN, 0}})
        EXPECT_NEAR(CassetteLEDScene::flash(10.14, f.now), f.value, 1e-9) << f.now;
    // The values fit 0.9 + 1.1 × energy with the energy held between 0.08 and 1: 0.9 + 0.088 =
    // 0.988 in silence, so the reels still turn, and 2 at most. NaN counts as silence.
    EXPECT_NEAR(CassetteLEDScene::reelSpeed(0), 0.988, 1e-12);
    EXPECT_NEAR(CassetteLEDScene::reelSpeed(0.5), 1.45, 1e-12);
    EXPECT_EQ(CassetteLEDScene::reelSpeed(1), 2);
    EXPECT_EQ(CassetteLEDScene::reelSpeed(7), 2);
    EXPECT_NEAR(CassetteLEDScene::reelSpeed(kNaN), 0.988, 1e-12);
}

TEST(CassetteLEDStageMeter, ColumnsFromSpectrumCueAndBeats) {
    StageCue cue;
    EXPECT_TRUE(CassetteLEDStageMeter{0}.columns({0.5}, cue).isEmpty());
    // One value: the sample is the value itself; raw 0.5 gives about 0.607.
    auto columns = CassetteLEDStageMeter{12}.columns({0.5 / 1.12}, cue);
    ASSERT_EQ(columns.size(), 12);
    for (const auto& c : columns)
        EXPECT_NEAR(c.level, 0.607, 0.001);
    EXPECT_FALSE(columns[0].isPeak);
    // A beat hit marks every fourth column and lifts all.
    cue.beatIntensity = StageCue::BeatIntensity::hit;
    cue.triggers = {Trigger::beatHit};
    // The spectrum is silent, so what is left is the beat's lift of 0.18, added before the power:
    // 0.18 ^ 0.72 is about 0.29. Columns 0, 4 and 8 are the peaks.
    columns = CassetteLEDStageMeter{12}.columns({0.0}, cue);
    for (const auto& c : columns) {
        EXPECT_EQ(c.isPeak, c.id % 4 == 0) << c.id;
        EXPECT_NEAR(c.level, std::pow(0.18, 0.72), 1e-12);
    }
    // Two values or more mix 0.96 of the spectrum with 0.3 of the band shape.
    StageCue quiet;
    quiet.audio.fullEnergy = 0.5;
    // Position 0 samples the first value: 0.051 from the band shape and 0.192 from the spectrum
    // make 0.243.
    EXPECT_NEAR(CassetteLEDStageMeter::sampledLevel({0.2, 0.4}, quiet.audio, 0),
                0.3 * 0.5 * 0.34 + 0.96 * 0.2, 1e-12);
    // Nonsense in, levels in 0...1 out.
    StageCue wild;
    wild.audio = StageAudioCue{kNaN, INFINITY, -3, kNaN};
    wild.lineProgress = kNaN;
    // The spectra cover no value, one bad value, a bad mix, and far more values than columns, each
    // above 1. A NaN level would fail too, since it compares false with both ends of the range.
    for (const QList<double>& m : {QList<double>{}, QList<double>{kNaN}, QList<double>{kNaN, INFINITY, -1},
                                   QList<double>(10000, 2.0)})
        for (const auto& c : CassetteLEDStageMeter{256}.columns(m, wild))
            EXPECT_TRUE(c.level >= 0 && c.level <= 1) << m.size();
}

TEST(CassetteLEDScene, StepRecordsSpectraFlashesAndClearsOnANewTrack) {
    CassetteLEDScene scene;
    StageSceneFrame frame = sceneFrame(10);
    frame.snapshot.audio.magnitudes = {0.1, 0.2};
    scene.step(frame, sceneEnv(1));  // the first frame runs no handlers
    EXPECT_TRUE(scene.history().frames.isEmpty());
    frame.snapshot.audio.magnitudes = {0.3, 0.4};
    frame.snapshot.cue.triggers = {Trigger::beatHit};
    scene.step(frame, sceneEnv(1.1));
    EXPECT_EQ(scene.history().frames.size(), 1);
    // The beat at 1.1 sets the end of the flash 0.14 s ahead.
    EXPECT_NEAR(scene.flashUntil(), 1.24, 1e-12);
    EXPECT_EQ(scene.peaks().size(), scene.columns().size());
    // The reels turn by the time since the last step, 0.1 s, at the speed for silence.
    EXPECT_NEAR(scene.reelAngle(), 0.1 * CassetteLEDScene::reelSpeed(0), 1e-12);
    // The spectrum is left as it was, so only the new track can explain the empty history.
    frame.snapshot.cue.trackID = QUuid::createUuid();
    scene.step(frame, sceneEnv(1.2));
    EXPECT_TRUE(scene.history().frames.isEmpty());
    // Reduce motion: no time passes for reels and markers.
    const double angle = scene.reelAngle();
    // The clock jumps from 1.2 to 5, which would turn the reels visibly if time counted.
    scene.step(frame, sceneEnv(5, {}, true));
    EXPECT_EQ(scene.reelAngle(), angle);
    // Rows from the host are capped.
    frame.cassetteRows = 10000;
    frame.cassetteColumns = 10000;
    scene.step(frame, sceneEnv(6));
    EXPECT_EQ(scene.rows(), 64);
    EXPECT_EQ(scene.columns().size(), 256);
}

TEST(BeatFireworksScene, StrengthsBudgetsAndLimits) {
    StageCue cue;
    // A beat without any measured energy still launches at 0.36, and the same floor takes over
    // when the energies are NaN.
    EXPECT_NEAR(BeatFireworksScene::launchStrength(cue), 0.36, 1e-12);
    cue.onsetStrength = 1;
    cue.audio.bassEnergy = 1;
    EXPECT_EQ(BeatFireworksScene::launchStrength(cue), 1);
    cue.onsetStrength = kNaN;
    cue.audio.bassEnergy = kNaN;
    EXPECT_NEAR(BeatFireworksScene::launchStrength(cue), 0.36, 1e-12);
    // The budgets fit 48 + 64 × strength: 48 + 23.04 gives 71 and 48 + 64 gives 112. The reduced
    // budget is half of that.
    EXPECT_EQ(BeatFireworksScene::sparkBudget(0.36, false), 71);
    EXPECT_EQ(BeatFireworksScene::sparkBudget(0.36, true), 36);
    EXPECT_EQ(BeatFireworksScene::sparkBudget(1, false), 112);
    EXPECT_EQ(BeatFireworksScene::sparkBudget(1, true), 56);
    EXPECT_EQ(BeatFireworksScene::burstLimit(quality(0.75)), 3);
    EXPECT_EQ(BeatFireworksScene::burstLimit(quality(0.1)), 1);
    // A frame rate of 0 or a scale of 0 turns bursts off, whereas any small positive scale, as in
    // the line above, still allows one.
    EXPECT_EQ(BeatFireworksScene::burstLimit(quality(1, 0)), 0);
    EXPECT_EQ(BeatFireworksScene::burstLimit(quality(0)), 0);
    EXPECT_EQ(quality(0.75).scaledCount(BeatFireworksScene::sparkBudget(1, false), 12), 84);
    EXPECT_EQ(quality(0.1).scaledCount(BeatFireworksScene::sparkBudget(1, true), 12), 12);
}

TEST(BeatFireworksScene, SeedZeroDrawsAndTheRocketsTrail) {
    EXPECT_EQ(BeatFireworksScene::burstCentre(0, QSizeF(1000, 1000)).x(), 180);
    EXPECT_NEAR(BeatFireworksScene::riseTime(0), 0.597, 0.001);
    EXPECT_NEAR(BeatFireworksScene::burstCentre(0, QSizeF(1000, 1000)).y(), 312, 1);
    EXPECT_EQ(BeatFireworksScene::fireworkColour(0), BeatFireworksScene::Colour::tint);
    // The impulse starts at time 10 with full strength, so the times below are 10 plus a share of
    // the rise time.
    const StageBeatImpulse impulse{0, 10, 1, 0};
    const double tau = BeatFireworksScene::riseTime(0);
    // Halfway up: five trail dots and the head's glow and core.
    auto discs = BeatFireworksScene::burst(impulse, 10 + tau / 2, QSizeF(800, 400), false, quality(0.75));
    EXPECT_EQ(discs.size(), 7);
    // Just launched (progress 0.1): two trail dots.
    const double a = 1 - std::sqrt(0.9);
    discs = BeatFireworksScene::burst(impulse, 10 + a * tau, QSizeF(800, 400), false, quality(0.75));
    EXPECT_EQ(discs.size(), 4);
    // Bursting: the flash, then 84 sparks at the centre, every sixth white.
    discs = BeatFireworksScene::burst(impulse, 10 + tau, QSizeF(800, 400), false, quality(0.75));
    // One flash and 112 × 0.75 = 84 sparks. The size must be right before the discs are read by
    // index.
    ASSERT_EQ(discs.size(), 85);
    EXPECT_DOUBLE_EQ(discs[0].radius, 14);
    EXPECT_DOUBLE_EQ(discs[0].opacity, 0.55);
    // Index 0 is the flash, hence the start at 1 and the i - 1: the white sparks are at 1, 7, 13
    // and so on. At the moment of bursting they have not moved yet, so their centres are compared
    // exactly.
    for (qsizetype i = 1; i < discs.size(); ++i) {
        EXPECT_EQ(discs[i].centre, BeatFireworksScene::burstCentre(0, QSizeF(800, 400)));
        EXPECT_EQ(discs[i].colour == BeatFireworksScene::Colour::white, (i - 1) % 6 == 0) << i;
    }
    // Later on no spark has left the stage and none is drawn before its time.
    for (const auto& d : BeatFireworksScene::burst(impulse, 11.5, QSizeF(800, 400), false, quality(0.75)))
        EXPECT_LT(d.centre.y(), 408);
    // Nothing is drawn before the launch at 10, at a NaN time or on a stage without area.
    EXPECT_TRUE(BeatFireworksScene::burst(impulse, 9, QSizeF(800, 400), false, quality(0.75)).isEmpty());
    EXPECT_TRUE(BeatFireworksScene::burst(impulse, kNaN, QSizeF(800, 400), false, quality(0.75)).isEmpty());
    EXPECT_TRUE(BeatFireworksScene::burst(impulse, 11, QSizeF(0, 0), false, quality(0.75)).isEmpty());
}

TEST(BeatFireworksScene, BeatsFillSixteenAndATrackChangeClears) {
    BeatFireworksScene scene;
    // The scene needs a frame to compare with before the first beat can count as a change.
    scene.step(sceneFrame(0), sceneEnv(0));
    for (int i = 1; i <= 20; ++i) {
        // Alternate cues so every beat is a change.
        scene.step(sceneFrame(i * 0.1, {Trigger::beatHit}), sceneEnv(i * 0.1));
        scene.step(sceneFrame(i * 0.1 + 0.05), sceneEnv(i * 0.1 + 0.05));
    }
    EXPECT_EQ(scene.store().impulses.size(), 16);
    // Twenty beats get the ids 0 to 19; keeping sixteen drops 0 to 3, the oldest.
    EXPECT_EQ(scene.store().impulses.first().id, 4);
    scene.step(sceneFrame(3, {Trigger::beatHit}), sceneEnv(kNaN));  // no time: no impulse
    EXPECT_EQ(scene.store().nextID, 20);
    scene.step(sceneFrame(3, {}, std::nullopt, QUuid::createUuid()), sceneEnv(3));
    EXPECT_TRUE(scene.store().impulses.isEmpty());
    // Clearing the list does not reset the counter, so an id is not given out twice across tracks.
    EXPECT_EQ(scene.store().nextID, 20);
}

TEST(DiscSpectrumScene, LayoutsBarsAndTonearm) {
    using P = StageScenePresentation;
    struct Case {
        P presentation;
        double w, h, disc, ring;
    };
    // The compact sizes are fixed, even for a width of 0.5. The ambient disc grows with the stage
    // but stays within 96 to 172, and a NaN width is treated like an empty stage.
    for (const Case& c : {Case{P::compact, 300, 100, 68, 126}, Case{P::ambient, 300, 300, 144, 256},
                          Case{P::ambient, 1000, 700, 172, 284}, Case{P::ambient, 0, 0, 96, 154},
                          Case{P::compact, 0.5, 400, 68, 126}, Case{P::ambient, kNaN, 300, 96, 154}}) {
        const auto l = DiscSpectrumScene::layout(c.presentation, c.w, c.h);
        EXPECT_DOUBLE_EQ(l.discDiameter, c.disc) << c.w << "x" << c.h;
        EXPECT_DOUBLE_EQ(l.ringDiameter, c.ring) << c.w << "x" << c.h;
    }
    const auto ambient = DiscSpectrumScene::layout(P::ambient, 600, 400);
    // Half the scale gives 32 bars; a smaller scale or a frame rate of 0 ends at the floor of 24.
    EXPECT_EQ(DiscSpectrumScene::barCount(ambient, quality(0.5)), 32);
    EXPECT_EQ(DiscSpectrumScene::barCount(ambient, quality(0.25)), 24);
    EXPECT_EQ(DiscSpectrumScene::barCount(ambient, quality(1, 0)), 24);
    EXPECT_EQ(DiscSpectrumScene::barCount(ambient, quality(0)), 24);
    struct Reach {
        double progress, reach;
    };
    // The reach is 0.95 - 0.6 × progress, from the rim inwards, with progress held in 0 to 1. NaN
    // and infinity count as the end of the track.
    for (const Reach& r : {Reach{0, 0.95}, Reach{0.5, 0.65}, Reach{1, 0.35}, Reach{-0.2, 0.95}, Reach{kNaN, 0.35},
                           Reach{INFINITY, 0.35}})
        EXPECT_NEAR(DiscSpectrumScene::tonearmReach(r.progress), r.reach, 1e-12) << r.progress;
    const auto layout = DiscSpectrumScene::layout(P::ambient, 1000, 700);
    auto arm = DiscSpectrumScene::tonearm(QSizeF(1000, 700), layout, 0.5, 1, 3, true);
    // Half of the 172 disc is 86, so at mid-track the stylus stands 0.65 × 86 = 55.9 px from the
    // centre at (500, 350). The pivot's 142 is half of the 284 ring.
    EXPECT_NEAR(std::hypot(arm.stylus.x() - 500, arm.stylus.y() - 350), 0.65 * 86, 1e-9);
    EXPECT_NEAR(arm.pivot.x(), 500 + 142 * 0.82, 1e-9);
    // Close to the edges the pivot stays 10 px inside.
    arm = DiscSpectrumScene::tonearm(QSizeF(300, 200), DiscSpectrumScene::layout(P::ambient, 300, 200), 0, 0, 0, true);
    EXPECT_DOUBLE_EQ(arm.pivot.x(), 290);
    EXPECT_DOUBLE_EQ(arm.pivot.y(), 10);
}

TEST(DiscSpectrumStageRingMeter, BarsFromSpectrumAndCue) {
    StageCue cue;
    EXPECT_TRUE(DiscSpectrumStageRingMeter{0}.bars({}, cue).isEmpty());
    auto bars = DiscSpectrumStageRingMeter{1}.bars({0.5}, cue);
    // A single bar has no step to the next one, so it stands at 0 degrees instead of dividing by a
    // count of zero steps.
    ASSERT_EQ(bars.size(), 1);
    EXPECT_EQ(bars[0].degrees, 0);
    // No spectrum, no energies: only the ripple, at most 0.08 before the power.
    for (const auto& bar : DiscSpectrumStageRingMeter{48}.bars({}, cue))
        EXPECT_LE(bar.level, std::pow(0.08, 0.76) + 1e-12);
    // One magnitude: every bar has it, without the synthetic mix; NaN gives 0.
    for (const auto& bar : DiscSpectrumStageRingMeter{8}.bars({0.4}, cue))
        EXPECT_NEAR(bar.level, std::pow(0.4, 0.76), 1e-12);
    for (const auto& bar : DiscSpectrumStageRingMeter{8}.bars({kNaN}, cue))
        EXPECT_EQ(bar.level, 0);
    // First and last bar sample the ends; both stand at the top; the step is 360/47.
    bars = DiscSpectrumStageRingMeter{48}.bars({0.2, 0.5, 0.9}, cue);
    // Position 0 falls on the first value, so nothing is interpolated: 0.9 of the spectrum is
    // mixed with 0.18 of the synthetic level.
    EXPECT_NEAR(DiscSpectrumStageRingMeter::sampleLevel({0.2, 0.5, 0.9}, cue, 0),
                0.9 * 0.2 + 0.18 * DiscSpectrumStageRingMeter::syntheticLevel(cue, 0), 1e-12);
    EXPECT_DOUBLE_EQ(bars[0].degrees, 0);
    EXPECT_DOUBLE_EQ(bars[47].degrees, 360);
    EXPECT_NEAR(bars[1].degrees, 360.0 / 47, 1e-12);
    // Triggers lift before the power; peaks from 0.76 or every sixth bar on a hit.
    cue.triggers = {Trigger::beatHit, Trigger::phraseEnding};
    bars = DiscSpectrumStageRingMeter{13}.bars({0.0}, cue);
    // In silence the two triggers together lift the level by 0.15.
    EXPECT_NEAR(bars[3].level, std::pow(0.15, 0.76), 1e-12);
    cue.beatIntensity = StageCue::BeatIntensity::hit;
    bars = DiscSpectrumStageRingMeter{13}.bars({0.0}, cue);
    for (const auto& bar : bars)
        EXPECT_EQ(bar.isPeak, bar.id % 6 == 0) << bar.id;
    // Bar 2 is not a multiple of six and the fresh cue has no hit, so only its level can make it a
    // peak.
    bars = DiscSpectrumStageRingMeter{4}.bars({1.0}, StageCue{});
    EXPECT_TRUE(bars[2].isPeak);
    // A NaN inside zeroes its neighbours' sample; levels stay in range for any input.
    EXPECT_EQ(DiscSpectrumStageRingMeter::sampleLevel({0.5, kNaN, 0.5}, StageCue{}, 0.25), 0);
    for (const auto& bar : DiscSpectrumStageRingMeter{64}.bars(QList<double>(10000, 5.0), cue))
        EXPECT_TRUE(bar.level >= 0 && bar.level <= 1);
}

TEST(RippleRingsScene, DrawListAndBudget) {
    // The stride is at least 2, so a history stride of 0 cannot end in a modulo by zero.
    EXPECT_EQ(RippleRingsScene::stride(quality(1, 15, 0)), 2);
    EXPECT_EQ(RippleRingsScene::stride(quality(1, 15, 3)), 3);
    // The values fit 36 points times the scale, 27 at 0.75, with a floor of 18 to keep the outline
    // round.
    EXPECT_EQ(RippleRingsScene::outlinePoints(quality(0.75)), 27);
    EXPECT_EQ(RippleRingsScene::outlinePoints(quality(1, 0)), 18);
    EXPECT_EQ(RippleRingsScene::outlinePoints(quality(0.2)), 18);
    // Room for 64 spectra. The second argument of rings() below is the sequence number of the
    // oldest one kept.
    StageSpectrumHistory history{{}, 64};
    history.append(10.0, {0, 0});      // sequence 0: age 0 at t = 10, a circle of 0.16
    history.append(10.5, {1.0});       // 1: not a multiple of the stride
    history.append(11.0, {0.8, 0.8});  // 2: not yet (negative age at 10.5)
    const auto rings = RippleRingsScene::rings(history, 0, 10.5, QSizeF(400, 300), StageScenePresentation::ambient,
                                               quality(0.75));
    ASSERT_EQ(rings.size(), 1);
    EXPECT_EQ(rings[0].sequence, 0);
    // The ring lives 2.1 s, and at 10.5 it is 0.5 s old: opacity falls from 0.16 to about 0.122
    // while the radius grows from 52 towards 156, to about 76.8.
    EXPECT_NEAR(rings[0].opacity, (1 - 0.5 / 2.1) * 0.16, 1e-12);
    EXPECT_NEAR(rings[0].width, 1.1, 1e-12);
    EXPECT_NEAR(rings[0].radius, 52 + (156 - 52) * 0.5 / 2.1, 1e-9);
    EXPECT_EQ(rings[0].points.size(), 27);
    EXPECT_NEAR(rings[0].points[0].y(), 150 - rings[0].radius, 1e-9);  // the first point at the top
    // A single magnitude scales the circle; loud rings take the second tint.
    const auto loud = RippleRingsScene::rings(history, 1, 10.6, QSizeF(400, 300), StageScenePresentation::ambient,
                                              quality(0.75));
    // Counting from 1 gives the spectrum of 10.5 the number 2, a multiple of the stride, so now
    // this one is drawn. The spectrum of 10.0 becomes 1 and is skipped, and that of 11.0 is still
    // in the future.
    ASSERT_EQ(loud.size(), 1);
    EXPECT_TRUE(loud[0].secondary);
    // The magnitude of 1.0 pushes the whole outline out to 1.2 times the radius.
    EXPECT_NEAR(std::hypot(loud[0].points[5].x() - 200, loud[0].points[5].y() - 150), loud[0].radius * 1.2, 1e-9);
    // Past 2.1 s nothing is left.
    EXPECT_TRUE(RippleRingsScene::rings(history, 0, 13.2, QSizeF(400, 300), StageScenePresentation::ambient,
                                        quality(0.75))
                    .isEmpty());
}

// Once 64 spectra are kept, each new one pushes out the oldest and moves the rest down one place.
// Choosing rings by place in the list would then switch between odd and even spectra from frame to
// frame; numbering them from the first one ever appended keeps the choice steady.
TEST(RippleRingsScene, AFullHistoryKeepsDrawingTheSameFrames) {
    RippleRingsScene scene;
    StageSceneFrame frame = sceneFrame(0);
    scene.step(frame, sceneEnv(0));
    for (int i = 1; i <= 70; ++i) {
        frame.snapshot.audio.magnitudes = {0.5, 0.1 * (i % 7)};
        scene.step(frame, sceneEnv(i / 30.0));
    }
    ASSERT_EQ(scene.history().frames.size(), 64);
    const auto drawn = [&](double t) {
        QSet<double> times;
        // The sequence number of the oldest spectrum still held. Subtracting it turns a ring's
        // number back into an index, and the times found that way identify a spectrum even after
        // it has moved.
        const qint64 first = scene.appended() - scene.history().frames.size();
        for (const auto& ring : RippleRingsScene::rings(scene.history(), first, t, QSizeF(400, 300),
                                                        StageScenePresentation::ambient, {}))
            times.insert(scene.history().frames[ring.sequence - first].time);
        return times;
    };
    const QSet<double> before = drawn(70 / 30.0);
    frame.snapshot.audio.magnitudes = {0.9, 0.9};
    scene.step(frame, sceneEnv(71 / 30.0));
    const QSet<double> after = drawn(71 / 30.0);
    // The frames drawn before are drawn again (one may have aged out), none swapped for its neighbour.
    EXPECT_GE((before & after).size(), before.size() - 1);
    // Going from a track to no track counts as a change as well.
    frame.snapshot.cue.trackID = std::nullopt;
    scene.step(frame, sceneEnv(3));
    EXPECT_TRUE(scene.history().frames.isEmpty());
}

TEST(StageLightsScene, StrobesAndBeams) {
    // The last value is the room for impulses, which the nine beats further down exceed in the
    // scene's own store.
    StageBeatImpulseStore store{{}, 0, 8};
    store.addImpulse(10, 0.5);
    struct Flash {
        double t, f;
    };
    // The flash falls from 1 to 0 in 0.12 s, so it is at half after 0.06 s. The impulse's strength
    // of 0.5 does not dim it, and a time before the beat gives nothing.
    for (const Flash& f : {Flash{10, 1}, Flash{10.06, 0.5}, Flash{10.12, 0}, Flash{10.5, 0}, Flash{9, 0}})
        EXPECT_NEAR(StageLightsScene::flash(store, f.t), f.f, 1e-9) << f.t;
    struct Count {
        StageRenderQuality q;
        int beams;
    };
    // Five beams times the scale, rounded down: 3.75 gives 3 and 1.5 gives 1. A scale above 1 adds
    // none.
    for (const Count& c : {Count{quality(1), 5}, Count{quality(3), 5}, Count{quality(0.75), 3}, Count{quality(0.3), 1},
                           Count{quality(1, 0), 0}})
        EXPECT_EQ(StageLightsScene::beamCount(c.q), c.beams);
    // Reduce motion: the base angles; no energies: opacity 0.1, half-width 0.055 w.
    const auto beams = StageLightsScene::beams(StageAudioCue{}, QSizeF(1000, 500), 3, 0, true, quality(1));
    ASSERT_EQ(beams.size(), 5);
    for (int j = 0; j < 5; ++j) {
        const double x = StageLightsScene::kBeams[j].position;
        // The angle is measured from straight down, and the 6 is there because the apex lies 6 px
        // above the stage. A beam at the middle hangs straight; those on the left lean right and
        // the other way round.
        const double angle = std::atan2(beams[j].farEnd.x() - beams[j].apex.x(), beams[j].farEnd.y() + 6);
        EXPECT_NEAR(angle, (0.5 - x) * 0.7, 1e-9);
        EXPECT_NEAR(beams[j].opacity, 0.1, 1e-12);
        EXPECT_NEAR(beams[j].halfWidth, 55, 1e-9);
        EXPECT_EQ(beams[j].secondary, j % 2 == 1);
    }
    // A beat at full flash adds 0.3; the ninth beat drops the first.
    StageLightsScene scene;
    scene.step(sceneFrame(0), sceneEnv(0));
    for (int i = 1; i <= 9; ++i) {
        scene.step(sceneFrame(i, {Trigger::beatHit}), sceneEnv(i));
        scene.step(sceneFrame(i + 0.5), sceneEnv(i + 0.5));
    }
    EXPECT_EQ(scene.strobes().impulses.size(), 8);
    // The nine beats have the ids 0 to 8, so with room for eight the oldest left is 1.
    EXPECT_EQ(scene.strobes().impulses.first().id, 1);
    EXPECT_EQ(scene.strobes().impulses.first().strength, 0.5);
}

TimedSubtitleLine line(double start, double end, QString text, std::optional<QString> translation = std::nullopt) {
    TimedSubtitleLine l;
    l.start = start;
    l.end = end;
    l.text = std::move(text);
    l.translatedText = std::move(translation);
    l.source = TimedSubtitleLine::Source::lyrics;
    return l;
}

TEST(LyricStageModel, LinesAroundThePlaybackTime) {
    StageContentContext context;
    context.timeline = StageTimelineSnapshot({line(1, 3, "a"), line(4, 6, "b"), line(10, 12, "c")}, std::nullopt);
    struct Case {
        double t;
        const char* previous;
        const char* next;
        const char* poster;
    };
    // At 0.85 line a already counts as current although it starts at 1, and at 3.35 it still does
    // after its end at 3, so next is b both times. In the gap at 8 there is no current line:
    // previous is empty too, and the poster shows the coming c.
    for (const Case& c : {Case{0, "", "a", "a"}, Case{0.85, "", "b", "a"}, Case{3.35, "", "b", "a"},
                          Case{4.5, "a", "c", "b"}, Case{8, "", "c", "c"}, Case{11, "b", "", "c"}, Case{13, "", "", ""}}) {
        context.playbackTime = c.t;
        // A missing line becomes an empty string, so an empty entry in the table means that no
        // line is expected.
        const auto text = [](const std::optional<TimedSubtitleLine>& l) { return l ? l->text : QString(); };
        EXPECT_EQ(text(LyricStageModel::previousLine(context)), QString::fromUtf8(c.previous)) << c.t;
        EXPECT_EQ(text(LyricStageModel::nextLine(context)), QString::fromUtf8(c.next)) << c.t;
        EXPECT_EQ(text(LyricStageModel::posterLine(context)), QString::fromUtf8(c.poster)) << c.t;
    }
}

TEST(LyricStageModel, WordsLightWithTheLine) {
    using L = LyricStageModel::WordLook;
    const QString five = QStringLiteral("one two three four five");
    const auto looks = [](const QList<LyricStageModel::Run>& runs) {
        QList<L> result;
        for (const auto& run : runs)
            result.append(run.look);
        return result;
    };
    struct Case {
        std::optional<double> progress;
        QList<L> looks;
    };
    // Progress times the number of words picks the one being sung: 0.5 × 5 = 2.5, so two are sung
    // and the third is singing. At 1.0 none is left to sing. Missing or NaN progress behaves like
    // 0.
    for (const Case& c : {Case{std::nullopt, {L::singing, L::coming, L::coming, L::coming, L::coming}},
                          Case{0.0, {L::singing, L::coming, L::coming, L::coming, L::coming}},
                          Case{0.5, {L::sung, L::sung, L::singing, L::coming, L::coming}},
                          Case{1.0, {L::sung, L::sung, L::sung, L::sung, L::sung}},
                          Case{kNaN, {L::singing, L::coming, L::coming, L::coming, L::coming}}})
        EXPECT_EQ(looks(LyricStageModel::wordRuns(five, true, c.progress)), c.looks);
    // A line of one word is not stepped through; it lights as a whole.
    EXPECT_EQ(LyricStageModel::wordRuns(QStringLiteral("solo"), true, 0.5),
              (QList<LyricStageModel::Run>{{QStringLiteral("solo"), L::whole}}));
    // A line that is not being sung stays in one piece, and its progress is ignored.
    EXPECT_EQ(LyricStageModel::wordRuns(five, false, 0.5), (QList<LyricStageModel::Run>{{five, L::unlit}}));
    // Two spaces make an empty word; the rebuilt text is the same.
    const auto runs = LyricStageModel::wordRuns(QStringLiteral("a  b"), true, 0.0);
    // The pieces are "a", an empty word and "b". The spaces travel inside the runs, so simply
    // joining the runs restores the line.
    ASSERT_EQ(runs.size(), 3);
    QString rebuilt;
    for (const auto& run : runs)
        rebuilt += run.text;
    EXPECT_EQ(rebuilt, QStringLiteral("a  b"));
    // Display modes and energy.
    const auto l = line(0, 1, QStringLiteral(" own "), QStringLiteral("  "));
    // A translation of blanks counts as none, and the line's own text comes back with its spaces,
    // whereas a real translation is trimmed.
    EXPECT_EQ(LyricStageModel::displayText(l, LearningSubtitleDisplayMode::translation), QStringLiteral(" own "));
    EXPECT_EQ(LyricStageModel::displayText(line(0, 1, "own", " other "), LearningSubtitleDisplayMode::translation),
              QStringLiteral("other"));
    // Hidden subtitles do not empty the line here: its own text is still returned.
    EXPECT_EQ(LyricStageModel::displayText(line(0, 1, "own", "other"), LearningSubtitleDisplayMode::hidden),
              QStringLiteral("own"));
    // The energy stays within 0.14 and 1, and a NaN band counts as 0.
    EXPECT_EQ(LyricStageModel::textEnergy({}), 0.14);
    EXPECT_EQ(LyricStageModel::textEnergy({2, 2, 2, 2}), 1);
    EXPECT_EQ(LyricStageModel::textEnergy({kNaN, 0, 0, 0}), 0.14);
    StageTrackSnapshot track;
    track.title = QStringLiteral("Song");
    // Without an artist there must be no separator left over; an artist's name is trimmed before
    // it is joined on.
    EXPECT_EQ(LyricStageModel::footerText(track), QStringLiteral("Song"));
    track.artist = QStringLiteral(" Band ");
    EXPECT_EQ(LyricStageModel::footerText(track), QStringLiteral("Song \u00B7 Band"));
}

TEST(SubtitleSpotlightScene, ProgressAndEnergyTables) {
    StageCue cue;
    EXPECT_EQ(SubtitleSpotlightScene::glowLevel(cue.audio), 0.18);
    EXPECT_EQ(SubtitleSpotlightScene::glowLevel({1, 1, 0, 0}), 1);
    EXPECT_EQ(SubtitleSpotlightScene::glowLevel({kNaN, 0, 0, 0}), 0.18);
    struct Case {
        std::optional<double> line;
        double track, fill, offset;
    };
    // The fill follows the line's progress and falls back to the track's only when the line has
    // none, within 0.04 to 1. The offset is 180 × line progress and ignores the track: without a
    // line it is 0.12 × 180 = 21.6, and a progress of 2 runs on to 360 although the fill stops at
    // 1.
    for (const Case& c : {Case{std::nullopt, 0, 0.04, 21.6}, Case{std::nullopt, 0.5, 0.5, 21.6},
                          Case{1.0, 0, 1, 180}, Case{2.0, 0, 1, 360}, Case{-1.0, 0, 0.04, 0},
                          Case{kNaN, 0, 0.04, 0}}) {
        cue.lineProgress = c.line;
        cue.trackProgress = c.track;
        EXPECT_DOUBLE_EQ(SubtitleSpotlightScene::fillFraction(cue), c.fill);
        EXPECT_DOUBLE_EQ(SubtitleSpotlightScene::flashOffset(cue), c.offset);
    }
}

TEST(StageSettingsPreviewCard, SongTimeSpectrumAndScenes) {
    // The preview repeats every ten seconds: 1234.5 leaves 4.5 and 1240 leaves 0. Negative and NaN
    // times count as the start.
    EXPECT_NEAR(StageSettingsPreviewCard::previewTime(1234.5), 4.5, 1e-9);
    EXPECT_EQ(StageSettingsPreviewCard::previewTime(1240.0), 0);
    EXPECT_EQ(StageSettingsPreviewCard::previewTime(-5), 0);
    EXPECT_EQ(StageSettingsPreviewCard::previewTime(kNaN), 0);
    const auto bins = StageSettingsPreviewCard::previewMagnitudes(0);
    ASSERT_EQ(bins.size(), 32);
    EXPECT_NEAR(bins[0], 0.59, 1e-12);
    // Steps of 0.37 take 28 samples across the loop, at ever different fractions of a second.
    for (double t = 0; t < 10; t += 0.37)
        for (double v : StageSettingsPreviewCard::previewMagnitudes(t))
            EXPECT_TRUE(v >= 0.06 && v <= 0.96);
    auto snapshot = StageSettingsPreviewCard::previewSnapshot(1234.5, PlayerStageScenePreference::cassetteLED, 7);
    EXPECT_EQ(snapshot.context.playbackTime, 4.5);
    // The current line is optional, so the test must stop here before it is dereferenced.
    ASSERT_TRUE(snapshot.context.currentLine());
    EXPECT_EQ(snapshot.context.currentLine()->text, QStringLiteral("Every word lights the room"));
    EXPECT_EQ(snapshot.renderTime, 7);  // the scene's clock runs on past the loop
    EXPECT_EQ(snapshot.audio.magnitudes.size(), 32);
    // Neither choice names a scene of its own, so the preview falls back to the lyric stage. At
    // 1240 the loop is back at 0, hence the other line of the song.
    for (auto preference : {PlayerStageScenePreference::automatic, PlayerStageScenePreference::off}) {
        snapshot = StageSettingsPreviewCard::previewSnapshot(1240, preference, 1);
        ASSERT_TRUE(snapshot.activeScene);
        EXPECT_EQ(snapshot.activeScene->id, StageSceneID::lyricStage);
        EXPECT_EQ(snapshot.context.currentLine()->text, QStringLiteral("I still hear the rhythm"));
    }
    EXPECT_FALSE(StageSettingsPreviewCard::previewComposition().sections.isEmpty());
}

}  // namespace
}  // namespace corvanel
