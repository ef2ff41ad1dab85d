// Timed text splitting and recognition result shaping.
#include "platform/speech/SpeechEngine.h"
#include "transcription/RecognitionResultShaping.h"
#include "transcription/TimedTextSplitting.h"

#include <gtest/gtest.h>
#include <cmath>
#include <limits>

using namespace corvanel;
using namespace corvanel::shaping;
using namespace corvanel::timedtext;

namespace {

// Builds numbered words, so a test can tell which ones landed in a piece: words(3, 10) gives "w10
// w11 w12".
QString words(int count, int from = 0) {
    QStringList list;
    for (int i = 0; i < count; ++i)
        list << QStringLiteral("w%1").arg(from + i);
    return list.join(QLatin1Char(' '));
}

void expectSegments(const QList<TimedSegment>& got, const std::vector<std::tuple<double, double, QString>>& want) {
    // A failed ASSERT leaves only this helper, not the calling test. It still has to come first,
    // since the loop indexes the result by the expected size.
    ASSERT_EQ(got.size(), qsizetype(want.size()));
    for (std::size_t i = 0; i < want.size(); ++i) {
        EXPECT_NEAR(got[qsizetype(i)].start, std::get<0>(want[i]), 1e-9) << i;
        EXPECT_NEAR(got[qsizetype(i)].end, std::get<1>(want[i]), 1e-9) << i;
        EXPECT_EQ(got[qsizetype(i)].text, std::get<2>(want[i])) << i;
        // Shaping only sets times and text, so a translation must not appear here.
        EXPECT_FALSE(got[qsizetype(i)].translation.has_value());
    }
}

}  // namespace

TEST(TimedTextSplitting, SentencesGetTimeByWeight) {
    // The expected split fits a weight by letters without the marks: Hi has 2 and Bye has 3, so
    // the border lies at 10 * 2 / 5 = 4 s.
    expectSegments(splitTextIntoTimedPieces(QStringLiteral("Hi. Bye."), 10, std::nullopt),
                   {{0, 4, QStringLiteral("Hi.")}, {4, 10, QStringLiteral("Bye.")}});
}

TEST(TimedTextSplitting, WordGroupsWhenNoSentenceBreaks) {
    EXPECT_EQ(splitTextIntoPieces(words(12)).size(), 1);
    // A text that stays in one piece gives no timed pieces at all, so a caller has to handle the
    // empty list.
    EXPECT_TRUE(splitTextIntoTimedPieces(words(12), 10, std::nullopt).isEmpty());
    const QStringList thirteen = splitTextIntoPieces(words(13));
    // Up to 12 words stay together, and longer texts are cut into tens: 13 become 10 and 3, and 25
    // become 10, 10 and 5.
    ASSERT_EQ(thirteen.size(), 2);
    EXPECT_EQ(thirteen[1], words(3, 10));
    const QStringList twentyFive = splitTextIntoPieces(words(25));
    ASSERT_EQ(twentyFive.size(), 3);
    EXPECT_EQ(twentyFive[2].split(QLatin1Char(' ')).size(), 5);
    // A script without blanks and without sentence ends stays one piece.
    EXPECT_EQ(splitTextIntoPieces(QString(200, QChar(0x3042))).size(), 1);
    EXPECT_TRUE(splitTextIntoPieces(QString()).isEmpty());
}

TEST(TimedTextSplitting, TimeWindowTable) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double total;
        std::optional<Range> preferred;
        std::vector<SpeechPiece> timings;
        Range want;
    };
    // A total of zero or NaN gives a window of 0 to 3 s. A preferred range is first clipped to the
    // total, so 50 to 80 becomes 50 to 60. It is ignored when reversed or when too little is left:
    // 59.8 to 70 keeps just 0.2 s. Word timings give a window only if they span enough time: 1.0
    // to 1.4 is too short, 1.0 to 3.0 is used.
    const std::vector<Case> cases = {
        {0, std::nullopt, {}, {0, 3}},
        {nan, std::nullopt, {}, {0, 3}},
        {60, Range{-1, 5}, {}, {0, 5}},
        {60, Range{50, 80}, {}, {50, 60}},
        {60, Range{2.0, 2.3}, {}, {0, 60}},
        {60, Range{59.8, 70}, {}, {0, 60}},
        {60, Range{10, 5}, {}, {0, 60}},
        {60, std::nullopt, {{1.0, 0.2, {}}, {1.2, 0.2, {}}}, {0, 60}},
        {60, std::nullopt, {{1.0, 0.5, {}}, {2.0, 1.0, {}}}, {1.0, 3.0}},
        // Timings beyond the total give no window of their own.
        {10, std::nullopt, {{20.0, 1.0, {}}, {22.0, 1.0, {}}}, {0, 10}},
    };
    for (const Case& c : cases) {
        const Range got = textTimeWindow(c.timings, c.preferred, c.total);
        EXPECT_NEAR(got.first, c.want.first, 1e-9);
        EXPECT_NEAR(got.second, c.want.second, 1e-9);
        // Holds for the reversed range too, so callers may subtract the two ends.
        EXPECT_LE(got.first, got.second);
    }
}

