/*
 * Checks that lyrics stored inside media files come out as timed subtitle lines. Most tests write
 * a short audio file, add a lyrics tag with TagLib, and read the file back through MediaAsset and
 * EmbeddedSubtitleParser, comparing texts, times and sources. The tag is written in an inner
 * block, so that TagLib's file object is closed before the parser opens the same path. The last
 * test needs no file and checks the step that turns synchronized entries into LRC text.
 */
#include "TimedTextFixtures.h"
#include "platform/media/MediaFileAsset.h"
#include "transcription/EmbeddedSubtitleParser.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <taglib/apetag.h>
#include <taglib/flacfile.h>
#include <taglib/id3v2tag.h>
#include <taglib/mp4file.h>
#include <taglib/mp4tag.h>
#include <taglib/mpegfile.h>
#include <taglib/synchronizedlyricsframe.h>
#include <taglib/unsynchronizedlyricsframe.h>
#include <taglib/vorbisfile.h>
#include <taglib/xiphcomment.h>

namespace corvanel {
namespace {

using Source = TimedSubtitleLine::Source;

// Goes through UTF-8 explicitly, so accents and Japanese text reach the tag unchanged.
TagLib::String tl(const QString& s) { return TagLib::String(s.toStdString(), TagLib::String::UTF8); }

QStringList texts(const QList<TimedSubtitleLine>& lines) {
    QStringList out;
    for (const auto& l : lines)
        out << l.text;
    return out;
}

// Passes no duration, yet the tests below expect the last line to end with the file's own.
QList<TimedSubtitleLine> embeddedLines(const QString& path) {
    return EmbeddedSubtitleParser::loadLines(MediaAsset::openFile(path), std::nullopt).result();
}

class EmbeddedMediaFiles : public ::testing::Test {
protected:
    // Uses EXPECT because ASSERT can only be used in functions that return void; a failed write is
    // reported and the test goes on.
    QString make(const char* name, test::AudioFormat format) {
        const QString path = dir.filePath(QString::fromLatin1(name));
        EXPECT_TRUE(test::writeAudioFile(path, format, 3.0));
        return path;
    }
    QTemporaryDir dir;
};

TEST_F(EmbeddedMediaFiles, MP3UnsynchronizedLyricsSpreadOverTheDuration) {
    const QString path = make("uslt.mp3", test::AudioFormat::mp3);
    {
        TagLib::MPEG::File f(QFile::encodeName(path).constData());
        auto* frame = new TagLib::ID3v2::UnsynchronizedLyricsFrame(TagLib::String::UTF8);
        frame->setText(tl(QStringLiteral("Première ligne\nSecond line here\nThird")));
        // The tag takes ownership of the frame, so it is created with new and not deleted here.
        f.ID3v2Tag(true)->addFrame(frame);
        ASSERT_TRUE(f.save());
    }
    const auto duration = EmbeddedSubtitleParser::loadDuration(*MediaAsset::openFile(path));
    ASSERT_TRUE(duration.has_value());
    // Loose, because an MP3 holds whole frames and encoder padding, so its length is not exactly 3
    // s.
    EXPECT_NEAR(*duration, 3.0, 0.2);

    const QList<TimedSubtitleLine> lines = embeddedLines(path);
    ASSERT_EQ(texts(lines), (QStringList{QStringLiteral("Première ligne"), QStringLiteral("Second line here"),
                                         QStringLiteral("Third")}));
    EXPECT_EQ(lines[0].source, Source::embeddedPlain);
    // Compared with the measured duration, not with 3.0: the last untimed line must end exactly
    // where the audio does.
    EXPECT_DOUBLE_EQ(lines.last().end, *duration);
}

// Puts an untimed and a synchronized frame in the same tag; only the synchronized words may come
// out.
TEST_F(EmbeddedMediaFiles, MP3SynchronizedLyricsBecomeTimedLines) {
    const QString path = make("sylt.mp3", test::AudioFormat::mp3);
    {
        TagLib::MPEG::File f(QFile::encodeName(path).constData());
        TagLib::ID3v2::Tag* tag = f.ID3v2Tag(true);
        auto* plain = new TagLib::ID3v2::UnsynchronizedLyricsFrame(TagLib::String::UTF8);
        plain->setText("untimed words");
        tag->addFrame(plain);
        auto* sylt = new TagLib::ID3v2::SynchronizedLyricsFrame(TagLib::String::UTF8);
        sylt->setTimestampFormat(TagLib::ID3v2::SynchronizedLyricsFrame::AbsoluteMilliseconds);
        sylt->setType(TagLib::ID3v2::SynchronizedLyricsFrame::Lyrics);
        TagLib::ID3v2::SynchronizedLyricsFrame::SynchedTextList entries;
        // Times are in milliseconds: 500 becomes a start of 0.5 s, and the next entry's 1500 both
        // starts the second line and ends the first at 1.5 s.
        entries.append({500, tl(QStringLiteral("First"))});
        entries.append({1500, tl(QStringLiteral("二番目"))});
        sylt->setSynchedText(entries);
        tag->addFrame(sylt);
        ASSERT_TRUE(f.save());
    }
    const QList<TimedSubtitleLine> lines = embeddedLines(path);
    ASSERT_EQ(texts(lines), (QStringList{QStringLiteral("First"), QStringLiteral("二番目")}));
    EXPECT_EQ(lines[0].source, Source::embedded);
    EXPECT_DOUBLE_EQ(lines[0].start, 0.5);
    EXPECT_DOUBLE_EQ(lines[0].end, 1.5);
    EXPECT_NEAR(lines[1].end, 3.0, 0.2);  // bounded by the duration
}

TEST_F(EmbeddedMediaFiles, SyllableFramesCountedInMpegFrames) {
    const QString path = make("frames.mp3", test::AudioFormat::mp3);
    {
        TagLib::MPEG::File f(QFile::encodeName(path).constData());
        auto* sylt = new TagLib::ID3v2::SynchronizedLyricsFrame(TagLib::String::UTF8);
        sylt->setTimestampFormat(TagLib::ID3v2::SynchronizedLyricsFrame::AbsoluteMpegFrames);
        TagLib::ID3v2::SynchronizedLyricsFrame::SynchedTextList entries;
        // 1152 samples at 44.1 kHz: frame 38 is 0.993 s, frame 76 is 1.985 s.
        entries.append({38, tl(QStringLiteral("\nHel"))});
        // Has no newline in front, so it continues the line begun at frame 38: "Hel" and "lo" give
        // "Hello", which still starts at 0.993 s, not at this entry's 1.306 s.
        entries.append({50, tl(QStringLiteral("lo"))});
        entries.append({76, tl(QStringLiteral("\nworld"))});
        sylt->setSynchedText(entries);
        f.ID3v2Tag(true)->addFrame(sylt);
        ASSERT_TRUE(f.save());
    }
    const QList<TimedSubtitleLine> lines = embeddedLines(path);
    ASSERT_EQ(texts(lines), (QStringList{QStringLiteral("Hello"), QStringLiteral("world")}));
    EXPECT_NEAR(lines[0].start, 38 * 1152 / 44100.0, 0.001);
    EXPECT_NEAR(lines[1].start, 76 * 1152 / 44100.0, 0.001);
}

TEST_F(EmbeddedMediaFiles, M4ALyricsAtom) {
    const QString path = make("song.m4a", test::AudioFormat::m4a);
    {
        TagLib::MP4::File f(QFile::encodeName(path).constData());
        ASSERT_TRUE(f.isValid());
        // Octal 251 is the single byte 0xA9 that begins the atom's name. The text has two entries
        // at 0.5 s; the one marked [tr] must become the translation of "Hello", not a line of its
        // own.
        f.tag()->setItem("\251lyr", TagLib::MP4::Item(TagLib::StringList(tl(QStringLiteral(
                                        "[00:00.50]Hello\r\n[00:00.50][tr]Bonjour\r\n[00:01.20]World")))));
        ASSERT_TRUE(f.save());
    }
    const QList<TimedSubtitleLine> lines = embeddedLines(path);
    ASSERT_EQ(texts(lines), (QStringList{QStringLiteral("Hello"), QStringLiteral("World")}));
    EXPECT_EQ(lines[0].translatedText, QStringLiteral("Bonjour"));

    // The same atom must also show up in the asset's general metadata, under the iTunes identifier
    // and key.
    const auto items = MediaAsset::openFile(path)->loadMetadata();
    ASSERT_TRUE(items.has_value());
    const bool hasLyricsItem = std::any_of(items->begin(), items->end(), [](const MediaMetadataItem& i) {
        return i.identifier == media::kITunesLyricsIdentifier && i.key == media::kITunesLyricsKey;
    });
    EXPECT_TRUE(hasLyricsItem);
}

// Covers three tag formats with different field names: LYRICS in a FLAC, UNSYNCEDLYRICS in an Ogg
// file and an APE tag on an MP3.
TEST_F(EmbeddedMediaFiles, XiphAndApeLyrics) {
    const QString flac = make("song.flac", test::AudioFormat::flac);
    {
        TagLib::FLAC::File f(QFile::encodeName(flac).constData());
        f.xiphComment(true)->addField("LYRICS", tl(QStringLiteral("[00:01.00]Flac line")));
        ASSERT_TRUE(f.save());
    }
    EXPECT_EQ(texts(embeddedLines(flac)), QStringList{QStringLiteral("Flac line")});

    const QString ogg = make("song.ogg", test::AudioFormat::ogg);
    {
        TagLib::Ogg::Vorbis::File f(QFile::encodeName(ogg).constData());
        // Carries no time stamps and no line breaks, so the text is expected to be split after the
        // first sentence.
        f.tag()->addField("UNSYNCEDLYRICS", tl(QStringLiteral("Ogg words. More words.")));
        ASSERT_TRUE(f.save());
    }
    EXPECT_EQ(texts(embeddedLines(ogg)), (QStringList{QStringLiteral("Ogg words."), QStringLiteral("More words.")}));

    const QString ape = make("ape.mp3", test::AudioFormat::mp3);
    {
        TagLib::MPEG::File f(QFile::encodeName(ape).constData());
        f.APETag(true)->addValue("Lyrics", tl(QStringLiteral("[00:02.00]From APE")));
        // Writes the APE tag alone, so the words cannot have come from an ID3v2 frame.
        ASSERT_TRUE(f.save(TagLib::MPEG::File::APE));
    }
    EXPECT_EQ(texts(embeddedLines(ape)), QStringList{QStringLiteral("From APE")});
}

TEST_F(EmbeddedMediaFiles, OtherContainersThroughLibavformatAndFilesWithNothing) {
    const QString mkv = dir.filePath(QStringLiteral("tagged.mkv"));
    // The container holds a subtitle track with the text "cue" as well as the LYRICS tag; only the
    // tag's line is expected, as the track is not what this parser reads here.
    ASSERT_TRUE(test::writeSubtitleContainer(mkv, "matroska",
                                             {{QStringLiteral("subrip"), QString(), {{1.0, 1.0, "cue"}}}},
                                             {{QStringLiteral("LYRICS"), QStringLiteral("[00:01.00]From Matroska")}}));
    EXPECT_EQ(texts(embeddedLines(mkv)), QStringList{QStringLiteral("From Matroska")});

    // No lyrics, no file and no asset each give an empty list; for the null asset, a known
    // duration of 10 s does not change that.
    EXPECT_TRUE(embeddedLines(make("bare.mp3", test::AudioFormat::mp3)).isEmpty());
    EXPECT_TRUE(embeddedLines(dir.filePath(QStringLiteral("missing.mp3"))).isEmpty());
    EXPECT_TRUE(EmbeddedSubtitleParser::loadLines(nullptr, 10.0).result().isEmpty());
}

TEST(SynchronizedLyricsText, EntriesAsLrc) {
    // No entry here has a line break, so each becomes its own line. 3725.25 s is 1 h, 2 min and
    // 5.25 s, written 01:02:05.250; the hours are left out for 1.5 s.
    EXPECT_EQ(lrcTextFromSynchronizedLyrics({{1.5, QStringLiteral("a")}, {3725.25, QStringLiteral("b")}}),
              QStringLiteral("[00:01.500]a\n[01:02:05.250]b"));
    // Once entries carry line breaks, those alone start lines: "la" joins "Syl" and the line keeps
    // time 1. The bare newline at 3 ends that line without leaving an empty one, and a carriage
    // return starts a line just as a newline does.
    EXPECT_EQ(lrcTextFromSynchronizedLyrics({{1, QStringLiteral("\nSyl")},
                                             {2, QStringLiteral("la")},
                                             {3, QStringLiteral("\n")},
                                             {4, QStringLiteral("\rNext")}}),
              QStringLiteral("[00:01.000]Sylla\n[00:04.000]Next"));
}

}  // namespace
}  // namespace corvanel
