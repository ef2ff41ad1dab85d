/*
 * Checks how embedded subtitle tracks are listed and read. Most tests fill a fake asset with
 * tracks and raw samples keyed by track number; the last one muxes real Matroska and MP4 files and
 * opens them. In both cases listing the tracks yields ids such as "embedded:sbtl:1", and such an
 * id then selects the track whose samples become timed lines. The small helpers build the byte
 * layouts that the payload decoder has to tell apart.
 */
#include "TimedTextFixtures.h"
#include "support/FakeMediaAsset.h"
#include "transcription/TimedTextTrackSubtitleReader.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace corvanel {
namespace {

using R = TimedTextTrackSubtitleReader;
using Source = TimedSubtitleLine::Source;

// Builds an MP4-style box: a 32-bit big-endian size that counts its own 8-byte header, a
// four-character type, then the body. A "payl" box holding "Hello" has size 13.
QByteArray box(const char* type, const QByteArray& body) {
    QByteArray b;
    const quint32 size = quint32(body.size() + 8);
    b.append(char(size >> 24)).append(char(size >> 16)).append(char(size >> 8)).append(char(size));
    b.append(type, 4);
    return b + body;
}

// Puts a 16-bit big-endian byte count before the text. The trailer is not counted, so a reader
// that honours the length stops before it.
QByteArray threeGpp(const QByteArray& text, const QByteArray& trailer = {}) {
    QByteArray b;
    b.append(char(text.size() >> 8)).append(char(text.size() & 0xff));
    return b + text + trailer;
}

MediaSample sample(double pts, std::optional<double> duration, const QByteArray& data) {
    return MediaSample{data, pts, duration};
}

QStringList texts(const QList<TimedSubtitleLine>& lines) {
    QStringList out;
    for (const auto& l : lines)
        out << l.text;
    return out;
}

TEST(TimedTextTrackReader, OptionsNameTracksByTypeAndPosition) {
    test::FakeMediaAsset asset;
    // Listed out of order on purpose. The options come out as sbtl, text, clcp, tracks of one type
    // keep their listed order (9 before 3), and the number in the fallback name runs on across
    // types, hence "text 3" and "clcp 4".
    asset.tracks = {{media::kClosedCaptionMediaType, 7, std::nullopt, std::nullopt},
                    {media::kSubtitleMediaType, 9, QStringLiteral("zh-Hant"), QStringLiteral("chi")},
                    {media::kSubtitleMediaType, 3, std::nullopt, QStringLiteral(" ENG ")},
                    {media::kTextMediaType, 4, QStringLiteral("  "), std::nullopt}};
    const QList<SubtitleTrackOption> options = R::embeddedOptionsNow(asset);
    ASSERT_EQ(options.size(), 4);
    const QStringList expectedIDs{"embedded:sbtl:9", "embedded:sbtl:3", "embedded:text:4", "embedded:clcp:7"};
    const QStringList expectedNames{"sbtl 1", "sbtl 2", "text 3", "clcp 4"};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(options[i].id, expectedIDs[i]);
        EXPECT_EQ(options[i].fallbackName, expectedNames[i]);
        EXPECT_EQ(options[i].sortIndex, i);
        EXPECT_EQ(options[i].sourceKind, SubtitleTrackOption::SourceKind::embedded);
    }
    // The full tag "zh-Hant" wins over the code "chi" and is lowercased. Below, " ENG " is trimmed
    // and shortened to "en", and a blank tag counts as no language.
    EXPECT_EQ(options[0].languageCode, QStringLiteral("zh-hant"));
    EXPECT_EQ(options[1].languageCode, QStringLiteral("en"));
    EXPECT_EQ(options[2].languageCode, std::nullopt);

    // A failure to load one type loses only the tracks of that type: the text and clcp options
    // remain.
    asset.failingTrackTypes = {media::kSubtitleMediaType};
    EXPECT_EQ(R::embeddedOptionsNow(asset).size(), 2);
    EXPECT_TRUE(R::embeddedOptionsNow(*std::make_shared<test::FakeMediaAsset>()).isEmpty());
}

