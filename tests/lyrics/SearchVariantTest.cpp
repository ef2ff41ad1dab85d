/*
 * Checks how a title, an artist and an optional file name become an ordered list of search
 * variants. Title and artist candidates are tested separately, then in combination through
 * makeSearchVariants, which adds case forms of the names as passed. Order matters throughout,
 * since most tests compare whole lists. The last tests cover the limits and the helpers that
 * remove duplicates and clean up text.
 */
#include "lyrics/SearchVariant.h"

#include <gtest/gtest.h>

using namespace corvanel;

namespace {

using Pairs = QList<std::pair<QString, QString>>;

// Turns variants into plain pairs so that a whole list, order included, can be compared at once.
Pairs pairs(const QList<SearchVariant>& variants) {
    Pairs out;
    for (const SearchVariant& v : variants)
        out.append({v.title, v.artist});
    return out;
}

QString s(const char* utf8) { return QString::fromUtf8(utf8); }

}  // namespace

TEST(SearchVariant, TrackNumberTagExtensionAndFeaturingGiveTheFullOrderedList) {
    const auto variants = makeSearchVariants(s("01 - Blue Bird (TV Size)"), s("Someone feat. Other"),
                                             s("01 - Blue Bird (TV Size).flac"));
    // Four titles (as given, without number, without tag, without both) each pair with the full
    // artist and then the main one, which makes 8. Three case forms of the original names follow,
    // for 11. The file name adds nothing, because without its extension it equals the title.
    const Pairs expected{
        {s("01 - Blue Bird (TV Size)"), s("Someone feat. Other")},
        {s("01 - Blue Bird (TV Size)"), s("Someone")},
        {s("Blue Bird (TV Size)"), s("Someone feat. Other")},
        {s("Blue Bird (TV Size)"), s("Someone")},
        {s("01 - Blue Bird"), s("Someone feat. Other")},
        {s("01 - Blue Bird"), s("Someone")},
        {s("Blue Bird"), s("Someone feat. Other")},
        {s("Blue Bird"), s("Someone")},
        {s("01 - Blue Bird (Tv Size)"), s("Someone Feat. Other")},
        {s("01 - blue bird (tv size)"), s("someone feat. other")},
        {s("01 - BLUE BIRD (TV SIZE)"), s("SOMEONE FEAT. OTHER")},
    };
    EXPECT_EQ(pairs(variants), expected);
}