TEST(RecognitionResultShaping, OffsetDropsAndClips) {
    const double inf = std::numeric_limits<double>::infinity();
    // Times move by 43.5 s and the range ends at 54 s. Piece b has no finite time, and c lands at
    // -6.5, so both are dropped. Piece d starts at 53.4 and keeps 0.6 of its 2 s.
    const auto moved = offsetRawSegments({{1, 1, QStringLiteral("a")},
                                          {inf, 1, QStringLiteral("b")},
                                          {-50, 1, QStringLiteral("c")},
                                          {9.9, 2, QStringLiteral("d")},
                                          {10.6, 1, QStringLiteral("e")}},
                                         43.5, 54);
    ASSERT_EQ(moved.size(), 3u);
    EXPECT_EQ(moved[0], (SpeechPiece{44.5, 1, QStringLiteral("a")}));
    EXPECT_NEAR(moved[1].duration, 0.6, 1e-9);  // clipped at the range end
    EXPECT_NEAR(moved[2].timestamp, 54.1, 1e-9);  // within 0.5 s past the end, with no length
    EXPECT_DOUBLE_EQ(moved[2].duration, 0);
}

TEST(RecognitionResultShaping, DuplicatesTable) {
    struct Case {
        SpeechPiece a, b;
        bool duplicate;
    };
    // Case and punctuation do not count, but time does: the same word 0.1 s later is a duplicate
    // and 0.2 s later it is not. In the fourth row the pieces overlap for most of their 2 s, yet
    // 0.26 s between the starts keeps them apart. Different words at the same moment are both
    // kept.
    const std::vector<Case> cases = {
        {{10.0, 0.3, QStringLiteral("Hello,")}, {10.1, 0.3, QStringLiteral("hello")}, true},
        {{10.0, 0.3, QStringLiteral("Hello,")}, {10.2, 0.3, QStringLiteral("hello")}, false},
        {{10.0, 0.3, QStringLiteral("hello")}, {10.05, 0.3, QStringLiteral("hello")}, true},
        {{10.0, 2.0, QStringLiteral("hello")}, {10.26, 2.0, QStringLiteral("hello")}, false},
        {{10.0, 0.3, QStringLiteral("hello")}, {10.0, 0.3, QStringLiteral("world")}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(isDuplicate(c.a, comparisonKey(c.a.text), c.b, comparisonKey(c.b.text)), c.duplicate)
            << c.b.timestamp;
}

TEST(RecognitionResultShaping, OverlapKeepsTheEarlierPiece) {
    const auto kept = deduplicateRawSegments({{10.05, 0.3, QStringLiteral("word")},
                                              {9.0, 0.3, QStringLiteral("one")},
                                              {10.00, 0.3, QStringLiteral("word")}});
    // The pieces are put in time order before comparing, so 10.00 wins over 10.05 although it came
    // last in the input.
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_DOUBLE_EQ(kept[1].timestamp, 10.0);
}

TEST(RecognitionResultShaping, WindowedDeduplicationMatchesThePairwiseRule) {
    // A long list with repeats at many distances: the windowed walk keeps
    // exactly what comparing with every kept piece keeps.
    std::vector<SpeechPiece> pieces;
    for (int i = 0; i < 400; ++i) {
        // The small shift makes the gaps uneven, yet the times still rise: the shortest step is
        // 0.11 - 6 * 0.013 = 0.032 s.
        const double t = i * 0.11 + (i % 7) * 0.013;
        pieces.push_back({t, 0.2 + (i % 3) * 0.1, QStringLiteral("w%1").arg(i % 5)});
    }
    const auto windowed = deduplicateRawSegments(pieces);
    std::vector<SpeechPiece> sorted = pieces;
    // Repeats the order the function works in, since which piece survives depends on which is seen
    // first. Pieces within 1 ms would go by text, but the times here lie further apart.
    std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) {
        if (std::abs(a.timestamp - b.timestamp) <= 0.001)
            return a.text < b.text;
        return a.timestamp < b.timestamp;
    });
    std::vector<SpeechPiece> pairwise;
    for (const auto& p : sorted) {
        bool dup = false;
        // Compares with kept pieces only. A piece that was dropped must not cause a later one to
        // be dropped as well.
        for (const auto& k : pairwise)
            dup = dup || isDuplicate(k, comparisonKey(k.text), p, comparisonKey(p.text));
        if (!dup)
            pairwise.push_back(p);
    }
    // Exact equality is fine here, because both lists hold unchanged copies of the same pieces.
    EXPECT_EQ(windowed, pairwise);
}