TEST(TimedTextTrackReader, PayloadShapes) {
    test::FakeMediaAsset asset;
    asset.tracks = {{media::kSubtitleMediaType, 1, std::nullopt, std::nullopt}};
    // The length is passed because the bytes contain NULs, at which a plain C string would end. FE
    // FF is the big-endian UTF-16 byte order mark.
    QByteArray utf16("\xfe\xff\x00H\x00i", 6);
    // Ten samples give eight lines: the empty "vtte" box and the zero-length text at 10 add none.
    // Two cues in one sample are joined by a newline. In sample 4 a box of size 0 ends the walk,
    // so "kept" stays and the "x" behind it is not reached.
    asset.samples[1] = {
        sample(1, 1, box("vttc", box("payl", "Hello"))),
        sample(2, 1, box("vttc", box("payl", "one")) + box("vttc", box("sttg", "align:start") + box("payl", "two"))),
        sample(3, 1, box("vtte", {})),
        sample(4, 1, box("vttc", box("payl", "kept")) + QByteArray("\0\0\0\0free", 8) + box("vttc", box("payl", "x"))),
        sample(5, 1, threeGpp("Hello", box("styl", QByteArray(10, '\1')))),
        sample(6, 1, QByteArray("\x01\x00Short", 7)),  // the length exceeds the bytes: read whole
        sample(7, 1, "WEBVTT\n\n00:00.000 --> 00:01.000\nHi"),
        sample(8, 1, utf16),
        sample(9, 1, "<i>Tagged</i> &amp; clean"),
        sample(10, 1, QByteArray("\0\0", 2)),
    };
    const QList<TimedSubtitleLine> lines = R::readLinesNow(asset, QStringLiteral("embedded:sbtl:1"));
    EXPECT_EQ(texts(lines), (QStringList{"Hello", "one\ntwo", "kept", "Hello", "Short", "Hi", "Hi", "Tagged & clean"}));
    for (const auto& l : lines)
        EXPECT_EQ(l.source, Source::embeddedTrack);
}

TEST(TimedTextTrackReader, TimesOfSamples) {
    test::FakeMediaAsset asset;
    asset.tracks = {{media::kSubtitleMediaType, 1, std::nullopt, std::nullopt}};
    // Given out of time order, since the reader has to sort. The two samples with a missing or NaN
    // time have no place in the order and are dropped.
    asset.samples[1] = {
        sample(5, std::nullopt, "after"),
        sample(3, std::nullopt, "no duration"),
        sample(-1, 2, "negative"),
        sample(10, 0.01, "short"),
        MediaSample{"invalid time", std::nullopt, 1},
        MediaSample{"nan", std::numeric_limits<double>::quiet_NaN(), 1},
        sample(20, std::numeric_limits<double>::infinity(), "last"),
    };
    const QList<TimedSubtitleLine> lines = R::readLinesNow(asset, QStringLiteral("embedded:sbtl:1"));
    ASSERT_EQ(texts(lines), (QStringList{"negative", "no duration", "after", "short", "last"}));
    // A start before zero is raised to zero.
    EXPECT_DOUBLE_EQ(lines[0].start, 0);
    EXPECT_DOUBLE_EQ(lines[0].end, 1);  // from the unclamped time
    EXPECT_DOUBLE_EQ(lines[1].end, 5);  // the next line's start
    EXPECT_DOUBLE_EQ(lines[2].end, 10);
    // A duration of 0.01 s is stretched to a tenth of a second, so that the line has a visible
    // length.
    EXPECT_DOUBLE_EQ(lines[3].end, 10.1);
    // An infinite duration is not usable and no line follows to supply an end, so the last line
    // gets 4 seconds: 20 to 24.
    EXPECT_DOUBLE_EQ(lines[4].end, 24);
}

TEST(TimedTextTrackReader, FailuresGiveNothing) {
    test::FakeMediaAsset asset;
    asset.tracks = {{media::kSubtitleMediaType, 1, std::nullopt, std::nullopt},
                    {media::kSubtitleMediaType, 2, std::nullopt, std::nullopt}};
    asset.samples[1] = {sample(1, 1, "read before the failure")};
    asset.samples[2] = {sample(1, 1, "fine")};
    // The reader for track 1 fails after handing out a sample. The line already read is discarded
    // with it, so a caller does not get a partial track.
    asset.failingReaders = {1};
    EXPECT_TRUE(R::readLinesNow(asset, QStringLiteral("embedded:sbtl:1")).isEmpty());
    // Ids are matched with their case: track 2 exists and is readable at this point, yet the
    // uppercase form finds nothing.
    EXPECT_TRUE(R::readLinesNow(asset, QStringLiteral("EMBEDDED:SBTL:2")).isEmpty());
    EXPECT_TRUE(R::readLinesNow(asset, QStringLiteral("embedded:sbtl:3")).isEmpty());
    asset.unreadable = {2};
    EXPECT_TRUE(R::readLinesNow(asset, QStringLiteral("embedded:sbtl:2")).isEmpty());
}

TEST(TimedTextTrackReader, BoxWalkStopsAtUnsupportedSizes) {
    const QByteArray first = box("payl", "first");
    // In MP4 files size 0 means "to the end of the file" and size 1 means that a 64-bit size
    // follows. The walk supports neither: it stops there and keeps the texts found so far.
    for (const quint32 size : {0u, 1u}) {
        QByteArray bad;
        bad.append(char(size >> 24)).append(char(size >> 16)).append(char(size >> 8)).append(char(size));
        bad.append("payl", 4).append("ignored");
        EXPECT_EQ(R::webVTTPayloadTexts(first + bad, 0), QStringList{"first"});
    }
    // Boxes deeper than two levels are not read.
    EXPECT_TRUE(R::webVTTPayloadTexts(box("vttc", box("vttc", box("vttc", box("payl", "deep")))), 0).isEmpty());
    // Both "vttc" and "vttC" are entered as containers, and a "payl" inside two of them is still
    // found.
    EXPECT_EQ(R::webVTTPayloadTexts(box("vttc", box("vttC", box("payl", "two deep"))), 0), QStringList{"two deep"});
    // One byte is too short for the length field. In the next case a length of zero with a byte
    // left over is also refused as 3GPP text.
    EXPECT_EQ(R::decode3GPPText(QByteArray("\0", 1)), std::nullopt);
    EXPECT_EQ(R::decode3GPPText(QByteArray("\0\0x", 3)), std::nullopt);
}

