/*
 * Paints an on/off switch as a rounded track with a round knob, working out the geometry from the
 * widget's size and the colours from the current theme at each paint. Toggling is left to
 * QAbstractButton.
 */
#include "ui/preferences/PreferenceSwitch.h"

#include "ui/kit/ThemeTokens.h"

#include <QPainter>
#include <QPainterPath>

namespace corvanel {

PreferenceSwitch::PreferenceSwitch(QWidget* parent) : QAbstractButton(parent) {
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize PreferenceSwitch::sizeHint() const { return {38, 22}; }

void PreferenceSwitch::paintEvent(QPaintEvent*) {
    const ThemeTokens tokens = ThemeTokens::current();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The inset of 1 leaves room for the outer half of the focus ring, which is 2 wide and centred
    // on this edge.
    const QRectF track = QRectF(rect()).adjusted(1, 1, -1, -1);
    const double radius = track.height() / 2;
    QColor fill = isChecked() ? tokens.accent : tokens.surface;
    if (!isEnabled())
        fill.setAlphaF(0.4);
    painter.setPen(QPen(tokens.secondaryText.lighter(110), isChecked() ? 0 : 1));
    // A QPen of width 0 still draws a hairline, so NoPen is what removes the outline when on.
    if (isChecked())
        painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(track, radius, radius);
    const double knob = track.height() - 4;
    // On sits at the trailing end: the right, or the left where the interface reads right to left.
    const bool trailing = isChecked() != (layoutDirection() == Qt::RightToLeft);
    // At 38x22 the track spans 1 to 37 and the knob is 16 wide, so x is 19 at the right and 3 at
    // the left.
    const double x = trailing ? track.right() - 2 - knob : track.left() + 2;
    painter.setPen(Qt::NoPen);
    painter.setBrush(isChecked() ? tokens.buttonText : tokens.primaryText);
    painter.drawEllipse(QRectF(x, track.top() + 2, knob, knob));
    if (hasFocus()) {
        QColor ring = tokens.accent;
        ring.setAlphaF(0.6);
        painter.setPen(QPen(ring, 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(track, radius, radius);
    }
}

}  // namespace corvanel
