/*
 * Paints a round colour button whose ring shows whether it is marked. The mark is a separate flag,
 * not the button's checked state, so a click leaves it alone until the owner calls setMarked.
 */
#include "ui/preferences/PreferenceColorSwatch.h"

#include "ui/kit/ThemeTokens.h"

#include <QPainter>

namespace corvanel {

PreferenceColorSwatch::PreferenceColorSwatch(const QColor& color, QWidget* parent)
    : QAbstractButton(parent), color_(color) {
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setFixedSize(sizeHint());
}

void PreferenceColorSwatch::setMarked(bool marked) {
    if (marked_ == marked)
        return;
    marked_ = marked;
    update();
}

void PreferenceColorSwatch::paintEvent(QPaintEvent*) {
    const ThemeTokens tokens = ThemeTokens::current();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF circle(2, 2, 32, 32);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color_);
    painter.drawEllipse(circle);
    QColor ring = marked_ ? QColor(Qt::white) : tokens.primaryText;
    if (!marked_)
        ring.setAlphaF(0.3);
    const double width = marked_ ? 3 : 1;
    painter.setPen(QPen(ring, width));
    painter.setBrush(Qt::NoBrush);
    // A pen straddles its path, so insetting by half its width keeps the ring inside the circle:
    // at width 3 it covers 2 to 5 from the widget's edge.
    painter.drawEllipse(circle.adjusted(width / 2, width / 2, -width / 2, -width / 2));
    if (hasFocus()) {
        painter.setPen(QPen(tokens.accent, 1.5));
        painter.drawEllipse(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75));
    }
}

}  // namespace corvanel
