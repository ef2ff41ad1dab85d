/*
 * Checks how subtitle files lying beside a media file are found, ordered, decoded and parsed into
 * timed lines. The fixture puts an mp3 named film.mp3 in a temporary folder, and its tests write
 * sidecar files next to it before asking the parser about the media's URL. Listing turns each file
 * into a track option whose id is "sidecar:" and the file name; that id, or a language preference,
 * then leads back to the file's lines. The plain tests pass names, URLs and bytes straight to the
 * parser.
 */
#include "TimedTextFixtures.h"
#include "transcription/SidecarSubtitleParser.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace corvanel {
namespace {

using P = SidecarSubtitleParser;

// A failed ASSERT leaves only this helper, not the test that called it. The file closes as f goes
// out of scope, so the bytes are written out by the time the caller reads the path.
void write(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

QByteArray utf16leWithBom(const QString& text) {
    QByteArray b("\xff\xfe", 2);
    // Each unit goes low byte first, so W (U+0057) becomes 57 00.
    for (QChar c : text)
        b.append(char(c.unicode() & 0xff)).append(char(c.unicode() >> 8));
    return b;
}

QStringList fileNames(const QList<P::SidecarFile>& files) {
    QStringList out;
    for (const auto& f : files)
        out << QFileInfo(f.path).fileName();
    return out;
}

QStringList texts(const QList<TimedSubtitleLine>& lines) {
    QStringList out;
    for (const auto& l : lines)
        out << l.text;
    return out;
}

// googletest builds a new fixture object for each test, so each has its own folder and sees no
// files of another. A fatal failure in SetUp keeps the test body from running.
class SidecarFiles : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        media = dir.filePath(QStringLiteral("film.mp3"));
        ASSERT_TRUE(test::writeAudioFile(media, test::AudioFormat::mp3, 1.0));
        mediaURL = QUrl::fromLocalFile(media);
    }
    QString path(const char* name) const { return dir.filePath(QString::fromUtf8(name)); }

    QTemporaryDir dir;
    QString media;
    QUrl mediaURL;
};

