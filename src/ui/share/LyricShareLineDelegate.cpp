/*
 * Measures and paints one lyric row: a tick mark, the line, and its translation beneath when there
 * is one. The size hint and the painting share the same fonts, margins and text measurement, so a
 * change to one must be made in the other or rows will clip or overlap.
 */
#include "ui/share/LyricShareLineDelegate.h"

#include "ui/kit/LayoutMirror.h"
#include "ui/kit/SymbolIcons.h"
#include "ui/share/LyricShareLineModel.h"

#include <QPainter>
#include <algorithm>

namespace corvanel {
namespace {

QColor faded(QColor c, double a) {
    c.setAlphaF(float(a));
    return c;
}
// Margin, mark column and gap: text starts 56 pixels in.
int textLeft() { return 16 + 28 + 12; }
QFont body() { return ThemeTokens::systemFont(14); }
QFont callout() { return ThemeTokens::systemFont(12.5); }
// The width is kept to at least 1 for very narrow rows, and the tall rectangle leaves room for
// wrapping.
int textHeight(const QString& text, const QFont& font, int width) {
    // Plain text, wrapped anywhere a word will not fit; very long lines are
    // drawn in full but measured once.
    return QFontMetrics(font)
        .boundingRect(QRect(0, 0, std::max(1, width), 100000), Qt::TextWordWrap | Qt::TextWrapAnywhere, text)
        .height();
}

}  // namespace

LyricShareLineDelegate::LyricShareLineDelegate(const ThemeTokens& tokens, QObject* parent)
    : QStyledItemDelegate(parent), t_(tokens) {}

QSize LyricShareLineDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    // Before the view has a width, 600 is assumed, which leaves 600 - 56 - 16 = 528 for text.
    const int width = std::max(80, option.rect.width() > 0 ? option.rect.width() : 600) - textLeft() - 16;
    int h = textHeight(index.data(Qt::DisplayRole).toString(), body(), width);
    const QString translation = index.data(LyricShareLineModel::TranslationRole).toString();
    if (!translation.isEmpty())
        h += 4 + textHeight(translation, callout(), width);
    // The text block is at least as tall as the 28-pixel mark column, plus 6 above and 6 below, so
    // a row is never under 40 high.
    return QSize(width, std::max(28, h) + 12);
}

void LyricShareLineDelegate::paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    p->save();
    const bool selected = index.data(LyricShareLineModel::SelectedRole).toBool();
    const QRect r = option.rect;
    // Drawn for the device's pixel ratio, so the mark stays sharp on dense screens.
    const QImage mark = SymbolIcons::image(
        selected ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("circle"), QSize(21, 21),
        selected ? t_.accent : faded(t_.secondaryText, 0.62), p->device() ? p->device()->devicePixelRatioF() : 1.0);
    // Laid out left to right, then mirrored with the row where it reads right to left.
    const auto place = [&](const QRectF& logical) { return LayoutMirror::visualRect(option.direction, r, logical); };
    const Qt::Alignment leading = LayoutMirror::leading(option.direction) | Qt::AlignTop;
    // The 21-pixel mark is centred in its 28-pixel column by 3.5 on either side.
    p->drawImage(place(QRectF(r.left() + 16 + 3.5, r.top() + 6 + 2, 21, 21)).topLeft(), mark);
    const int width = r.width() - textLeft() - 16;
    const QString text = index.data(Qt::DisplayRole).toString();
    const QRect textRect(r.left() + textLeft(), r.top() + 6, width, textHeight(text, body(), width));
    p->setFont(body());
    p->setPen(t_.primaryText);
    p->drawText(place(textRect), Qt::TextWordWrap | leading, text);
    const QString translation = index.data(LyricShareLineModel::TranslationRole).toString();
    if (!translation.isEmpty()) {
        p->setFont(callout());
        p->setPen(t_.secondaryText);
        // QRect's bottom() is the last row inside the rectangle, so adding 5 leaves the gap of 4
        // that sizeHint() counts.
        p->drawText(
            place(QRect(textRect.left(), textRect.bottom() + 5, width, textHeight(translation, callout(), width))),
            Qt::TextWordWrap | leading, translation);
    }
    p->restore();
}

}  // namespace corvanel
