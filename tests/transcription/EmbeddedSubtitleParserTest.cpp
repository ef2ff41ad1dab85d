/*
 * Feeds lyric text, raw bytes, stored segments and metadata items to EmbeddedSubtitleParser and
 * checks the timed lines that come out. parseLRCLine is given single rows, while parseLRC takes
 * whole texts, attaches translations and sets the end times. fillEndTimes, decodeText and the
 * other entry points are called directly, so a failure points at one stage. The calls are static
 * and share no object here, so the cases do not depend on their order.
 */
#include "model/LearningEntities.h"
#include "platform/media/MediaAsset.h"
#include "transcription/EmbeddedSubtitleParser.h"

#include <gtest/gtest.h>

namespace corvanel {
namespace {

using Source = TimedSubtitleLine::Source;
using P = EmbeddedSubtitleParser;

TEST(EmbeddedLrc, TimeTags) {
    // Minutes may pass 59: [02:100:00] is 7200 + 6000 = 13200. A colon can also stand before a
    // fraction: [00:12:3] is 12.3, yet [01:02:03] is 3723. Repeated tags at the front give one
    // entry each, but a tag after text starts no entry.
    const std::pair<const char*, QList<double>> cases[] = {
        {"[00:12.3]a", {12.3}},      {"[00:12.30]a", {12.3}},  {"[00:12.300]a", {12.3}},  {"[00:12:3]a", {12.3}},
        {"[01:00:05.5]a", {3605.5}}, {"[01:02:03]a", {3723}},  {"[1:02]a", {62}},         {"[00:10][00:20]a", {10, 20}},
        {"[00:10]a[00:20]b", {10}},  {"[ar:Someone]", {}},     {"[00:05]", {5}},           {"no tags", {}},
        {"[00:05][tr]", {}},         {"[100:00.00]a", {6000}}, {"[02:100:00]a", {13200}},
    };
    for (const auto& [text, starts] : cases) {
        const auto entries = P::parseLRCLine(QString::fromLatin1(text));
        // Must stop here on a mismatch, because the loop below uses one index for both lists.
        ASSERT_EQ(entries.size(), starts.size()) << text;
        for (qsizetype i = 0; i < entries.size(); ++i)
            EXPECT_NEAR(entries[i].start, starts[i], 1e-9) << text;
    }
    EXPECT_EQ(P::parseLRCLine(QStringLiteral("[00:10]a[00:20]b")).first().text, QStringLiteral("b"));
    // A bare tag gives an entry without text: it ends the line before it.
    EXPECT_EQ(P::parseLRCLine(QStringLiteral("[00:05]")).first().text, QString());
    EXPECT_EQ(P::parseLRCLine(QStringLiteral("[00:10] <i>It's</i>  ")).first().text, QStringLiteral("It's"));
}

TEST(EmbeddedLrc, TranslationsPairByTheMillisecond) {
    // Six rows leave one line. 10.00 and 10.000 are the same millisecond, so the second Zeile is a
    // repeat and is not added again; [TR] counts like [tr], so Ligne follows on a new row. Orphan
    // has no line at 20 s and is dropped, and the empty translation at 15 s makes no line either.
    const auto lines = P::parseLRC(QStringLiteral("[00:10.00]Line\n[00:10.00][tr]Zeile\n[00:10.000][tr]Zeile\n"
                                                  "[00:10.00][TR]Ligne\n[00:20.00][tr]Orphan\n[00:15.00][tr]"),
                                   std::nullopt);
    ASSERT_EQ(lines.size(), 1);
    EXPECT_EQ(lines[0].translatedText, QStringLiteral("Zeile\nLigne"));
    EXPECT_EQ(lines[0].source, Source::embedded);

    // A translation before its line waits for it.
    const auto early = P::parseLRC(QStringLiteral("[00:03.00][tr]early\n[00:03.00]line"), std::nullopt);
    ASSERT_EQ(early.size(), 1);
    EXPECT_EQ(early[0].translatedText, QStringLiteral("early"));
}

TEST(EmbeddedLrc, EndTimes) {
    // The last line ends 6 s later or at the duration; a shared start gives 0.1 s.
    const auto lines = P::parseLRC(QStringLiteral("[00:01.00]b\n[00:01.00]a\n[00:04.00]c"), 8.0);
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines[0].text, QStringLiteral("a"));  // equal starts order by text
    EXPECT_DOUBLE_EQ(lines[0].end, 1.1);
    EXPECT_DOUBLE_EQ(lines[1].end, 4.0);
    EXPECT_DOUBLE_EQ(lines[2].end, 8.0);

    // Input order is kept here, unlike in parseLRC. The second start, -2, is raised to 0, but its
    // end comes from the original value: -2 + 6 = 4, not 0 + 6 cut to 5.
    const auto past = P::fillEndTimes({{10, 10, QStringLiteral("late"), std::nullopt, Source::embedded},
                                       {-2, -2, QStringLiteral("early"), QStringLiteral(" x "), Source::lyrics}},
                                      5.0);
    EXPECT_DOUBLE_EQ(past[0].end, 10.0);  // at or after the duration: ends at its start
    EXPECT_DOUBLE_EQ(past[1].start, 0.0);
    EXPECT_DOUBLE_EQ(past[1].end, 4.0);
    EXPECT_EQ(past[1].translatedText, QStringLiteral("x"));
    EXPECT_EQ(past[1].source, Source::lyrics);

