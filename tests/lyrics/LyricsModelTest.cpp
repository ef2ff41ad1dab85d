/*
 * Pins down the rules of the lyrics value types that other code can lean on: what counts as equal,
 * how a change of origin reorders lines, which strings name an origin, and the exact error texts.
 * Most equality checks copy one sample document and change a single field, so a failure points at
 * that field. Nothing here needs an event loop, files or a network.
 */
#include "lyrics/Lyrics.h"
#include "lyrics/LyricsError.h"

#include <gtest/gtest.h>
#include <cmath>
#include <limits>

namespace corvanel {
namespace {

// The first line has no translation and the second has one, so both states of the optional take
// part in each comparison.
Lyrics sampleDocument() {
    Lyrics l;
    l.id = QStringLiteral("file:///music/song.mp3");
    l.lines = {{1.0, QStringLiteral("One"), std::nullopt}, {2.0, QStringLiteral("Two"), QStringLiteral("Deux")}};
    l.lyricist = QStringLiteral("Writer");
    l.source = QStringLiteral("Local Cache");
    l.downloadedAt = QDateTime(QDate(2025, 5, 1), QTime(10, 0), Qt::UTC);
    l.language = QStringLiteral("ja");
    l.matchedTitle = QStringLiteral("Song");
    return l;
}

TEST(LyricsModel, EqualityComparesEveryFieldAndTextsByCanonicalEquivalence) {
    const Lyrics a = sampleDocument();
    Lyrics b = a;
    EXPECT_EQ(a, b);

    // 'é' precomposed and decomposed are the same text.
    b.lines[0].text = QStringLiteral("Caf\u00e9");
    Lyrics c = a;
    c.lines[0].text = QStringLiteral("Cafe\u0301");
    EXPECT_EQ(b, c);

    Lyrics noDate = a;
    noDate.downloadedAt.reset();
    EXPECT_NE(a, noDate);

    // The same instant in another time zone is the same date.
    Lyrics otherZone = a;
    // 10:00 UTC becomes 11:00 at an offset of one hour. QDateTime compares the instant, not the
    // clock reading.
    otherZone.downloadedAt = a.downloadedAt->toOffsetFromUtc(3600);
    EXPECT_EQ(a, otherZone);

    Lyrics emptyTranslation = a;
    // An optional holding a null string is still set, so it differs from one that holds nothing.
    emptyTranslation.lines[0].translatedText = QString();
    EXPECT_NE(a, emptyTranslation);

    Lyrics swapped = a;
    // Both lines start at 5.0, so only their order tells the two documents apart: lines are
    // compared as a sequence, not as a set.
    swapped.lines = {{5.0, QStringLiteral("x"), std::nullopt}, {5.0, QStringLiteral("y"), std::nullopt}};
    Lyrics swappedBack = swapped;
    swappedBack.lines = {swapped.lines[1], swapped.lines[0]};
    EXPECT_NE(swapped, swappedBack);
}

TEST(LyricsModel, LineTimestampsCompareAsNumbers) {
    // The extra parentheses keep the commas inside the braces from being read as separate macro
    // arguments.
    EXPECT_EQ((LyricLine{0.0, QStringLiteral("a"), std::nullopt}),
              (LyricLine{-0.0, QStringLiteral("a"), std::nullopt}));
    // NaN is not equal to itself, so a line with such a time does not even equal itself. Code that
    // looks a line up by equality would never find it.
    const LyricLine nan{std::numeric_limits<double>::quiet_NaN(), QStringLiteral("a"), std::nullopt};
    EXPECT_FALSE(nan == nan);
}

TEST(LyricsModel, WithOriginSortsStablyAndKeepsOrReplacesTheLanguage) {
    Lyrics l = sampleDocument();
    // Times 3, 1, 1 have to come out as a1, a2, c. An unstable sort could swap the two lines at
    // 1.0, which would scramble lines meant to be shown together.
    l.lines = {{3.0, QStringLiteral("c"), std::nullopt},
               {1.0, QStringLiteral("a1"), std::nullopt},
               {1.0, QStringLiteral("a2"), std::nullopt}};
    const Lyrics kept = l.withOrigin(Lyrics::Origin::manualImport);
    EXPECT_EQ(kept.origin, Lyrics::Origin::manualImport);
    EXPECT_EQ(kept.language, QStringLiteral("ja"));
    ASSERT_EQ(kept.lines.size(), 3);
    EXPECT_EQ(kept.lines[0].text, QStringLiteral("a1"));
    EXPECT_EQ(kept.lines[1].text, QStringLiteral("a2"));
    EXPECT_EQ(kept.lines[2].text, QStringLiteral("c"));
    // Id and download date are carried over; the new origin does not make it a new document.
    EXPECT_EQ(kept.id, l.id);
    EXPECT_EQ(kept.downloadedAt, l.downloadedAt);

    // A language passed in replaces the stored "ja"; the call above without one kept it.
    EXPECT_EQ(l.withOrigin(Lyrics::Origin::manualImport, QStringLiteral("en")).language, QStringLiteral("en"));
}

TEST(LyricsModel, OriginRawValuesAreExact) {
    // Each origin must survive the way to its string and back, since a mismatch would lose the
    // origin of stored lyrics.
    for (const auto origin : {Lyrics::Origin::online, Lyrics::Origin::manualImport, Lyrics::Origin::edited,
                              Lyrics::Origin::correctedTranscript})
        EXPECT_EQ(lyricsOriginFromRawValue(rawValue(origin)), origin);
    EXPECT_EQ(rawValue(Lyrics::Origin::correctedTranscript), QStringLiteral("correctedTranscript"));
    // Matching is case sensitive: "Edited" is unknown although edited is an origin. Unknown and
    // empty strings give no value instead of a default.
    EXPECT_EQ(lyricsOriginFromRawValue(QStringLiteral("Edited")), std::nullopt);
    EXPECT_EQ(lyricsOriginFromRawValue(QString()), std::nullopt);
}

TEST(LyricsModel, ErrorDescriptions) {
    // Errors with a detail are made by named functions that put it into the text, as 429 becomes
    // "HTTP 429"; the others need only their kind.
    const std::pair<LyricsError, const char*> cases[] = {
        {LyricsError::networkError(QStringLiteral("The request timed out.")), "Network error: The request timed out."},
        {LyricsError::parseError(QStringLiteral("bad tag")), "Parse error: bad tag"},
        {LyricsError::apiError(429), "API error: HTTP 429"},
        {LyricsError(LyricsError::Kind::notImplemented), "This feature is not implemented yet"},
        {LyricsError(LyricsError::Kind::invalidURL), "Invalid URL"},
        {LyricsError(LyricsError::Kind::noResults), "No lyrics found"},
        {LyricsError(LyricsError::Kind::timeout), "Request timeout"},
        {LyricsError(LyricsError::Kind::invalidFormat), "Invalid lyrics format"},
        {LyricsError(LyricsError::Kind::noTimestamps), "Lyrics do not contain timestamps"},
        {LyricsError(LyricsError::Kind::apiTokenError), "Failed to get API token"},
        {LyricsError(LyricsError::Kind::rateLimited), "Rate limit exceeded, please try again later"},
    };
    for (const auto& [error, text] : cases) {
        EXPECT_EQ(error.localizedDescription(), QString::fromUtf8(text));
        // The same text must come through the standard exception interface, so a handler that
        // knows only std::exception reports the same message.
        EXPECT_STREQ(error.what(), text);
    }
}

}  // namespace
}  // namespace corvanel
