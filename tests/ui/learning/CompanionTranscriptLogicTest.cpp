// The study transcript's pure rules, as tables.
#include "ui/learning/CompanionTranscriptLogic.h"

#include <QString>
#include <cmath>
#include <gtest/gtest.h>

using namespace corvanel;
using namespace corvanel::CompanionTranscriptLogic;
using Loop = LearningSegmentLoopState;

TEST(CompanionTranscriptLogic, CurrentLineByStartWithLeadIn) {
    const std::vector<double> starts{0, 2, 4, 4, 10};
    struct Case {
        double now;
        int expected;
    } cases[] = {{-5, 0}, {0, 0}, {1.84, 0}, {1.86, 1}, {3.9, 3}, {9.8, 3}, {9.86, 4}, {500, 4}};
    for (const Case& c : cases) {
        EXPECT_EQ(currentSegmentIndex(starts, c.now, true), c.expected) << c.now;
        EXPECT_EQ(currentSegmentIndex(starts, c.now, false), c.expected) << c.now;  // the scan agrees
    }
    EXPECT_FALSE(currentSegmentIndex({}, 3, true));
    // Unordered or NaN starts: the backward scan, NaN never qualifies.
    const std::vector<double> messy{5, NAN, 1, 8};
    EXPECT_FALSE(startsAreOrdered(messy));
    EXPECT_EQ(currentSegmentIndex(messy, 2, false), 2);
    // No start qualifies at 0, not even the 1 at index 2, so the result falls back to index 0 as
    // it does for ordered starts.
    EXPECT_EQ(currentSegmentIndex(messy, 0, false), 0);
    EXPECT_EQ(currentSegmentIndex(messy, 9, false), 3);
}

// Only a loop that is waiting for its end accepts one. From `off`, `single` and `range` the state
// comes back as it was with `changed` false, so a caller can tell an ignored position from a new
// loop.
TEST(CompanionTranscriptLogic, LoopTransitions) {
    struct Case {
        Loop from;
        int position;
        Loop to;
        bool changed;
    } cases[] = {
        {Loop::selectingEnd(7), 3, Loop::range(3, 7), true},  // B before A: ordered range
        {Loop::selectingEnd(3), 7, Loop::range(3, 7), true},
        {Loop::selectingEnd(4), 4, Loop::single(4), true},  // A = B: single line
        {Loop::off(), 3, Loop::off(), false},              // B without A: nothing
        {Loop::single(2), 5, Loop::single(2), false},
        {Loop::range(1, 2), 5, Loop::range(1, 2), false},
    };
    for (const Case& c : cases) {
        const LoopMove move = setLoopEnd(c.from, c.position);
        EXPECT_EQ(move.state, c.to);
        EXPECT_EQ(move.changed, c.changed);
    }
}

TEST(CompanionTranscriptLogic, TickSeeksFiftyMillisecondsBeforeTheEnd) {
    // The limit is 10 - 0.05 = 9.95, so 9.96 seeks and 9.94 does not. Both cases keep 0.01 away
    // from it, so that rounding of doubles cannot decide the result.
    EXPECT_TRUE(loopTickSeeks(10 - 0.04, 10));
    EXPECT_FALSE(loopTickSeeks(10 - 0.06, 10));
    EXPECT_TRUE(loopTickSeeks(25, 10));  // past the end: pulled back
    // Comparisons with NaN are false, so the check must be phrased to seek on a true comparison,
    // not on a negated one.
    EXPECT_FALSE(loopTickSeeks(NAN, 10));
}

TEST(CompanionTranscriptLogic, ContextRangesAndTitles) {
    struct Case {
        int start, end, count;
        std::pair<int, int> before, after;
    } cases[] = {{0, 0, 7, {0, 0}, {1, 3}}, {3, 5, 7, {1, 3}, {6, 7}}, {6, 6, 7, {4, 6}, {7, 7}}, {1, 1, 2, {0, 1}, {2, 2}}};
    for (const Case& c : cases) {
        const ContextRanges r = explanationContextRanges(c.start, c.end, c.count);
        EXPECT_EQ(r.before, c.before) << c.start;
        EXPECT_EQ(r.after, c.after) << c.start;
    }
    // U+2066 and U+2069 isolate the times as left-to-right text, so the start stays in front of
    // the end inside a right-to-left title. Hours appear only when needed: 65 s is 01:05, 3723 s
    // is 1:02:03.
    EXPECT_EQ(explanationTitle(QStringLiteral("Explain This Line"), 65, 69),
              QStringLiteral("Explain This Line \u00B7 \u206601:05\u201301:09\u2069"));
    EXPECT_EQ(explanationTitle(QStringLiteral("Explain Selection"), 3723, 3725),
              QStringLiteral("Explain Selection \u00B7 \u20661:02:03\u20131:02:05\u2069"));
    EXPECT_EQ(explainLoopSpan(Loop::range(7, 3)), (std::pair{3, 7}));
    EXPECT_EQ(explainLoopSpan(Loop::single(4)), (std::pair{4, 4}));
    EXPECT_FALSE(explainLoopSpan(Loop::selectingEnd(4)));
    EXPECT_FALSE(explainLoopSpan(Loop::off()));
}

