/*
 * Runs validateLyrics over small hand-built documents and checks its verdict. The first test also
 * pins the console line printed for each timing fault, and the second shows when words typical of
 * error replies cause a rejection and how provenance changes that.
 */
#include "lyrics/Lyrics.h"
#include "lyrics/LyricsValidation.h"
#include "support/ConsoleCapture.h"

#include <gtest/gtest.h>
#include <limits>

namespace corvanel {
namespace {

// Keeps the pairs in the order given, unsorted, so a case can hold times that run backwards.
Lyrics document(std::initializer_list<std::pair<double, const char*>> lines) {
    Lyrics l;
    for (const auto& [t, text] : lines)
        l.lines << LyricLine{t, QString::fromUtf8(text), std::nullopt};
    return l;
}

TEST(LyricsValidation, TestsInOrderWithTheirConsoleLines) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        Lyrics lyrics;
        bool accepted;
        const char* line;  // nullptr: nothing logged
    };
    // A time of 86399.99 passes while 86400 and -0.01 fail. Times 1, 1, 2 fail with 2 unique
    // values for 3 lines, yet 0, 0 on two lines passes. Documents without text are refused
    // silently.
    const Case cases[] = {
        {document({}), false, nullptr},
        {document({{1, "  "}, {2, "\t"}}), false, nullptr},
        {document({{0, "a"}, {86399.99, "b"}}), true, nullptr},
        {document({{0, "a"}, {86400, "b"}}), false, "Rejected lyrics: missing or invalid timestamps"},
        {document({{-0.01, "a"}, {1, "b"}}), false, "Rejected lyrics: missing or invalid timestamps"},
        {document({{nan, "a"}}), false, "Rejected lyrics: missing or invalid timestamps"},
        {document({{1, "a"}, {3, "b"}, {2, "c"}}), false, "Rejected lyrics: timestamps not in order"},
        {document({{1, "a"}, {1, "b"}, {2, "c"}}), false,
         "Rejected lyrics: insufficient timestamp diversity (only 2 unique timestamps for 3 lines)"},
        {document({{0, "a"}, {0, "b"}}), true, nullptr},
        {document({{0, "a"}, {1, "b"}, {2, "c"}}), true, nullptr},
        {document({{0, ""}, {1, "words"}}), true, nullptr},
    };
    for (const Case& c : cases) {
        test::ConsoleCapture console;
        EXPECT_EQ(validateLyrics(c.lyrics), c.accepted);
        if (c.line)
            EXPECT_EQ(console.lines, QStringList{QString::fromUtf8(c.line)});
        else
            EXPECT_TRUE(console.lines.isEmpty()) << console.lines.join(u'|').toStdString();
    }
}

TEST(LyricsValidation, ErrorWordsRejectOnlyRepliesThatReadLikeErrors) {
    // Half of these lines contain an error word, one of them inside "Invalidated", and the song
    // still passes.
    const Lyrics song = document({{1, "I walked in the rain"},
                                  {5, "Trial and Error"},
                                  {9, "Room 404 at the end"},
                                  {13, "We never stop"},
                                  {17, "Invalidated dreams"},
                                  {21, "Hold on"}});
    EXPECT_TRUE(validateLyrics(song));
    EXPECT_TRUE(validateLyrics(song, LyricsProvenance::userImport));

    const Lyrics reply = document({{0, "Error: lyrics not found"}});
    EXPECT_FALSE(validateLyrics(reply));
    EXPECT_TRUE(validateLyrics(reply, LyricsProvenance::userImport));

    // One suspicious line out of three is enough to reject here, whereas one out of four passes
    // below.
    EXPECT_FALSE(validateLyrics(document({{0, "Service unavailable"}, {1, "Please retry"}, {2, "Later"}})));
    EXPECT_FALSE(validateLyrics(
        document({{0, "404"}, {1, "error"}, {2, "invalid"}, {3, "not found"}, {4, "ok"}})));  // mostly error words
    EXPECT_TRUE(validateLyrics(document({{0, "Trial and Error"}, {1, "La la"}, {2, "Oh"}, {3, "Yeah"}})));
}

}  // namespace
}  // namespace corvanel
