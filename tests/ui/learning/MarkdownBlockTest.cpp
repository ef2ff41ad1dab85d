// The line rules of the explanation's Markdown, the inline runs inside them,
// inert hostile replies and the rewrite of only the changed lines.
#include "ui/learning/MarkdownBlock.h"

#include <QApplication>
#include <QImage>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFragment>
#include <gtest/gtest.h>

using namespace corvanel;

namespace {

// piecesOf tells a bullet by exact equality with this colour, and the picture test counts pixels
// with red over 150 and green and blue under 90. A new value has to satisfy both, as 220, 20, 30
// does.
const QColor kBullet(220, 20, 30);

// Every fragment of the document: its text and the formats that matter.
struct Piece {
    QString text;
    bool bold = false;
    bool italic = false;
    bool code = false;
    bool heading = false;
    bool bullet = false;
    bool anchor = false;
    // The comparison covers every field, so an expected Piece that names just its text and one
    // flag also demands that the flags left out are false.
    friend bool operator==(const Piece&, const Piece&) = default;
};

QList<QList<Piece>> piecesOf(const QTextDocument* document) {
    QList<QList<Piece>> lines;
    // A block without text still adds an empty list, so an index into the result is the block
    // number and the line number of the reply.
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        QList<Piece> line;
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const QTextCharFormat f = fragment.charFormat();
            // A heading's own weight is DemiBold, which lies below Bold. A plain heading run is
            // therefore `heading` and not `bold`, while a `**x**` run inside it is `bold` and no
            // longer `heading`.
            line.append({fragment.text(), f.fontWeight() >= QFont::Bold, f.fontItalic(), f.fontFixedPitch(),
                         f.fontWeight() == QFont::DemiBold, f.foreground().color() == kBullet, f.isAnchor()});
        }
        lines.append(line);
    }
    return lines;
}

class MarkdownBlockTest : public ::testing::Test {
protected:
    // Each call replaces the widget, so a pointer from an earlier call dangles afterwards. Copy
    // out what you need first, as the height test does with `oneLine`. The size is set before the
    // text, so heights from different calls belong to the same width.
    MarkdownBlock* block(const QString& raw) {
        view = std::make_unique<MarkdownBlock>();
        view->setBulletColor(kBullet);
        view->resize(720, 100);
        view->setRaw(raw);
        return view.get();
    }
    QString plain(const QString& raw) { return block(raw)->document()->toPlainText(); }
    std::unique_ptr<MarkdownBlock> view;
};

}  // namespace

TEST_F(MarkdownBlockTest, LineRulesGiveTheShownText) {
    struct Case {
        QString raw;
        QString shown;
    };
    // Heading marks need no space after them, but a bullet mark does: `-word` stays as it is. The
    // mark and one space become the bullet and two spaces, and further spaces are kept, so `-   x`
    // ends with four spaces before the x.
    const Case cases[] = {
        {u""_qs, u""_qs},
        {u"## Word"_qs, u"Word"_qs},
        {u"#Word"_qs, u"Word"_qs},
        {u"###"_qs, u""_qs},
        {u"###CONTEXT"_qs, u"CONTEXT"_qs},
        {u"   - indented"_qs, u"\u2022  indented"_qs},
        {u"-word"_qs, u"-word"_qs},
        {u"*em*"_qs, u"em"_qs},
        {u"- "_qs, u"-"_qs},
        {u"-   x"_qs, u"\u2022    x"_qs},
        {u"* star"_qs, u"\u2022  star"_qs},
        {u"\u2022 dot"_qs, u"\u2022  dot"_qs},
        {u"\u2013 dash"_qs, u"\u2022  dash"_qs},
        {u"1. x"_qs, u"1. x"_qs},
        {u"> x"_qs, u"> x"_qs},
        {u"See [the site](https://example.com) now"_qs, u"See the site now"_qs},
        {u"a\n\n\nb"_qs, u"a\n\n\nb"_qs},
        {u"a\r\n- b\r\nc"_qs, u"a\n\u2022  b\nc"_qs},
        {u"\t x \t"_qs, u"x"_qs},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.raw.toStdString());
        // plain() builds the view that the next line inspects, so the order matters. The block
        // count follows the line feeds alone: `a\n\n\nb` has three and gives four blocks, and
        // `\r\n` counts once.
        EXPECT_EQ(plain(c.raw), c.shown);
        EXPECT_EQ(view->document()->blockCount(), c.raw.count(u'\n') + 1);
    }
}

