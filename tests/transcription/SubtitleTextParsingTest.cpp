/*
 * Turns SubRip, WebVTT, LRC and plain text held in strings into timed lines and compares their
 * times, texts, translations and sources. One entry point of the sidecar parser is told the
 * format, another finds it in pasted text and takes an optional duration, and smaller ones read
 * single timestamps or LRC tags. The embedded parser picks among several texts and spreads untimed
 * ones over the duration. The last test turns to noise, a very large file and times far out of
 * range. The tests share no state.
 */
#include "transcription/EmbeddedSubtitleParser.h"
#include "transcription/SidecarSubtitleParser.h"

#include <gtest/gtest.h>
#include <limits>

namespace corvanel {
namespace {

using Source = TimedSubtitleLine::Source;

// Keeps the order of the lines, so comparing the result checks count and sorting as well as the
// words.
QStringList texts(const QList<TimedSubtitleLine>& lines) {
    QStringList out;
    for (const auto& l : lines)
        out << l.text;
    return out;
}

// Four cues go in and two come out. The third starts and ends at 5 s and the fourth has a start
// with four fields, so both are dropped without harming the others. The byte order mark before the
// first cue number must not cost that cue.
TEST(SubtitleTextParsing, SubRipWithCueNumbersCommaMillisecondsAndTwoLineCues) {
    const QString srt = QStringLiteral(
        "\ufeff1\r\n00:00:01,000 --> 00:00:02,500\r\nHello <i>there</i>\r\nsecond line\r\n\r\n"
        "2\r\n00:00:03,000 --> 00:00:04,000\r\n&lt;quiet&gt;\r\n\r\n\r\n"
        "3\r\n00:00:05,000 --> 00:00:05,000\r\nzero length\r\n\r\n"
        "4\r\n00:00:00:06 --> 00:00:07,000\r\nfour fields\r\n");
    const auto lines = SidecarSubtitleParser::parseSubtitleFileText(srt, QStringLiteral("SRT"));
    // Stops the test on a wrong count, since the indexing below needs both lines.
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0],
              (TimedSubtitleLine{1.0, 2.5, QStringLiteral("Hello there\nsecond line"), std::nullopt, Source::sidecar}));
    // Tags have to be removed before entities are decoded. In the other order this text would
    // become a tag and vanish.
    EXPECT_EQ(lines[1].text, QStringLiteral("<quiet>"));
}

TEST(SubtitleTextParsing, WebVTTHeaderNoteStyleAndCueSettings) {
    const QString vtt = QStringLiteral(
        "WEBVTT - Title\n\nNOTE a comment\nstill the comment\n\nSTYLE\n::cue { color: red }\n\n"
        "intro\n00:01.000 --> 00:02.000 align:start position:10%\n<v Bob>Hi</v>\n\n"
        "00:00:03.000 --> 00:00:04.000\tline:0\nThere\n");
    const auto lines = SidecarSubtitleParser::parseSubtitleFileText(vtt, QStringLiteral("vtt"));
    // The comment and style blocks give no lines, the cue name "intro" is not taken for text and
    // the voice tag is stripped. Settings after the end time are ignored, whether a space or a tab
    // comes before them.
    EXPECT_EQ(texts(lines), (QStringList{QStringLiteral("Hi"), QStringLiteral("There")}));
    EXPECT_DOUBLE_EQ(lines[0].end, 2.0);

    // A header right above the first cue keeps that cue, as WebVTT and as SubRip.
    const QString tight = QStringLiteral(
        "WEBVTT\n00:00:01.000 --> 00:00:02.000\nFirst\n\n"
        "00:00:03.000 --> 00:00:04.000\nSecond");
    // The second cue ends with the text itself, with no line break after it, and must still be
    // kept.
    EXPECT_EQ(texts(SidecarSubtitleParser::parseSubtitleFileText(tight, QStringLiteral("vtt"))),
              (QStringList{QStringLiteral("First"), QStringLiteral("Second")}));
    EXPECT_EQ(texts(SidecarSubtitleParser::parseSubtitleFileText(tight, QStringLiteral("srt"))),
              (QStringList{QStringLiteral("First"), QStringLiteral("Second")}));
}