TEST_F(SidecarFiles, FoundOrderedDecodedAndParsed) {
    write(path("film.srt"), "1\n00:00:01,000 --> 00:00:02,000\nPlain UTF-8 \xe2\x9c\x93\n");
    // Windows-1252 with an even number of bytes: never read as UTF-16.
    QByteArray cp1252(
        "1\r\n00:00:01,000 --> 00:00:02,000\r\nGr\xfc\xdf"
        "e \x93Zitat\x94 \x80\r\n");
    // The literal is 51 bytes long, so one space is added to make 52. It stands alone after the
    // last line end and must not show up in the cue's text.
    if (cp1252.size() % 2)
        cp1252.append(' ');
    write(path("film.de.srt"), cp1252);
    write(path("film.en.vtt"),
          utf16leWithBom(QStringLiteral("WEBVTT\r\n\r\n00:01.000 --> 00:02.000 align:start\r\nWide text\r\n")));
    write(path("film.en.10.srt"), "00:00:05,000 --> 00:00:06,000\nten\n");
    write(path("film.en.2.srt"), "00:00:05,000 --> 00:00:06,000\ntwo\n");
    // Two lines share the time 1.00, and the one marked [tr] becomes the translation of the other,
    // so three timed lines give two cues.
    write(path("film.ja.forced.lrc"), "[ti:x]\n[00:01.00]\xe6\xad\x8c\n[00:01.00][tr]song\n[00:04.00]\xe8\xa9\x9e\n");
    // Each of these holds a valid cue, so only its name can keep it out: a different case in the
    // base name, another extension, a leading dot, no dot after "film", another base name.
    for (const char* ignored : {"Film.fr.srt", "film.en.ass", ".film.ko.srt", "filmography.srt", "other.srt"})
        write(path(ignored), "00:00:01,000 --> 00:00:02,000\nno\n");
    QDir().mkdir(path("film.dir.srt"));

    const QList<P::SidecarFile> files = P::findSidecarFiles(mediaURL);
    // The file without a language comes first, though by name alone film.srt would follow film.ja.
    // Numbers compare by value, so 2 stands before 10 although it was written later.
    EXPECT_EQ(fileNames(files), (QStringList{"film.srt", "film.de.srt", "film.en.2.srt", "film.en.10.srt",
                                             "film.en.vtt", "film.ja.forced.lrc"}));
    EXPECT_EQ(files[0].languageCode, std::nullopt);
    EXPECT_EQ(files[1].languageCode, QStringLiteral("de"));
    EXPECT_EQ(files[5].languageCode, QStringLiteral("ja"));

    const QList<SubtitleTrackOption> options = P::sidecarTrackOptions(mediaURL).result();
    ASSERT_EQ(options.size(), 6);
    EXPECT_EQ(options[4].id, QStringLiteral("sidecar:film.en.vtt"));
    EXPECT_EQ(options[4].fallbackName, QStringLiteral("film.en"));
    EXPECT_EQ(options[4].sortIndex, 4);
    EXPECT_EQ(options[4].sourceKind, SubtitleTrackOption::SourceKind::sidecar);

    EXPECT_EQ(texts(P::loadSidecarLines(mediaURL, QStringLiteral("sidecar:film.srt")).result()),
              QStringList{QStringLiteral("Plain UTF-8 \u2713")});
    EXPECT_EQ(texts(P::loadSidecarLines(mediaURL, QStringLiteral("sidecar:film.de.srt")).result()),
              QStringList{QStringLiteral("Gr\u00fc\u00dfe \u201cZitat\u201d \u20ac")});
    const auto wide = P::loadSidecarLines(mediaURL, QStringLiteral("sidecar:film.en.vtt")).result();
    ASSERT_EQ(texts(wide), QStringList{QStringLiteral("Wide text")});
    EXPECT_EQ(wide[0].source, TimedSubtitleLine::Source::sidecar);
    const auto lrc = P::loadSidecarLines(mediaURL, QStringLiteral("sidecar:film.ja.forced.lrc")).result();
    ASSERT_EQ(lrc.size(), 2);
    EXPECT_EQ(lrc[0].translatedText, QStringLiteral("song"));
    EXPECT_DOUBLE_EQ(lrc[1].end, 10.0);
    // Ids match by exact case, so this one finds nothing although film.srt exists.
    EXPECT_TRUE(P::loadSidecarLines(mediaURL, QStringLiteral("sidecar:FILM.srt")).result().isEmpty());

    // The preference and then the interface language pick the file.
    EXPECT_EQ(texts((P::loadPreferredSidecarLines(mediaURL, QStringLiteral("lang:de"), QStringLiteral("en"))).result()),
              QStringList{QStringLiteral("Gr\u00fc\u00dfe \u201cZitat\u201d \u20ac")});
    // With "auto" the interface language decides, and the Japanese file is taken ahead of
    // film.srt, the first in the list.
    EXPECT_EQ(texts((P::loadPreferredSidecarLines(mediaURL, QStringLiteral("auto"), QStringLiteral("ja"))).result()),
              (QStringList{QStringLiteral("\u6b4c"), QStringLiteral("\u8a5e")}));
    EXPECT_EQ(texts((P::loadPreferredSidecarLines(mediaURL, QStringLiteral("option:sidecar:film.en.10.srt"),
                                                  QStringLiteral("ja")))
                        .result()),
              QStringList{QStringLiteral("ten")});
}

