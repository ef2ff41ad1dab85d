/*
 * Checks two stage scenes, a glowing aurora and a token-by-token lyrics display, together with the
 * pure functions under them. Helpers build frames with chosen band energies or subtitle lines. A
 * test feeds these to a scene's step() along with an environment carrying the stage clock, then
 * reads the resulting state or paints it into an image or a recording device. Scenes keep
 * smoothing, sweep and spring state between steps, so the order of steps within a test matters.
 * Playback time travels in the frame and stage time in the environment, and several tests move
 * them apart on purpose.
 */
#include "StageSceneTestSupport.h"
#include "support/RecordingPaintDevice.h"
#include "ui/stage/AuroraFlowScene.h"
#include "ui/stage/AuroraRenderer.h"
#include "ui/stage/FittedText.h"
#include "ui/stage/LuminousLyricsScene.h"

#include <QFontMetricsF>
#include <gtest/gtest.h>
#include <cmath>
#include <limits>

namespace corvanel {
namespace {

using test::sceneEnv;
using test::sceneFrame;
using Trigger = StageCue::Trigger;
using Model = LuminousLyricsModel;
using State = Model::TokenState;

// NaN fails every ordered comparison, so a plain min/max clamp can let it through. The tests feed
// it in as energy, clock, playback time and line progress.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Energies go in unclamped, so callers can pass NaN or values outside 0 to 1. The playback
// argument sets only the frame's time; the stage clock comes separately from sceneEnv.
StageSceneFrame bands(double bass, double mid, double treble, QList<Trigger> triggers = {}, double playback = 10) {
    StageSceneFrame frame = sceneFrame(playback, triggers);
    frame.snapshot.cue.audio.bassEnergy = bass;
    frame.snapshot.cue.audio.midEnergy = mid;
    frame.snapshot.cue.audio.trebleEnergy = treble;
    return frame;
}

TEST(AuroraFlowScene, LevelsSmoothOnTheStageClock) {
    AuroraFlowScene scene;
    scene.step(bands(0.8, 0.4, 0.2), sceneEnv(10));
    EXPECT_DOUBLE_EQ(scene.levels().bass, 0.8);  // the first frame is unsmoothed
    // Playback moves by 0.1 s here but the stage clock by only 1/60 s. The expected bass, 0.8 *
    // exp(-2.6 / 60), about 0.766, therefore holds only if the smoothing follows the stage clock.
    scene.step(bands(0.0, 0.0, 0.0, {}, 10.1), sceneEnv(10 + 1.0 / 60));
    EXPECT_NEAR(scene.levels().bass, 0.8 * std::exp(-2.6 / 60), 1e-12);
    scene.step(bands(0.5, 0.5, 0.5, {}, 10.2), sceneEnv(10 + 1.0 / 60));  // same time: exact
    EXPECT_DOUBLE_EQ(scene.levels().mid, 0.5);
    scene.step(bands(0.1, 0.1, 0.1, {}, 10.3), sceneEnv(5));  // earlier: jump, and the time is kept
    EXPECT_DOUBLE_EQ(scene.levels().treble, 0.1);
    EXPECT_EQ(scene.levels().lastTime, 5.0);
    // With the gap held to 0.2 s the blend factor is 1 - exp(-0.52), about 0.405, so mid goes from
    // 0.1 to about 0.465. An uncapped 3 s would land almost on the target of 1.
    scene.step(bands(1.1, 1, 1, {}, 10.4), sceneEnv(8));  // a 3 s gap smooths as 0.2 s
    EXPECT_NEAR(scene.levels().mid, 0.1 + (1 - std::exp(-2.6 * 0.2)) * 0.9, 1e-12);
    // Both the energies and the clock are bad in this step. Smoothing feeds each result into the
    // next, so a single NaN stored here would stay in the levels for good.
    scene.step(bands(kNaN, INFINITY, -1, {}, 10.5), sceneEnv(kNaN));  // nonsense leaves them finite
    EXPECT_TRUE(std::isfinite(scene.levels().bass) && std::isfinite(scene.levels().mid));
}

TEST(AuroraFlowScene, BeatsSweepForOnePointZeroEightSeconds) {
    AuroraFlowScene scene;
    scene.step(bands(0.2, 0.2, 0.2, {}, 9.9), sceneEnv(9.9));
    // The sweep start is taken from the step that carries the trigger. Later steps carry none, so
    // the scene has to remember it.
    scene.step(bands(0.2, 0.2, 0.2, {Trigger::beatHit}, 10.0), sceneEnv(10));
    EXPECT_EQ(scene.onsetSweepStart(), 10.0);
    struct Case {
        double t, phase;
    };
    // The phase grows as elapsed time / 0.9: 0.45 s gives 0.5 and 1.08 s gives 1.2, the end of the
    // sweep. At 1.1 s it is over and the phase reads -1. The cases share one scene, so they must
    // stay in time order.
    for (const Case& c : {Case{10.0, 0.0}, Case{10.45, 0.5}, Case{11.08, 1.2}, Case{11.1, -1}}) {
        scene.step(bands(0.2, 0.2, 0.2, {}, c.t), sceneEnv(c.t));
        EXPECT_NEAR(scene.arguments(QSizeF(100, 100), sceneEnv(c.t)).phase, c.phase, 1e-5) << c.t;
    }
    AuroraFlowScene calm;  // reduce motion: no new sweep and a still picture
    calm.step(bands(0.2, 0.2, 0.2), sceneEnv(10, {}, true));
    calm.step(bands(0.2, 0.2, 0.2, {Trigger::beatHit}, 10.1), sceneEnv(10.1, {}, true));
    EXPECT_FALSE(calm.onsetSweepStart());
    EXPECT_EQ(calm.arguments(QSizeF(10, 10), sceneEnv(10.1, {}, true)).time, 0.0f);
    // 5000 and 904 differ by 4096: long times wrap back to a small value, and a negative time
    // keeps its sign, as with fmod.
    EXPECT_EQ(AuroraFlowScene::pictureTime(5000, false), 904.0f);
    EXPECT_EQ(AuroraFlowScene::pictureTime(-5000, false), -904.0f);

    StageRenderQuality half;
    // glowScale multiplies the bands on their way into the arguments, so 0.8, 0.6 and 0.4 come out
    // halved. A single step is enough to get exact values because the first frame is unsmoothed.
    half.glowScale = 0.5;
    AuroraFlowScene scaled;
    StageSceneFrame frame = bands(0.8, 0.6, 0.4);
    frame.isQuietProfile = true;
    scaled.step(frame, sceneEnv(10, half));
    const AuroraArguments a = scaled.arguments(QSizeF(300, 200), sceneEnv(10, half));
    EXPECT_FLOAT_EQ(a.bass, 0.4f);
    EXPECT_FLOAT_EQ(a.mid, 0.3f);
    EXPECT_FLOAT_EQ(a.treble, 0.2f);
    EXPECT_EQ(a.quiet, 1.0f);
    // No beat was ever sent to this scene, so the phase holds -1, the value for no sweep, rather
    // than 0, which would be a sweep just starting.
    EXPECT_EQ(a.phase, -1.0f);
    EXPECT_EQ(scaled.minimumHeight(StageScenePresentation::ambient), 160);
    EXPECT_EQ(scaled.minimumHeight(StageScenePresentation::compact), 96);
}

// The brightest column of a picture, by summed alpha.
int brightestColumn(const QImage& image) {
    int best = 0;
    // Starting below zero lets column 0 win even when it is fully transparent. The strict
    // comparison further down keeps the leftmost column on a tie.
    long bestSum = -1;
    for (int x = 0; x < image.width(); ++x) {
        long sum = 0;
        for (int y = 0; y < image.height(); ++y)
            sum += qAlpha(image.pixel(x, y));
        if (sum > bestSum)
            bestSum = sum, best = x;
    }
    return best;
}

TEST(AuroraRenderer, ThePictureIsPureBrightensWithTheBandsAndSweepsAtThePhase) {
    AuroraArguments a;
    a.size = QSizeF(640, 400);
    a.time = 12.5f;
    a.bass = a.mid = a.treble = 0.3f;
    a.tint = QColor(0x30, 0xE0, 0x90);
    a.secondaryTint = QColor(0x90, 0x40, 0xF0);
    const QImage still = AuroraRenderer::render(a, 1);
    // The picture is rendered at a quarter of the logical size: 640 x 400 becomes 160 x 100 at a
    // pixel ratio of 1.
    EXPECT_EQ(still.size(), QSize(160, 100));
    // Equal arguments must give identical pixels, so the renderer may not depend on a clock, a
    // random source or an earlier call.
    EXPECT_EQ(still, AuroraRenderer::render(a, 1));
    // Summed alpha stands for overall brightness, which lets the checks compare whole pictures
    // without fixing single pixels.
    const auto total = [](const QImage& image) {
        long sum = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                sum += qAlpha(image.pixel(x, y));
        return sum;
    };
    AuroraArguments loud = a;
    loud.bass = loud.mid = loud.treble = 1;
    EXPECT_GT(total(AuroraRenderer::render(loud, 1)), total(still) * 1.3);
    AuroraArguments quiet = a;
    quiet.quiet = 1;
    EXPECT_LT(total(AuroraRenderer::render(quiet, 1)), total(still));
    for (float phase : {0.3f, 0.6f, 0.9f}) {
        AuroraArguments sweep = a;
        sweep.phase = phase;
        const int column = brightestColumn(AuroraRenderer::render(sweep, 1));
        // Phase 0 to 1.2 spans the full width, so on 160 columns the phases 0.3, 0.6 and 0.9 peak
        // near columns 40, 80 and 120. The tolerance is 9.6 columns, since the aurora's own
        // pattern can shift the peak.
        EXPECT_NEAR(column, 160 * phase / 1.2, 160 * 0.06) << phase;
    }
    // Sizes from nothing to huge stay bounded; DPR 2 doubles the quarter size.
    a.size = QSizeF(8000, 8000);
    // A quarter of 8000 at pixel ratio 2 would be 4000 pixels wide; the cap holds it to 640.
    const QImage huge = AuroraRenderer::render(a, 2);
    EXPECT_LE(huge.width(), 640);
    a.size = QSizeF(0, 0);
    EXPECT_FALSE(AuroraRenderer::render(a, 1).isNull());
    a.size = QSizeF(320, 200);
    EXPECT_EQ(AuroraRenderer::render(a, 2).size(), QSize(160, 100));
}

TEST(LuminousLyricsModel, TokensActiveIndexStatesAndJitter) {
    struct Case {
        const char* text;
        QStringList tokens;
    };
    // Han, kana and Hangul characters each become a token, while other text splits only at
    // whitespace and keeps its punctuation. The ideographic space U+3000 separates too, a
    // combining accent stays with its base letter, and markup is kept as literal text.
    for (const Case& c : {Case{"東京Tower です", {"東", "京", "Tower", "で", "す"}},
                          Case{"Hello, world!", {"Hello,", "world!"}},
                          Case{"  \t\n ", {}},
                          Case{"こんにちは。", {"こ", "ん", "に", "ち", "は", "。"}},
                          Case{"e\u0301te\u3000ok", {"e\u0301te", "ok"}},
                          Case{"한국어 word", {"한", "국", "어", "word"}},
                          Case{"<b>bold</b> שלום", {"<b>bold</b>", "שלום"}}}) {
        EXPECT_EQ(Model::tokens(QString::fromUtf8(c.text)), c.tokens) << c.text;
    }
    // Each of these characters would be a token of its own, so without the cap this line would
    // yield 10000 of them.
    EXPECT_LE(Model::tokens(QString(10000, QChar(0x6771))).size(), Model::kMaximumTokens);

    // The index is count * progress rounded down and held within the tokens: 4 * 0.5 gives 2, and
    // 4 * 1.0 gives 4, which is pulled back to 3. With no tokens the result is still 0, which is
    // not a usable index, so callers must check for an empty list.
    EXPECT_EQ(Model::activeTokenIndex(0, 0.5), 0);
    EXPECT_EQ(Model::activeTokenIndex(4, 0.5), 2);
    EXPECT_EQ(Model::activeTokenIndex(4, 1.0), 3);
    EXPECT_EQ(Model::activeTokenIndex(4, 7.0), 3);
    EXPECT_EQ(Model::activeTokenIndex(4, -1.0), 0);
    EXPECT_EQ(Model::activeTokenIndex(4, std::nullopt), 0);
    EXPECT_EQ(Model::activeTokenIndex(4, kNaN), 0);  // NaN counts as absent
    EXPECT_EQ(Model::tokenState(1, 2), State::passed);
    EXPECT_EQ(Model::tokenState(2, 2), State::active);
    EXPECT_EQ(Model::tokenState(3, 2), State::waiting);

    // Jitter is a pure function of line id and token index. That keeps a token's tilt and size the
    // same from frame to frame, while neighbouring tokens and other lines differ.
    const auto j = Model::jitter(QStringLiteral("lyrics-10000-12000-Hello"), 3);
    EXPECT_EQ(j, Model::jitter(QStringLiteral("lyrics-10000-12000-Hello"), 3));
    EXPECT_NE(j, Model::jitter(QStringLiteral("lyrics-20000-22000-Hello"), 3));
    EXPECT_NE(j, Model::jitter(QStringLiteral("lyrics-10000-12000-Hello"), 4));
    for (double v : {j.rotation, j.scale, j.baselineOffset}) {
        EXPECT_GE(v, -1);
        EXPECT_LT(v, 1);
    }
    // The chain by hand for the empty id and index 0: h is the FNV offset basis.
    std::uint64_t z = 0xCBF29CE484222325ULL;
    // Unsigned 64-bit multiplication wraps modulo 2^64, and the mixing relies on that. With a
    // signed type the overflow would be undefined.
    const auto mix = [](std::uint64_t x) {
        x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
        x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
        return x ^ (x >> 31);
    };
    const std::uint64_t r1 = mix(z);
    // Dropping 11 bits leaves 53, which a double holds exactly. Dividing by 2^52 gives a value
    // from 0 up to but not including 2, and subtracting 1 moves it to the range from -1 up to but
    // not including 1.
    EXPECT_DOUBLE_EQ(Model::jitter(QString(), 0).rotation, double(r1 >> 11) / 4503599627370496.0 - 1);
    // The second value mixes the first raw result again instead of hashing anew, so the order in
    // which the fields are drawn is part of the expected output.
    EXPECT_DOUBLE_EQ(Model::jitter(QString(), 0).scale, double(mix(r1) >> 11) / 4503599627370496.0 - 1);

    StageAudioCue quiet;
    // A default cue still gives 0.12, so tokens keep a little energy in silence. At the other end,
    // the cue with values of 2 is held to 1.0.
    EXPECT_DOUBLE_EQ(Model::tokenEnergy(quiet), 0.12);
    EXPECT_DOUBLE_EQ(Model::tokenEnergy(StageAudioCue{1, 0, 1, 0}), 0.96);
    EXPECT_DOUBLE_EQ(Model::tokenEnergy(StageAudioCue{2, 0, 2, 0}), 1.0);
    StageCue cue;
    cue.triggers = {Trigger::beatHit};
    EXPECT_TRUE(Model::beatPopActive(cue, false));
    EXPECT_FALSE(Model::beatPopActive(cue, true));
}

TEST(LuminousLyricsModel, FlowRowsWrapLeftAligned) {
    const QList<QSizeF> sizes{{40, 20}, {50, 30}, {30, 10}, {200, 25}};
    const auto rows = Model::rows(sizes, 100, 6);
    ASSERT_EQ(rows.size(), 3);
    // A row holds first index, end index (exclusive), width and height. 40 + 6 + 50 = 96 fits in
    // 100, but adding 6 + 30 would make 132, so the third item wraps. The height is that of the
    // tallest item, 30.
    EXPECT_EQ(rows[0], (Model::Row{0, 2, 96, 30}));
    EXPECT_EQ(rows[1], (Model::Row{2, 3, 30, 10}));
    EXPECT_EQ(rows[2], (Model::Row{3, 4, 200, 25}));  // too wide: alone, overflowing
    const auto one = Model::rows(sizes, std::numeric_limits<double>::infinity(), 6);
    ASSERT_EQ(one.size(), 1);
    EXPECT_EQ(one[0].width, 40 + 6 + 50 + 6 + 30 + 6 + 200);
    EXPECT_TRUE(Model::rows({}, 100, 6).isEmpty());
    // An oversized first item must not leave an empty row ahead of it.
    const auto first = Model::rows({{300, 20}, {10, 10}}, 100, 6);
    ASSERT_EQ(first.size(), 2);
    EXPECT_EQ(first[0], (Model::Row{0, 1, 300, 20}));
}

TimedSubtitleLine line(const QString& text, double start, double end, std::optional<QString> translation = {}) {
    TimedSubtitleLine l;
    l.text = text;
    l.start = start;
    l.end = end;
    l.translatedText = translation;
    l.source = TimedSubtitleLine::Source::lyrics;
    return l;
}

// The time here is playback time, which selects the line. Progress is handed over in the cue
// independently of it, so a test can pair a time with missing or impossible progress. The track
// title is set so that the accessible name has something to fall back on.
StageSceneFrame lyricsFrame(const QList<TimedSubtitleLine>& lines, double t, std::optional<double> progress = {},
                            LearningSubtitleDisplayMode mode = LearningSubtitleDisplayMode::original) {
    StageSceneFrame frame = sceneFrame(t);
    frame.snapshot.context.timeline = StageTimelineSnapshot(lines, QStringLiteral("lyrics"));
    frame.snapshot.context.displayMode = mode;
    frame.snapshot.context.track.title = QStringLiteral("The Title");
    frame.snapshot.cue.lineProgress = progress;
    return frame;
}

TEST(LuminousLyricsScene, ActiveAndUpcomingLines) {
    const QList<TimedSubtitleLine> lines{line(QStringLiteral("first line here"), 10, 12),
                                         line(QStringLiteral("second"), 20, 22)};
    struct Case {
        double t;
        std::optional<QString> identity;
    };
    // A line appears slightly early, since 9.9 + 0.15 is past its start at 10, and lingers after
    // its end: still there 0.3 s later, gone at 0.4 s. Then the next line shows as upcoming until
    // 19.86 + 0.15 passes 20. At 22.4 nothing is left to announce.
    const std::vector<Case> cases{{9.9, lines[0].id()},
                                  {12.3, lines[0].id()},
                                  {12.4, QStringLiteral("upcoming-") + lines[1].id()},
                                  {19.86, lines[1].id()},
                                  {22.4, std::nullopt}};
    for (const Case& c : cases) {
        // A fresh scene for each time makes the result depend on that time alone, not on a block
        // left from the previous case.
        LuminousLyricsScene scene;
        scene.step(lyricsFrame(lines, c.t), sceneEnv(c.t));
        ASSERT_EQ(scene.block().has_value(), c.identity.has_value()) << c.t;
        if (c.identity) {
            EXPECT_EQ(scene.block()->identity, *c.identity) << c.t;
        }
    }
    LuminousLyricsScene upcoming;
    // Progress 0.9 would normally mark the last token active. An upcoming line must ignore it and
    // leave its tokens waiting, and the accessible name stays the title until a line is really
    // active.
    upcoming.step(lyricsFrame(lines, 12.4, 0.9), sceneEnv(12.4));
    for (const auto& token : upcoming.block()->tokens)
        EXPECT_EQ(token.state, State::waiting);
    EXPECT_EQ(upcoming.accessibleName(), QStringLiteral("The Title"));

    LuminousLyricsScene overlap;  // the later line decides alone
    overlap.step(lyricsFrame({line(QStringLiteral("a"), 10, 15), line(QStringLiteral("b"), 12, 13)}, 14), sceneEnv(14));
    EXPECT_FALSE(overlap.block());  // and no line starts later

    LuminousLyricsScene active;
    // Three tokens at progress 0.5 give 3 * 0.5 = 1.5, rounded down to index 1, so there is one
    // token in each state.
    active.step(lyricsFrame(lines, 11, 0.5), sceneEnv(11));
    ASSERT_TRUE(active.block());
    const auto& tokens = active.block()->tokens;
    ASSERT_EQ(tokens.size(), 3);
    EXPECT_EQ(tokens[0].state, State::passed);
    EXPECT_EQ(tokens[1].state, State::active);
    EXPECT_EQ(tokens[2].state, State::waiting);
    EXPECT_EQ(active.block()->nextLine, QStringLiteral("second"));
    EXPECT_EQ(active.accessibleName(), QStringLiteral("first line here"));
    EXPECT_DOUBLE_EQ(active.block()->progress, 0.5);

    const QList<TimedSubtitleLine> translated{line(QStringLiteral("hola mundo"), 10, 12, QStringLiteral("  hello world ")),
                                              line(QStringLiteral("x"), 10.5, 10.6, QStringLiteral("   "))};
    LuminousLyricsScene translation;
    translation.step(lyricsFrame(translated, 11, 2.0, LearningSubtitleDisplayMode::translation), sceneEnv(11));
    // Only the last line started by t + 0.15 decides: "x" ended long ago.
    EXPECT_FALSE(translation.block() && translation.block()->isActiveLine);
    translation.step(lyricsFrame({translated[0]}, 11, 2.0, LearningSubtitleDisplayMode::translation), sceneEnv(11));
    EXPECT_EQ(translation.block()->tokens.size(), 2);
    EXPECT_EQ(translation.block()->tokens[0].text, QStringLiteral("hello"));
    // Progress 2.0 is limited to 0.95. The lower limit, 0.05, shows up further down, where
    // progress is absent.
    EXPECT_DOUBLE_EQ(translation.block()->progress, 0.95);
    EXPECT_EQ(translation.accessibleName(), QStringLiteral("hola mundo"));  // the line's own text
    // A translation of only spaces counts as none, so the line's own text is shown. Playback is
    // halfway through the line, yet progress is 0.05: a missing value is not worked out from the
    // time.
    translation.step(lyricsFrame({line(QStringLiteral("own"), 10, 12, QStringLiteral("  "))}, 11, {},
                                 LearningSubtitleDisplayMode::translation),
                     sceneEnv(11));
    EXPECT_EQ(translation.block()->tokens[0].text, QStringLiteral("own"));
    EXPECT_DOUBLE_EQ(translation.block()->progress, 0.05);
    // Bilingual mode keeps the original words as tokens and puts the trimmed translation in a
    // field of its own; translation mode replaces the tokens instead.
    translation.step(lyricsFrame({translated[0]}, 11, kNaN, LearningSubtitleDisplayMode::bilingual), sceneEnv(11));
    EXPECT_EQ(translation.block()->translation, QStringLiteral("hello world"));
    EXPECT_EQ(translation.block()->tokens[0].state, State::active);  // NaN progress: absent
    translation.step(lyricsFrame({translated[0]}, 11, 0.1, LearningSubtitleDisplayMode::hidden), sceneEnv(11));
    EXPECT_FALSE(translation.block()->translation);
    EXPECT_EQ(translation.block()->tokens[0].text, QStringLiteral("hola"));

    LuminousLyricsScene blank;
    blank.step(lyricsFrame({line(QStringLiteral("   "), 10, 12)}, 11), sceneEnv(11));
    // A blank line still produces a block, only without tokens. Code that reads the block must
    // therefore not take its presence to mean that a first token exists.
    ASSERT_TRUE(blank.block());
    EXPECT_TRUE(blank.block()->tokens.isEmpty());
    LuminousLyricsScene none;
    none.step(lyricsFrame({}, 11), sceneEnv(11));
    EXPECT_FALSE(none.block());
    EXPECT_EQ(none.accessibleName(), QStringLiteral("The Title"));
}

TEST(LuminousLyricsScene, TokensSpringAndReduceMotionHoldsThemStill) {
    // The result is the share of the distance still to go: 1 at the start, below zero while past
    // the target, and within 1% of it after 1.2 s.
    EXPECT_DOUBLE_EQ(LuminousLyricsScene::springRemaining(0), 1);
    EXPECT_LT(std::abs(LuminousLyricsScene::springRemaining(1.2)), 0.01);
    EXPECT_LT(LuminousLyricsScene::springRemaining(0.25), 0);  // damping 0.74 overshoots a little
    Model::Jitter j{0.5, 0.5, 0.5};
    EXPECT_DOUBLE_EQ(LuminousLyricsScene::targetScale(State::active, true, j, false), 1.14);
    EXPECT_DOUBLE_EQ(LuminousLyricsScene::targetScale(State::active, false, j, false), 1.08);
    EXPECT_DOUBLE_EQ(LuminousLyricsScene::targetScale(State::waiting, false, j, false), 0.97);
    EXPECT_DOUBLE_EQ(LuminousLyricsScene::targetScale(State::passed, true, j, true), 1);
    // A baselineOffset of 0.5 contributes 0.9 in both states; waiting then adds 3 and passed takes
    // off 1.5. Reduced motion drops the jitter as well as the state's share, which gives exactly
    // 0.
    EXPECT_DOUBLE_EQ(LuminousLyricsScene::targetOffset(State::waiting, j, false), 0.9 + 3);
    EXPECT_DOUBLE_EQ(LuminousLyricsScene::targetOffset(State::passed, j, false), 0.9 - 1.5);
    EXPECT_DOUBLE_EQ(LuminousLyricsScene::targetOffset(State::active, j, true), 0);

    const QList<TimedSubtitleLine> lines{line(QStringLiteral("one two three four"), 10, 14)};
    LuminousLyricsScene scene;
    StageFrameEnv env = sceneEnv(10);
    scene.step(lyricsFrame(lines, 10.1, 0.1), env);
    EXPECT_FALSE(scene.isAnimating(env.now + 0.4));  // the line fade is over
    env.now += 0.5;
    // Four tokens at 0.3 give 1.2, so index 1; the earlier 0.1 gave index 0. The change is stamped
    // with the stage clock, not the playback time of 10.6, because the spring is measured against
    // env.now.
    scene.step(lyricsFrame(lines, 10.6, 0.3), env);  // token 1 becomes active
    EXPECT_EQ(scene.block()->tokens[1].changedAt, env.now);
    EXPECT_TRUE(scene.isAnimating(env.now + 0.1));
    EXPECT_FALSE(scene.isAnimating(env.now + 2));
    // An expose between steps paints the same frame.
    const QImage a = test::paintScene(scene, QSize(480, 200), env);
    // Painting has to leave the scene's state alone, otherwise a repaint without a step would move
    // the animation on.
    EXPECT_EQ(a, test::paintScene(scene, QSize(480, 200), env));
}

TEST(LuminousLyricsScene, TheActiveTokenIsLitAndCheapBudgetsDrawNoGlow) {
    const QList<TimedSubtitleLine> lines{line(QStringLiteral("WWW WWW WWW"), 10, 14)};
    const QSize size(600, 240);
    // Returns the brightest grey in a vertical strip from x0 up to but not including x1. An empty
    // strip gives 0, and the caller must keep the strip inside the image.
    const auto column = [&](const QImage& image, int x0, int x1) {
        int best = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = x0; x < x1; ++x)
                best = std::max(best, qGray(image.pixel(x, y)));
        return best;
    };
    LuminousLyricsScene scene;
    StageFrameEnv env = sceneEnv(11);
    scene.step(lyricsFrame(lines, 11, 0.5), env);  // the middle token is active
    // Only the clock moves on, without another step, so painting itself has to work out the spring
    // position from env.now.
    env.now += 5;                                  // springs settled
    const QImage image = test::paintScene(scene, size, env);
    // The width is measured with the scene's own font, so the strips follow whatever font the
    // platform supplies.
    const double w = QFontMetricsF(scene.tokenFont(StageScenePresentation::ambient)).horizontalAdvance(QStringLiteral("WWW"));
    // Token n starts at 26 + n * (w + 6), from a left edge of 26 and a gap of 6. These numbers
    // must match the scene's layout, or the strips would sample the wrong word.
    const int firstEnd = int(26 + w);
    const int secondStart = int(26 + w + 6), secondEnd = int(26 + 2 * w + 6);
    const int thirdStart = int(26 + 2 * w + 12);
    // The 2 pixel inset keeps samples away from the token's edges, where rounding to whole pixels
    // could let in the gap or a neighbour.
    const int lit = column(image, secondStart + 2, secondEnd - 2);
    EXPECT_GT(lit, 230);
    EXPECT_LT(column(image, 28, firstEnd - 2), lit);             // passed: dimmer
    EXPECT_LT(column(image, thirdStart + 2, thirdStart + int(w) - 2), 140);  // waiting: dim

