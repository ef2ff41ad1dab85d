/*
 * Runs subtitle text through cleanSubtitleText and compares the result with the plain text
 * expected, and also calls the helpers entityScalar, decodeNumericEntities and
 * removingControlCharacters directly. The tables pin the order of the steps as well as their
 * results: tags go before references are decoded, a reference is decoded once, and line ends and
 * control characters are settled after that. The long inputs hold the cleaner to sane output on
 * unclosed and deeply nested markup.
 */
#include "platform/text/SubtitleTextCleaner.h"

#include <gtest/gtest.h>

namespace corvanel {
namespace {

TEST(SubtitleTextCleaner, Cases) {
    // QString pairs rather than C strings, because one input holds a NUL that would end a C string
    // early.
    const std::pair<QString, QString> cases[] = {
        // Plain text: only the ends are trimmed; inner blank lines and indentation stay.
        {QStringLiteral("  one\n\n   two  \n"), QStringLiteral("one\n\n   two")},
        // One tag makes it markup: every line trimmed, empty lines dropped.
        {QStringLiteral("  <i>one</i>\n\n   two  \n"), QStringLiteral("one\ntwo")},
        {QStringLiteral("a < b and 3<4"), QStringLiteral("a < b and 3<4")},
        {QStringLiteral("<ruby>漢<rp>(</rp><rt>かん</rt><rp>)</rp>字</ruby>"), QStringLiteral("漢字")},
        {QStringLiteral("<!-- a comment\nacross lines -->"), QString()},
        {QStringLiteral("keep <!-- gone --> this"), QStringLiteral("keep  this")},
        {QStringLiteral("<00:01.50>Hel<00:00:02,250>lo <1:02.5>you"), QStringLiteral("Hello you")},
        {QStringLiteral("<c.yellow.bg_blue>Hi</c> <v Roger Bingham>there</v><br/>"), QStringLiteral("Hi there")},
        {QStringLiteral("<font color=\"#ff0000\">Red</font>"), QStringLiteral("Red")},
        {QStringLiteral("&#65;&#x42;"), QStringLiteral("AB")},
        {QStringLiteral("&#xD800; &#1114112; &#X42;"), QStringLiteral("&#xD800; &#1114112; &#X42;")},
        {QStringLiteral("&AMP;lt;"), QStringLiteral("&lt;")},
        {QStringLiteral("&lt;b&gt;bold&lt;/b&gt;"), QStringLiteral("<b>bold</b>")},
        {QStringLiteral("a&NBSP;b&nbsp;c"), QStringLiteral("a b c")},
        {QStringLiteral("&quot;x&quot; &apos;y&apos; &lrm;z&RLM;"), QStringLiteral("\"x\" 'y' z")},
        {QStringLiteral("a\u0000b\u0085c\u009fd"), QStringLiteral("abcd")},
        {QStringLiteral("a\r\nb\rc"), QStringLiteral("a\nb\nc")},
        {QStringLiteral("tab\tinside"), QStringLiteral("tab\tinside")},
        // A control character or line end made by a reference goes too.
        {QStringLiteral("a&#1;b"), QStringLiteral("ab")},
        {QStringLiteral("x&#0;y&#x7f;z"), QStringLiteral("xyz")},
        {QStringLiteral("one&#13;two"), QStringLiteral("one\ntwo")},
        {QString(), QString()},
    };
    for (const auto& [input, expected] : cases)
        EXPECT_EQ(cleanSubtitleText(input), expected) << input.toStdString();
}

// The argument is what stands between "&#" and ";", with a leading x for hexadecimal. Surrogates
// such as xDFFF are refused, 1114111 (0x10FFFF) is the last value taken, and 99999999999 does not
// even fit 32 bits.
TEST(SubtitleTextCleaner, EntityScalars) {
    EXPECT_EQ(entityScalar(u"65"), char32_t(65));
    EXPECT_EQ(entityScalar(u"x1F600"), char32_t(0x1F600));
    EXPECT_EQ(entityScalar(u"x"), std::nullopt);
    EXPECT_EQ(entityScalar(u"xDFFF"), std::nullopt);
    EXPECT_EQ(entityScalar(u"1114111"), char32_t(0x10FFFF));
    EXPECT_EQ(entityScalar(u"99999999999"), std::nullopt);
    EXPECT_EQ(entityScalar(u"12a"), std::nullopt);
    // This scalar lies above U+FFFF, so it must become two UTF-16 units.
    EXPECT_EQ(decodeNumericEntities(QStringLiteral("&#x1F600;!")), QStringLiteral("\U0001F600!"));
    // Tab and newline are control characters too, but they are kept.
    EXPECT_EQ(removingControlCharacters(QStringLiteral("a\u0001\tb\n")), QStringLiteral("a\tb\n"));
}

TEST(SubtitleTextCleaner, NestedAndUnclosedMarkupOnLongInput) {
    // Openings without closings, tags within tags: sane text, in one pass.
    QString input;
    // Each round adds 17 characters, 1.7 million in all, and none of its openings is ever closed.
    for (int i = 0; i < 100000; ++i)
        input += QStringLiteral("<rt<rp<!--<i <b>x");
    const QString out = cleanSubtitleText(input);
    // What remains of such broken markup is not fixed exactly, only that no whole tag survives and
    // the text is not lost.
    EXPECT_FALSE(out.contains(QStringLiteral("<b>")));
    EXPECT_TRUE(out.contains(u'x'));

    QString nested =
        QStringLiteral("<i>").repeated(50000) + QStringLiteral("deep") + QStringLiteral("</i>").repeated(50000);
    EXPECT_EQ(cleanSubtitleText(nested), QStringLiteral("deep"));

    QString manyRuby;
    for (int i = 0; i < 50000; ++i)
        manyRuby += QStringLiteral("字<rt>じ</rt>");
    // The reading inside rt goes with its tags, so only the base characters remain.
    EXPECT_EQ(cleanSubtitleText(manyRuby), QStringLiteral("字").repeated(50000));
}

TEST(SubtitleTextCleaner, SubStationCodesAndNamedReferences) {
    // Braces go only when a backslash follows the opening one and a closing one exists. Names of
    // letters keep their case (eacute and Eacute differ, eAcute is unknown), while AMP and NBSP
    // are also taken in capitals.
    const std::pair<const char*, const char*> cases[] = {
        {"{\\an8}Top line", "Top line"},
        {"{\\i1}italic{\\i0} and {\\b1}bold{\\b0}", "italic and bold"},
        {"{\\pos(10,20)\\c&H00FF00&}green", "green"},
        {"a {comment without backslash} b", "a {comment without backslash} b"},
        {"{\\unclosed", "{\\unclosed"},
        {"&eacute;&Eacute;&ntilde;&ccedil;&szlig;&euro;&copy;&trade;&hellip;&ldquo;x&rdquo;",
         "éÉñçß€©™…“x”"},
        {"&Eacute; is not &eAcute;", "É is not &eAcute;"},
        {"&amp;eacute; stays visible", "&eacute; stays visible"},
        {"&unknown; &toolongnameforanyentity; &;", "&unknown; &toolongnameforanyentity; &;"},
        {"&AMP; &NBSP;x", "&  x"},
    };
    for (const auto& [input, expected] : cases)
        EXPECT_EQ(cleanSubtitleText(QString::fromUtf8(input)), QString::fromUtf8(expected)) << input;
}

}  // namespace
}  // namespace corvanel
