/*
 * Checks timed lyric display with no window and no real waiting. The scroll engine collapses
 * crowded blank lines, pads both ends, gives each line a scroll step, and then maps a media time
 * to a lit line and an offset. The playback clock supplies that media time by running on from
 * occasional position reports. Wall time is passed in as a number, so a long simulated run can
 * join clock and engine and compare both with the exact time. The last tests cover which panel is
 * shown and which font size is used.
 */
#include "lyrics/Lyrics.h"
#include "ui/lyrics/LyricPlaybackClock.h"
#include "ui/lyrics/LyricScrollEngine.h"
#include "ui/lyrics/LyricViewLogic.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <random>

namespace corvanel {
namespace {

using Engine = LyricScrollEngine;

// Keeps the lines in the order given, without sorting, which the out of order case below relies
// on.
Lyrics lyricsAt(std::initializer_list<std::pair<double, const char*>> lines, const QString& id = QStringLiteral("L")) {
    Lyrics l;
    l.id = id;
    for (const auto& [t, text] : lines)
        l.lines << LyricLine{t, QString::fromUtf8(text), std::nullopt};
    return l;
}

QList<double> times(const QList<LyricLine>& lines) {
    QList<double> out;
    for (const LyricLine& l : lines)
        out << l.timestamp;
    return out;
}

// The gap before the first line is split into four equal parts to time three blanks: 8 s gives 2,
// 4 and 6. The gap from the last line to the end is split the same way: 20 to 40 s gives 25, 30
// and 35. With no gap at the start, or no usable duration, that side gets no padding.
TEST(LyricEngine, PadsWithEvenlyTimedBlankLines) {
    struct Case {
        const char* name;
        Lyrics lyrics;
        double duration;
        QList<double> expected;
    };
    // The last case shows that collapsing comes before padding. The blank at 1 is dropped for
    // being 0.2 s before the next, so the lead-in is timed from 1.2 in steps of 0.3, and the end
    // in steps of (40.4 - 1.2) / 4 = 9.8.
    const Case cases[] = {
        {"8/12/20 in 40 s", lyricsAt({{8, "a"}, {12, "b"}, {20, "c"}}), 40, {2, 4, 6, 8, 12, 20, 25, 30, 35}},
        {"no duration yet", lyricsAt({{8, "a"}, {12, "b"}, {20, "c"}}), 0, {2, 4, 6, 8, 12, 20}},
        {"first line at 0", lyricsAt({{0, "a"}, {4, "b"}}), 0, {0, 4}},
        {"200 in 240", lyricsAt({{200, "z"}}), 240, {50, 100, 150, 200, 210, 220, 230}},
        {"NaN duration", lyricsAt({{4, "a"}}), std::numeric_limits<double>::quiet_NaN(), {1, 2, 3, 4}},
        {"only blanks", lyricsAt({{1, ""}, {1.2, ""}}), 40.4, {0.3, 0.6, 0.9, 1.2, 11, 20.8, 30.6}},
    };
    for (const Case& c : cases) {
        const Lyrics p = Engine::makeProcessedLyrics(c.lyrics, 3, 3, c.duration);
        // Stops at a wrong count, because the loop below indexes the processed lines by the
        // expected size.
        ASSERT_EQ(p.lines.size(), c.expected.size()) << c.name;
        for (qsizetype i = 0; i < c.expected.size(); ++i)
            EXPECT_NEAR(p.lines[i].timestamp, c.expected[i], 1e-9) << c.name << " " << i;
        EXPECT_EQ(p.id, c.lyrics.id) << c.name;
        EXPECT_EQ(p.origin, Lyrics::Origin::online) << c.name;
    }
    // Lyrics with no lines stay empty even when a duration is known, so padding alone never makes
    // a text.
    EXPECT_TRUE(Engine::makeProcessedLyrics(Lyrics{}, 3, 3, 40).lines.isEmpty());
}

// A blank goes when it sits too close to the line kept before it or to the line after it; lines
// with text stay however close they are. The cases place the limit between 0.3 s and 2 s.
TEST(LyricEngine, CollapsesCrowdedBlankLines) {
    struct Case {
        const char* name;
        Lyrics lyrics;
        QList<double> kept;
    };
    // In the out of order case the next line starts before the blank, so the gap is negative and
    // the blank is dropped as too short.
    const Case cases[] = {
        {"0.3 s before next", lyricsAt({{1, "a"}, {4.7, ""}, {5, "b"}}), {1, 5}},
        {"2 s either side", lyricsAt({{1, "a"}, {3, ""}, {5, "b"}}), {1, 3, 5}},
        {"0.3 s after kept", lyricsAt({{1, "a"}, {1.3, ""}, {5, "b"}}), {1, 5}},
        {"last blank, late", lyricsAt({{1, "a"}, {3, ""}}), {1, 3}},
        {"first blank", lyricsAt({{0, ""}, {0.2, "a"}}), {0.2}},
        {"out of order", lyricsAt({{5, ""}, {2, "a"}}), {2}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(times(Engine::collapseBlankLines(c.lyrics.lines)), c.kept) << c.name;
}

TEST(LyricEngine, LaysOutStepsAndFindsTheCurrentLine) {
    Engine e;
    e.setDisplayDuration(40);
    e.setFontSize(15);
    e.setViewSize({400, 300});
    e.setLyrics(lyricsAt({{8, "a"}, {12, "b"}, {20, "c"}}));
    EXPECT_DOUBLE_EQ(e.lineHeight(), 22.5);
    // Three lines of text plus three blanks at each end make nine, timed 2, 4, 6, 8, 12, 20, 25,
    // 30 and 35. Index 3 is therefore the first line with text.
    ASSERT_EQ(e.scrollParams().size(), 9);
    for (int i = 0; i < 9; ++i) {
        // The step of 26.5 is the line height of 22.5 plus 4, and base positions are whole
        // multiples of it.
        EXPECT_DOUBLE_EQ(e.scrollParams()[i].offsetLength, 26.5);
        EXPECT_DOUBLE_EQ(e.scrollParams()[i].basePosition, 26.5 * i);
    }
    // A 2 s line moves one sixtieth of a step per tick; the last lasts 5 s.
    EXPECT_DOUBLE_EQ(e.scrollParams()[0].setupLength, 26.5 / 60);
    // The last line has no successor, so its 5 s run from 35 to the display duration of 40: 150
    // ticks of 1/30 s.
    EXPECT_DOUBLE_EQ(e.scrollParams()[8].setupLength, 26.5 / 150);
    EXPECT_DOUBLE_EQ(e.totalContentHeight(), 26.5 * 9);

    struct Case {
        double time;
        int index;
        double offset;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // A time of NaN is handled like one before the first line. For 1e20 the last line's full step
    // would end at 238.5, but the cap holds the offset at 216.
    const Case cases[] = {
        {1, -1, 0},            // before the first line: nothing lit, no creep
        {3, 0, 13.25},         // halfway through the first opening blank
        {8, 3, 79.5},          // at a line's start: its base
        {10, 3, 79.5 + 13.25}, // halfway through a 4 s line
        {nan, -1, 0},
        {1e20, 8, 26.5 * 9 - 22.5},  // capped at total − line height
    };
    for (const Case& c : cases) {
        EXPECT_EQ(e.lineIndexAt(c.time), c.index) << c.time;
        EXPECT_NEAR(e.offsetAt(c.time), c.offset, 1e-9) << c.time;
    }
    EXPECT_TRUE(e.updateCurrentLine(9));
    EXPECT_EQ(e.currentLineIndex(), 3);
    EXPECT_DOUBLE_EQ(e.lineOpacities()[3], 1.0);
    // The return value tells whether the lit line changed; 9 s and 10 s both fall in the line from
    // 8 to 12.
    EXPECT_FALSE(e.updateCurrentLine(10));
    // A seek back three lines lights the new line and restores the old one.
    EXPECT_TRUE(e.updateCurrentLine(2.5));
    EXPECT_EQ(e.currentLineIndex(), 0);
    // A line that is not lit rests at half opacity, so leaving a line must reset it as well as
    // light the new one.
    EXPECT_DOUBLE_EQ(e.lineOpacities()[3], 0.5);
    EXPECT_DOUBLE_EQ(e.lineOpacities()[0], 1.0);
    // Line i sits on the anchor (51 % of the height) when the offset is its base.
    EXPECT_DOUBLE_EQ(e.lineCentre(3, 79.5), 0.51 * 300);
}

TEST(LyricEngine, ShortLinesTakeAFullStepPerTick) {
    Engine e;
    e.setLyrics(lyricsAt({{0, "a"}, {0.02, "b"}, {2, "c"}}));
    // The first line lasts 0.02 s, less than one tick, so its length is raised to 1/30 s and one
    // tick covers the whole step. Without that floor the move per tick would exceed the step.
    EXPECT_DOUBLE_EQ(e.scrollParams()[0].setupLength, e.scrollParams()[0].offsetLength);
    // Within its 1/30 s the short line reaches the next base and stops there.
    EXPECT_DOUBLE_EQ(e.offsetAt(0.019), e.scrollParams()[0].offsetLength * 0.019 * 30);
    // At 0.0201 the second line is current, 0.0001 s into its 1.98 s, so the offset counts from
    // that line's own base.
    EXPECT_DOUBLE_EQ(e.offsetAt(0.0201), e.scrollParams()[1].basePosition + e.scrollParams()[1].offsetLength * 0.0001 / 1.98);
    Engine empty;
    empty.setLyrics(Lyrics{});
    EXPECT_TRUE(empty.scrollParams().isEmpty());
    EXPECT_FALSE(empty.updateCurrentLine(3));
    EXPECT_EQ(empty.offsetAt(3), 0);
}

TEST(LyricPlaybackClockTest, InterpolatesAtTheRateAndHoldsWhenPaused) {
    LyricPlaybackClock clock;
    // The first argument is the media position and the second the wall time at which it held.
    clock.report(10, 100);
    EXPECT_EQ(clock.timeAt(100.4), 10);  // not playing
    clock.setPlaying(true, 100);
    clock.setRate(1.5, 100);
    EXPECT_NEAR(clock.timeAt(100.2), 10.3, 1e-9);
    // Never more than one report interval ahead of the last report.
    EXPECT_NEAR(clock.timeAt(105), 10 + 0.5 * 1.5, 1e-9);
    // A new report replaces the extrapolated position, and the clock runs on from 12 at the rate
    // already set.
    clock.report(12, 101);
    EXPECT_NEAR(clock.timeAt(101.1), 12.15, 1e-9);
    // Pausing first settles the time played so far, 12 + 0.2 × 1.5 = 12.3, and then holds it
    // however late it is asked.
    clock.setPlaying(false, 101.2);
    EXPECT_NEAR(clock.timeAt(200), 12.3, 1e-9);
    // A position or rate that is not finite must leave the held position as it was.
    clock.report(std::numeric_limits<double>::quiet_NaN(), 201);
    clock.setRate(std::numeric_limits<double>::infinity(), 201);
    EXPECT_NEAR(clock.timeAt(300), 12.3, 1e-9);
}

// Reports every 0.5 s, frames jittering 10-25 ms, 200 lines, rates 1 and 1.5:
// the lit line is the clock's within one frame, the offset base + step × progress.
TEST(LyricPlaybackClockTest, FollowsTheTrueTimeBetweenReports) {
    Lyrics lyrics;
    lyrics.id = QStringLiteral("long");
    // The fixed seed makes the generator give the same sequence on each run, so a failure can be
    // repeated.
    std::mt19937 random(7);
    std::uniform_real_distribution<double> gap(0.4, 4.0);
    double t = 1;
    for (int i = 0; i < 200; ++i) {
        lyrics.lines << LyricLine{t, QStringLiteral("line %1").arg(i), std::nullopt};
        // After the loop, t lies one gap past the last line, so the simulation below runs long
        // enough to light it.
        t += gap(random);
    }
    for (double rate : {1.0, 1.5}) {
        Engine e;
        e.setLyrics(lyrics);
        LyricPlaybackClock clock;
        clock.setRate(rate, 0);
        clock.report(0, 0);
        clock.setPlaying(true, 0);
        std::uniform_real_distribution<double> jitter(0.010, 0.025);
        double now = 0, nextReport = 0.5, lastFrame = -1, lastLineChangeTrue = 0;
        int lastIndex = -1;
        while (now * rate < t) {
            now += jitter(random);
            // Delivers the reports that came due since the last pass, each with its own time. The
            // newest is then less than 0.5 s old when the clock is read, so the limit on running
            // ahead does not come into play.
            while (nextReport <= now) {
                clock.report(nextReport * rate, nextReport);
                nextReport += 0.5;
            }
            // Drops frames that come too soon after the last accepted one. The negative start
            // value of lastFrame lets the first frame through.
            if (lastFrame >= 0 && now - lastFrame < Engine::kRefreshInterval)
                continue;
            lastFrame = now;
            const double media = clock.timeAt(now);
            const double truth = now * rate;
            ASSERT_NEAR(media, truth, 1e-9);
            const int lit = e.lineIndexAt(media);
            // Both values start at -1, so nothing is looked up until a line is lit. Time only
            // moves forward here, so -1 does not come back later.
            if (lit != lastIndex) {
                // Lit within one accepted frame (1/30 s + jitter) of the line's start.
                const double start = e.processedLines()[lit].timestamp / rate;
                EXPECT_LE(now - start, Engine::kRefreshInterval + 0.025 + 1e-9) << rate << " line " << lit;
                lastIndex = lit;
                lastLineChangeTrue = start;
            }
            // The last line is left out because its length cannot be taken from a following line.
            if (lit >= 0 && lit + 1 < e.processedLines().size()) {
                const auto& p = e.scrollParams()[lit];
                const double a = e.processedLines()[lit].timestamp, b = e.processedLines()[lit + 1].timestamp;
                const double expected = p.basePosition + p.offsetLength * std::clamp((truth - a) / std::max(b - a, Engine::kRefreshInterval), 0.0, 1.0);
                EXPECT_NEAR(e.offsetAt(media), expected, 0.5);
            }
        }
        (void)lastLineChangeTrue;
        // Shows that the run got to the end, as the checks inside the loop would also pass if the
        // engine stopped lighting lines early.
        EXPECT_EQ(lastIndex, e.processedLines().size() - 1) << rate;
    }
}

TEST(LyricViewLogicTest, ChoosesThePanel) {
    using P = LyricViewLogic::Panel;
    struct Case {
        bool lyrics, searching, track, transparent;
        P panel;
    };
    // Lyrics win over everything, and a search comes next, with or without a track. The note that
    // there are no lyrics needs a track and a view that is not transparent; what remains gets the
    // default text.
    const Case cases[] = {
        {true, true, true, false, P::lyrics},       {false, true, false, false, P::searching},
        {false, true, true, true, P::searching},    {false, false, false, false, P::defaultText},
        {false, false, false, true, P::defaultText}, {false, false, true, true, P::defaultText},
        {false, false, true, false, P::noLyrics},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LyricViewLogic::panel(c.lyrics, c.searching, c.track, c.transparent), c.panel)
            << c.lyrics << c.searching << c.track << c.transparent;
}

TEST(LyricViewLogicTest, StoredFontSizesAreSane) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // A missing, NaN, zero or negative size falls back to 15. Other sizes are held between 8 and
    // 72, so 3 becomes 8 and 1e6 becomes 72.
    const std::pair<std::optional<double>, double> cases[] = {
        {std::nullopt, 15}, {nan, 15}, {0, 15}, {-3, 15}, {1e6, 72}, {3, 8}, {12.5, 12.5}, {20, 20}};
    for (const auto& [stored, expected] : cases)
        EXPECT_EQ(LyricViewLogic::fontSize(stored), expected);
    EXPECT_TRUE(LyricViewLogic::isChosen(12.5, 12.5));
    // Sizes are matched with a small tolerance: a difference of 0.09 still counts as chosen, 0.25
    // does not.
    EXPECT_TRUE(LyricViewLogic::isChosen(15.09, 15));
    EXPECT_FALSE(LyricViewLogic::isChosen(15.25, 15.0));
    EXPECT_FALSE(LyricViewLogic::isChosen(12.5, 15));
}

}  // namespace
}  // namespace corvanel