TEST(RecognitionResultShaping, SentencesEndAtMarksAndPauses) {
    // The gap is only 0.1 s, so it is the full-width question mark that ends the sentence.
    const auto fullWidth = groupRawSegmentsIntoSentences(
        {{0, 0.5, QStringLiteral("what\uFF1F")}, {0.6, 0.5, QStringLiteral("yes")}});
    EXPECT_EQ(fullWidth.size(), 2);
    // The pause runs from the end of one piece to the start of the next. Exactly 0.7 s still joins
    // the two, and 0.71 s splits them.
    EXPECT_EQ(groupRawSegmentsIntoSentences({{0, 1, QStringLiteral("a")}, {1.7, 1, QStringLiteral("b")}}).size(), 1);
    EXPECT_EQ(groupRawSegmentsIntoSentences({{0, 1, QStringLiteral("a")}, {1.71, 1, QStringLiteral("b")}}).size(), 2);
}

TEST(RecognitionResultShaping, ZeroTimingsFallBackToTheWindow) {
    const std::vector<SpeechPiece> zeros = {
        {0, 0, QStringLiteral("One.")}, {0, 0, QStringLiteral("Two.")}, {0, 0, QStringLiteral("Three.")}};
    EXPECT_FALSE(hasUsableWordTimings(zeros, 30));
    bool asked = false;
    // The window is asked for through a callback, and the flag proves that unusable timings lead
    // to that call. The three sentences then fill 5 to 20 s from end to end.
    const auto segments = makeTimedSegments(zeros, 30, [&] {
        asked = true;
        return std::optional<Range>(Range{5, 20});
    });
    EXPECT_TRUE(asked);
    ASSERT_EQ(segments.size(), 3);
    EXPECT_DOUBLE_EQ(segments.front().start, 5);
    EXPECT_DOUBLE_EQ(segments.back().end, 20);
}

TEST(RecognitionResultShaping, OnePieceKeepsItsTimesTwoSentencesAreSpread) {
    // No split is needed, so the piece keeps its own 3 to 3 + 2 = 5 s. Passing nullptr means there
    // is no window to ask for.
    const auto one = makeTimedSegments({{3, 2, QStringLiteral("just one sentence here")}}, 30, nullptr);
    ASSERT_EQ(one.size(), 1);
    EXPECT_DOUBLE_EQ(one[0].start, 3);
    EXPECT_DOUBLE_EQ(one[0].end, 5);
    const auto two = makeTimedSegments({{3, 2, QStringLiteral("First one. Second one.")}}, 30, nullptr);
    ASSERT_EQ(two.size(), 2);
    // Spread over the piece's own time, the window its timings give.
    EXPECT_DOUBLE_EQ(two[0].start, 3);
    EXPECT_DOUBLE_EQ(two[1].end, 5);
}

TEST(RecognitionResultShaping, GoodTimingsGiveClampedSentences) {
    // Each sentence runs from the start of its first word to the end of its last, so the first
    // ends at 1.5 + 0.4 = 1.9 s. The last word would end at 5.5 s and is cut to the total of 5 s.
    const auto segments = makeTimedSegments({{1, 0.4, QStringLiteral("hello")},
                                             {1.5, 0.4, QStringLiteral("there.")},
                                             {3, 0.4, QStringLiteral("second")},
                                             {3.5, 2.0, QStringLiteral("line")}},
                                            5, nullptr);
    expectSegments(segments, {{1, 1.9, QStringLiteral("hello there.")}, {3, 5, QStringLiteral("second line")}});
}

TEST(RecognitionResultShaping, MergingPreviewAndFinal) {
    // The preview's words that the final result dropped stay.
    const auto merged = mergeFinalAndPreviewSegments({{0, 0.5, QStringLiteral("one")}},
                                                     {{0, 0.5, QStringLiteral("one")}, {1, 0.5, QStringLiteral("two")}});
    // The word "one" is in both lists at the same time and is kept once; "two" comes from the
    // preview alone.
    ASSERT_EQ(merged.size(), 2u);
    // A long final piece gives way to three finer preview pieces.
    const std::vector<SpeechPiece> finer = {
        {0, 1, QStringLiteral("alpha")}, {1.2, 1, QStringLiteral("beta")}, {2.5, 1, QStringLiteral("gamma")}};
    // The finer pieces carry the same words in the same order and lie within the 0 to 4 s of the
    // long one, so they give better times without losing text.
    EXPECT_TRUE(isSupersededByFinerPieces({0, 4, QStringLiteral("alpha beta gamma")}, finer));
    const auto replaced = mergeFinalAndPreviewSegments({{0, 4, QStringLiteral("alpha beta gamma")}}, finer);
    EXPECT_EQ(replaced, finer);
    // Starts 0.1 s apart with equal lengths count as one utterance timed twice. An equal start is
    // not enough when one piece is ten times as long as the other.
    EXPECT_TRUE(isSameUtteranceRetimed(1.0, 0.5, 1.1, 0.5));
    EXPECT_FALSE(isSameUtteranceRetimed(1.0, 0.1, 1.0, 1.0));
}
