/*
 * Checks how lyrics are written as LRC text and read back, with the emphasis on both sides
 * agreeing. Writer tests compare lrcText() with exact strings, reader tests feed text to
 * LyricsTextParser, and the round-trip tests join the two so that a change on one side shows up on
 * the other. The rules that tie them together are times in hundredths of a second, translations on
 * their own marked lines, and escapes for text that would otherwise be read as a tag, markup or a
 * new line.
 */
#include "lyrics/LyricsTextParser.h"
#include "model/Track.h"
#include "support/FakeClock.h"
#include "support/LrcRoundTrip.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace corvanel {
namespace {

const QString kID = QStringLiteral("lyrics-id");

// Supplies a fixed source and id, so tests can show that tags in the text do not replace them.
Lyrics parse(const QString& text) {
    return LyricsTextParser::parseLyricsText(text, QStringLiteral("Local Cache"), kID);
}

// The first line has a translation and the second has none, so one document covers both written
// forms.
Lyrics songDocument(Lyrics::Origin origin) {
    Lyrics l;
    l.matchedTitle = QStringLiteral("Song");
    l.matchedArtist = QStringLiteral("Singer");
    l.origin = origin;
    l.language = QStringLiteral("ja");
    l.lines = {{1.5, QStringLiteral("Hello"), QStringLiteral("Bonjour")}, {3.0, QStringLiteral("World"), std::nullopt}};
    return l;
}

// A translation is written as a second line with the same time and a [tr] marker. The online
// origin is left out, which works because the reader falls back to online when it finds no origin
// it knows.
TEST(LrcWriter, WritesHeaderAndLinesExactly) {
    EXPECT_EQ(songDocument(Lyrics::Origin::edited).lrcText(),
              QStringLiteral("[ti:Song]\n[ar:Singer]\n[origin:edited]\n[lang:ja]\n"
                             "[00:01.50]Hello\n[00:01.50][tr]Bonjour\n[00:03.00]World\n"));
    EXPECT_FALSE(songDocument(Lyrics::Origin::online).lrcText().contains(QStringLiteral("[origin:")));

    Lyrics all;
    all.matchedTitle = QString();  // present but empty is written
    all.matchedAlbum = QStringLiteral("Album");
    all.lyricist = QStringLiteral("W");
    all.composer = QStringLiteral("C");
    all.source = QStringLiteral("LRCLIB");
    // A translation that is present but empty still gets its own marked line, unlike one that is
    // absent.
    all.lines = {{2.0, QString(), QString()}};
    EXPECT_EQ(all.lrcText(),
              QStringLiteral("[ti:]\n[al:Album]\n[au:W]\n[by:C]\n[tool:LRCLIB]\n[00:02.00]\n[00:02.00][tr]\n"));
    EXPECT_EQ(Lyrics().lrcText(), QString());
}

TEST(LrcWriter, TimeTags) {
    // Rounding has to happen on the whole time before it is split: 59.996 becomes 6000 hundredths
    // and so 01:00.00, where rounding the seconds alone would give 60.00. There is no hour field,
    // so minutes grow beyond two digits, and negative times are written as zero.
    const std::pair<double, const char*> cases[] = {
        // Rounded to the nearest hundredth, carrying into seconds and minutes.
        {65.4567, "[01:05.46]"}, {12.34, "[00:12.34]"}, {0.57, "[00:00.57]"},   {59.996, "[01:00.00]"},
        {3599.999, "[60:00.00]"}, {3600, "[60:00.00]"}, {6000, "[100:00.00]"}, {0, "[00:00.00]"},
        {0.004, "[00:00.00]"},  {-3, "[00:00.00]"},
    };
    for (const auto& [t, tag] : cases) {
        Lyrics l;
        l.lines = {{t, QStringLiteral("x"), std::nullopt}};
        EXPECT_EQ(l.lrcText(), QString::fromLatin1(tag) + QStringLiteral("x\n")) << t;
    }
    // Not a time of any track: NaN as 0, a huge time as the last one the
    // readers read (it stays after every other line), never converted as is.
    Lyrics odd;
    // The upper limit is 16666666 * 60 + 39.99 = 999999999.99 seconds. Holding 1e300 to it keeps
    // the value within what an integer can take and what the reader accepts.
    odd.lines = {{std::numeric_limits<double>::quiet_NaN(), QStringLiteral("a"), std::nullopt},
                 {1e300, QStringLiteral("b"), std::nullopt}};
    EXPECT_EQ(odd.lrcText(), QStringLiteral("[00:00.00]a\n[16666666:39.99]b\n"));
    const Lyrics back = parse(odd.lrcText());
    ASSERT_EQ(back.lines.size(), 2);
    EXPECT_EQ(back.lines[1].text, QStringLiteral("b"));
}

TEST(LrcWriter, NeverWritesTextThatReadsBackAsATagOrAnotherLine) {
    // Each text as a document holds it (after cleaning, or typed by the
    // user), and the written line, which reads back to the same text.
    const std::pair<const char*, const char*> cases[] = {
        {"Plain [Chorus] words", "[00:01.00]Plain [Chorus] words"},
        {"[00:02.00]not a time", "[00:01.00]&#91;00:02.00]not a time"},
        {"[tr]not a translation", "[00:01.00]&#91;tr]not a translation"},
        {"two\nlines", "[00:01.00]two&#10;lines"},
        {"<i>shown</i> & told", "[00:01.00]&lt;i>shown&lt;/i> &amp; told"},
        {"&amp; stays visible", "[00:01.00]&amp;amp; stays visible"},
        {"[1:02]short tag", "[00:01.00]&#91;1:02]short tag"},
    };
    for (const auto& [text, line] : cases) {
        Lyrics l;
        l.lines = {{1.0, QString::fromUtf8(text), std::nullopt}};
        EXPECT_EQ(l.lrcText(), QString::fromUtf8(line) + u'\n') << text;
        const Lyrics back = parse(l.lrcText());
        ASSERT_EQ(back.lines.size(), 1) << text;
        // This holds only if the reader removes markup before it decodes entities; the other way
        // round, a decoded <i> would be stripped as markup.
        EXPECT_EQ(back.lines[0].text, QString::fromUtf8(text));
        EXPECT_EQ(back.lines[0].translatedText, std::nullopt);
    }

    // A translation of several lines, one of them tag-like, reads back whole.
    Lyrics t;
    // Each line of the translation becomes a [tr] line with the same time, and the reader joins
    // them again with line breaks. The last one keeps its bare less-than sign, since <3 does not
    // open markup.
    t.lines = {{1.0, QStringLiteral("Hello"), QStringLiteral("Bonjour\n[00:09.00] à tous\n<3")}};
    EXPECT_EQ(t.lrcText(), QStringLiteral("[00:01.00]Hello\n[00:01.00][tr]Bonjour\n[00:01.00][tr]&#91;00:09.00] à "
                                          "tous\n[00:01.00][tr]<3\n"));
    const Lyrics back = parse(t.lrcText());
    ASSERT_EQ(back.lines.size(), 1);
    EXPECT_EQ(back.lines[0].translatedText, QStringLiteral("Bonjour\n[00:09.00] à tous\n<3"));

    // A header value never spills onto a line of its own.
    Lyrics h;
    h.matchedTitle = QStringLiteral("Song\n[00:00.00]injected");
    h.source = QStringLiteral("Tool\n[00:00.00]injected");
    // The line break in a header value is replaced by a space, so this change does not reverse on
    // reading. The time tag left inside the value gives no lyric line, because the header is
    // recognised first.
    EXPECT_EQ(h.lrcText(), QStringLiteral("[ti:Song [00:00.00]injected]\n[tool:Tool [00:00.00]injected]\n"));
    EXPECT_TRUE(parse(h.lrcText()).lines.isEmpty());
}

// An empty list of times means that the text gives no line at all.
TEST(LrcReader, TimeTagForms) {
    struct Case {
        const char* text;
        QList<double> times;
    };
    // The fraction may follow a point or a colon, so 01:02:03 is 62.03 and not an hour, and a
    // single digit counts as tenths. Seconds need two digits, while minutes may have one or many:
    // 1234 * 60 + 5.1 is 74045.1. At 16666666:40.00 the time reaches 1000000000 and is refused, as
    // is a minute count too long for an integer.
    const Case cases[] = {
        {"[00:01.5]a", {1.5}},
        {"[00:01.50]a", {1.5}},
        {"[00:01.500]a", {1.5}},
        {"[00:01:50]a", {1.5}},
        {"[01:02.05]a", {62.05}},
        {"[01:02:03]a", {62.03}},
        {"[00:01]a", {1.0}},  // no fraction, as many files are written
        {"[1:2.00]a", {}},
        {"[1:02.00]a", {62.0}},
        {"[100:00.00]a", {6000.0}},    // written after 100 minutes
        {"[1234:05.10]a", {74045.1}},  // minutes of any length
        {"[00:10.00][00:20.00]Chorus", {10.0, 20.0}},
        {"[00:05.00]Hello [00:06.00]world", {5.0, 6.0}},
        {"plain text", {}},
        {"[offset:+100]", {}},
        {"\xEF\xBB\xBF[00:03.00]after a byte-order mark", {3.0}},
        {"[16666666:39.99]last", {999999999.99}},
        {"[16666666:40.00]past any track", {}},
        {"[99999999999999999999999:00.00]x", {}},
        {"[tool:Kavio]", {}},
        {"[TI:Upper]", {}},
    };
    for (const Case& c : cases) {
        const Lyrics l = parse(QString::fromUtf8(c.text));
        QList<double> times;
        for (const LyricLine& line : l.lines)
            times << line.timestamp;
        // Stops on a wrong count, so the loop below cannot index past the shorter list.
        ASSERT_EQ(times.size(), c.times.size()) << c.text;
        for (qsizetype i = 0; i < times.size(); ++i)
            EXPECT_DOUBLE_EQ(times[i], c.times[i]) << c.text;
    }
    // Every tag on a line shares the text after the last one, so the line at 5 seconds also reads
    // "world" and "Hello" is dropped.
    EXPECT_EQ(parse(QStringLiteral("[00:05.00]Hello [00:06.00]world")).lines[0].text, QStringLiteral("world"));
    const Lyrics chorus = parse(QStringLiteral("[00:10.00][00:20.00]Chorus"));
    EXPECT_EQ(chorus.lines[1].text, QStringLiteral("Chorus"));
}

TEST(LrcReader, LineTextsAndTranslations) {
    const Lyrics bare = parse(QStringLiteral("[00:05.00]"));
    ASSERT_EQ(bare.lines.size(), 1);
    EXPECT_EQ(bare.lines[0].text, QString());
    // A marker alone makes neither a line nor a translation.
    EXPECT_TRUE(parse(QStringLiteral("[00:05.00][tr]")).lines.isEmpty());

    // Equal lines at equal times are both kept, since a repeated line may be meant.
    const Lyrics twice = parse(QStringLiteral("[00:09.00]Hey\n[00:09.00]Hey"));
    ASSERT_EQ(twice.lines.size(), 2);
    EXPECT_EQ(twice.lines[0], twice.lines[1]);

    const Lyrics cleaned = parse(QStringLiteral("[00:01.00]  <i>Soft</i> &amp; low  "));
    EXPECT_EQ(cleaned.lines[0].text, QStringLiteral("Soft & low"));

    struct Case {
        const char* text;
        QList<std::optional<QString>> translations;
    };
    // Times are matched by their hundredth, cut and not rounded: 5.001 and 5.009 pair up, though
    // 5.009 would round to 5.01, while 5.010 starts the next one. A translation ahead of its line
    // waits for the first line with that time, and one that finds no line is dropped.
    const Case cases[] = {
        {"[00:05.00]Hello\n[00:05.00][TR] Hola", {QStringLiteral("Hola")}},
        {"[00:05.00][tr]Hola\n[00:05.00]Hello", {QStringLiteral("Hola")}},
        {"[00:05.00]Hello\n[00:05.00][tr]first\n[00:05.00][tr]second", {QStringLiteral("first\nsecond")}},
        {"[00:05.001]Hello\n[00:05.009][tr]same hundredth", {QStringLiteral("same hundredth")}},
        {"[00:05.001]Hello\n[00:05.010][tr]next hundredth", {std::nullopt}},
        // A translation belongs to the one line it follows.
        {"[00:07.00]a\n[00:07.00]b\n[00:07.00][tr]of b", {std::nullopt, QStringLiteral("of b")}},
        {"[00:07.00]a\n[00:07.00][tr]of a\n[00:07.00]b", {QStringLiteral("of a"), std::nullopt}},
        {"[00:07.00][tr]waits\n[00:07.00]a\n[00:07.00]b", {QStringLiteral("waits"), std::nullopt}},
        {"[00:05.00]Hello\n[00:05.00][tr]<i>Hola</i> &amp; adiós", {QStringLiteral("Hola & adiós")}},
        {"[00:01.00][tr]orphan\n[00:02.00]x", {std::nullopt}},
        {"[00:05.00]Hello\r\n[00:05.00][tr]Hola\r\n", {QStringLiteral("Hola")}},
    };
    for (const Case& c : cases) {
        const Lyrics l = parse(QString::fromUtf8(c.text));
        // The list also fixes the number of lines, so a translation wrongly kept as a line of its
        // own would fail here.
        ASSERT_EQ(l.lines.size(), c.translations.size()) << c.text;
        for (qsizetype i = 0; i < l.lines.size(); ++i)
            EXPECT_EQ(l.lines[i].translatedText, c.translations[i]) << c.text;
    }
}

// A repeated tag replaces the earlier value, and an empty one removes it.
TEST(LrcReader, HeaderTags) {
    Lyrics l =
        parse(QStringLiteral("[ti:A]\n[ar:  Singer\t]\n[al:Live [2019]]\n[au:W]\n[by:C]\n[lang:ja]\n"
                             "[origin:manualImport]\n[tool:ignored]\n[ti:]\n[00:01.00]x"));
    EXPECT_EQ(l.matchedTitle, std::nullopt);  // the later empty tag clears it
    EXPECT_EQ(l.matchedArtist, QStringLiteral("Singer"));
    // The value runs to the last bracket of the line, so brackets inside it survive.
    EXPECT_EQ(l.matchedAlbum, QStringLiteral("Live [2019]"));
    EXPECT_EQ(l.lyricist, QStringLiteral("W"));
    EXPECT_EQ(l.composer, QStringLiteral("C"));
    EXPECT_EQ(l.language, QStringLiteral("ja"));
    EXPECT_EQ(l.origin, Lyrics::Origin::manualImport);
    // The tool tag is read past; the source stays the one given by the caller.
    EXPECT_EQ(l.source, QStringLiteral("Local Cache"));
    EXPECT_EQ(l.id, kID);

    EXPECT_EQ(parse(QStringLiteral("[ti:  A  ]")).matchedTitle, QStringLiteral("A"));
    // Origin names are matched by case, and an unknown one falls back to online instead of
    // failing.
    EXPECT_EQ(parse(QStringLiteral("[origin:Edited]")).origin, Lyrics::Origin::online);
    const Lyrics none = parse(QStringLiteral("just words\nno tags"));
    EXPECT_TRUE(none.lines.isEmpty());
    EXPECT_EQ(none.matchedTitle, std::nullopt);
}

// This overload takes the id from the track's file URL, in its percent-encoded form, and the
// download time from the current clock, so the fake clock must exist before the call.
TEST(LrcReader, SortsLinesAndTakesIdentityFromTrackAndClock) {
    test::FakeClock clock;
    Track track;
    track.setFileURLString(QStringLiteral("/music/My Song.mp3"));
    const Lyrics l = LyricsTextParser::parseLyricsText(QStringLiteral("[00:03.00]c\n[00:01.00]a\n[00:02.00]b"),
                                                       QStringLiteral("Manual Import"), track);
    ASSERT_EQ(l.lines.size(), 3);
    EXPECT_EQ(l.lines[0].text, QStringLiteral("a"));
    EXPECT_EQ(l.lines[2].text, QStringLiteral("c"));
    EXPECT_EQ(l.id, QStringLiteral("file:///music/My%20Song.mp3"));
    EXPECT_EQ(l.downloadedAt, clock.now());

    Track streamless;
    // Without a file URL the id is not left empty but generated, 36 characters long.
    EXPECT_EQ(LyricsTextParser::parseLyricsText(QString(), QString(), streamless).id.size(), 36);
}

// The steps of 150.25 seconds fit exactly into hundredths, so times must come back unchanged. The
// last line, 59 * 150.25 = 8864.75, is written as 147:44.75 and needs three minute digits.
TEST(LrcReader, RoundTripKeepsEveryLineOfALongLecture) {
    Lyrics l;
    l.matchedTitle = QStringLiteral("Lecture");
    l.matchedAlbum = QStringLiteral("Course");
    l.lyricist = QStringLiteral("Speaker");
    l.composer = QStringLiteral("Nobody");
    l.origin = Lyrics::Origin::correctedTranscript;
    l.language = QStringLiteral("en");
    for (int i = 0; i < 60; ++i)
        l.lines << LyricLine{i * 150.25, QStringLiteral("Line %1").arg(i),
                             i % 3 == 0 ? std::optional<QString>(QStringLiteral("T%1").arg(i)) : std::nullopt};
    const Lyrics back = parse(l.lrcText());
    ASSERT_EQ(back.lines.size(), l.lines.size());  // lines past 6000 s included
    for (qsizetype i = 0; i < l.lines.size(); ++i) {
        EXPECT_DOUBLE_EQ(back.lines[i].timestamp, l.lines[i].timestamp);
        EXPECT_EQ(back.lines[i].text, l.lines[i].text);
        EXPECT_EQ(back.lines[i].translatedText, l.lines[i].translatedText);
    }
    EXPECT_EQ(back.matchedTitle, l.matchedTitle);
    EXPECT_EQ(back.matchedAlbum, l.matchedAlbum);
    EXPECT_EQ(back.lyricist, l.lyricist);
    EXPECT_EQ(back.composer, l.composer);
    EXPECT_EQ(back.origin, l.origin);
    EXPECT_EQ(back.language, l.language);
}

// Malformed input must not throw, and it must not make the reader lose lines that carry a valid
// tag.
TEST(LrcReader, BadInputGivesSaneLinesOrNothing) {
    QByteArray junk(200000, '\0');
    // Since 251 is prime and does not divide 7919, the bytes run through all values from 0 to 250
    // before they repeat. The largest product, 199999 * 7919, still fits into a 32-bit int.
    for (int i = 0; i < junk.size(); ++i)
        junk[i] = char((i * 7919) % 251);
    EXPECT_NO_THROW(parse(QString::fromLatin1(junk)));

    // One long line of many tags and unclosed markup.
    QString longLine;
    for (int i = 0; i < 20000; ++i)
        longLine += QStringLiteral("[00:01.00]<i<b<rt");
    const Lyrics many = parse(longLine);
    // There is one line for each tag, even though they all share one time and one text.
    EXPECT_EQ(many.lines.size(), 20000);
}

}  // namespace
}  // namespace corvanel