TEST_F(MarkdownBlockTest, HeadingsBulletsAndInlineRunsCarryTheirFormats) {
    const auto lines = piecesOf(block(u"## Title **x**\n- **bold** and `code`\n*it*"_qs)->document());
    ASSERT_EQ(lines.size(), 3);
    ASSERT_FALSE(lines[0].isEmpty());
    EXPECT_TRUE(lines[0][0].heading);
    EXPECT_EQ(lines[0][0].text, u"Title ");
    EXPECT_TRUE(lines[0].last().bold);
    // At least four runs are needed here: the bullet, the bold word, the plain " and " and the
    // code. The checks below index the first two and take the last.
    ASSERT_GE(lines[1].size(), 4);
    EXPECT_EQ(lines[1][0].text, u"\u2022  ");
    EXPECT_TRUE(lines[1][0].bullet);
    EXPECT_EQ(lines[1][1], (Piece{u"bold"_qs, true}));
    EXPECT_FALSE(lines[1][1].bullet);
    EXPECT_EQ(lines[1].last().text, u"code");
    EXPECT_TRUE(lines[1].last().code);
    EXPECT_EQ(lines[2], (QList<Piece>{{u"it"_qs, false, true}}));
}

TEST_F(MarkdownBlockTest, HostileRepliesStayInertText) {
    struct Case {
        QString raw;
        QString shown;
    };
    const Case cases[] = {
        {u"<script>alert(1)</script>"_qs, u"<script>alert(1)</script>"_qs},
        {u"<b>x</b> <a href=\"https://e.com\">y</a>"_qs, u"<b>x</b> <a href=\"https://e.com\">y</a>"_qs},
        {u"[click](javascript:alert(1))"_qs, u"click"_qs},
        {u"![img](https://e.com/i.png)"_qs, u"img"_qs},
        {u"<https://example.com>"_qs, u"https://example.com"_qs},
        {u"**unbalanced *emphasis"_qs, u"**unbalanced *emphasis"_qs},
        {u"\u0645\u0631\u062d\u0628\u0627 **\u0628\u0643**"_qs, u"\u0645\u0631\u062d\u0628\u0627 \u0628\u0643"_qs},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.raw.toStdString());
        EXPECT_EQ(plain(c.raw), c.shown);
        // The text can look right while a run still carries a link, so the formats are searched
        // for anchors as well. This reads the view that plain() has just made.
        for (const auto& line : piecesOf(view->document()))
            for (const Piece& piece : line)
                EXPECT_FALSE(piece.anchor);
    }
    // Structure characters inside a line never make a block of their own.
    const QString nul = QStringLiteral("a") + QChar(0) + u"b\u2029c\uFDD0d"_qs;
    block(nul + u"\nnext"_qs);
    // QTextDocument uses U+2029 as its block separator and U+FDD0 as a frame marker internally.
    // Left in the text they could split it, yet the single line feed must give exactly two blocks.
    EXPECT_EQ(view->document()->blockCount(), 2);
    EXPECT_EQ(view->document()->lastBlock().text(), u"next");
}