namespace {
QString menuText(const Loop& state) {
    QStringList keys;
    // `section(u'.', 1)` drops the key's part before the first dot, so an entry reads as
    // name:symbol. One string then checks the entries, their order, their symbols and the
    // separators together.
    for (const MenuEntry& e : segmentContextMenu(state))
        keys << (e.key == u"-" ? QStringLiteral("-") : e.key.section(u'.', 1) + u':' + e.symbol);
    return keys.join(u' ');
}
}  // namespace

// While an end is awaited, the entry that sets it replaces the one that sets the start. Explaining
// a selection is offered only once the loop is complete, whether it spans one line or several, and
// stopping is offered in the three states other than `off`.
TEST(CompanionTranscriptLogic, MenuEntriesPerLoopState) {
    EXPECT_EQ(menuText(Loop::off()),
              "playFromSentence:play.fill - explainThisLine:sparkles - repeatSentence:repeat.1 setLoopStart:a.circle");
    EXPECT_EQ(menuText(Loop::selectingEnd(2)),
              "playFromSentence:play.fill - explainThisLine:sparkles - repeatSentence:repeat.1 setLoopEnd:b.circle - "
              "stopSegmentLoop:repeat.circle");
    const QString looping = "playFromSentence:play.fill - explainThisLine:sparkles "
                            "explainSelection:sparkles.rectangle.stack - repeatSentence:repeat.1 "
                            "setLoopStart:a.circle - stopSegmentLoop:repeat.circle";
    EXPECT_EQ(menuText(Loop::single(1)), looping);
    EXPECT_EQ(menuText(Loop::range(1, 4)), looping);
    EXPECT_TRUE(segmentContextMenu(Loop::range(1, 4)).back().destructive);

    EXPECT_FALSE(loopStatusBar(Loop::off(), 5));
    EXPECT_EQ(loopStatusBar(Loop::single(1), 5)->symbol, "repeat.1");
    EXPECT_TRUE(loopStatusBar(Loop::single(1), 5)->showsExplain);
    EXPECT_EQ(loopStatusBar(Loop::selectingEnd(1), 5)->titleKey, "common.chooseLoopEnd");
    EXPECT_FALSE(loopStatusBar(Loop::selectingEnd(1), 5)->showsExplain);
    EXPECT_EQ(loopStatusBar(Loop::range(1, 3), 5)->titleKey, "common.abLoop");
    // The bar itself still exists here. Only its explain action goes, because the loop's end, 9,
    // is not an index among 5 lines.
    EXPECT_FALSE(loopStatusBar(Loop::range(1, 9), 5)->showsExplain);  // past the lines after a reload
}

TEST(CompanionTranscriptLogic, LoopBadges) {
    EXPECT_EQ(loopMarkerLabel(Loop::range(3, 7), 3), "A");
    EXPECT_EQ(loopMarkerLabel(Loop::range(3, 7), 7), "B");
    EXPECT_FALSE(loopMarkerLabel(Loop::range(3, 7), 5));
    EXPECT_EQ(loopMarkerLabel(Loop::range(4, 4), 4), "A/B");
    EXPECT_EQ(loopMarkerLabel(Loop::single(2), 2), "1");
    EXPECT_EQ(loopMarkerLabel(Loop::selectingEnd(6), 6), "A");
    EXPECT_FALSE(loopMarkerLabel(Loop::off(), 0));
}

