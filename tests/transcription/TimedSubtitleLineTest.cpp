/*
 * Checks how a subtitle line is identified and compared, and how lines become segments. The id
 * joins source, start and end in milliseconds, and text, while equality also looks at the
 * translation. For lines and segments alike, composed and decomposed accents count as the same
 * text, and a missing translation differs from an empty one.
 */
#include "transcription/TimedSegment.h"
#include "transcription/TimedSubtitleLine.h"

#include <gtest/gtest.h>
#include <limits>

namespace corvanel {
namespace {

using Source = TimedSubtitleLine::Source;

TEST(TimedSubtitleLine, Ids) {
    struct Case {
        TimedSubtitleLine line;
        const char* id;
    };
    // Times round to whole milliseconds with halves going away from zero: 0.0625 s is 62.5 ms and
    // gives 63, and -0.0005 s gives -1, whose sign stands next to the separator. The text goes in
    // unescaped, hyphens included. A null id marks the case that is checked by its start and end
    // below.
    const Case cases[] = {
        {{0.0625, 2.5, QStringLiteral("Hi"), std::nullopt, Source::lyrics}, "lyrics-63-2500-Hi"},
        {{1.2345, 3.9995, QStringLiteral("a-b"), std::nullopt, Source::transcript}, "transcript-1235-4000-a-b"},
        {{-0.0005, 1, QStringLiteral("x"), std::nullopt, Source::sidecar}, "sidecar--1-1000-x"},
        {{0, 1, QString(), std::nullopt, Source::embeddedTrack}, "embeddedTrack-0-1000-"},
        {{1e300, std::numeric_limits<double>::infinity(), QStringLiteral("z"), std::nullopt, Source::embedded},
         nullptr},
    };
    for (const Case& c : cases) {
        if (c.id) {
            EXPECT_EQ(c.line.id(), QString::fromUtf8(c.id));
        }
    }
    // Times beyond any media still give an id, never an overflow.
    EXPECT_TRUE(cases[4].line.id().startsWith(QStringLiteral("embedded-1")));
    EXPECT_TRUE(cases[4].line.id().endsWith(QStringLiteral("-inf-z")));
}

TEST(TimedSubtitleLine, TranslationTakesNoPartInIdButInEquality) {
    const TimedSubtitleLine a{1, 2, QStringLiteral("t"), QStringLiteral("x"), Source::lyrics};
    TimedSubtitleLine b = a;
    b.translatedText = QStringLiteral("y");
    EXPECT_EQ(a.id(), b.id());
    EXPECT_NE(a, b);
    TimedSubtitleLine absent = a;
    absent.translatedText.reset();
    TimedSubtitleLine empty = a;
    empty.translatedText = QString();
    // An empty optional and an optional holding an empty string are different states, and equality
    // must keep them apart.
    EXPECT_NE(absent, empty);
    const TimedSubtitleLine composed{1, 2, QStringLiteral("\u00e9"), std::nullopt, Source::lyrics};
    const TimedSubtitleLine decomposed{1, 2, QStringLiteral("e\u0301"), std::nullopt, Source::lyrics};
    // An accented letter as one code point equals the letter plus a combining accent. A comparison
    // by code units would call them different.
    EXPECT_EQ(composed, decomposed);
    TimedSubtitleLine nan = a;
    nan.start = std::numeric_limits<double>::quiet_NaN();
    // NaN is unequal to itself, so a line with such a start doesn't even equal its own copy.
    EXPECT_FALSE(nan == nan);
}

TEST(TimedSubtitleLine, SourceRawValues) {
    // Each source must survive the way to its raw text and back.
    for (const auto s : {Source::embedded, Source::embeddedTrack, Source::embeddedPlain, Source::sidecar,
                         Source::lyrics, Source::transcript})
        EXPECT_EQ(timedSubtitleLineSourceFromRawValue(rawValue(s)), s);
    EXPECT_EQ(timedSubtitleLineSourceFromRawValue(QStringLiteral("Lyrics")), std::nullopt);
}

TEST(TimedSubtitleLine, ConvertsToSegments) {
    const QList<TimedSegment> segments =
        TimedSubtitleLine::timedSegments({{1, 2, QStringLiteral("a"), QStringLiteral("x"), Source::lyrics},
                                          {2, 3, QStringLiteral("b"), std::nullopt, Source::lyrics},
                                          {3, 4, QStringLiteral("c"), QString(), Source::transcript}},
                                         QStringLiteral("ja"));
    // The language code goes only to segments with a translation. The second line has none and
    // gets no code; the third holds an empty one, which still counts, and gets ja.
    ASSERT_EQ(segments.size(), 3);
    EXPECT_EQ(segments[0], (TimedSegment{1, 2, QStringLiteral("a"), QStringLiteral("x"), QStringLiteral("ja")}));
    EXPECT_EQ(segments[1], (TimedSegment{2, 3, QStringLiteral("b"), std::nullopt, std::nullopt}));
    EXPECT_EQ(segments[2].translationLanguageCode, QStringLiteral("ja"));
}

TEST(TimedSegment, Equality) {
    const TimedSegment a{0.0, 1, QStringLiteral("Caf\u00e9"), std::nullopt, std::nullopt};
    // Zero and negative zero are equal as numbers, so the fields can't be compared by their bits.
    EXPECT_EQ(a, (TimedSegment{-0.0, 1, QStringLiteral("Cafe\u0301"), std::nullopt, std::nullopt}));
    EXPECT_NE(a, (TimedSegment{0.0, 1, a.text, QString(), std::nullopt}));
    // The language code follows the same rule as the translation: absent is not the same as empty.
    EXPECT_NE(a, (TimedSegment{0.0, 1, a.text, std::nullopt, QString()}));
    const TimedSegment nan{std::numeric_limits<double>::quiet_NaN(), 1, QStringLiteral("a"), std::nullopt,
                           std::nullopt};
    EXPECT_FALSE(nan == nan);
}

}  // namespace
}  // namespace corvanel
