/*
 * Checks how file extensions and MIME types decide whether something counts as playable audio. The
 * extension tables come first, then the clean-up of a raw MIME type, then the two decisions that
 * take a URL together with an optional MIME type, and last the content types offered for import.
 * The tests share no state. The two larger ones walk through rows of input and expected result, so
 * a new case is a new row.
 */
#include "model/MediaFormats.h"

#include <QUrl>
#include <gtest/gtest.h>

namespace corvanel {
namespace {

TEST(MediaFormats, TablesHoldTheFormats) {
    EXPECT_EQ(MediaFormats::supportedAudioExtensions().size(), 11);
    EXPECT_EQ(MediaFormats::supportedVideoExtensions().size(), 3);
    // 11 audio and 3 video extensions make 13, not 14, because "mp4" is in both tables and counts
    // once.
    EXPECT_EQ(MediaFormats::supportedMediaExtensions().size(), 13);
    EXPECT_EQ(MediaFormats::losslessAudioExtensions().size(), 6);
    EXPECT_EQ(MediaFormats::audioMIMETypeExtensions().size(), 17);
    // With 17 entries and 11 audio extensions, some extensions stand for more than one MIME type.
    // An entry outside the audio table would let a MIME type name a format that the extension
    // check refuses.
    for (const QString& ext : MediaFormats::audioMIMETypeExtensions())
        EXPECT_TRUE(MediaFormats::supportedAudioExtensions().contains(ext)) << ext.toStdString();
    EXPECT_TRUE(MediaFormats::supportedAudioExtensions().contains(QStringLiteral("mp4")));
    EXPECT_TRUE(MediaFormats::supportedVideoExtensions().contains(QStringLiteral("mp4")));
    EXPECT_FALSE(MediaFormats::supportedAudioExtensions().contains(QStringLiteral("mov")));
    EXPECT_TRUE(MediaFormats::supportedVideoExtensions().contains(QStringLiteral("mov")));
    EXPECT_FALSE(MediaFormats::supportedMediaExtensions().contains(QStringLiteral("txt")));
}

TEST(MediaFormats, NormalizedMIMEType) {
    struct Row {
        std::optional<QString> input;
        std::optional<QString> expected;
    };
    // The first non-empty part between semicolons counts, trimmed and in lower case: ";audio/aac"
    // gives "audio/aac", while ";;;" has no such part and gives no type.
    const Row rows[] = {
        {std::nullopt, std::nullopt},
        {QStringLiteral(""), std::nullopt},
        {QStringLiteral(";"), std::nullopt},
        {QStringLiteral(";;;"), std::nullopt},
        {QStringLiteral("Audio/MPEG; charset=binary"), QStringLiteral("audio/mpeg")},
        {QStringLiteral("  audio/x-m4a \r\n"), QStringLiteral("audio/x-m4a")},
        {QStringLiteral(";audio/aac"), QStringLiteral("audio/aac")},
    };
    for (const Row& row : rows)
        EXPECT_EQ(MediaFormats::normalizedMIMEType(row.input), row.expected)
            << row.input.value_or("<none>").toStdString();
}

TEST(MediaFormats, DecisionsByURLAndMIMEType) {
    struct Row {
        const char* url;
        std::optional<QString> mime;
        bool supported;
        std::optional<QString> extension;
    };
    const auto mp3 = std::optional<QString>(QStringLiteral("mp3"));
    // A listed audio type wins over the extension: a.ogg sent as audio/mpeg is mp3. Generic or
    // unlisted audio types leave the choice to the extension, so audio/ogg passes with a.mp3 and
    // fails with a.ogg. Web pages, feeds, images and video are refused even when the path ends in
    // .mp3.
    const Row rows[] = {
        {"file:///music/Song.MP3", std::nullopt, true, mp3},
        {"file:///music/clip.mp4", std::nullopt, true, QStringLiteral("mp4")},
        {"file:///music/clip.mov", std::nullopt, false, std::nullopt},
        {"file:///music/notes.txt", std::nullopt, false, std::nullopt},
        {"https://cdn.example.org/stream", QStringLiteral("audio/mpeg"), true, mp3},
        {"https://cdn.example.org/stream", QStringLiteral("AUDIO/X-M4A; codecs=mp4a"), true, QStringLiteral("m4a")},
        {"https://cdn.example.org/a.mp3", QStringLiteral("text/html"), false, mp3},
        {"https://cdn.example.org/a.mp3", QStringLiteral("application/octet-stream"), true, mp3},
        {"https://cdn.example.org/a.bin", QStringLiteral("binary/octet-stream"), false, std::nullopt},
        {"https://cdn.example.org/a.mp3", QStringLiteral("audio/ogg"), true, mp3},
        {"https://cdn.example.org/a.ogg", QStringLiteral("audio/ogg"), false, std::nullopt},
        {"https://cdn.example.org/a.mp3", QStringLiteral("application/rss+xml"), false, mp3},
        {"https://cdn.example.org/a.mp3", QStringLiteral("image/jpeg"), false, mp3},
        {"https://cdn.example.org/a.mp3", QStringLiteral("video/mp4"), false, mp3},
        {"https://cdn.example.org/a.ogg", QStringLiteral("audio/mpeg"), true, mp3},
        {"https://cdn.example.org/a.mp3", QStringLiteral(";"), true, mp3},
        {"https://cdn.example.org/a.mp3?x=1.wav", std::nullopt, true, mp3},
        {"https://cdn.example.org/feed", QStringLiteral("application/json"), false, std::nullopt},
    };
    for (const Row& row : rows) {
        const QUrl url(QString::fromLatin1(row.url));
        EXPECT_EQ(MediaFormats::isSupportedAudioFile(url, row.mime), row.supported)
            << row.url << " " << row.mime.value_or("<none>").toStdString();
        // The extension is a separate answer from the support check: a.mp3 served as text/html is
        // refused but still yields "mp3".
        EXPECT_EQ(MediaFormats::supportedAudioExtension(url, row.mime), row.extension)
            << row.url << " " << row.mime.value_or("<none>").toStdString();
    }
}

TEST(MediaFormats, ImportableContentTypesFollowTheSortedExtensionsOnce) {
    const QStringList types = MediaFormats::importableContentTypes();
    ASSERT_FALSE(types.isEmpty());
    // A set drops duplicates, so equal sizes mean that no type is listed twice.
    EXPECT_EQ(types.size(), QSet<QString>(types.begin(), types.end()).size());
    EXPECT_EQ(types.first(), QStringLiteral("audio/aac"));  // "aac" sorts first
    EXPECT_TRUE(types.contains(QStringLiteral("audio/mpeg")));
    EXPECT_TRUE(types.contains(QStringLiteral("audio/flac")));
    // "flac" sorts before "mp3", so their types must keep that order.
    EXPECT_LT(types.indexOf(QStringLiteral("audio/flac")), types.indexOf(QStringLiteral("audio/mpeg")));
    for (const QString& type : types)
        EXPECT_NE(type, QStringLiteral("application/octet-stream"));
}

}  // namespace
}  // namespace corvanel