TEST(CompanionTranscriptLogic, TranscriptionWindowRule) {
    struct Case {
        QList<TranscribedRange> covered;
        double t, duration;
        // The stretch to transcribe next, or nothing when no work is due. With 0 to 300 covered,
        // time 100 is 200 s from the end and waits, while 250 is 50 s away and asks for 300 to 300
        // + 600 = 900. At 520, 15 s back is 505, which moves to the gap's start at 500. At 20
        // without coverage, 5 moves to 0 in the same way. For 620 s of audio, stopping at 600
        // would leave 20 s, so the window runs on to 620.
        std::optional<std::pair<double, double>> window;
    } cases[] = {
        {{{0, 300}}, 100, 1000, std::nullopt},                 // inside coverage, its end far away
        {{{0, 300}}, 250, 1000, std::pair{300.0, 900.0}},      // next stretch, 600 s long
        {{{0, 500}, {530, 1000}}, 520, 1000, std::pair{500.0, 530.0}},  // snapped to the gap's start
        {{}, 0, 620, std::pair{0.0, 620.0}},                   // a remainder under 30 s joins
        {{{0, 100}, {103, 1000}}, 101, 1000, std::nullopt},    // a gap under 5 s
        {{}, 200, 1000, std::pair{185.0, 785.0}},              // 15 s look-back
        {{}, 20, 1000, std::pair{0.0, 600.0}},
        {{}, NAN, 1000, std::nullopt},
        {{}, 10, 0, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(transcriptionWindow(c.covered, c.t, c.duration), c.window) << c.t;
}

TEST(CompanionTranscriptLogic, SizeClassesByWeightedLength) {
    // A Latin letter counts 0.62, so 91 of them give 56.42 and 150 give 93. An ideograph counts 1.
    EXPECT_NEAR(transcriptVisualLength(QString(91, u'a')), 56.42, 1e-9);
    EXPECT_NEAR(transcriptVisualLength(QString(150, u'a')), 93, 1e-9);
    EXPECT_DOUBLE_EQ(transcriptVisualLength(QString(92, QChar(0x4E00))), 92);
    EXPECT_DOUBLE_EQ(transcriptVisualLength(QStringLiteral("\r\n")), 0.62);
    // The accented cluster counts a full 1.0, although the plain letters above count 0.62.
    EXPECT_DOUBLE_EQ(transcriptVisualLength(QStringLiteral("e\u0301")), 1.0);  // combining mark: one grapheme
    EXPECT_DOUBLE_EQ(transcriptVisualLength({}), 0);
    struct Case {
        double line, translation;
        bool bilingual;
        // Longer text gives a higher class. In one language the first step is at 92: 91.9 gives 0
        // and 92 gives 1. Bilingual lines follow other limits: 60 with a translation of 69 stays
        // at 0 although the two add up to 129, while 60 with 75 gives 1.
        int cls;
    } cases[] = {{56.42, 0, false, 0}, {93, 0, false, 1}, {92, 0, false, 1},  {150, 0, false, 2},
                 {60, 75, true, 1},    {60, 69, true, 0}, {60, 118, true, 2}, {91.9, 0, false, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(sizeClass(c.line, c.translation, c.bilingual), c.cls) << c.line << " " << c.translation;
}

// The conditions are ranked. A running transcription hides a failure. An ineligible track gets a
// panel only when there is a failure, and an authorized one gets the button with the failure
// shown. The permission states come without the failure, as the `denied` row with `failure` set
// shows.
TEST(CompanionTranscriptLogic, PanelsPerAvailability) {
    using A = Availability;
    struct Case {
        bool transcribing, failure;
        A availability;
        bool requesting;
        int status;
        PanelKind kind;
        bool showsFailure;
        QString title, action;
    } cases[] = {
        {true, true, A::authorized, false, 3, PanelKind::progress, false, {}, {}},
        {false, true, A::notEligible, false, 3, PanelKind::failureOnly, true, {}, {}},
        {false, false, A::notEligible, false, 3, PanelKind::nothing, false, {}, {}},
        {false, true, A::authorized, false, 3, PanelKind::transcribeButton, true, {}, "common.transcribe"},
        {false, false, A::requestingPermission, true, 0, PanelKind::permission, false,
         "ios.musicSubtitle.permission.preparingTitle", {}},
        {false, false, A::notDetermined, false, 0, PanelKind::permission, false,
         "ios.musicSubtitle.permission.enableTitle", "common.allow"},
        {false, true, A::denied, false, 1, PanelKind::permission, false, "ios.musicSubtitle.permission.needsTitle",
         "common.openSettings"},
        {false, false, A::unknown, false, 9, PanelKind::permission, false,
         "ios.musicSubtitle.permission.unavailableTitle", {}},
    };
    for (const Case& c : cases) {
        const Panel p = transcriptionPanel(c.transcribing, c.failure, c.availability, c.requesting, c.status);
        EXPECT_EQ(p.kind, c.kind) << int(c.availability);
        EXPECT_EQ(p.showsFailure, c.showsFailure) << int(c.availability);
        EXPECT_EQ(p.titleKey, c.title) << int(c.availability);
        EXPECT_EQ(p.actionKey, c.action) << int(c.availability);
    }
    EXPECT_EQ(transcriptionPanel(false, false, A::denied, false, 2).messageKey,
              "ios.musicSubtitle.permission.restrictedMessage");
    EXPECT_EQ(transcriptionPanel(false, false, A::unknown, false, 9).symbol, "exclamationmark.triangle");
    EXPECT_EQ(transcriptionPanel(false, false, A::denied, false, 1).symbol, "gearshape");
    EXPECT_EQ(transcriptionPanel(false, false, A::notDetermined, false, 0).symbol, "waveform.badge.magnifyingglass");
}

TEST(CompanionTranscriptLogic, BannerLines) {
    EXPECT_EQ(statusBannerText(QStringLiteral("Transcribing this section\u2026"), QStringLiteral("warn"), std::nullopt,
                               std::nullopt),
              QStringLiteral("Transcribing this section\u2026\nwarn"));
    // A part made of spaces counts as absent, and when no part is left there is no banner at all
    // rather than an empty one.
    EXPECT_FALSE(statusBannerText(std::nullopt, QStringLiteral("   "), std::nullopt, std::nullopt));
    EXPECT_EQ(statusBannerText(std::nullopt, std::nullopt, QStringLiteral("Looks incomplete."), QStringLiteral("Translating")),
              QStringLiteral("Looks incomplete.\nTranslating"));
}
