/*
 * Pins down the JSON form of playlist snapshots: the exact bytes written, a lossless trip through
 * encode and decode, and the input that decode turns away. decode yields an optional list, which
 * is nullopt for text that breaks the format. The tests share nothing but one fixed id.
 */
#include "model/ShareImportPlaylistSnapshot.h"

#include <gtest/gtest.h>

namespace corvanel {
namespace {

const QUuid kID = QUuid::fromString(QStringLiteral("{0f8fad5b-d9cb-469f-a165-70867728950e}"));

TEST(ShareImportPlaylistSnapshot, EncodesSortedKeysPrettyPrinted) {
    const QByteArray json = ShareImportPlaylistSnapshot::encode({{kID, QStringLiteral("Road trip"), 12}});
    // The id is expected in upper case without braces, although kID is parsed from lower case with
    // braces.
    EXPECT_EQ(json, QByteArray("[\n"
                               "  {\n"
                               "    \"id\": \"0F8FAD5B-D9CB-469F-A165-70867728950E\",\n"
                               "    \"name\": \"Road trip\",\n"
                               "    \"trackCount\": 12\n"
                               "  }\n"
                               "]"));
    EXPECT_EQ(ShareImportPlaylistSnapshot::encode({}), QByteArray("[]"));
}

TEST(ShareImportPlaylistSnapshot, RoundTrip) {
    // 9007199254740993 is 2^53 + 1, which a double cannot hold: a count passed through one would
    // come back as 9007199254740992.
    const QList<ShareImportPlaylistSnapshot> list{{kID, QString::fromUtf8("夜の\"歌\""), 0},
                                                  {QUuid::createUuid(), QString(), 9007199254740993LL}};
    EXPECT_EQ(ShareImportPlaylistSnapshot::decode(ShareImportPlaylistSnapshot::encode(list)), list);
}

TEST(ShareImportPlaylistSnapshot, DecodingIsStrict) {
    const char* id = "\"0F8FAD5B-D9CB-469F-A165-70867728950E\"";
    const auto object = [&](const QByteArray& idValue, const QByteArray& name, const QByteArray& count) {
        return "[{\"id\":" + idValue + ",\"name\":" + name + ",\"trackCount\":" + count + "}]";
    };
    EXPECT_TRUE(ShareImportPlaylistSnapshot::decode(object(id, "\"a\"", "1")));
    EXPECT_TRUE(ShareImportPlaylistSnapshot::decode(object("\"0f8fad5b-d9cb-469f-a165-70867728950e\"", "\"a\"", "1")));
    // 9223372036854775808 is 2^63, one past the largest signed 64-bit value, so it must be refused
    // rather than wrapped or rounded. The last entry lacks only the closing bracket.
    const QByteArray bad[] = {
        "",
        "{}",
        "[1]",
        "[{\"id\":\"0F8FAD5B-D9CB-469F-A165-70867728950E\",\"name\":\"a\"}]",
        object("\"not-a-uuid\"", "\"a\"", "1"),
        object(id, "3", "1"),
        object(id, "null", "1"),
        object(id, "\"a\"", "1.5"),
        object(id, "\"a\"", "\"1\""),
        object(id, "\"a\"", "9223372036854775808"),
        "[{\"id\":" + QByteArray(id) + ",\"name\":\"a\",\"trackCount\":1}",
    };
    for (const QByteArray& json : bad)
        EXPECT_EQ(ShareImportPlaylistSnapshot::decode(json), std::nullopt) << json.toStdString();
}

}  // namespace
}  // namespace corvanel
