// Subtitle and lyric files as people have them: legacy encodings, SubRip and
// LRC written by hand or by other programs, SubStation codes, HTML names.
#include "lyrics/LyricsTextParser.h"
#include "transcription/EmbeddedSubtitleParser.h"
#include "transcription/SidecarSubtitleParser.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <unicode/ucnv.h>

namespace corvanel {
namespace {

using P = SidecarSubtitleParser;

QStringList texts(const QList<TimedSubtitleLine>& lines) {
    QStringList out;
    for (const auto& l : lines)
        out << l.text;
    return out;
}

QList<double> starts(const QList<TimedSubtitleLine>& lines) {
    QList<double> out;
    for (const auto& l : lines)
        out << l.start;
    return out;
}

// The text in a legacy encoding, written by ICU as another program would.
QByteArray encoded(const QString& text, const char* charset) {
    // ICU does nothing when the status passed in already holds a failure, so it must start as
    // success. One status runs through both calls, so a charset that can't be opened also leaves
    // the text unconverted.
    UErrorCode status = U_ZERO_ERROR;
    UConverter* converter = ucnv_open(charset, &status);
    EXPECT_TRUE(U_SUCCESS(status)) << charset;
    // Four bytes for each UTF-16 unit cover the widest charset used here, GB18030. The buffer
    // starts uninitialised, so it must be cut to the n bytes written before it is read.
    QByteArray out(text.size() * 4 + 16, Qt::Uninitialized);
    // By default ICU writes a substitute for a character the charset lacks and reports no error. A
    // text must therefore fit its charset, or the comparison after decoding fails instead of this
    // conversion.
    const int32_t n = ucnv_fromUChars(converter, out.data(), int32_t(out.size()),
                                      reinterpret_cast<const char16_t*>(text.utf16()), int32_t(text.size()), &status);
    ucnv_close(converter);
    EXPECT_TRUE(U_SUCCESS(status)) << charset;
    out.truncate(n);
    return out;
}

// Cue i runs from 4i to 4i + 3.5 seconds: i = 2 gives cue 3 at 00:00:08,000 --> 00:00:11,500.
// Minutes stay 00, so more than 15 lines would push the seconds past 59. The text goes in with the
// last arg call, so a percent sign and digit in it can't be taken for a place marker.
QString srtOf(const QStringList& lines) {
    QString s;
    for (qsizetype i = 0; i < lines.size(); ++i)
        s += QStringLiteral("%1\r\n00:00:%2,000 --> 00:00:%3,500\r\n%4\r\n\r\n")
                 .arg(i + 1)
                 .arg(i * 4, 2, 10, QChar(u'0'))
                 .arg(i * 4 + 3, 2, 10, QChar(u'0'))
                 .arg(lines[i]);
    return s;
}

// Lines start four seconds apart, so i = 2 gives [00:08.00]. The title tag has to be decoded but
// must not come back as a line.
QString lrcOf(const QStringList& lines) {
    QString s = QStringLiteral("[ti:Test]\r\n");
    for (qsizetype i = 0; i < lines.size(); ++i)
        s += QStringLiteral("[00:%1.00]%2\r\n").arg(i * 4, 2, 10, QChar(u'0')).arg(lines[i]);
    return s;
}

struct LegacyCase {
    const char* charset;
    QStringList lines;
};

// Each text is a run of full sentences, since the decoder gets nothing but bytes to tell encodings
// apart. The French one has a curly apostrophe and an ellipsis, which Windows-1252 holds and
// ISO-8859-1 doesn't.
QList<LegacyCase> legacyCases() {
    // The bar separates the lines, so no sentence may contain one.
    const auto split = [](const char* text) { return QString::fromUtf8(text).split(u'|'); };
    return {
        {"Shift_JIS", split("今日はとても良い天気ですね。|明日は雨が降るかもしれません。|私たちは公園に行きました。|"
                            "子供たちは楽しそうに遊んでいます。|駅の近くに新しい店ができました。|"
                            "彼女は毎朝コーヒーを飲みます。|この映画はとても面白かったです。|"
                            "日本語の勉強は難しいけど楽しいです。")},
        {"GB18030", split("今天天气很好。|我们去公园散步吧。|他正在学习中文。|这部电影非常有意思。|"
                          "明天可能会下雨。|孩子们在外面玩得很开心。|我每天早上喝一杯咖啡。|"
                          "车站附近开了一家新的商店。")},
        {"Big5", split("今天天氣很好。|我們去公園散步吧。|他正在學習中文。|這部電影非常有意思。|"
                       "明天可能會下雨。|孩子們在外面玩得很開心。|我每天早上喝一杯咖啡。|"
                       "車站附近開了一家新的商店。")},
        {"EUC-KR", split("오늘은 날씨가 정말 좋네요.|우리는 공원에 갔습니다.|아이들이 즐겁게 놀고 있어요.|"
                         "내일은 비가 올지도 몰라요.|이 영화는 정말 재미있었어요.|"
                         "그녀는 매일 아침 커피를 마셔요.|역 근처에 새 가게가 생겼어요.|"
                         "한국어 공부는 어렵지만 재미있어요.")},
        {"windows-1251", split("Сегодня очень хорошая погода.|Мы пошли гулять в парк.|"
                               "Дети весело играют на улице.|Завтра, может быть, пойдёт дождь.|"
                               "Этот фильм был очень интересным.|Она каждое утро пьёт кофе.|"
                               "Около вокзала открылся новый магазин.|Учить русский язык трудно, но интересно.")},
        {"ISO-8859-7", split("Σήμερα ο καιρός είναι πολύ ωραίος.|Πήγαμε μια βόλτα στο πάρκο.|"
                             "Τα παιδιά παίζουν χαρούμενα έξω.|Αύριο μπορεί να βρέξει.|"
                             "Αυτή η ταινία ήταν πολύ ενδιαφέρουσα.|Κάθε πρωί πίνει έναν καφέ.")},
        {"ISO-8859-2", split("Dzisiaj jest bardzo ładna pogoda.|Poszliśmy na spacer do parku.|"
                             "Dzieci wesoło bawią się na dworze.|Jutro może padać deszcz.|"
                             "Ten film był bardzo ciekawy.|Ona każdego ranka pije kawę.")},
        {"windows-1252", split("Aujourd’hui il fait très beau.|Nous sommes allés au café près de l’école.|"
                               "Les enfants jouent dehors à côté du château.|Demain, il pleuvra peut-être…|"
                               "Ce film était vraiment intéressant.|Elle boit un café chaque matin.")},
    };
}

TEST(LegacyEncodings, SubtitleAndLrcFilesReadCorrectly) {
    QTemporaryDir dir;
    for (const LegacyCase& c : legacyCases()) {
        SCOPED_TRACE(c.charset);
        // Whole files, as they lie beside the media.
        for (const char* ext : {"srt", "lrc"}) {
            const QString text = QLatin1String(ext) == QLatin1String("srt") ? srtOf(c.lines) : lrcOf(c.lines);
            const QByteArray bytes = encoded(text, c.charset);
            ASSERT_NE(bytes, text.toUtf8());  // really not UTF-8
            // The match is exact, carriage returns included, and an empty optional fails it too.
            EXPECT_EQ(P::decodeSubtitleData(bytes), text) << ext;
            const QString path = dir.filePath(QStringLiteral("film.%1.%2").arg(QLatin1String(c.charset), ext));
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(bytes);
            // Closing flushes the buffered bytes. The reader gets only the path and could
            // otherwise find an empty or short file.
            f.close();
            EXPECT_EQ(texts(P::readSidecarLines({path, std::nullopt})), c.lines) << ext;
        }
    }
}

TEST(LegacyEncodings, UnicodeStillComesFirstAndAnythingElseReadsAsWindows1252) {
    const QString text = QStringLiteral("1\n00:00:01,000 --> 00:00:02,000\nこんにちは\n");
    EXPECT_EQ(P::decodeSubtitleData(text.toUtf8()), text);
    // Bytes no detected encoding reads whole still give text.
    const QByteArray odd("1\n00:00:01,000 --> 00:00:02,000\n\x81\x8d\x8f\x90\x9d\n", 38);
    // The text line holds the five bytes that Windows-1252 leaves unassigned, and they aren't
    // valid UTF-8 either. The test asks for some text with its ASCII start intact and leaves open
    // what those bytes turn into.
    const auto decoded = P::decodeSubtitleData(odd);
    ASSERT_TRUE(decoded);
    EXPECT_TRUE(decoded->startsWith(QStringLiteral("1\n00:00:01,000")));
}

TEST(SubRipAsPeopleWriteIt, CueForms) {
    struct Case {
        const char* name;
        const char* srt;
        QStringList texts;
    };
    // A line of digits is a cue number only when a time line comes next: the 2 before 00:00:03,000
    // goes, while 42 before a blank line stays as text. An arrow without times around it is text
    // as well. The broken cue ends at 8 seconds, before its start at 9, and takes only its own
    // text with it. Reference names are case-sensitive, which gives both É and é.
    const Case cases[] = {
        {"no blank line between cues",
         "1\n00:00:01,000 --> 00:00:02,000\nOne\n2\n00:00:03,000 --> 00:00:04,000\nTwo\n"
         "00:00:05,000 --> 00:00:06,000\nThree",
         {"One", "Two", "Three"}},
        {"separator lines of spaces and tabs",
         "1\n00:00:01,000 --> 00:00:02,000\nOne\n   \n2\n00:00:03,000 --> 00:00:04,000\nTwo\n\t \n"
         "3\n00:00:05,000 --> 00:00:06,000\nThree",
         {"One", "Two", "Three"}},
        {"text holding an arrow",
         "1\n00:00:01,000 --> 00:00:02,000\nGo --> there\nand <-- back\n\n2\n00:00:03,000 --> 00:00:04,000\n-->",
         {"Go --> there\nand <-- back", "-->"}},
        {"missing cue numbers",
         "00:00:01,000 --> 00:00:02,000\nOne\n\n00:00:03,000 --> 00:00:04,000\nTwo",
         {"One", "Two"}},
        {"a number that is text stays",
         "1\n00:00:01,000 --> 00:00:02,000\nThe answer is\n42\n\n2\n00:00:03,000 --> 00:00:04,000\nTwo",
         {"The answer is\n42", "Two"}},
        {"a broken cue between tight cues is skipped alone",
         "1\n00:00:01,000 --> 00:00:02,000\nOne\n2\n00:00:09,000 --> 00:00:08,000\nBroken\n"
         "3\n00:00:05,000 --> 00:00:06,000\nThree",
         {"One", "Three"}},
        {"SubStation codes and named references",
         "1\n00:00:01,000 --> 00:00:02,000\n{\\an8}{\\i1}Caf&eacute;{\\i0} &hellip; &mdash; &Eacute;t&eacute;\n",
         {"Café … — Été"}},
    };
    for (const Case& c : cases) {
        QStringList expected;
        for (const QString& t : c.texts)
            expected << t;
        EXPECT_EQ(texts(P::parseSubtitleFileText(QString::fromUtf8(c.srt), QStringLiteral("srt"))), expected)
            << c.name;
    }
    // The table compares texts only. This checks that a cue with no blank line before it keeps its
    // own times too: 00:00:04,500 is 4.5.
    const auto tight = P::parseSubtitleFileText(
        QStringLiteral("1\n00:00:01,000 --> 00:00:02,000\nOne\n2\n00:00:03,000 --> 00:00:04,500\nTwo"),
        QStringLiteral("srt"));
    ASSERT_EQ(tight.size(), 2);
    EXPECT_DOUBLE_EQ(tight[1].start, 3.0);
    EXPECT_DOUBLE_EQ(tight[1].end, 4.5);
    // A line of space and tab separates blocks like an empty one, and several blank lines in a row
    // give no empty block between b and c.
    EXPECT_EQ(P::cueBlocks(QStringLiteral("a\n \t\nb\n\n\nc")),
              (QList<QStringList>{{QStringLiteral("a")}, {QStringLiteral("b")}, {QStringLiteral("c")}}));
}

// The three LRC readers: the lyrics cache's, the sidecar file's (embedded
// reader) and the pasted-text one.
struct ReaderTimes {
    QList<double> lyrics, file, pasted;
};

ReaderTimes readAll(const QString& text) {
    ReaderTimes t;
    // The lyrics reader keeps timed lines without text, which the other two drop, so they are left
    // out here to make the lists comparable.
    for (const LyricLine& l : LyricsTextParser::parseLyricsText(text, QString(), QStringLiteral("id")).lines)
        if (!l.text.isEmpty())
            t.lyrics << l.timestamp;
    t.file = starts(P::parseSubtitleFileText(text, QStringLiteral("lrc")));
    t.pasted = starts(P::parseLRCLines(text));
    return t;
}

TEST(LrcAsPeopleWriteIt, TheThreeReadersAgree) {
    struct Case {
        const char* name;
        const char* text;
        QList<double> times;
    };
    // The offset is in milliseconds and is subtracted: 2.00 with +500 gives 1.5, and with -1500
    // gives 3.5. It holds for the whole text, so a tag after the lines still moves them. Fraction
    // digits are decimal places: .5 is half a second, .250 a quarter. A time that is too large
    // drops its own line and leaves the others.
    const Case cases[] = {
        {"positive offset makes lines earlier", "[offset:+500]\n[00:02.00]a\n[00:04.00]b", {1.5, 3.5}},
        {"negative offset makes lines later", "[ti:x]\n[offset:-1500]\n[00:02.00]a", {3.5}},
        {"offset after the lines", "[00:02.00]a\n[offset:1000]", {1.0}},
        {"no fraction", "[00:02]a\n[01:03]b", {2.0, 63.0}},
        {"one and three fraction digits", "[00:02.5]a\n[00:03.250]b", {2.5, 3.25}},
        {"BOM before the header tags", "\xEF\xBB\xBF[ti:Title]\n[00:01.00]a", {1.0}},
        {"BOM before a timed line", "\xEF\xBB\xBF[00:01.00]a", {1.0}},
        {"times past any track are refused", "[00:01.00]a\n[99999999:00.00]b", {1.0}},
    };
    for (const Case& c : cases) {
        const ReaderTimes t = readAll(QString::fromUtf8(c.text));
        EXPECT_EQ(t.lyrics, c.times) << c.name;
        EXPECT_EQ(t.file, c.times) << c.name;
        EXPECT_EQ(t.pasted, c.times) << c.name;
    }
}

TEST(LrcAsPeopleWriteIt, AnEmptyTimedLineEndsTheLineBeforeIt) {
    const QString text = QStringLiteral("[00:01.00]Sung\n[00:03.00]\n[00:10.00]Again");
    // The empty line at 3 seconds gives no cue of its own. It only sets the end of Sung, which is
    // 3.0 and not 10.0, where Again starts.
    const auto file = P::parseSubtitleFileText(text, QStringLiteral("lrc"));
    ASSERT_EQ(texts(file), (QStringList{QStringLiteral("Sung"), QStringLiteral("Again")}));
    EXPECT_DOUBLE_EQ(file[0].end, 3.0);
    const auto pasted = P::parseLRCLines(text);
    ASSERT_EQ(texts(pasted), (QStringList{QStringLiteral("Sung"), QStringLiteral("Again")}));
    EXPECT_DOUBLE_EQ(pasted[0].end, 3.0);
    // No line follows Again at 10.0, so the pasted reader gives it three seconds.
    EXPECT_DOUBLE_EQ(pasted[1].end, 13.0);
    const auto embedded = EmbeddedSubtitleParser::parseLines({text}, 60.0);
    ASSERT_EQ(embedded.size(), 2);
    EXPECT_DOUBLE_EQ(embedded[0].end, 3.0);
    // The lyrics document keeps the empty line: it shows the pause.
    const Lyrics lyrics = LyricsTextParser::parseLyricsText(text, QString(), QStringLiteral("id"));
    ASSERT_EQ(lyrics.lines.size(), 3);
    EXPECT_EQ(lyrics.lines[1].text, QString());
}

TEST(LrcAsPeopleWriteIt, ColonFractionsKeepEachReadersMeaning) {
    // "[mm:ss:xx]": hundredths for the lyrics and pasted readers, hours,
    // minutes and seconds for the embedded (sidecar file) reader.
    const ReaderTimes t = readAll(QStringLiteral("[01:02:03]a"));
    // 60 + 2 + 3/100 seconds. The comparison is exact and 62.03 has no exact binary form, so a
    // reader that adds up the parts differently could miss it by the last bit.
    EXPECT_EQ(t.lyrics, QList<double>{62.03});
    EXPECT_EQ(t.pasted, QList<double>{62.03});
    // 3600 + 2 * 60 + 3 seconds.
    EXPECT_EQ(t.file, QList<double>{3723.0});
}

}  // namespace
}  // namespace corvanel