TEST(SubtitleTextParsing, BlocksAndOrdering) {
    // A line of spaces ends a block as an empty one does.
    const QString spaced = QStringLiteral(
        "1\n00:00:01,000 --> 00:00:02,000\nOne\n   \n2\n"
        "00:00:03,000 --> 00:00:04,000\nTwo\n");
    // If the line of spaces didn't end the block, the number 2 and the next timing would run into
    // the first cue's text.
    EXPECT_EQ(texts(SidecarSubtitleParser::parseSubtitleFileText(spaced, QStringLiteral("srt"))),
              (QStringList{QStringLiteral("One"), QStringLiteral("Two")}));

    // Lines are sorted by start, not by input order or text: 10.000, 10.0004 and 10.002 give a, b
    // and 0.
    const QString close = QStringLiteral(
        "00:00:10.0004 --> 00:00:11\nb\n\n00:00:10.000 --> 00:00:11\na\n\n"
        "00:00:10.002 --> 00:00:11\n0\n");
    EXPECT_EQ(texts(SidecarSubtitleParser::parseSubtitleFileText(close, QStringLiteral("srt"))),
              (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("0")}));
}

TEST(SubtitleTextParsing, CueTimestamps) {
    // Fields count by sixties from the right: 1 * 3600 + 2 * 60 + 3.5 is 3723.5, and so is 62 * 60
    // + 3.5, since minutes may pass 59. Spaces around the text are dropped. Refused are a sign, a
    // fourth field, an empty field, letters, nan and a number too large for a double, while a
    // plain exponent such as 1e1 counts as 10.
    const std::pair<const char*, std::optional<double>> cases[] = {
        {"01:02:03,500", 3723.5},   {"62:03.5", 3723.5},           {"1:2", 62.0},
        {"-1:00", std::nullopt},    {"00:00:00:01", std::nullopt}, {"00:1e1", 10.0},
        {"a:00", std::nullopt},     {"00:", std::nullopt},         {"999999999999:00:00", 999999999999.0 * 3600},
        {"00:1e400", std::nullopt}, {"nan:00", std::nullopt},      {" 00:05 ", 5.0},
    };
    for (const auto& [text, seconds] : cases)
        EXPECT_EQ(SidecarSubtitleParser::parseCueTimestamp(QString::fromLatin1(text)), seconds) << text;
    EXPECT_EQ(SidecarSubtitleParser::parseCueTiming(QStringLiteral("00:01.000 --> 00:02.000 align:start")),
              (std::pair{1.0, 2.0}));
    // An end before the start makes the whole timing invalid; the two are not swapped.
    EXPECT_EQ(SidecarSubtitleParser::parseCueTiming(QStringLiteral("00:02.000 --> 00:01.000")), std::nullopt);
    EXPECT_EQ(SidecarSubtitleParser::parseCueTiming(QStringLiteral("no arrow")), std::nullopt);
}

TEST(SubtitleTextParsing, PastedLrcTags) {
    // The number of starts is also the number of lines expected, so an empty list means that the
    // text gives none.
    struct Case {
        const char* text;
        QList<double> starts;
    };
    // Digits after the point are a decimal fraction, so .5, .50 and .500 are all half a second. A
    // colon there works the same way: [01:02:03] is 62.03 s, not an hour and two minutes. Minutes
    // may have three digits, 100 * 60 + 2 = 6002. A name tag, or a time without text, gives no
    // line.
    const Case cases[] = {
        {"[01:02.5]a", {62.5}},   {"[01:02.50]a", {62.5}}, {"[01:02.500]a", {62.5}}, {"[01:02:50]a", {62.5}},
        {"[01:02.05]a", {62.05}}, {"[1:02]a", {62}},       {"[100:02.00]a", {6002}}, {"[ti:Title]", {}},
        {"[01:02:03]a", {62.03}}, {"[00:05.00]", {}},
    };
    for (const Case& c : cases) {
        const auto lines = SidecarSubtitleParser::parseLRCLines(QString::fromLatin1(c.text));
        ASSERT_EQ(lines.size(), c.starts.size()) << c.text;
        for (qsizetype i = 0; i < lines.size(); ++i)
            EXPECT_DOUBLE_EQ(lines[i].start, c.starts[i]) << c.text;
    }
    const auto two =
        SidecarSubtitleParser::parseLRCLines(QStringLiteral("[00:01.00][00:02.00]Same\n[00:05.00]A [00:06.00]B"));
    // Each time tag on a row gives a line with the text after the row's last tag. So the second
    // row gives B at 5 s and at 6 s, and A is lost.
    EXPECT_EQ(texts(two),
              (QStringList{QStringLiteral("Same"), QStringLiteral("Same"), QStringLiteral("B"), QStringLiteral("B")}));
    // A line ends where the next one starts, here at 2 s.
    EXPECT_DOUBLE_EQ(two[0].end, 2.0);
    EXPECT_DOUBLE_EQ(two[3].end, 9.0);  // the last line lasts 3 s, whatever the duration
    // Pasted LRC is marked as a transcript, while the same form read as a file is marked as
    // sidecar.
    EXPECT_EQ(two[0].source, Source::transcript);
}