TEST_F(MarkdownBlockTest, HugeRepliesRenderWithoutScrollBarsAndTheHeightFollowsTheText) {
    const int oneLine = block(u"one"_qs)->height();
    MarkdownBlock* many = block(QStringList(10000, u"- line **b**"_qs).join(u'\n'));
    EXPECT_EQ(many->document()->blockCount(), 10000);
    // The factor is far below the 10000 lines, so margins and line spacing don't matter; a height
    // that stopped following the text would still fail.
    EXPECT_GT(many->height(), oneLine * 1000);
    EXPECT_EQ(many->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_EQ(many->wordWrapMode(), QTextOption::WrapAtWordBoundaryOrAnywhere);
    MarkdownBlock* longLine = block(QString(100 * 1024, u'x'));
    EXPECT_EQ(longLine->document()->blockCount(), 1);
    // A word wider than any line breaks anywhere: laid out in linear time.
    EXPECT_EQ(longLine->wordWrapMode(), QTextOption::WrapAnywhere);
    EXPECT_GT(longLine->height(), oneLine * 10);
    MarkdownBlock* megabyte = block(QString(1 << 20, u'y'));
    // A QTextDocument counts its final block separator as a character, hence one more than the
    // text's length.
    EXPECT_EQ(megabyte->document()->characterCount(), (1 << 20) + 1);
    // A regenerated reply of ordinary words breaks between them again.
    megabyte->setRaw(u"short words again"_qs);
    EXPECT_EQ(megabyte->wordWrapMode(), QTextOption::WrapAtWordBoundaryOrAnywhere);
}

TEST_F(MarkdownBlockTest, AGrowingReplyRewritesOnlyFromTheFirstChangedLine) {
    MarkdownBlock* growing = block(u"# Head\nfirst\nsec"_qs);
    growing->setRaw(u"# Head\nfirst\nsecond **b**"_qs);
    EXPECT_EQ(growing->lastRebuiltLine(), 2);
    growing->setRaw(u"# Head\nfirst\nsecond **b**\n- new"_qs);
    EXPECT_EQ(growing->lastRebuiltLine(), 2);
    growing->setRaw(u"# Head\nFIRST\nsecond **b**\n- new"_qs);
    EXPECT_EQ(growing->lastRebuiltLine(), 1);
    growing->setRaw(u"# Head\nFIRST\nsecond **b**\n- new"_qs);
    // With no difference the result is the number of lines, one past the last index.
    EXPECT_EQ(growing->lastRebuiltLine(), 4);  // nothing changed
    growing->setRaw(u"# Head"_qs);             // a shorter reply (a regeneration) rewrites the tail away
    EXPECT_EQ(growing->document()->toPlainText(), u"Head");

    // Every snapshot of a streamed reply ends as the whole reply written at once.
    QString reply;
    for (int i = 0; i < 40; ++i)
        reply += QStringLiteral("## Part %1\n- item **%1** with `code` and [a link](https://e.com)\n\n").arg(i);
    auto streamed = std::make_unique<MarkdownBlock>();
    streamed->setBulletColor(kBullet);
    // Steps of seven characters cut the reply inside markers, links and line ends, so half-written
    // syntax is formatted first and must be corrected by a later snapshot. The last step may stop
    // short of the end, so the full reply is set once more below.
    for (qsizetype n = 0; n <= reply.size(); n += 7)
        streamed->setRaw(reply.left(n));
    streamed->setRaw(reply);
    EXPECT_EQ(piecesOf(streamed->document()), piecesOf(block(reply)->document()));
}

TEST_F(MarkdownBlockTest, BoldInkAndTheBulletColourShowInThePicture) {
    // Counts dark and bullet-coloured pixels. The bullet test comes first and excludes the other,
    // so a pixel is counted at most once; light edge pixels count as neither.
    const auto ink = [](const QImage& image) {
        int dark = 0, bullet = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                if (c.red() > 150 && c.green() < 90 && c.blue() < 90)
                    ++bullet;
                else if (c.lightness() < 100)
                    ++dark;
            }
        return std::pair{dark, bullet};
    };
    const auto picture = [&](const QString& raw) {
        MarkdownBlock* shown = block(raw);
        QPalette palette = shown->palette();
        palette.setColor(QPalette::Base, Qt::white);
        palette.setColor(QPalette::Text, Qt::black);
        shown->setPalette(palette);
        shown->viewport()->setAutoFillBackground(true);
        shown->setFont(QFont(shown->font().family(), 20));
        shown->resize(400, 60);
        return shown->grab().toImage();
    };
    const auto [plainInk, plainBullet] = ink(picture(u"WWWW"_qs));
    const auto [boldInk, boldBullet] = ink(picture(u"**WWWW**"_qs));
    // Bold strokes must cover over 15 percent more dark pixels than plain ones, so a difference of
    // a few edge pixels does not pass for bold.
    EXPECT_GT(boldInk, plainInk * 1.15);
    EXPECT_EQ(plainBullet, 0);
    const auto [itemInk, itemBullet] = ink(picture(u"- WWWW"_qs));
    EXPECT_GT(itemBullet, 4);
}
