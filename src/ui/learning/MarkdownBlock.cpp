#include "ui/learning/MarkdownBlock.h"

#include "platform/text/InlineMarkdown.h"
#include "ui/kit/ThemeTokens.h"

#include <QAbstractTextDocumentLayout>
#include <QEvent>
#include <QFontDatabase>
#include <QResizeEvent>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <algorithm>
#include <cmath>

namespace corvanel {
namespace {

const QString kBullet = QStringLiteral("\u2022  ");

// Spaces and tabs (and the other Unicode space separators), never line breaks.
bool isBlankSpace(QChar c) { return c == u'\t' || c.category() == QChar::Separator_Space; }

QStringView trimSpaces(QStringView line) {
    qsizetype start = 0, end = line.size();
    while (start < end && isBlankSpace(line[start]))
        ++start;
    while (end > start && isBlankSpace(line[end - 1]))
        --end;
    return line.mid(start, end - start);
}

QString fixedFamily() {
    static const QString family = QFontDatabase::systemFont(QFontDatabase::FixedFont).family();
    return family;
}

// Characters the document would read as structure (a new block, a frame, an
// object) become the replacement character: one line stays one block.
QString inertText(QString text) {
    for (QChar& c : text) {
        const char16_t u = c.unicode();
        if (u == 0 || u == u'\r' || u == u'\n' || u == 0x2029 || u == 0xFDD0 || u == 0xFDD1 || u == 0xFFFC)
            c = QChar(0xFFFD);
    }
    return text;
}

void insertInline(QTextCursor& cursor, QStringView text, const QTextCharFormat& base) {
    if (text.isEmpty())
        return;
    // Spaces around the text are kept as written (the parser would drop them).
    qsizetype lead = 0, trail = text.size();
    while (lead < trail && isBlankSpace(text[lead]))
        ++lead;
    while (trail > lead && isBlankSpace(text[trail - 1]))
        --trail;
    if (lead > 0)
        cursor.insertText(text.left(lead).toString(), base);
    if (trail > lead) {
        for (MarkdownRun& run : inlineMarkdownRuns(text.mid(lead, trail - lead).toString())) {
            run.text = inertText(std::move(run.text));
            QTextCharFormat format = base;
            if (run.bold)
                format.setFontWeight(QFont::Bold);
            if (run.italic)
                format.setFontItalic(true);
            if (run.struck)
                format.setFontStrikeOut(true);
            if (run.code) {
                format.setFontFamilies(QStringList{fixedFamily()});
                format.setFontFixedPitch(true);
            }
            cursor.insertText(run.text, format);
        }
    }
    if (trail < text.size())
        cursor.insertText(text.mid(trail).toString(), base);
}

void insertLine(QTextCursor& cursor, QStringView rawLine, MarkdownBlock::Mode mode, const QColor& bulletColor,
                const QFont& headline) {
    const QTextCharFormat plain;
    // A CRLF line end is a line end: its CR is not shown.
    if (rawLine.endsWith(u'\r'))
        rawLine.chop(1);
    const QStringView line = trimSpaces(rawLine);
    if (line.isEmpty())
        return;
    if (mode == MarkdownBlock::Mode::inlineOnly) {
        insertInline(cursor, line, plain);
        return;
    }
    if (line.front() == u'#') {
        qsizetype hashes = 0;
        while (hashes < line.size() && line[hashes] == u'#')
            ++hashes;
        QTextCharFormat heading;
        heading.setFont(headline, QTextCharFormat::FontPropertiesSpecifiedOnly);
        heading.setFontWeight(headline.weight());
        insertInline(cursor, trimSpaces(line.mid(hashes)), heading);
        return;
    }
    static const QString markers[] = {QStringLiteral("- "), QStringLiteral("* "), QStringLiteral("\u2022 "),
                                      QStringLiteral("\u2013 ")};
    for (const QString& marker : markers) {
        if (line.startsWith(marker)) {
            QTextCharFormat glyph;
            glyph.setForeground(bulletColor);
            cursor.insertText(kBullet, glyph);
            insertInline(cursor, line.mid(2), plain);
            return;
        }
    }
    insertInline(cursor, line, plain);
}

}  // namespace

MarkdownBlock::MarkdownBlock(QWidget* parent, Mode mode)
    : QTextEdit(parent), mode_(mode), lineStarts_{0}, bulletColor_(ThemeTokens::current().secondaryText) {
    setReadOnly(true);
    setAcceptRichText(false);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameShape(QFrame::NoFrame);
    setLineWrapMode(QTextEdit::WidgetWidth);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setContextMenuPolicy(Qt::DefaultContextMenu);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    setStyleSheet(QString());
    document()->setUndoRedoEnabled(false);
    document()->setDocumentMargin(0);
    connect(document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
            [this] { followDocumentHeight(); });
    followDocumentHeight();
}

void MarkdownBlock::setRaw(const QString& raw) {
    if (raw == raw_) {
        lastRebuiltLine_ = int(lineStarts_.size());
        return;
    }
    // The first differing character decides the first line to write again.
    const qsizetype common = std::mismatch(raw_.cbegin(), raw_.cend(), raw.cbegin(), raw.cend()).first - raw_.cbegin();
    const auto after = std::upper_bound(lineStarts_.cbegin(), lineStarts_.cend(), int(common));
    const int fromLine = std::max(0, int(after - lineStarts_.cbegin()) - 1);
    raw_ = raw;
    // Only the new lines' starts are found again.
    lineStarts_.resize(fromLine + 1);
    for (qsizetype i = lineStarts_.last(); i < raw_.size(); ++i)
        if (raw_[i] == u'\n')
            lineStarts_.append(int(i + 1));
    lastRebuiltLine_ = fromLine;
    // Breaking anywhere is taken before a long word goes in and given up
    // after it has gone, so that it is never laid out between words.
    const QTextOption::WrapMode wrap = wrapModeFor(lineStarts_[fromLine], fromLine == 0);
    if (wrap == QTextOption::WrapAnywhere)
        setWordWrapMode(wrap);
    // Laid out once, at the width it is shown at.
    fitTextWidth();
    writeLines(document(), raw_, fromLine, mode_, bulletColor_, headlineFont(font()), lineStarts_[fromLine]);
    if (wordWrapMode() != wrap)
        setWordWrapMode(wrap);
    followDocumentHeight();
}

QTextOption::WrapMode MarkdownBlock::wrapModeFor(qsizetype from, bool whole) const {
    // Qt lays out a word longer than the line in time that grows with the
    // square of its length (seconds for a few hundred kilobytes); breaking
    // anywhere is linear. Ordinary replies keep breaking between words.
    constexpr qsizetype kLongestWord = 2000;
    bool found = !whole && wordWrapMode() == QTextOption::WrapAnywhere;
    qsizetype run = 0;
    for (qsizetype i = from; !found && i < raw_.size(); ++i) {
        run = raw_[i].isSpace() ? 0 : run + 1;
        found = run > kLongestWord;
    }
    return found ? QTextOption::WrapAnywhere : QTextOption::WrapAtWordBoundaryOrAnywhere;
}

void MarkdownBlock::setBulletColor(const QColor& color) {
    if (color == bulletColor_)
        return;
    bulletColor_ = color;
    rebuildAll();
}

void MarkdownBlock::rebuildAll() {
    lastRebuiltLine_ = 0;
    writeLines(document(), raw_, 0, mode_, bulletColor_, headlineFont(font()));
    followDocumentHeight();
}

QFont MarkdownBlock::headlineFont(const QFont& body) {
    const double pixels = body.pixelSize() > 0 ? body.pixelSize() : body.pointSizeF() * 4.0 / 3.0;
    return ThemeTokens::systemFont(std::max(1.0, pixels + 1.0), QFont::DemiBold);
}

void MarkdownBlock::writeLines(QTextDocument* document, const QString& raw, int fromLine, Mode mode,
                               const QColor& bulletColor, const QFont& headline, qsizetype fromOffset) {
    QTextCursor cursor(document);
    cursor.beginEditBlock();
    QTextBlock first = document->findBlockByNumber(fromLine);
    if (!first.isValid()) {
        fromLine = document->blockCount() - 1;
        first = document->lastBlock();
        fromOffset = -1;
    }
    cursor.setPosition(first.position());
    cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
    cursor.setBlockCharFormat(QTextCharFormat());
    cursor.setCharFormat(QTextCharFormat());

    // Walk to the start of line `fromLine` unless the caller knows it.
    qsizetype start = std::max<qsizetype>(0, fromOffset);
    for (int line = 0; fromOffset < 0 && line < fromLine; ++line) {
        const qsizetype feed = raw.indexOf(u'\n', start);
        if (feed < 0)
            break;
        start = feed + 1;
    }
    const QStringView text(raw);
    bool firstLine = true;
    for (;;) {
        const qsizetype feed = raw.indexOf(u'\n', start);
        const QStringView line = text.mid(start, (feed < 0 ? raw.size() : feed) - start);
        if (!firstLine)
            cursor.insertBlock(QTextBlockFormat(), QTextCharFormat());
        firstLine = false;
        insertLine(cursor, line, mode, bulletColor, headline);
        if (feed < 0)
            break;
        start = feed + 1;
    }
    cursor.endEditBlock();
}

QSize MarkdownBlock::sizeHint() const { return {QTextEdit::sizeHint().width(), std::max(fittedHeight_, 1)}; }

QSize MarkdownBlock::minimumSizeHint() const { return {40, std::max(fittedHeight_, 1)}; }

void MarkdownBlock::resizeEvent(QResizeEvent* event) {
    // The text edit lays the whole document out again whenever the width
    // differs from the last event's (also on the first event, whose old size
    // is none); laid out at this width already, it only adjusts its ranges.
    if (event->oldSize().width() != event->size().width() &&
        qFuzzyCompare(document()->textWidth(), qreal(std::max(1, viewport()->width())))) {
        QResizeEvent sameWidth(event->size(), QSize(event->size().width(), event->oldSize().height()));
        QTextEdit::resizeEvent(&sameWidth);
    } else {
        QTextEdit::resizeEvent(event);
    }
    followDocumentHeight();
}

void MarkdownBlock::changeEvent(QEvent* event) {
    QTextEdit::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        rebuildAll();
}

void MarkdownBlock::fitTextWidth() {
    // A hidden text edit lays nothing out until it is shown; the height is
    // wanted before (the column is laid out first).
    const qreal width = std::max(1, isVisible() ? viewport()->width() : contentsRect().width());
    if (!qFuzzyCompare(document()->textWidth(), width))
        document()->setTextWidth(width);
}

void MarkdownBlock::followDocumentHeight() {
    fitTextWidth();
    const int height = int(std::ceil(document()->documentLayout()->documentSize().height())) + 2 * frameWidth();
    if (height == fittedHeight_)
        return;
    fittedHeight_ = height;
    setFixedHeight(std::max(height, 1));
    updateGeometry();
}

}  // namespace corvanel