TEST(SubtitleTextParsing, PastedTextOfAnyForm) {
    const auto cues =
        SidecarSubtitleParser::parseSubtitleText(QStringLiteral("WEBVTT\n\n00:01.000 --> 00:02.000\nHi"), std::nullopt);
    EXPECT_EQ(texts(cues), QStringList{QStringLiteral("Hi")});

    // The artist tag gives no line, and the duration of 100 s doesn't make the parser treat tagged
    // text as plain.
    const auto lrc = SidecarSubtitleParser::parseSubtitleText(QStringLiteral("[ar:x]\n[00:01.00]Sung"), 100);
    EXPECT_EQ(texts(lrc), QStringList{QStringLiteral("Sung")});

    // Line feed, the CR LF pair, a lone carriage return and the Unicode line separator each end
    // one line, which makes five.
    const QString five = QStringLiteral("one\ntwo\r\nthree\rfour\u2028five");
    // Sharing 0.5 s would leave 0.1 s a line, so the floor of one second applies and the fifth
    // line runs from 4 to 5 s, past the given duration.
    const auto shortSpan = SidecarSubtitleParser::parseSubtitleText(five, 0.5);
    ASSERT_EQ(shortSpan.size(), 5);
    EXPECT_DOUBLE_EQ(shortSpan[4].start, 4.0);
    EXPECT_DOUBLE_EQ(shortSpan[4].end, 5.0);
    // 100 s over five lines is 20 s each, so the second runs from 20 to 40 s.
    const auto longSpan = SidecarSubtitleParser::parseSubtitleText(five, 100);
    EXPECT_DOUBLE_EQ(longSpan[1].start, 20.0);
    EXPECT_DOUBLE_EQ(longSpan[1].end, 40.0);
    // A duration that is not finite counts as none: one second per line.
    for (const double d : {std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()}) {
        const auto lines = SidecarSubtitleParser::parseSubtitleText(five, d);
        ASSERT_EQ(lines.size(), 5);
        EXPECT_DOUBLE_EQ(lines[4].end, 5.0);
    }
    EXPECT_TRUE(SidecarSubtitleParser::parseSubtitleText(QStringLiteral(" \n\t"), 10).isEmpty());
}

TEST(SubtitleTextParsing, LrcFilesUseTheEmbeddedReader) {
    const auto lines = SidecarSubtitleParser::parseSubtitleFileText(
        QStringLiteral("[ti:x]\r\n[00:01.00]Hello\r\n[00:01.00][tr]Bonjour\r\n[00:03.00]World"), QStringLiteral("lrc"));
    // Three timed rows make two lines, because the [tr] row with the same start becomes the
    // translation of Hello.
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0], (TimedSubtitleLine{1, 3, QStringLiteral("Hello"), QStringLiteral("Bonjour"), Source::sidecar}));
    EXPECT_DOUBLE_EQ(lines[1].end, 9.0);  // 6 s without a duration
}

