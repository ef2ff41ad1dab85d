/*
 * Drives a composed stage scene with hand-made frames and checks both the state it keeps and what
 * it paints. Two clocks run side by side: sceneFrame carries the playback position, which decides
 * when accents and beats are due, and sceneEnv carries the wall time, which stamps impulses,
 * strobes and smoothing. The usual order is step, which builds the layer stack from the section
 * and updates the engine, then paint, which draws that stack. Some tests skip step and call
 * handleCueChange or fireAccent directly, or write into the engine, to reach one state exactly.
 * Painting is judged through recorded operations where geometry matters and through real pixels
 * where colour does.
 */
#include "StageSceneTestSupport.h"
#include "support/RecordingPaintDevice.h"
#include "ui/stage/ComposedStageScene.h"

#include <QTest>
#include <gtest/gtest.h>
#include <cmath>
#include <limits>

namespace corvanel {
namespace {

using test::composition;
using test::layer;
using test::RecordingPaintDevice;
using test::sceneEnv;
using test::sceneFrame;
using Kind = RecordingPaintDevice::Kind;
using Trigger = StageCue::Trigger;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(ComposedStageScene, ReadsHexStrictlyAndWritesDoublesWithAFraction) {
    struct Hex {
        const char* text;
        std::optional<QRgb> expected;
    };
    // One leading # is optional and exactly six characters must follow, so "##0A0B0C" and
    // "#0A0B0C0" both fail. A plus sign counts as one of the six: "+ABCDE" reads as 0x0ABCDE,
    // which gives red 0x0A, green 0xBC and blue 0xDE. A minus sign is refused.
    for (const Hex& c : {Hex{"#0A0B0C", qRgb(10, 11, 12)}, Hex{"0a0b0c", qRgb(10, 11, 12)}, Hex{"#ZZZZZZ", {}},
                         Hex{"12AB", {}}, Hex{"#12AB", {}}, Hex{"##0A0B0C", {}}, Hex{"#0A0B0C0", {}}, Hex{"", {}},
                         Hex{"+ABCDE", qRgb(0x0A, 0xBC, 0xDE)}, Hex{"0A0B0G", {}}, Hex{"-ABCDE", {}}}) {
        const auto colour = ComposedStageScene::colorFromHex(QString::fromUtf8(c.text));
        // This has to be an assertion that stops the test, because the comparison below
        // dereferences the expected value whenever a colour came back.
        ASSERT_EQ(colour.has_value(), c.expected.has_value()) << c.text;
        if (colour) {
            EXPECT_EQ(colour->rgba(), *c.expected) << c.text;
        }
    }
    struct Number {
        double value;
        const char* text;
    };
    // Whole numbers gain ".0", while text that already has a fraction or an exponent stays as it
    // is, so 1e-5 gives "1e-05". The same form turns up in the stack identity "test-0.0" and in
    // smoothing keys such as "12.5-0-amplitude", so a change here would also change those strings.
    for (const Number& c : {Number{30, "30.0"}, Number{12.5, "12.5"}, Number{1e-5, "1e-05"}, Number{0, "0.0"},
                            Number{-2, "-2.0"}, Number{0.1, "0.1"}, Number{123456, "123456.0"}})
        EXPECT_EQ(ComposedStageScene::doubleText(c.value), QString::fromLatin1(c.text)) << c.value;
}

TEST(ComposedStageScene, SectionsAndTheirColours) {
    EXPECT_FALSE(ComposedStageScene::currentSection(std::nullopt, 10));
    StageComposition c = composition({layer(StagePrimitive::pulseRings)});
    EXPECT_EQ(ComposedStageScene::currentSection(c, 95)->start, 0);  // past the end: the first section
    // The fallback to the first section needs a first section. With an empty list the result is
    // empty, just as it is without a composition.
    c.sections.clear();
    EXPECT_FALSE(ComposedStageScene::currentSection(c, 10));

    ComposedStageScene scene;
    StageComposition bad = composition({layer(StagePrimitive::pulseRings)});
    // Both colours are malformed in different ways, and each falls back to its own tint from the
    // environment instead of dropping the section.
    bad.sections[0].palette = StagePalette{QStringLiteral("#ZZZZZZ"), QStringLiteral("12AB")};
    scene.step(sceneFrame(10, {}, bad), sceneEnv(100));
    ASSERT_TRUE(scene.stack());
    EXPECT_EQ(scene.stack()->primary, sceneEnv(0).tint);
    EXPECT_EQ(scene.stack()->secondary, sceneEnv(0).secondaryTint);
    EXPECT_EQ(scene.stack()->identity, QStringLiteral("test-0.0"));

    ComposedStageScene empty;  // no composition: a clear scene that only keeps the time
    // The beat hit is passed on purpose: without a composition it must not reach the beat
    // estimator, although the playback time is still recorded.
    empty.step(sceneFrame(12, {Trigger::beatHit}), sceneEnv(100));
    EXPECT_FALSE(empty.stack());
    EXPECT_EQ(empty.engine().lastPlaybackTime, 12);
    EXPECT_TRUE(empty.engine().beatEstimator.onsetTimes.isEmpty());
    RecordingPaintDevice device(QSize(200, 100));
    QPainter painter(&device);
    empty.paint(painter, QSizeF(200, 100), sceneEnv(100));
    painter.end();
    EXPECT_TRUE(device.ops().isEmpty());
}

// An accent fires when its time lies between the previous and the current playback position. The
// tests move that pair of positions around 30.0 to show when it is crossed and when it is not.
TEST(ComposedStageScene, AccentsFireOnceAsPlaybackPassesThem) {
    const StageComposition show = composition({layer(StagePrimitive::pulseRings)},
                                              {StageAccent{30.0, StageAccentKind::salvo, 1.0}});
    ComposedStageScene scene;
    // Gives the next step a previous position just short of the accent. The move from 29.98 to
    // 30.01 then crosses 30.0 once.
    scene.step(sceneFrame(29.98, {}, show), sceneEnv(100));
    EXPECT_TRUE(scene.engine().impulses.impulses.isEmpty());
    scene.step(sceneFrame(30.01, {}, show), sceneEnv(100.03));
    const auto& impulses = scene.engine().impulses.impulses;
    ASSERT_EQ(impulses.size(), 5);
    for (int k = 0; k < 5; ++k) {
        // The impulses are stamped in wall time, not playback time, and spread out from the moment
        // of the crossing: 100.03, 100.17, 100.31, 100.45 and 100.59.
        EXPECT_NEAR(impulses[k].time, 100.03 + 0.14 * k, 1e-9);
        EXPECT_EQ(impulses[k].strength, 1.0);
    }
    scene.step(sceneFrame(30.5, {}, show), sceneEnv(100.5));
    EXPECT_EQ(scene.engine().impulses.impulses.size(), 5);
    scene.step(sceneFrame(10, {}, show), sceneEnv(101));  // a seek back fires nothing
    EXPECT_EQ(scene.engine().impulses.impulses.size(), 5);
    // Moving from 10 to 29.9 stays short of the accent and sets up a second crossing. The step to
    // 30.2 fires it again, which makes 5 + 5 = 10 impulses: having fired once does not block an
    // accent after a seek back.
    scene.step(sceneFrame(29.9, {}, show), sceneEnv(102));
    scene.step(sceneFrame(30.2, {}, show), sceneEnv(102.3));
    EXPECT_EQ(scene.engine().impulses.impulses.size(), 10);

    ComposedStageScene weak;
    // Strength sets both the number and the force of the rockets: 0 still gives three at 0.6,
    // while 1 gave five at 1.0 above. The last argument is the wall time.
    weak.fireAccent(StageAccentKind::salvo, 0, 5);
    ASSERT_EQ(weak.engine().impulses.impulses.size(), 3);
    EXPECT_DOUBLE_EQ(weak.engine().impulses.impulses[0].strength, 0.6);
    weak.fireAccent(StageAccentKind::strobe, 1, 7);
    weak.fireAccent(StageAccentKind::wave, 1, 8);
    // A strobe is stored as the wall time at which it ends, 7 + 0.1, while a wave is stored as the
    // time at which it starts.
    EXPECT_DOUBLE_EQ(weak.engine().strobeUntilWall, 7.1);
    EXPECT_EQ(weak.engine().waveStartWall, 8.0);
}

TEST(ComposedStageScene, BeatSalvosLandOnTheGridAndResumeAfterASeekBack) {
    const StageComposition show = composition({layer(StagePrimitive::particleBurst, {{"rate", 1.0}})});
    const auto section = ComposedStageScene::currentSection(show, 12);
    // Fills the estimator with nine onsets from 6.0 to 10.0, enough for a beat grid.
    const auto withGrid = [](ComposedStageScene& scene) {
        for (int i = 0; i <= 8; ++i)
            scene.engine().beatEstimator.onsetTimes.append(6.0 + 0.5 * i);  // anchor 10.0, period 0.5
        // The tests below call handleCueChange without a step before it, so the previous position
        // is set by hand.
        scene.engine().lastPlaybackTime = 11.9;
    };
    StageCue cue;
    ComposedStageScene scene;
    withGrid(scene);
    cue.playbackTime = 12.0;
    scene.handleCueChange(cue, 100, section, false);
    // The beat at 12.5 is 0.5 s away and a rocket needs 0.45 s to rise before it bursts. It is
    // therefore launched at 100 + 0.5 - 0.45 = 100.05, so that the burst falls on the beat.
    EXPECT_DOUBLE_EQ(scene.engine().lastScheduledBeat, 12.5);
    ASSERT_EQ(scene.engine().impulses.impulses.size(), 1);
    EXPECT_NEAR(scene.engine().impulses.impulses[0].time, 100.05, 1e-9);
    EXPECT_DOUBLE_EQ(scene.engine().impulses.impulses[0].strength, 0.65);
    cue.playbackTime = 12.05;
    scene.handleCueChange(cue, 100.05, section, false);
    // The beat at 12.5 is already taken, so the next call moves on to 13.0 instead of launching a
    // second rocket for the same beat.
    EXPECT_DOUBLE_EQ(scene.engine().lastScheduledBeat, 13.0);
    // Repeated calls at one position may each reserve a further beat. Without a limit, twenty of
    // them at 0.5 s apart would reach 23.0.
    for (int i = 0; i < 20; ++i)
        scene.handleCueChange(cue, 100.05, section, false);
    EXPECT_LT(scene.engine().lastScheduledBeat - 12.05, 4.0);  // never 4 s or more ahead

    ComposedStageScene late;
    withGrid(late);
    cue.playbackTime = 12.35;
    late.handleCueChange(cue, 100, section, false);
    // With less than the 0.45 s rise left, the rocket would burst after the beat, so nothing is
    // launched. The value -1 means that no beat has been scheduled.
    EXPECT_EQ(late.engine().lastScheduledBeat, -1);  // 12.5 is only 0.15 s ahead
    EXPECT_TRUE(late.engine().impulses.impulses.isEmpty());

    // A seek back: the beats ahead of the old position no longer block new salvos.
    cue.playbackTime = 5.0;
    scene.handleCueChange(cue, 101, section, false);
    // The grid also runs backwards from its anchor: 10.0 - 9 × 0.5 = 5.5, the first beat after
    // 5.0.
    EXPECT_DOUBLE_EQ(scene.engine().lastScheduledBeat, 5.5);

    // Rate 0 or reduced motion: no salvos; without a burst layer none either.
    for (const auto& [rate, reduce] : {std::pair{0.0, false}, std::pair{1.0, true}}) {
        // Each pair switches salvos off by one condition alone: rate 0 with motion allowed, then
        // rate 1 with reduced motion.
        const auto s = ComposedStageScene::currentSection(
            composition({layer(StagePrimitive::particleBurst, {{"rate", rate}})}), 12);
        ComposedStageScene quiet;
        withGrid(quiet);
        cue.playbackTime = 12.0;
        quiet.handleCueChange(cue, 100, s, reduce);
        EXPECT_TRUE(quiet.engine().impulses.impulses.isEmpty());
    }
    // Trigger mode (no grid): a beat hit fires one at now.
    ComposedStageScene trigger;
    cue.triggers = {Trigger::beatHit};
    cue.onsetStrength = 0.5;
    trigger.handleCueChange(cue, 100, section, false);
    ASSERT_EQ(trigger.engine().impulses.impulses.size(), 1);
    // The sum is 0.2 + 0.3 = 0.5, so the cap at 1.0 does not come into play.
    EXPECT_DOUBLE_EQ(trigger.engine().impulses.impulses[0].strength, std::min(0.4 * 0.5 + 0.6 * 0.5, 1.0));
}

// A bound parameter aims at its base plus gain times signal, and its smoothed value moves towards
// that aim by 1 - exp(-rate × dt) in each step. The section start 12.5, the layer index and the
// parameter name form the key under which the smoothed value is kept.
TEST(ComposedStageScene, BindingsSmoothOncePerFrameWithOneInterval) {
    const StageSignalBinding bass{QStringLiteral("amplitude"), StageSignalSource::bass, 0.4, 2.5};
    StageComposition show = composition({layer(StagePrimitive::auroraCurtain, {{"amplitude", 0.5}}, {bass}),
                                         layer(StagePrimitive::lightBeams, {},
                                               {StageSignalBinding{QStringLiteral("swing"), StageSignalSource::full, 0.4, 3},
                                                StageSignalBinding{QStringLiteral("brightness"), StageSignalSource::full, 0.4, 3}})},
                                        {}, 12.5);
    ComposedStageScene scene;
    StageSceneFrame frame = sceneFrame(20, {}, show);
    frame.snapshot.cue.audio.bassEnergy = 0.5;
    frame.snapshot.cue.audio.fullEnergy = 1;
    scene.step(frame, sceneEnv(100));
    // The aim is 0.5 + 0.4 × 0.5 = 0.7, taken over at once because there is no earlier value to
    // smooth from.
    EXPECT_DOUBLE_EQ(scene.stack()->layers[0].values.value("amplitude"), 0.7);  // first frame: no smoothing
    // Puts the stored values away from their aims, so that the next step has a distance to cover
    // and its share of it can be measured.
    scene.engine().smoothedSlots[QStringLiteral("12.5-0-amplitude")] = 0.6;
    scene.engine().smoothedSlots[QStringLiteral("12.5-1-swing")] = 0.5;
    scene.engine().smoothedSlots[QStringLiteral("12.5-1-brightness")] = 0.5;
    frame.snapshot.cue.playbackTime = 20.02;  // a new cue
    // The wall clock moves by 1/60 s while playback moves by 0.02 s. The expected values use 1/60,
    // so smoothing follows the wall clock.
    scene.step(frame, sceneEnv(100 + 1.0 / 60));
    // The share is 1 - exp(-2.5/60), about 0.041, of the 0.1 between 0.6 and 0.7, which gives
    // about 0.604.
    EXPECT_NEAR(scene.stack()->layers[0].values.value("amplitude"), 0.6 + (1 - std::exp(-2.5 / 60)) * 0.1, 1e-12);
    const double a = 1 - std::exp(-3.0 / 60);
    EXPECT_NEAR(scene.stack()->layers[1].values.value("swing"), 0.5 + a * 0.4, 1e-12);
    // Two bindings on one layer must see the same elapsed time. If the first used up the interval,
    // the second would not arrive at the same value, about 0.5195.
    EXPECT_NEAR(scene.stack()->layers[1].values.value("brightness"), 0.5 + a * 0.4, 1e-12);  // not snapped
    // Repainting reads the frame: no smoothing moves.
    const double before = scene.stack()->layers[0].values.value("amplitude");
    test::paintScene(scene, QSize(160, 100), sceneEnv(100 + 1.0 / 60));
    test::paintScene(scene, QSize(160, 100), sceneEnv(100 + 1.0 / 60));
    EXPECT_EQ(scene.engine().smoothedSlots.value(QStringLiteral("12.5-0-amplitude")), before);
}

TEST(ComposedStageScene, LayersAreCutToTheBudgetAndATrackChangeResets) {
    QList<StageCompositionLayer> four{layer(StagePrimitive::auroraCurtain), layer(StagePrimitive::particleRain),
                                      layer(StagePrimitive::pulseRings), layer(StagePrimitive::lightBeams)};
    ComposedStageScene scene;
    StageRenderQuality two;
    // With a budget of two, the layers listed first are kept in their order and the rest are
    // dropped.
    two.maximumComposedLayers = 2;
    scene.step(sceneFrame(10, {}, composition(four)), sceneEnv(100, two));
    ASSERT_EQ(scene.stack()->layers.size(), 2);
    EXPECT_EQ(scene.stack()->layers[1].primitive, StagePrimitive::particleRain);

    QList<StageCompositionLayer> many(10000, layer(StagePrimitive::pulseRings));
    QList<StageAccent> accents(10000, StageAccent{10.5, StageAccentKind::salvo, 1});
    ComposedStageScene big;
    big.step(sceneFrame(10, {}, composition(many, accents)), sceneEnv(100));
    // The step from 10 to 11 crosses 10.5 for every one of the 10000 accents. At five impulses
    // each that would be 50000, so the list has to stop at its capacity.
    big.step(sceneFrame(11, {}, composition(many, accents)), sceneEnv(101));
    EXPECT_EQ(big.stack()->layers.size(), 4);
    EXPECT_EQ(big.engine().impulses.impulses.size(), ComposedStageEngine::kImpulseCapacity);
    const auto lastID = big.engine().impulses.nextID;
    // A new id marks a change of track. Impulses, smoothed values and the scheduled beat are
    // cleared, but the id counter carries on, so impulses of the new track do not reuse ids of the
    // old one.
    big.step(sceneFrame(11.1, {}, composition(many, accents), QUuid::createUuid()), sceneEnv(101.1));
    EXPECT_TRUE(big.engine().impulses.impulses.isEmpty());
    EXPECT_EQ(big.engine().impulses.nextID, lastID);
    EXPECT_TRUE(big.engine().smoothedSlots.isEmpty());
    EXPECT_EQ(big.engine().lastScheduledBeat, -1);
}

// The burst centre of an impulse.
QPointF burstPoint(const StageBeatImpulse& impulse, QSizeF size) {
    // Repeats the painter's placement so that the tests can predict it, and must change together
    // with it. On 400 by 300, draws of 0.5 give x = 400 × 0.5 = 200 and y = 300 × 0.34 = 102.
    return {size.width() * (0.6 * StageBeatImpulse::draw(impulse.seed, 0) + 0.2),
            size.height() * (0.24 * StageBeatImpulse::draw(impulse.seed, 2) + 0.22)};
}

TEST(ComposedStagePrimitives, FireworksRiseThenBurstWithBudgetedSparks) {
    const QSize size(400, 300);
    // Rate 0 keeps beat salvos out, so the impulse added by hand below is the one rocket in the
    // picture.
    const StageComposition show = composition({layer(StagePrimitive::particleBurst, {{"rate", 0.0}})});
    struct Case {
        double particleScale, strength;
        int sparks;
    };
    // Strength raises the spark count from 18 to 42 at scale 0.5. The count does not shrink in
    // proportion at small scales: 18 × 0.2 / 0.5 would be 7.2, yet 12 are expected.
    for (const Case& c : {Case{0.5, 1, 42}, Case{0.5, 0, 18}, Case{0.2, 0, 12}}) {
        ComposedStageScene scene;
        StageRenderQuality q;
        q.particleScale = c.particleScale;
        scene.step(sceneFrame(10, {}, show), sceneEnv(100, q));
        // Added after the step and stamped with the same wall time, so its age in the first paint
        // is exactly 0.
        scene.engine().impulses.addImpulse(100, c.strength);
        const StageBeatImpulse impulse = scene.engine().impulses.impulses[0];
        const QPointF burst = burstPoint(impulse, QSizeF(size));

        RecordingPaintDevice device(size);
        QPainter painter(&device);
        scene.paint(painter, QSizeF(size), sceneEnv(100.0, q));  // age 0: the rocket below the bottom edge
        scene.step(sceneFrame(10.2, {}, show), sceneEnv(100.2, q));
        scene.paint(painter, QSizeF(size), sceneEnv(100.2, q));
        painter.end();
        const auto ellipses = device.ops(Kind::ellipse);
        // Two paints went to the same device and each draws the rocket as two ellipses, a 5.2 wide
        // core and one 2.4 times as wide. Entries 0 and 1 belong to age 0, entries 2 and 3 to age
        // 0.2 s.
        ASSERT_EQ(ellipses.size(), 4);
        EXPECT_NEAR(ellipses[0].rect.center().y(), size.height() + 4, 1e-6);
        EXPECT_NEAR(ellipses[0].rect.center().x(), burst.x(), 1e-6);
        EXPECT_NEAR(ellipses[0].rect.width(), 5.2, 1e-6);
        EXPECT_NEAR(ellipses[1].rect.width(), 12.48, 1e-6);
        EXPECT_LT(ellipses[2].rect.center().y(), size.height() + 4);
        EXPECT_GT(ellipses[2].rect.center().y(), burst.y());
        EXPECT_TRUE(device.ops(Kind::image).isEmpty());

        // Drops the rocket's operations, so that the images counted next come from the burst frame
        // alone.
        device.clear();
        scene.step(sceneFrame(10.45, {}, show), sceneEnv(100.45, q));
        QPainter burstPainter(&device);
        scene.paint(burstPainter, QSizeF(size), sceneEnv(100.45, q));
        burstPainter.end();
        const auto sparks = device.ops(Kind::image);
        ASSERT_EQ(sparks.size(), c.sparks) << c.particleScale << " " << c.strength;
        for (const auto& spark : sparks) {  // at 0.45 s exactly they sit at the burst point
            EXPECT_NEAR(spark.rect.center().x(), burst.x(), 1e-6);
            EXPECT_NEAR(spark.rect.center().y(), burst.y(), 1e-6);
        }
    }
}

TEST(ComposedStagePrimitives, RainBeamsAndRingsFollowTheirParameters) {
    const QSize size(400, 300);
    StageRenderQuality full;
    full.particleScale = 1;
    // Each call starts from a fresh scene. The prepare hook runs between step and paint, so what
    // it adds to the engine is drawn without a further step.
    const auto record = [&](const StageComposition& show, const StageRenderQuality& q, bool reduce,
                            const std::function<void(ComposedStageScene&)>& prepare = {}) {
        ComposedStageScene scene;
        scene.step(sceneFrame(10, {}, show), sceneEnv(100, q, reduce));
        if (prepare)
            prepare(scene);
        auto device = std::make_unique<RecordingPaintDevice>(size);
        QPainter painter(device.get());
        scene.paint(painter, QSizeF(size), sceneEnv(100, q, reduce));
        painter.end();
        return device;
    };
    EXPECT_TRUE(record(composition({layer(StagePrimitive::particleRain, {{"density", 0.0}})}), full, false)
                    ->ops().isEmpty());
    EXPECT_EQ(record(composition({layer(StagePrimitive::particleRain, {{"density", 1.0}})}), full, false)
                  ->ops(Kind::image)
                  .size(),
              90);

    const StageComposition beams = composition({layer(StagePrimitive::lightBeams, {{"beamCount", 3.9}})});
    const auto beamFrame = [&](const StageRenderQuality& q, const std::function<void(ComposedStageScene&)>& prepare = {}) {
        ComposedStageScene scene;
        // Reduced motion is on here, which keeps the beams in a fixed pose and lets their geometry
        // be compared with exact numbers.
        scene.step(sceneFrame(10, {}, beams), sceneEnv(100, q, true));
        if (prepare)
            prepare(scene);
        return scene.beamFrame(QSizeF(size), *scene.stack(), scene.stack()->layers[0], sceneEnv(100, q, true));
    };
    const auto bounds = [](const StageLightBeams::Beam& b) { return QPolygonF({b.apex, b.left, b.right}).boundingRect(); };
    const auto three = beamFrame(full).beams;
    // A beam count of 3.9 is cut down to 3, not rounded up to 4.
    ASSERT_EQ(three.size(), 3);
    EXPECT_NEAR(bounds(three[1]).center().x(), 200, 1e-6);  // the middle beam points straight down
    EXPECT_LT(bounds(three[0]).left(), 0.08 * 400 + 1e-6);
    EXPECT_GT(bounds(three[0]).right(), 0.08 * 400);  // the outer beams lean inwards
    EXPECT_LT(bounds(three[2]).left(), 0.92 * 400);
    EXPECT_EQ(three[0].apex, QPointF(0.08 * 400, -6));
    // The default quality allows fewer beams than the composition asks for, and the lower number
    // wins.
    EXPECT_EQ(beamFrame(StageRenderQuality{}).beams.size(), 2);
    // All of them screened on in one picture, only inside the box.
    const auto drawn = record(beams, full, true);
    EXPECT_TRUE(drawn->ops(Kind::path).isEmpty());
    ASSERT_FALSE(drawn->ops(Kind::image).isEmpty());
    for (const auto& op : drawn->ops()) {
        EXPECT_EQ(op.kind, Kind::image);
        EXPECT_EQ(op.mode, QPainter::CompositionMode_Screen);
        // The apexes lie at y = -6, above the picture, so this also shows that the beams are cut
        // to the box before they are drawn.
        EXPECT_TRUE(QRectF(0, 0, 400, 300).contains(op.rect)) << op.rect.x() << " " << op.rect.y();
    }

    // A strobe lights the beams and washes the layer, bounded even after the clock stepped back.
    const auto strobe = beamFrame(full, [](ComposedStageScene& s) { s.fireAccent(StageAccentKind::strobe, 1, 100); });
    EXPECT_NEAR(strobe.wash, 0.05, 0.004);
    const auto stepped = beamFrame(full, [](ComposedStageScene& s) {
        // The strobe ends at 200.1 while the frame is at 100. A wash in proportion to the time
        // left would be 100.1 / 0.1 = 1001 times too strong, so it has to be limited to that of a
        // fresh strobe.
        s.fireAccent(StageAccentKind::strobe, 1, 200);  // far ahead of now
    });
    EXPECT_LE(stepped.wash, 0.05 + 0.004);
    EXPECT_GT(stepped.wash, 0);
    EXPECT_LE(stepped.beams[0].nearAlpha, 0.08 + 0.24 * 0.5 + 0.3 + 0.004);

    const StageComposition rings = composition({layer(StagePrimitive::pulseRings, {{"count", 1.0}, {"expandSpeed", 1.0}})});
    const auto one = record(rings, full, false, [](ComposedStageScene& s) {
        s.engine().impulses.addImpulse(99.0, 1);
        s.engine().impulses.addImpulse(99.5, 1);
        s.engine().impulses.addImpulse(100.0, 1);  // radius 0: not drawn
    });
    // The newest impulses are picked before the size is looked at. The ring from 99.5 therefore
    // does not step in for the one that is too small.
    ASSERT_EQ(one->ops(Kind::ellipse).size(), 0);  // count 1: only the newest, which is too small
    const auto older = record(rings, full, false, [](ComposedStageScene& s) {
        s.engine().impulses.addImpulse(99.0, 1);
        s.engine().impulses.addImpulse(99.5, 1);
    });
    ASSERT_EQ(older->ops(Kind::ellipse).size(), 1);
    // The ring is 0.5 s old, which gives a width of 2 × 150 × 0.5 = 150. The impulse from 99.0
    // would be twice as wide, so the width also tells which of the two was drawn.
    EXPECT_NEAR(older->ops(Kind::ellipse)[0].rect.width(), 2 * 150 * 0.5, 1e-6);
    EXPECT_TRUE(record(rings, full, true, [](ComposedStageScene& s) { s.engine().impulses.addImpulse(99.0, 1); })
                    ->ops(Kind::ellipse)
                    .isEmpty());
}

TEST(ComposedStagePrimitives, SameSnapshotsGiveTheSameImageWithWhiteSparksAndAStrobeWash) {
    const StageComposition show = composition(
        {layer(StagePrimitive::auroraCurtain), layer(StagePrimitive::particleBurst, {{"rate", 1.0}}),
         layer(StagePrimitive::particleRain), layer(StagePrimitive::lightBeams)},
        {StageAccent{10.1, StageAccentKind::salvo, 1}, StageAccent{10.2, StageAccentKind::wave, 1},
         StageAccent{11.0, StageAccentKind::strobe, 1}});
    // Plays a composition in steps of 0.1 s with both clocks in line, playback 10 matching wall
    // time 100. Times are computed from the index so that errors do not add up, and the 1e-9 keeps
    // the last step in: until 11.0 gives eleven steps.
    const auto run = [](const StageComposition& c, double until) {
        auto scene = std::make_unique<ComposedStageScene>();
        for (int i = 0; 10 + 0.1 * i <= until + 1e-9; ++i) {
            const double t = 10 + 0.1 * i;
            StageSceneFrame frame = sceneFrame(t, {}, c);
            frame.snapshot.cue.audio = StageAudioCue{0.6, 0.7, 0.5, 0.3};
            scene->step(frame, sceneEnv(100 + 0.1 * i));
        }
        return scene;
    };
    const QSize size(320, 200);
    const auto a = run(show, 11.0);
    const auto b = run(show, 11.0);
    // The two scenes share nothing but their input, so equal pictures mean that the particles
    // depend on the snapshots and not on a random source.
    EXPECT_EQ(test::paintScene(*a, size, sceneEnv(101)), test::paintScene(*b, size, sceneEnv(101)));

    // Red and blue fireworks: any green comes from the white sparks.
    StageComposition bursts = composition({layer(StagePrimitive::particleBurst, {{"rate", 0.0}})},
                                          {StageAccent{10.1, StageAccentKind::salvo, 1}});
    bursts.sections[0].palette = StagePalette{QStringLiteral("#FF0000"), QStringLiteral("#0000FF")};
    // The salvo starts at about wall time 100.1, so by 101 its first rockets are past their 0.45 s
    // rise and their sparks are in the picture.
    const QImage sparks = test::paintScene(*run(bursts, 11.0), size, sceneEnv(101));
    int green = 0;
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            green = std::max(green, sparks.pixelColor(x, y).green());
    EXPECT_GT(green, 100);

    // A strobe washes the beams' layer white: a dark corner lights up a little.
    StageComposition beams = composition({layer(StagePrimitive::lightBeams)}, {StageAccent{11.0, StageAccentKind::strobe, 1}});
    // The run to 10.9 stops one step before the strobe at 11.0. The second run ends on it and is
    // painted at the same wall time, when the strobe is at its start.
    const QImage before = test::paintScene(*run(beams, 10.9), size, sceneEnv(100.9));
    const QImage during = test::paintScene(*run(beams, 11.0), size, sceneEnv(101));
    const QPoint corner(1, size.height() - 2);
    EXPECT_LT(before.pixelColor(corner).green(), 3);
    // A white wash of 0.05 adds about 0.05 × 255 = 13 to a black pixel, so 8 leaves room for
    // rounding.
    EXPECT_GT(during.pixelColor(corner).green(), 8);
}

TEST(ComposedStagePrimitives, BadInputNeitherCrashesNorPaintsNaN) {
    StageComposition show = composition({layer(StagePrimitive::auroraCurtain, {{"amplitude", kNaN}}),
                                         layer(StagePrimitive::particleRain, {{"density", INFINITY}}),
                                         layer(StagePrimitive::pulseRings, {{"width", -INFINITY}}),
                                         layer(StagePrimitive::lightBeams, {{"beamCount", 1e300}})},
                                        {StageAccent{kNaN, StageAccentKind::salvo, kNaN}});
    show.sections[0].intensity = kNaN;
    // Not a number, far ahead, negative and zero: each wall time gets its own scene, so that state
    // spoiled by one cannot hide or cause a failure in the next.
    for (double renderTime : {kNaN, 1e12, -5.0, 0.0}) {
        ComposedStageScene scene;
        StageSceneFrame frame = sceneFrame(kNaN, {Trigger::beatHit}, show);
        frame.snapshot.cue.audio = StageAudioCue{kNaN, INFINITY, -1, 2};
        frame.snapshot.cue.onsetStrength = kNaN;
        scene.step(frame, sceneEnv(renderTime));
        // The accent in the composition has no usable time to be crossed, so a salvo is fired
        // directly to put impulses with the odd wall time in front of the painter.
        scene.fireAccent(StageAccentKind::salvo, 1, renderTime);
        for (QSize size : {QSize(0, 0), QSize(1, 1), QSize(8000, 8000)}) {
            RecordingPaintDevice device(size);
            QPainter painter(&device);
            scene.paint(painter, QSizeF(size), sceneEnv(renderTime));
            painter.end();
            // A frame that draws nothing passes too. What counts is that it returns and that
            // whatever it draws has finite positions, widths and opacity.
            for (const auto& op : device.ops()) {
                EXPECT_TRUE(std::isfinite(op.rect.x()) && std::isfinite(op.rect.width())) << renderTime;
                EXPECT_TRUE(std::isfinite(op.opacity));
            }
        }
    }
}

}  // namespace
}  // namespace corvanel
