/*
 * A vertical slider that paints itself and maps positions to values, with the upper bound at the
 * top. Mouse and keyboard input go through edit, which stores the value and emits valueEdited,
 * whereas setValue alone stays silent, so a program can set the value without causing an edit.
 * Painting uses thumbY, the inverse of valueAt apart from the snap to 0. The slider keeps its own
 * enabled flag, which the input handlers check themselves.
 */
#include "ui/player/EQVerticalSlider.h"

#include "ui/kit/ThemeTokens.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

namespace corvanel {

EQVerticalSlider::EQVerticalSlider(double lower, double upper, QWidget* parent)
    : QWidget(parent), lower_(lower), upper_(upper) {
    setFixedSize(24, 100);
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
}

// Maps a position to a value and snaps to 0 within half a unit, which makes the neutral setting
// easy to hit. For -12 to 12 over a height of 100, y = 25 gives 6, and y = 49 gives 0.24 and so 0.
// Positions past either end count as that end; a height that is not positive or a y that is not
// finite gives 0.
double EQVerticalSlider::valueAt(double y, double height, double lower, double upper) {
    if (!(height > 0) || !std::isfinite(y))
        return 0;
    const double limited = std::clamp(y, 0.0, height);
    const double value = lower + (upper - lower) * (1.0 - limited / height);
    return std::fabs(value) < 0.5 ? 0.0 : value;
}

// For -12 to 12 over a height of 100, a value of 6 lands at 25. An empty or reversed range puts
// the thumb in the middle, which also avoids dividing by zero.
double EQVerticalSlider::thumbY(double value, double height, double lower, double upper) {
    if (upper <= lower)
        return height / 2;
    const double v = std::isfinite(value) ? std::clamp(value, lower, upper) : 0.0;
    return height - height * (v - lower) / (upper - lower);
}

// Does not clamp: a value outside the range is kept as it is, and only its drawing is limited by
// thumbY. NaN and infinity become 0, and an unchanged value causes no repaint.
void EQVerticalSlider::setValue(double value) {
    const double v = std::isfinite(value) ? value : 0.0;
    if (v == value_)
        return;
    value_ = v;
    setAccessibleDescription(QString::asprintf("%.0f dB", value_));
    update();
}

void EQVerticalSlider::setSliderEnabled(bool enabled) {
    enabled_ = enabled;
    // Ends a drag under way, so the thumb is not left at its larger drag size.
    if (!enabled)
        dragging_ = false;
    update();
}

// Emits even when the value did not change, so a listener may receive the same value several times
// during a drag.
void EQVerticalSlider::edit(double value) {
    setValue(value);
    Q_EMIT valueEdited(value_);
}

void EQVerticalSlider::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const ThemeTokens tokens = ThemeTokens::current();
    const double w = width(), h = height();
    const double cx = w / 2;
    const auto capsule = [&](const QRectF& r, const QColor& color) {
        QPainterPath path;
        path.addRoundedRect(r, 3, 3);
        p.fillPath(path, color);
    };
    capsule(QRectF(cx - 3, 0, 6, h), withOpacity(tokens.secondaryText, 0.2));
    p.fillRect(QRectF(cx - 3, h / 2 - 0.5, 6, 1), tokens.surface);
    const double t = thumbY(value_, h, lower_, upper_);
    if (enabled_ && value_ != 0.0) {
        // The coloured bar spans from the middle of the track to the thumb, on either side: at a
        // height of 100, a thumb at 25 gives top 25 and a thumb at 75 gives top 50, both 25 tall.
        // The middle stands for 0 only when the range is symmetric.
        const double top = std::min(t, h / 2), height = std::fabs(t - h / 2);
        capsule(QRectF(cx - 3, top, 6, height), withOpacity(tokens.accent, 0.5));
    }
    const double d = dragging_ ? 16 : 12;
    const QColor thumb = enabled_ ? tokens.accent : tokens.secondaryText;
    if (enabled_ && (dragging_ || hovered_ || hasFocus())) {
        // The glow: a soft accent ring behind the thumb.
        for (int i = 4; i >= 1; --i) {
            // Four translucent discs are laid over each other, largest first. For a 12 pixel thumb
            // the radii run from 12 down to 7.5, so the overlap grows denser towards the thumb.
            p.setPen(Qt::NoPen);
            p.setBrush(withOpacity(tokens.accent, 0.6 * 0.18));
            const double r = d / 2 + i * 1.5;
            p.drawEllipse(QPointF(cx, t), r, r);
        }
    }
    p.setPen(Qt::NoPen);
    p.setBrush(thumb);
    p.drawEllipse(QPointF(cx, t), d / 2, d / 2);
}

