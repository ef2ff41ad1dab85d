/*
 * Checks how timed lyrics become subtitle lines: the first line ends where the second begins (1 to
 * 4), the last at the second argument (5), and a blank translation becomes an empty string.
 */
#include "lyrics/Lyrics.h"
#include "lyrics/LyricsSubtitleLines.h"

#include <gtest/gtest.h>

namespace corvanel {
namespace {

using Source = TimedSubtitleLine::Source;

TEST(LyricsSubtitleLines, LyricsDocuments) {
    Lyrics l;
    l.lines = {{1, QStringLiteral(" a "), QStringLiteral(" ")}, {4, QStringLiteral("b"), std::nullopt}};
    const auto lines = timedSubtitleLinesFromLyrics(l, 5);
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0], (TimedSubtitleLine{1, 4, QStringLiteral("a"), QString(), Source::lyrics}));
    EXPECT_EQ(lines[1], (TimedSubtitleLine{4, 5, QStringLiteral("b"), std::nullopt, Source::lyrics}));
}

}  // namespace
}  // namespace corvanel
