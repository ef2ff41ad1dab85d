#pragma once
// A model's loose Markdown shown as lightly styled, selectable text. Lines are
// read one by one: "#" lines are headings (every level alike), "- ", "* ",
// "• " and "– " lines are bullets, everything else is inline text (bold,
// italic, struck, code); links keep only their text and nothing is ever
// clickable or read as HTML. Written with QTextCursor, never setHtml or
// setMarkdown. While a reply grows only the lines from the first changed one
// on are written again. The height follows the text; there are no scroll bars.
// Main thread only.

#include <QColor>
#include <QList>
#include <QTextEdit>

class QTextDocument;

namespace corvanel {

class MarkdownBlock : public QTextEdit {
    Q_OBJECT
public:
    enum class Mode {
        block,       // the line rules above
        inlineOnly,  // every line inline text (key phrases)
    };

    explicit MarkdownBlock(QWidget* parent = nullptr, Mode mode = Mode::block);

    // Shows `raw`, writing again only the lines from the first changed one on.
    void setRaw(const QString& raw);
    const QString& raw() const { return raw_; }
    // The colour of the bullet glyphs (the theme's secondary text by default).
    void setBulletColor(const QColor& color);
    // The first line written by the last setRaw (its line count when nothing changed).
    int lastRebuiltLine() const { return lastRebuiltLine_; }

    // Writes lines [fromLine, end) of `raw` into `document`, whose blocks
    // before `fromLine` already hold the lines before it. `fromOffset` is
    // where that line starts in `raw` (found when negative).
    static void writeLines(QTextDocument* document, const QString& raw, int fromLine, Mode mode,
                           const QColor& bulletColor, const QFont& headlineFont, qsizetype fromOffset = -1);
    // The font of heading lines for a body font.
    static QFont headlineFont(const QFont& body);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QTextOption::WrapMode wrapModeFor(qsizetype from, bool whole) const;
    void rebuildAll();
    void fitTextWidth();
    void followDocumentHeight();

    Mode mode_;
    QString raw_;
    QList<int> lineStarts_;  // offset of every line of raw_
    QColor bulletColor_;
    int lastRebuiltLine_ = 0;
    int fittedHeight_ = 0;
};

}  // namespace corvanel