TEST(SearchVariant, TitleCandidatesFollowTheTextRules) {
    struct Case {
        const char* title;
        std::optional<QString> fileName;
        QStringList expected;
    };
    // The cleaned title comes first, then what is left after removing a track number or tag.
    // Removing a tag also drops what follows it, so "Song (TV Size) - Full" gives "Song". The .MP3
    // ending is removed from a file name, but .ogg stays.
    const Case cases[] = {
        // Width folding happens only in the clean-up, after the patterns.
        {"ＢＬＵＥ　ＢＩＲＤ", std::nullopt, {s("BLUE BIRD")}},
        {"Song_Title", std::nullopt, {s("Song Title")}},
        {"夜空【テレビサイズ】", std::nullopt, {s("夜空【テレビサイズ】"), s("夜空")}},
        {"夜空（TVサイズ）", std::nullopt, {s("夜空(TVサイズ)")}},
        {"Song (TV Size) - Full", std::nullopt, {s("Song (TV Size) - Full"), s("Song")}},
        {"Song - Full (TV Size)", std::nullopt, {s("Song - Full (TV Size)"), s("Song - Full")}},
        {"Song - TV Size", std::nullopt, {s("Song - TV Size"), s("Song")}},
        {"Disc 1 Track 02 - Song", std::nullopt, {s("Disc 1 Track 02 - Song"), s("Song")}},
        {"1999", std::nullopt, {s("1999")}},
        {"2019 - Year Song", std::nullopt, {s("2019 - Year Song")}},  // at most three digits
        {"7_Rings", std::nullopt, {s("7 Rings"), s("Rings")}},
        {"Bluebird", s("01_Blue_Bird.MP3"), {s("Bluebird"), s("Blue Bird")}},
        {"Bluebird", s("hello.ogg"), {s("Bluebird"), s("hello.ogg")}},
        {"  Spaced \t Out  ", std::nullopt, {s("Spaced Out")}},
        {"   ", std::nullopt, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(titleSearchCandidates(s(c.title), c.fileName), c.expected) << c.title;
}

TEST(SearchVariant, FeaturedArtistsNeedWhiteSpaceBeforeTheMarker) {
    struct Case {
        const char* artist;
        QStringList expected;
    };
    // The second entry is the text before the marker, which matches in upper case too. Without a
    // marker the cleaned name stands alone.
    const Case cases[] = {
        {"A & B", {s("A & B"), s("A")}},
        {"Someone ft. Other", {s("Someone ft. Other"), s("Someone")}},
        {"Someone FEATURING Other", {s("Someone FEATURING Other"), s("Someone")}},
        {"Someone with Other", {s("Someone with Other"), s("Someone")}},
        {"Someone w/ Other", {s("Someone w/ Other"), s("Someone")}},
        {"甲、乙", {s("甲、乙")}},  // the comma must be followed by white space
        {"甲、 乙", {s("甲、 乙"), s("甲")}},
        {"A × B", {s("A × B"), s("A")}},
        {"A x B", {s("A x B")}},  // " x " has to be followed by more white space
        // Names that merely contain the letters stay whole.
        {"Loft Tales", {s("Loft Tales")}},
        {"Daft Punk", {s("Daft Punk")}},
        {"Lowith Band", {s("Lowith Band")}},
        {"Ｓｏｍｅｏｎｅ", {s("Someone")}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(artistSearchCandidates(s(c.artist)), c.expected) << c.artist;
}

TEST(SearchVariant, FullWidthTextSearchesFoldedFirstAndKeepsWidthInCaseForms) {
    const auto variants = pairs(makeSearchVariants(s("ＢＬＵＥ　ＢＩＲＤ"), s("ＡＢＣ")));
    ASSERT_FALSE(variants.isEmpty());
    EXPECT_EQ(variants.first(), std::make_pair(s("BLUE BIRD"), s("ABC")));
    // Case forms start from the names as passed, before folding, so they stay full-width.
    EXPECT_TRUE(variants.contains(std::make_pair(s("ｂｌｕｅ　ｂｉｒｄ"), s("ａｂｃ"))));
}

TEST(SearchVariant, CaseFormsAreMadeFromTheNamesAsPassedAndNotRepeated) {
    // Capitalising "Vera" changes nothing, so that form is left out and only the lower and upper
    // ones are added.
    EXPECT_EQ(pairs(makeSearchVariants(s("1999"), s("Vera"))),
              (Pairs{{s("1999"), s("Vera")}, {s("1999"), s("vera")}, {s("1999"), s("VERA")}}));
    // The underscore survives in the case forms and does not start a new word: "Song_title", not
    // "Song_Title". The upper-case form keeps the artist "ABC" but differs in its title, so it is
    // no duplicate.
    EXPECT_EQ(pairs(makeSearchVariants(s("Song_Title"), s("ABC"))),
              (Pairs{{s("Song Title"), s("ABC")},
                     {s("Song_title"), s("Abc")},
                     {s("song_title"), s("abc")},
                     {s("SONG_TITLE"), s("ABC")}}));
    // No letter case at all: nothing but the names themselves.
    EXPECT_EQ(pairs(makeSearchVariants(s("夜空"), s("歌手"))), (Pairs{{s("夜空"), s("歌手")}}));
    // Full case mapping, independent of the user's locale.
    EXPECT_TRUE(pairs(makeSearchVariants(s("straße"), s("İnci")))
                    .contains(std::make_pair(s("STRASSE"), s("İNCI"))));
}

TEST(SearchVariant, NothingToSearchGivesNoVariants) {
    EXPECT_TRUE(makeSearchVariants(s("Blue Bird"), QString()).isEmpty());
    EXPECT_TRUE(makeSearchVariants(s("Blue Bird"), s(" \t\u3000 ")).isEmpty());
    EXPECT_TRUE(makeSearchVariants(s("   "), s("Someone")).isEmpty());
    // Underscores turn into spaces during clean-up, so this title ends up empty. One empty side is
    // enough to give no variants.
    EXPECT_TRUE(makeSearchVariants(s("___"), s("Someone")).isEmpty());
}

TEST(SearchVariant, NeverMoreThanFifteenAndEveryVariantTrimmedAndUnique) {
    // The number, tag, underscore, stray spaces and a differing file name together produce many
    // candidates to press against the limit. The two spaces after the x make it count as a marker,
    // which yields "Band".
    const auto variants = makeSearchVariants(s(" 03. Tears_(Anime Ver.) "), s(" Band x  Guest "),
                                             s("Disc 2 Track 03 - Tears [Movie Version].m4a"));
    EXPECT_LE(variants.size(), 15);
    for (qsizetype i = 0; i < variants.size(); ++i) {
        EXPECT_EQ(variants[i].title, variants[i].title.trimmed());
        EXPECT_FALSE(variants[i].title.isEmpty());
        EXPECT_FALSE(variants[i].artist.isEmpty());
        // Compares each variant with the ones before it; the same title may return with another
        // artist.
        for (qsizetype j = 0; j < i; ++j)
            EXPECT_FALSE(variants[i].title == variants[j].title && variants[i].artist == variants[j].artist);
    }
    EXPECT_EQ(variants.first().title, s("03. Tears (Anime Ver.)"));
    EXPECT_TRUE(pairs(variants).contains(std::make_pair(s("Tears"), s("Band"))));
}

TEST(SearchVariant, DuplicatesCompareByCanonicalEquivalence) {
    QList<SearchVariant> list;
    // The first spelling is e plus a combining accent and the second a single character. They
    // count as equal, and the one added first is kept. The third call has a blank artist and adds
    // nothing.
    appendSearchVariant(s("Cafe\u0301"), s("A"), list);
    appendSearchVariant(s("Caf\u00e9"), s("A"), list);
    appendSearchVariant(s(" Café "), s(" "), list);
    ASSERT_EQ(list.size(), 1);
    EXPECT_EQ(list.first().title, s("Cafe\u0301"));
}

TEST(SearchVariant, HalfWidthAndCleanUp) {
    // U+FF5F lies just past the full-width forms that have an ASCII counterpart, so it stays as it
    // is.
    EXPECT_EQ(halfWidthNormalized(s("！～\u3000ｚ\uFF5F")), s("!~ z\uFF5F"));
    // Each run of underscores and white space, including the em space and the line break, shrinks
    // to one space, and the ends are trimmed. When nothing remains the result is nullopt, not an
    // empty string.
    EXPECT_EQ(cleanSearchText(s("\t a__b\u2003\nc ")), std::optional<QString>(s("a b c")));
    EXPECT_EQ(cleanSearchText(s("_\u3000_")), std::nullopt);
}