    // None of these can serve as a duration, so the end is 1 + 6 = 7 with no cap.
    for (const double bad :
         {0.0, -1.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
        const auto l = P::fillEndTimes({{1, 1, QStringLiteral("a"), std::nullopt, Source::embedded}}, bad);
        EXPECT_DOUBLE_EQ(l[0].end, 7.0);
    }
}

TEST(EmbeddedLrc, DecodeText) {
    QByteArray utf16le("\xff\xfe", 2);
    // Iterating over the literal includes its terminator. Each unit is written low byte first to
    // match the mark above, so U+00E9 becomes e9 00.
    for (const char16_t c : u"Hi\u00e9")
        utf16le.append(char(c & 0xff)).append(char(c >> 8));  // with the trailing zero unit
    utf16le.append('\0').append('\0');
    EXPECT_EQ(P::decodeText(utf16le), QStringLiteral("Hi\u00e9"));
    // The literal is split after the mark because a hex escape takes all hex digits that follow,
    // and c, a and f would be read as part of it.
    EXPECT_EQ(P::decodeText(QByteArray("\xef\xbb\xbf"
                                       "caf\xc3\xa9")),
              QStringLiteral("caf\u00e9"));
    EXPECT_EQ(P::decodeText(QByteArray("  \n")), std::nullopt);
    EXPECT_EQ(P::decodeText(QByteArray()), std::nullopt);
}

TEST(EmbeddedLrc, StoredSegments) {
    const auto segment = [](double s, double e, QString text, QString translation) {
        auto seg = std::make_shared<LearningSegment>();
        seg->setStartTime(s);
        seg->setEndTime(e);
        seg->setText(text);
        seg->setTranslation(translation);
        return seg;
    };
    // The end 4 lies before the start 5 and is raised to it. Text is judged after markup and
    // spaces are removed, so a lone break tag leaves nothing and its segment goes; a translation
    // alone does not keep one either. Input order stays, 5 before 2.
    const auto lines = P::timedSubtitleLinesFromLearningSegments(
        {segment(5, 4, QStringLiteral(" <b>b</b> "), QStringLiteral("<i></i>")),
         segment(1, 2, QString(), QStringLiteral("x")), segment(1, 2, QStringLiteral("<br>"), QString()),
         segment(2, 3, QStringLiteral("a"), QStringLiteral(" t "))});
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0], (TimedSubtitleLine{5, 5, QStringLiteral("b"), std::nullopt, Source::transcript}));
    EXPECT_EQ(lines[1], (TimedSubtitleLine{2, 3, QStringLiteral("a"), QStringLiteral("t"), Source::transcript}));
}

TEST(EmbeddedLrc, WhichItemsHoldLyrics) {
    const auto item = [](std::optional<QString> identifier, QVariant key) {
        MediaMetadataItem i;
        i.identifier = identifier;
        i.key = key;
        return i;
    };
    // Either the identifier or a string key can qualify an item, in upper or lower case. The key
    // must really hold a string: the byte array fails although its bytes spell lyrics.
    const std::pair<MediaMetadataItem, bool> cases[] = {
        {item(media::kITunesLyricsIdentifier, {}), true},
        {item(media::kID3UnsynchronizedLyricIdentifier, {}), true},
        {item(media::kID3SynchronizedLyricIdentifier, {}), true},
        {item(QStringLiteral("xiph/LYRICS"), {}), true},
        {item(QStringLiteral("ape/UnsyncedLyric"), {}), true},
        {item(std::nullopt, QStringLiteral("\u00a9LYR")), true},
        {item(std::nullopt, QStringLiteral("usLT")), true},
        {item(QStringLiteral("ffmpeg/TRANSCRIPT"), {}), true},
        {item(std::nullopt, QStringLiteral("Subtitles")), true},
        {item(QStringLiteral("id3/TIT2"), QStringLiteral("TIT2")), false},
        {item(std::nullopt, QVariant(42)), false},
        {item(std::nullopt, QVariant(QByteArray("lyrics"))), false},
    };
    for (const auto& [i, taken] : cases)
        EXPECT_EQ(P::isLyricsMetadataItem(i), taken) << i.identifier.value_or(i.key.toString()).toStdString();

    // A blank stringValue counts as absent, so dataValue is used instead, trimmed.
    MediaMetadataItem blankString = item(media::kID3UnsynchronizedLyricIdentifier, {});
    blankString.stringValue = QStringLiteral("   ");
    blankString.dataValue = QByteArray("  from data  ");
    MediaMetadataItem plain = item(QStringLiteral("xiph/LYRICS"), {});
    plain.value = QStringLiteral(" plain ");
    MediaMetadataItem bytes = item(QStringLiteral("xiph/LYRICS"), {});
    bytes.value = QByteArray("bytes");
    MediaMetadataItem title = item(QStringLiteral("id3/TIT2"), QStringLiteral("TIT2"));
    title.stringValue = QStringLiteral("not lyrics");
    MediaMetadataItem empty = item(media::kITunesLyricsIdentifier, {});
    // Results follow the input order. title has text but is no lyrics item, and empty is one but
    // has no text, so neither adds an entry.
    EXPECT_EQ(P::lyricTexts({blankString, title, plain, empty, bytes}),
              (QStringList{QStringLiteral("from data"), QStringLiteral("plain"), QStringLiteral("bytes")}));
}

}  // namespace
}  // namespace corvanel