namespace corvanel {
namespace {

// The tag is in milliseconds and is subtracted, so +500 moves 2.00 to 1.5 and -250 moves it to
// 2.25.
TEST(LrcReader, OffsetTagMovesEveryLine) {
    struct Case {
        const char* text;
        QList<double> times;
    };
    // The tag may come after the lines it moves, so the shift can only be settled once the whole
    // text is read. With +3000 the line at 1 second would land at -2 and is held at 0, while the
    // one at 5 moves to 2. A value that is not a number leaves the times alone.
    const Case cases[] = {
        {"[offset:+500]\n[00:02.00]a\n[00:03.00]b", {1.5, 2.5}},  // positive: earlier
        {"[offset:-250]\n[00:02.00]a", {2.25}},
        {"[00:02.00]a\n[OFFSET: 1000 ]", {1.0}},  // anywhere, any case
        {"[offset:+3000]\n[00:01.00]a\n[00:05.00]b", {0.0, 2.0}},  // never before the start
        {"[offset:abc]\n[00:02.00]a", {2.0}},
    };
    for (const Case& c : cases) {
        const Lyrics l = parse(QString::fromUtf8(c.text));
        ASSERT_EQ(l.lines.size(), c.times.size()) << c.text;
        for (qsizetype i = 0; i < l.lines.size(); ++i)
            EXPECT_DOUBLE_EQ(l.lines[i].timestamp, c.times[i]) << c.text;
    }
    // Translations keep to the lines they were written for.
    const Lyrics t = parse(QStringLiteral("[offset:500]\n[00:02.00]a\n[00:02.00][tr]x"));
    EXPECT_EQ(t.lines[0].translatedText, QStringLiteral("x"));
}

// The helper returns a description of the first difference it reports, or nothing when the
// document survives reading, writing and reading again.
TEST(LrcRoundTrip, ReadWriteReadKeepsTheDocument) {
    // These texts sit where the two sides could drift apart: fractions that carry, as 12.999 does
    // into 13.00, entities that decode into something like a tag, and control characters whose
    // removal creates one. One literal is split after \x01 because the digits that follow would
    // otherwise be taken into the hex escape.
    const char* const texts[] = {
        "[ti:Song]\n[ar:Singer]\n[al:Live [2019]]\n[au:W]\n[by:C]\n[origin:edited]\n[lang:ja]\n"
        "[00:01.50]Hello\n[00:01.50][tr]Bonjour\n[00:03.00]World",
        "[00:12.345]three digits\n[00:12.999]carry\n[01:59.996]carry into minutes",
        "[00:07.00]a\n[00:07.00]b\n[00:07.00][tr]of b\n[00:07.00][tr]and more",
        "[00:07.00][tr]first\n[00:07.00]a\n[00:07.00][tr]second",
        "[00:05.00]&#91;00:01.00]decoded tag\n[00:06.00]&#91;tr]decoded marker",
        "[00:05.00]x&#10;y\n[00:06.00]a\x01[00:09.00]b\n[00:07.00]&amp;lt;visible&amp;gt;",
        "[00:05.00]Hello\n[00:05.00][tr]&#91;00:02.00]inside a translation",
        "[00:05.00][\x01" "00:01.00]a removed control character",
        "[ti: ]\n[ar:\t]\n[00:01]no fraction\n[1:02:5]colon",
        "[offset:-2000]\n[00:01.00]later\n[offset:+500]",
        "\xEF\xBB\xBF[ti:After BOM]\n[00:00.004]a",
        "[16666666:39.99]last\n[16666666:39.994]rounds to last",
        "[00:10.00][00:20.00]Chorus\n[00:10.00][00:20.00][tr]Refrain",
        "[tool:[00:01.00]x]\n[00:02.00]y",
        "[00:01.00]\n[00:01.00][tr]empty line, translated\n[00:02.00]",
    };
    for (const char* text : texts) {
        const auto difference = test::lrcRoundTripDifference(QString::fromUtf8(text));
        EXPECT_FALSE(difference) << text << "\n" << difference.value_or(QString()).toStdString();
    }
}

// Runs the same check over the stored input files, so inputs kept there also serve as regression
// cases. KAVIO_FUZZ_CORPUS must be a string literal, as it is joined to the slash at compile time.
TEST(LrcRoundTrip, HoldsOverTheFuzzCorpus) {
    int files = 0;
    for (const char* folder : {"lrc_roundtrip", "lrc_readers"}) {
        QDir dir(QStringLiteral(KAVIO_FUZZ_CORPUS "/") + QLatin1String(folder));
        for (const QString& name : dir.entryList(QDir::Files)) {
            QFile f(dir.filePath(name));
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            // The files may hold arbitrary bytes; fromUtf8 turns invalid sequences into
            // replacement characters, so the comparison works on valid text.
            const auto difference = test::lrcRoundTripDifference(QString::fromUtf8(f.readAll()));
            EXPECT_FALSE(difference) << name.toStdString() << ": " << difference.value_or(QString()).toStdString();
            ++files;
        }
    }
    // A folder that does not exist gives an empty list and no error, so without this count a wrong
    // corpus path would pass unnoticed.
    EXPECT_GT(files, 0);
}

}  // namespace
}  // namespace corvanel
