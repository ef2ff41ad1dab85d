/*
 * Covers the text form of playlist identifiers and their use in hash containers. storageString and
 * fromStorageString are tested as a pair: what the first writes, the second reads back to an equal
 * value. Reading is wider than writing, since signed or zero-padded numbers and a lower-case UUID
 * are accepted but written in one canonical form. The texts in the malformed table give nullopt.
 */
#include "model/PlaylistIdentifier.h"

#include <QSet>
#include <gtest/gtest.h>
#include <unordered_set>

namespace corvanel {
namespace {

// Parsed from the lower-case form in braces, while the storage text is upper case and has no
// braces.
const QUuid kUUID = QUuid::fromString(QStringLiteral("{0f8fad5b-d9cb-469f-a165-70867728950e}"));

TEST(PlaylistIdentifier, TextFormsRoundTrip) {
    // The last row uses 2^64 - 1, the largest unsigned 64-bit number, so a detour through a signed
    // type or a double would show up as a different text.
    const std::pair<PlaylistIdentifier, QString> rows[] = {
        {PlaylistIdentifier::allTracks(), QStringLiteral("allTracks")},
        {PlaylistIdentifier::custom(kUUID), QStringLiteral("custom:0F8FAD5B-D9CB-469F-A165-70867728950E")},
        {PlaylistIdentifier::musicLibraryAllSongs(), QStringLiteral("musicLibrary:allSongs")},
        {PlaylistIdentifier::musicLibraryAlbum(42), QStringLiteral("musicLibrary:album:42")},
        {PlaylistIdentifier::musicLibraryArtist(0), QStringLiteral("musicLibrary:artist:0")},
        {PlaylistIdentifier::musicLibraryPlaylist(18446744073709551615ULL),
         QStringLiteral("musicLibrary:playlist:18446744073709551615")},
    };
    for (const auto& [id, text] : rows) {
        EXPECT_EQ(id.storageString(), text);
        EXPECT_EQ(PlaylistIdentifier::fromStorageString(text), id) << text.toStdString();
    }
}

// +42 and 007 are read as 42 and 7, and -0 as 0. Several texts can therefore name the same
// playlist, so compare the parsed identifiers, not the texts.
TEST(PlaylistIdentifier, LenientNumbersAndCaseOfTheUUID) {
    EXPECT_EQ(PlaylistIdentifier::fromStorageString(QStringLiteral("musicLibrary:album:+42")),
              PlaylistIdentifier::musicLibraryAlbum(42));
    EXPECT_EQ(PlaylistIdentifier::musicLibraryAlbum(42).storageString(), QStringLiteral("musicLibrary:album:42"));
    EXPECT_EQ(PlaylistIdentifier::fromStorageString(QStringLiteral("musicLibrary:artist:-0")),
              PlaylistIdentifier::musicLibraryArtist(0));
    EXPECT_EQ(PlaylistIdentifier::fromStorageString(QStringLiteral("musicLibrary:album:007")),
              PlaylistIdentifier::musicLibraryAlbum(7));
    EXPECT_EQ(PlaylistIdentifier::fromStorageString(QStringLiteral("custom:0f8fad5b-d9cb-469f-a165-70867728950e")),
              PlaylistIdentifier::custom(kUUID));
}

TEST(PlaylistIdentifier, MalformedTextsGiveNothing) {
    // The number rows mark the limits of the lenient reading: one sign at most, -0 but not -1, and
    // no blanks. 18446744073709551616 is one above the largest 64-bit number and is refused, not
    // wrapped to 0.
    const char* rows[] = {
        "",
        "AllTracks",
        " allTracks",
        "allTracks ",
        "0F8FAD5B-D9CB-469F-A165-70867728950E",
        "custom:",
        "custom:not-a-uuid",
        "custom:{0F8FAD5B-D9CB-469F-A165-70867728950E}",
        "musicLibrary:allSongs:1",
        "musicLibrary:album:",
        "musicLibrary:album:+",
        "musicLibrary:album:-",
        "musicLibrary:album:-1",
        "musicLibrary:album:+-1",
        "musicLibrary:album: 42",
        "musicLibrary:album:42 ",
        "musicLibrary:album:4x2",
        "musicLibrary:album:18446744073709551616",
        "musicLibrary:playlist:99999999999999999999999",
        "musicLibrary:genre:1",
    };
    for (const char* text : rows)
        EXPECT_EQ(PlaylistIdentifier::fromStorageString(QString::fromLatin1(text)), std::nullopt) << text;
}

TEST(PlaylistIdentifier, EqualityAndHashing) {
    const QUuid other = QUuid::createUuid();
    EXPECT_EQ(PlaylistIdentifier::custom(kUUID), PlaylistIdentifier::custom(kUUID));
    EXPECT_EQ(qHash(PlaylistIdentifier::custom(kUUID)), qHash(PlaylistIdentifier::custom(kUUID)));
    EXPECT_FALSE(PlaylistIdentifier::custom(kUUID) == PlaylistIdentifier::custom(other));
    // Kind and number count together, so album 7 and artist 7 stay apart here and in the set
    // below, where four entries leave three.
    EXPECT_FALSE(PlaylistIdentifier::musicLibraryAlbum(7) == PlaylistIdentifier::musicLibraryArtist(7));
    EXPECT_FALSE(PlaylistIdentifier::allTracks() == PlaylistIdentifier::musicLibraryAllSongs());

    QSet<PlaylistIdentifier> set{PlaylistIdentifier::musicLibraryAlbum(7), PlaylistIdentifier::musicLibraryArtist(7),
                                 PlaylistIdentifier::musicLibraryAlbum(7), PlaylistIdentifier::allTracks()};
    EXPECT_EQ(set.size(), 3);
    std::unordered_set<PlaylistIdentifier> stdSet{PlaylistIdentifier::custom(kUUID), PlaylistIdentifier::custom(kUUID)};
    EXPECT_EQ(stdSet.size(), 1u);
}

}  // namespace
}  // namespace corvanel