void EQVerticalSlider::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return;
    if (!enabled_)
        return;
    dragging_ = true;
    edit(valueAt(event->position().y(), height(), lower_, upper_));
}

// Qt keeps sending moves to the pressed widget after the pointer leaves it, and valueAt holds
// those at the ends. Mouse tracking also brings moves with no button down, which the guard drops.
void EQVerticalSlider::mouseMoveEvent(QMouseEvent* event) {
    if (!(event->buttons() & Qt::LeftButton) || !enabled_)
        return;
    dragging_ = true;
    edit(valueAt(event->position().y(), height(), lower_, upper_));
}

void EQVerticalSlider::mouseReleaseEvent(QMouseEvent*) {
    dragging_ = false;
    update();
}

// Keys that are not handled, and all keys while disabled, go to the base class, which ignores them
// so that a parent can react.
void EQVerticalSlider::keyPressEvent(QKeyEvent* event) {
    if (!enabled_) {
        QWidget::keyPressEvent(event);
        return;
    }
    double step = 0;
    switch (event->key()) {
    case Qt::Key_Up:
        step = 1;
        break;
    case Qt::Key_Down:
        step = -1;
        break;
    case Qt::Key_PageUp:
        step = 3;
        break;
    case Qt::Key_PageDown:
        step = -3;
        break;
    case Qt::Key_Home:
        edit(upper_);
        return;
    case Qt::Key_End:
        edit(lower_);
        return;
    case Qt::Key_0:
        edit(0);
        return;
    default:
        QWidget::keyPressEvent(event);
        return;
    }
    // Rounds before stepping, so keys land on whole numbers unless a bound stops them: 3.4 and Up
    // gives 4, and with an upper bound of 12, 11.6 and Page Up gives 15, held at 12.
    const double next = std::clamp(std::round(value_) + step, lower_, upper_);
    edit(std::fabs(next) < 0.5 ? 0.0 : next);
}

bool EQVerticalSlider::event(QEvent* event) {
    // The window's Up/Down volume keys wait while a band has the focus.
    if (event->type() == QEvent::ShortcutOverride && enabled_) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->modifiers() == Qt::NoModifier &&
            (key->key() == Qt::Key_Up || key->key() == Qt::Key_Down || key->key() == Qt::Key_PageUp ||
             key->key() == Qt::Key_PageDown || key->key() == Qt::Key_Home || key->key() == Qt::Key_End)) {
            // Accepting this event makes Qt deliver the key as a normal press to keyPressEvent
            // instead of triggering a shortcut. Combinations with a modifier are left to the
            // shortcuts.
            event->accept();
            return true;
        }
    }
    return QWidget::event(event);
}

void EQVerticalSlider::enterEvent(QEnterEvent*) {
    hovered_ = true;
    update();
}

void EQVerticalSlider::leaveEvent(QEvent*) {
    hovered_ = false;
    update();
}

// The glow depends on hasFocus, so both focus changes need a repaint.
void EQVerticalSlider::focusInEvent(QFocusEvent*) { update(); }
void EQVerticalSlider::focusOutEvent(QFocusEvent*) { update(); }

}  // namespace corvanel