TEST(TimedTextTrackReader, RealMatroskaAndMP4Tracks) {
    QTemporaryDir dir;
    const QString mkv = dir.filePath(QStringLiteral("film.mkv"));
    // Matroska keeps the times of an ASS event in the packet, so the payload has eight other
    // fields, here ending in an empty effect, before the text. The reader has to skip those
    // fields, drop the override tags and turn \N into a newline.
    ASSERT_TRUE(test::writeSubtitleContainer(mkv, "matroska",
                                             {{QStringLiteral("subrip"),
                                               QStringLiteral("jpn"),
                                               {{1.0, 1.5, "こんにちは <i>世界</i>"}, {3.0, 1.0, "二行目"}}},
                                              {QStringLiteral("ass"),
                                               QStringLiteral("eng"),
                                               {{2.0, 1.0, "0,0,Default,,0,0,0,,{\\i1}Hello{\\i0}\\Nworld"}}}}));
    const auto asset = MediaAsset::openFile(mkv);
    const QList<SubtitleTrackOption> options = R::embeddedOptions(asset).result();
    ASSERT_EQ(options.size(), 2);
    // The first stream, index 0 in the muxer, is reported as track 1.
    EXPECT_EQ(options[0].id, QStringLiteral("embedded:sbtl:1"));
    // The three-letter "jpn" in the file is given out as the two-letter "ja".
    EXPECT_EQ(options[0].languageCode, QStringLiteral("ja"));
    EXPECT_EQ(options[1].languageCode, QStringLiteral("en"));

    const QList<TimedSubtitleLine> japanese = R::readLines(asset, options[0].id).result();
    ASSERT_EQ(japanese.size(), 2);
    // Ends at 2.5 because the packet starts at 1.0 and lasts 1.5 s; the italic tags are gone from
    // the text.
    EXPECT_EQ(japanese[0],
              (TimedSubtitleLine{1.0, 2.5, QStringLiteral("こんにちは 世界"), std::nullopt, Source::embeddedTrack}));
    EXPECT_EQ(japanese[1].text, QStringLiteral("二行目"));
    EXPECT_EQ(texts(R::readLines(asset, options[1].id).result()), QStringList{"Hello\nworld"});

    const QString mp4 = dir.filePath(QStringLiteral("clip.mp4"));
    ASSERT_TRUE(test::writeSubtitleContainer(mp4, "mp4",
                                             {{QStringLiteral("mov_text"),
                                               QStringLiteral("eng"),
                                               {{0.5, 1.0, threeGpp("First")}, {4.0, 2.0, threeGpp("Second")}}}}));
    const auto mp4Asset = MediaAsset::openFile(mp4);
    const QList<SubtitleTrackOption> mp4Options = R::embeddedOptionsNow(*mp4Asset);
    ASSERT_EQ(mp4Options.size(), 1);
    EXPECT_EQ(mp4Options[0].languageCode, QStringLiteral("en"));
    const QList<TimedSubtitleLine> mp4Lines = R::readLinesNow(*mp4Asset, mp4Options[0].id);
    ASSERT_EQ(texts(mp4Lines), (QStringList{"First", "Second"}));
    EXPECT_DOUBLE_EQ(mp4Lines[0].start, 0.5);
    // The cue keeps its own end at 1.5, although the next one starts only at 4.0: a following
    // start is used only when a duration is lacking.
    EXPECT_DOUBLE_EQ(mp4Lines[0].end, 1.5);
    EXPECT_DOUBLE_EQ(mp4Lines[1].end, 6.0);

    // Not a media file, or no file at all.
    const QString junk = dir.filePath(QStringLiteral("junk.mp4"));
    QFile f(junk);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(4096, '\x5a'));
    // Closing flushes the bytes, so the reader meets the full 4096 and fails on their content, not
    // on an empty file.
    f.close();
    // openFile must return an object even for a file that is no media or does not exist, as the
    // result is dereferenced here and below. The failure shows only as an empty list.
    EXPECT_TRUE(R::embeddedOptionsNow(*MediaAsset::openFile(junk)).isEmpty());
    EXPECT_TRUE(R::readLinesNow(*MediaAsset::openFile(dir.filePath(QStringLiteral("missing.mkv"))),
                                QStringLiteral("embedded:sbtl:1"))
                    .isEmpty());
}

}  // namespace
}  // namespace corvanel