    // Without costly compositing: sharp text only, no glow images.
    StageRenderQuality cheap{15, 0.45, 0.5, 3, 4, false};
    StageFrameEnv plain = sceneEnv(11, cheap);
    LuminousLyricsScene flat;
    flat.step(lyricsFrame(lines, 11, 0.5), plain);
    test::RecordingPaintDevice device(size);
    QPainter painter(&device);
    flat.paint(painter, QSizeF(size), plain);
    // The painter is ended before the recorded operations are read, and before the device it draws
    // on goes out of scope.
    painter.end();
    EXPECT_TRUE(device.ops(test::RecordingPaintDevice::Kind::image).isEmpty());
    EXPECT_EQ(device.ops(test::RecordingPaintDevice::Kind::text).size() >= 3, true);
}

TEST(LuminousLyricsScene, BadInputStaysBoundedAndPlain) {
    QString longLine;
    for (int i = 0; i < 2000; ++i)
        longLine += QStringLiteral("word ");
    const QList<TimedSubtitleLine> lines{line(longLine, 10, 14), line(QStringLiteral("<i>שלום</i> עולם"), 15, 16)};
    // The times fall in the first line, in the second line, nowhere (NaN) and far past the end,
    // each with infinite progress. The sizes run from empty to 8000 square, so a division by width
    // or height would show up as a non-finite position.
    for (double t : {11.0, 15.5, kNaN, 1e12}) {
        LuminousLyricsScene scene;
        scene.step(lyricsFrame(lines, t, INFINITY), sceneEnv(t));
        for (QSize size : {QSize(0, 0), QSize(3, 3), QSize(8000, 8000)}) {
            test::RecordingPaintDevice device(size);
            QPainter painter(&device);
            StageFrameEnv env = sceneEnv(t);
            env.devicePixelRatio = 2;
            scene.paint(painter, QSizeF(size), env);
            painter.end();
            for (const auto& op : device.ops())
                EXPECT_TRUE(std::isfinite(op.rect.x()) && std::isfinite(op.opacity));
        }
    }
    const FittedText fitted = FittedText::fit(longLine, stageRoundedFont(15, QFont::Medium), 200, 1);
    ASSERT_EQ(fitted.lines.size(), 1);
    EXPECT_TRUE(fitted.lines[0].endsWith(QChar(0x2026)));
    // The last two arguments are the line limit and the smallest scale. Text that does not fit may
    // shrink, but not below 0.7, and the limit of two lines still holds.
    const FittedText shrunk = FittedText::fit(QStringLiteral("a few words that wrap"), stageRoundedFont(17, QFont::DemiBold),
                                              60, 2, 0.7);
    EXPECT_LE(shrunk.lines.size(), 2);
    EXPECT_GE(shrunk.scale, 0.7);
}

}  // namespace
}  // namespace corvanel
