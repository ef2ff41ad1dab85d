#include "ui/kit/PaintedText.h"

#include <QFontMetricsF>
#include <QPainter>

namespace corvanel {

QSizeF PaintedText::neededSize(const QString& text, const QFont& font, double width, int flags) {
    // Wrapped texts lay out at the width; a single line asks only its own.
    const double room = (flags & (Qt::TextWordWrap | Qt::TextWrapAnywhere)) ? width : 1e6;
    return QFontMetricsF(font).boundingRect(QRectF(0, 0, room, 1e6), flags & ~Qt::AlignVertical_Mask, text).size();
}

bool PaintedText::fits() const {
    // Half a pixel for rounding of fractional advances.
    const QSizeF needed = neededSize();
    return needed.width() <= room.width() + 0.5 && needed.height() <= room.height() + 0.5;
}

void PaintedText::draw(QPainter& painter) const {
    painter.setFont(font);
    painter.drawText(room, flags, text);
}

}  // namespace corvanel