TEST(SubtitleTextParsing, EmbeddedTexts) {
    const QString untimed = QStringLiteral("first line\nsecond line\nthird line");
    const QString timed = QStringLiteral("[00:01.00]timed");
    // A text with times wins over an untimed one, even when it comes later in the list.
    EXPECT_EQ(texts(EmbeddedSubtitleParser::parseLines({untimed, timed}, 10)), QStringList{QStringLiteral("timed")});

    const auto spread = EmbeddedSubtitleParser::parseLines({untimed, QString()}, std::nullopt);
    ASSERT_EQ(spread.size(), 3);
    EXPECT_EQ(spread[0].source, Source::embeddedPlain);
    EXPECT_DOUBLE_EQ(spread[2].end, 12.0);  // three lines share 4 s each without a duration
    EXPECT_TRUE(EmbeddedSubtitleParser::parseLines({QString(), QStringLiteral("  ")}, 5).isEmpty());

    QStringList thirty;
    for (int i = 0; i < 30; ++i)
        thirty << QStringLiteral("w%1").arg(i);
    const QStringList groups = EmbeddedSubtitleParser::plainTextLines(thirty.join(u' '));
    // Thirty words without sentence ends are cut into tens, so the third group starts at word 20.
    // Twelve words, as checked below, still stay in one piece.
    ASSERT_EQ(groups.size(), 3);
    EXPECT_EQ(groups[2], thirty.mid(20).join(u' '));
    EXPECT_EQ(EmbeddedSubtitleParser::plainTextLines(thirty.mid(0, 12).join(u' ')).size(), 1);
    EXPECT_EQ(EmbeddedSubtitleParser::plainTextLines(QStringLiteral("It rains. We stay inside.")),
              (QStringList{QStringLiteral("It rains."), QStringLiteral("We stay inside.")}));

    // Weighted by letters; the last line ends exactly at the duration.
    const auto weighted = EmbeddedSubtitleParser::plainTextTimedLines(QStringLiteral("ab\nabcdef"), 8);
    ASSERT_EQ(weighted.size(), 2);
    EXPECT_DOUBLE_EQ(weighted[0].end, 2.0);
    EXPECT_DOUBLE_EQ(weighted[1].end, 8.0);
    // A duration of zero still leaves a short span that ends at 0.1 s. An infinite one counts as
    // none, so two lines get 4 s each and end at 8 s.
    EXPECT_DOUBLE_EQ(EmbeddedSubtitleParser::plainTextTimedLines(QStringLiteral("a\nb"), 0).back().end, 0.1);
    EXPECT_DOUBLE_EQ(
        EmbeddedSubtitleParser::plainTextTimedLines(QStringLiteral("a\nb"), std::numeric_limits<double>::infinity())
            .back()
            .end,
        8.0);
}

TEST(SubtitleTextParsing, BadInputGivesSaneLinesOrNothing) {
    QByteArray junk(1 << 20, '\0');
    // A fixed seed gives the same noise on every run, so a failure can be repeated. Unsigned
    // arithmetic wraps by definition, and the top byte is used because the low bits of such a
    // generator repeat after few steps.
    quint32 x = 12345;
    for (char& c : junk) {
        x = x * 1103515245u + 12345u;
        c = char(x >> 24);
    }
    // Latin-1 maps each byte to one character, so no noise is lost in decoding.
    const QString junkText = QString::fromLatin1(junk);
    // Noise may give lines or none. The one rule for those that come out is that none ends before
    // it starts.
    for (const char* ext : {"srt", "vtt", "lrc"})
        for (const TimedSubtitleLine& l :
             SidecarSubtitleParser::parseSubtitleFileText(junkText, QString::fromLatin1(ext)))
            EXPECT_LE(l.start, l.end);
    EXPECT_NO_THROW(SidecarSubtitleParser::parseSubtitleText(junkText, 60));

    // About 50 MB of cues: parsed whole, one line per cue.
    QString big;
    const QString cue = QStringLiteral(
        "%1\n%2:%3:%4,000 --> %2:%3:%4,500\n<b>words</b> &amp; more text, and a "
        "longer line of ordinary subtitle text\nwith a second line below it\n\n");
    // Cue i starts at second i and lasts half a second. 360,000 s is 100 hours, so the last cue
    // starts at 99:59:59 and the hours still fit two digits; a larger count would change the cue's
    // form.
    const int count = 360000;
    big.reserve(count * 141);
    // Each arg call fills the lowest marker left, at both places where a time part stands, so the
    // calls must follow the order number, hours, minutes, seconds.
    for (int i = 0; i < count; ++i)
        big += cue.arg(i)
                   .arg(i / 3600, 2, 10, QChar(u'0'))
                   .arg(i / 60 % 60, 2, 10, QChar(u'0'))
                   .arg(i % 60, 2, 10, QChar(u'0'));
    EXPECT_GT(big.size(), 50'000'000);
    EXPECT_EQ(SidecarSubtitleParser::parseSubtitleFileText(big, QStringLiteral("srt")).size(), count);

    // Hours beyond the range of a 64-bit integer are still read as a large time. The cue is kept
    // and sorts after the near one.
    const QString hugeTimes = QStringLiteral(
        "99999999999999999999:00:00,000 --> 199999999999999999999:00:00,000\nfar\n\n"
        "00:00:01,000 --> 00:00:02,000\nnear");
    EXPECT_EQ(texts(SidecarSubtitleParser::parseSubtitleFileText(hugeTimes, QStringLiteral("srt"))),
              (QStringList{QStringLiteral("near"), QStringLiteral("far")}));
}

}  // namespace
}  // namespace corvanel