TEST_F(SidecarFiles, EmptyPreferredFileFallsThroughAndCodesMatchAcrossForms) {
    // This file and film.en_US.SRT hold no text, so the wish for English can't be met from either.
    // German comes back rather than film.English.srt, whose name yields no language code.
    write(path("film.en.srt"), "\n\n  \n");
    write(path("film.de.srt"), "00:00:01,000 --> 00:00:02,000\nDeutsch\n");
    write(path("film.jpn.srt"), "00:00:01,000 --> 00:00:02,000\nNihongo\n");
    write(path("film.en_US.SRT"), "");
    write(path("film.English.srt"), "00:00:01,000 --> 00:00:02,000\nEnglish\n");

    EXPECT_EQ(texts((P::loadPreferredSidecarLines(mediaURL, QStringLiteral("lang:en"), QStringLiteral("en"))).result()),
              QStringList{QStringLiteral("Deutsch")});
    // An ISO 639-2 tag in the file name meets the two-letter interface language.
    EXPECT_EQ(texts((P::loadPreferredSidecarLines(mediaURL, QStringLiteral("auto"), QStringLiteral("ja"))).result()),
              QStringList{QStringLiteral("Nihongo")});

    const QList<SubtitleTrackOption> options = P::sidecarTrackOptions(P::findSidecarFiles(mediaURL));
    const auto find = [&](const QString& id) {
        for (const auto& o : options)
            if (o.id == id)
                return o;
        return SubtitleTrackOption{};
    };
    // Options carry a normalised code: en_US becomes en-us and jpn becomes ja. The code read from
    // a file name keeps its letters as written, such as pt-BR or eng.
    EXPECT_EQ(find(QStringLiteral("sidecar:film.en_US.SRT")).languageCode, QStringLiteral("en-us"));
    EXPECT_EQ(find(QStringLiteral("sidecar:film.jpn.srt")).languageCode, QStringLiteral("ja"));
    // The lookup returns a default option for an unknown id. Checking the id first shows that the
    // missing language below belongs to a real entry.
    EXPECT_EQ(find(QStringLiteral("sidecar:film.English.srt")).id, QStringLiteral("sidecar:film.English.srt"));
    EXPECT_EQ(find(QStringLiteral("sidecar:film.English.srt")).languageCode, std::nullopt);
}

TEST(SidecarFileNames, LanguageCodes) {
    // "forced" is passed over on either side of the code, and so is the empty part in "film..de".
    // An underscore becomes a hyphen. "sdh" has three letters like "eng" but is not taken for a
    // language, and "filmx" fails because a dot must follow the base name.
    const std::pair<const char*, std::optional<QString>> cases[] = {
        {"film.en", QStringLiteral("en")},
        {"film.zh_Hant", QStringLiteral("zh-Hant")},
        {"film.forced.eng", QStringLiteral("eng")},
        {"film.en.forced", QStringLiteral("en")},
        {"film.pt-BR", QStringLiteral("pt-BR")},
        {"film.English", std::nullopt},
        {"film.sdh", std::nullopt},
        {"film", std::nullopt},
        {"film..de", QStringLiteral("de")},
        {"filmx.de", std::nullopt},
    };
    for (const auto& [name, code] : cases)
        EXPECT_EQ(P::languageCodeFromFileName(QString::fromLatin1(name), QStringLiteral("film")), code) << name;
}

TEST(SidecarFileNames, StreamsAndMissingFoldersHaveNone) {
    EXPECT_TRUE(P::findSidecarFiles(QUrl(QStringLiteral("https://example.com/film.mp4"))).isEmpty());
    EXPECT_TRUE(P::findSidecarFiles(QUrl::fromLocalFile(QStringLiteral("/nonexistent/dir/film.mp4"))).isEmpty());
    EXPECT_TRUE((P::loadSidecarLines(QUrl(QStringLiteral("http://host/a.mp3")), QStringLiteral("sidecar:a.srt")))
                    .result()
                    .isEmpty());
}

TEST(SidecarDecoding, Encodings) {
    EXPECT_EQ(P::decodeSubtitleData(QByteArray("caf\xc3\xa9")), QStringLiteral("caf\u00e9"));
    EXPECT_EQ(P::decodeSubtitleData(QByteArray("caf\xe9!")), QStringLiteral("caf\u00e9!"));  // even length
    // The length is given because the literal contains NUL bytes, where a plain C string would
    // end. The byte-order mark is not part of the result.
    EXPECT_EQ(P::decodeSubtitleData(QByteArray("\xfe\xff\x00h\x00i", 6)), QStringLiteral("hi"));
    // UTF-16 without a byte-order mark, known by its NUL bytes.
    EXPECT_EQ(P::decodeSubtitleData(QByteArray("h\0i\0\n\0", 6)), QStringLiteral("hi\n"));
    // Here the NUL comes first in each pair, which means big-endian; in the case above it comes
    // second.
    EXPECT_EQ(P::decodeSubtitleData(QByteArray("\0h\0i", 4)), QStringLiteral("hi"));
    EXPECT_EQ(P::decodeSubtitleData(QByteArray(" \r\n\t")), std::nullopt);
    EXPECT_EQ(P::decodeSubtitleData(QByteArray()), std::nullopt);
}

}  // namespace
}  // namespace corvanel
