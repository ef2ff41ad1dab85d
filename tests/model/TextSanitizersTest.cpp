/*
 * Pins down how free text becomes file names and lyrics lines. Tables feed sanitizedFileName, and
 * later cases check that lyricsFileName and boundedFileName keep a joined name within 255 UTF-8
 * bytes. Lengths come in three units here: user-perceived characters for the cut of one part,
 * bytes for the joined name, and UTF-16 units wherever QString::size() is read.
 */
#include "model/TextSanitizers.h"

#include <gtest/gtest.h>

namespace corvanel {
namespace {

TEST(TextSanitizers, SanitizedFileName) {
    // Each bad character gets its own underscore, so "a::b" gives two. In " . name . " the outer
    // blanks go and then the dots, but the blanks next to the dots stay. The explicit length 8
    // carries the text past its embedded U+0000, where fromUtf16 would otherwise stop.
    const std::pair<QString, QString> rows[] = {
        {QStringLiteral("AC/DC: Live?"), QStringLiteral("AC_DC_ Live_")},
        {QStringLiteral("..."), QStringLiteral("Unknown")},
        {QStringLiteral(""), QStringLiteral("Unknown")},
        {QStringLiteral(" \n\t "), QStringLiteral("Unknown")},
        {QStringLiteral(" . name . "), QStringLiteral(" name ")},
        {QStringLiteral("a::b"), QStringLiteral("a__b")},
        {QStringLiteral("a\\b%c*d|e\"f<g>h"), QStringLiteral("a_b_c_d_e_f_g_h")},
        {QString::fromUtf16(u"nul\u0000byte", 8), QStringLiteral("nul_byte")},
        {QString::fromUtf16(u".\uFEFF\uFFFF"), QStringLiteral("__")},
        {QString::fromUtf16(u"a\uFDD0b\uFFFEc"), QStringLiteral("a_b_c")},
        {QString(250, QLatin1Char('x')), QString(200, QLatin1Char('x'))},
    };
    for (const auto& [input, expected] : rows)
        EXPECT_EQ(sanitizedFileName(input), expected) << input.toStdString();
}

TEST(TextSanitizers, FileNamesNeverKeepALoneSurrogate) {
    // The first literal is split because the hex escape would otherwise take the following b as
    // one more digit. In the last row only the first high surrogate is alone; the second belongs
    // to a valid pair and stays.
    const std::pair<std::u16string, QString> rows[] = {
        {u"a\xD800" u"b", QStringLiteral("a_b")},
        {u"a\xDC00", QStringLiteral("a_")},
        {u"\xDC00\xD800", QStringLiteral("__")},
        {u"pair \xD83C\xDFB5 kept", QString::fromUtf8("pair \U0001F3B5 kept")},
        {u"\xD83C\xD83C\xDFB5", QString::fromUtf8("_\U0001F3B5")},
    };
    for (const auto& [input, expected] : rows) {
        const QString name = sanitizedFileName(QString::fromStdU16String(input));
        EXPECT_EQ(name, expected);
        // The name survives UTF-8 and back.
        EXPECT_EQ(QString::fromUtf8(name.toUtf8()), name);
    }
    // Also when the cut at 200 characters lands next to one.
    QString longName(199, QLatin1Char('x'));
    // This is the 200th character, right at the cut, with more text after it.
    longName += QChar(0xD800);
    longName += QStringLiteral("tail");
    // A lone surrogate has no UTF-8 form, so one left in the name would come back as something
    // else.
    EXPECT_EQ(QString::fromUtf8(sanitizedFileName(longName).toUtf8()), sanitizedFileName(longName));
}

TEST(TextSanitizers, FileNameCutCountsUserPerceivedCharacters) {
    // 250 flags of two code points (four UTF-16 units) each: cut after 200 flags.
    QString flags;
    for (int i = 0; i < 250; ++i)
        flags += QString::fromUtf8("\U0001F1EF\U0001F1F5");
    // Counting UTF-16 units would leave 200 here, and counting code points 400.
    EXPECT_EQ(sanitizedFileName(flags).size(), 200 * 4);
}

TEST(TextSanitizers, LyricsFileNamesStayWithinTheFileSystemLimit) {
    EXPECT_EQ(lyricsFileName(QString(), QStringLiteral("Song")), QStringLiteral("Unknown - Song.lrc"));
    // The title loses its final dot before the extension brings its own.
    EXPECT_EQ(lyricsFileName(QStringLiteral("AC/DC"), QStringLiteral("T.N.T.")), QStringLiteral("AC_DC - T.N.T.lrc"));

    // 200 CJK characters per part: 600 bytes each before bounding.
    const QString artist(200, QChar(0x6B4C));
    const QString title(200, QChar(0x8A5E));
    const QString name = lyricsFileName(artist, title);
    EXPECT_LE(name.toUtf8().size(), 255);
    // The separator and extension take 7 bytes, which leaves 248 for the parts. At 3 bytes a
    // character that is 82 characters, or 253 bytes in all, so a much shorter name would waste
    // room.
    EXPECT_GT(name.toUtf8().size(), 250);
    EXPECT_TRUE(name.endsWith(QLatin1String(".lrc")));
    const QStringList parts = name.chopped(4).split(QStringLiteral(" - "));
    ASSERT_EQ(parts.size(), 2);
    EXPECT_TRUE(artist.startsWith(parts[0]));
    EXPECT_TRUE(title.startsWith(parts[1]));
    EXPECT_LE(std::abs(parts[0].size() - parts[1].size()), 1);
    // Writers and lookups agree: the same input always gives the same name.
    EXPECT_EQ(lyricsFileName(artist, title), name);

    // A short artist keeps its whole name; only the long title is cut, and
    // never inside a character made of several code points.
    QString emoji;
    for (int i = 0; i < 120; ++i)
        emoji += QString::fromUtf8("\U0001F469\u200D\U0001F4BB");  // 11 bytes, one character
    const QString mixed = lyricsFileName(QStringLiteral("Band"), emoji);
    EXPECT_LE(mixed.toUtf8().size(), 255);
    EXPECT_TRUE(mixed.startsWith(QLatin1String("Band - ")));
    // One emoji is 2 + 1 + 2 = 5 UTF-16 units, so a remainder means a split one.
    EXPECT_EQ((mixed.size() - int(QStringLiteral("Band - .lrc").size())) % 5, 0);
}

TEST(TextSanitizers, BoundedFileNameLeavesShortNamesAlone) {
    EXPECT_EQ(
        boundedFileName({QStringLiteral("a"), QStringLiteral("b")}, QStringLiteral(" - "), QStringLiteral(".lrc")),
        QStringLiteral("a - b.lrc"));
    // ASCII makes units and bytes equal: 251 letters and 4 for the extension.
    EXPECT_EQ(boundedFileName({QString(300, QLatin1Char('a'))}, QString(), QStringLiteral(".txt")).size(), 255);
}

TEST(TextSanitizers, SanitizedLineText) {
    // A leading tag, in either case, gives nullopt, while a blank line gives an empty string.
    EXPECT_EQ(sanitizedLineText(QStringLiteral("  [TR]Hello")), std::nullopt);
    EXPECT_EQ(sanitizedLineText(QStringLiteral("[tr] translated")), std::nullopt);
    EXPECT_EQ(sanitizedLineText(QStringLiteral("   ")), QString());
    EXPECT_EQ(sanitizedLineText(QStringLiteral("Hello [tr]")), QStringLiteral("Hello [tr]"));
    EXPECT_EQ(sanitizedLineText(QStringLiteral("  <i>Hello</i> &amp; bye  ")), QStringLiteral("Hello & bye"));
}

}  // namespace
}  // namespace corvanel
