/*
 * A plain text editor that sets its own height from its wrapped lines and turns Return into the
 * submitted() signal. Text changes and resizes both lead to fitHeight(), which fixes the height
 * and decides whether the vertical scroll bar may show. The field does not clear its text on
 * submitting; that is left to the receiver.
 */
#include "ui/learning/FollowUpField.h"

#include <QKeyEvent>
#include <QTextBlock>
#include <QTextLayout>
#include <algorithm>

namespace corvanel {

FollowUpField::FollowUpField(QWidget* parent) : QPlainTextEdit(parent) {
    setTabChangesFocus(true);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    connect(this, &QPlainTextEdit::textChanged, this, [this] { fitHeight(); });
    fitHeight();
}

void FollowUpField::keyPressEvent(QKeyEvent* event) {
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // Shift alone decides: Return with Ctrl, for example, submits as well.
    if (enter && !(event->modifiers() & Qt::ShiftModifier)) {
        Q_EMIT submitted();
        event->accept();
        return;
    }
    if (enter) {
        // Shift+Return: a line break, not a paragraph of its own.
        insertPlainText(QStringLiteral("\n"));
        event->accept();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

void FollowUpField::resizeEvent(QResizeEvent* event) {
    // The base class goes first, as a new width can wrap the text differently and change the line
    // count.
    QPlainTextEdit::resizeEvent(event);
    fitHeight();
}

// With a line spacing of 16, a document margin of 4, no contents margins and a frame width of 1,
// two lines give 32 + 8 + 0 + 2 = 42 pixels.
void FollowUpField::fitHeight() {
    int lines = 0;
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
        const QTextLayout* layout = block.layout();
        // A block without laid out lines still takes up one.
        lines += std::max(1, layout ? layout->lineCount() : 1);
        // Five is enough to know that the text overflows, so a long paste is not counted to its
        // end.
        if (lines > kMaximumLines)
            break;
    }
    shownLines_ = std::clamp(lines, 1, kMaximumLines);
    const QMargins margins = contentsMargins();
    const int height = fontMetrics().lineSpacing() * shownLines_ + int(2 * document()->documentMargin()) +
                       margins.top() + margins.bottom() + 2 * frameWidth();
    // setFixedHeight() can cause another resizeEvent() and so another call of this method; the
    // comparison ends that circle. The minimum is checked too, because the height may match by
    // chance without being fixed yet.
    if (height != this->height() || minimumHeight() != height)
        setFixedHeight(height);
    setVerticalScrollBarPolicy(lines > kMaximumLines ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
}

}  // namespace corvanel
