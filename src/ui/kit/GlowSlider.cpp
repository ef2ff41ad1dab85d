/*
 * Turns pointer and key input into requested values and paints the track, fill and thumb for the
 * value currently held. Input goes through write(), which only emits valueWritten(); the thumb
 * moves when the owner answers with setValue(). Painting and hit testing both place the thumb
 * through mapping_, so they agree. Hover lives in feedback_, whose progress drives the thumb's
 * colour and its glow.
 */
#include "ui/kit/GlowSlider.h"

#include "ui/kit/FocusRing.h"
#include "ui/kit/GlowRenderer.h"
#include "ui/kit/ThemeTokens.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <cmath>

namespace corvanel {

GlowSlider::GlowSlider(double thumbSize, double trackHeight, QWidget* parent)
    : QWidget(parent), thumbSize_(thumbSize), trackHeight_(trackHeight), feedback_(this) {
    // Without tracking, moves arrive only while a button is held, and hovering the thumb would go
    // unnoticed.
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    setFixedHeight(int(std::ceil(thumbSize)));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QSize GlowSlider::sizeHint() const { return QSize(200, int(std::ceil(thumbSize_))); }
QSize GlowSlider::minimumSizeHint() const { return QSize(int(thumbSize_ * 2), int(std::ceil(thumbSize_))); }

// Where the fill ends, in device pixels: a new value or range that leaves it
// in place needs no redraw.
int GlowSlider::paintedPosition() const {
    // On a 200 pixel slider at ratio 2, fractions 0.5 and 0.501 give 200 and 200.4, both rounded
    // to 200, so no repaint is asked for.
    const double x = mapping_.fraction(value_) * width() * devicePixelRatioF();
    return std::isfinite(x) ? int(std::lround(x)) : 0;
}

void GlowSlider::setValue(double value) {
    if (value_ == value)
        return;
    const int before = paintedPosition();
    value_ = value;
    if (paintedPosition() != before)
        update();
}

// The value is kept even if it falls outside the new range; fraction() limits only where it is
// drawn. With value 80 and range 0 to 50 the thumb sits at the right end.
void GlowSlider::setRange(double lower, double upper) {
    const int before = paintedPosition();
    mapping_ = GlowSliderMapping{lower, upper};
    if (paintedPosition() != before)
        update();
}

void GlowSlider::setDisabled(bool disabled) {
    if (disabled_ == disabled)
        return;
    disabled_ = disabled;
    // Mouse moves are ignored while disabled, so a drag or hover still under way has to be ended
    // here.
    if (disabled) {
        dragging_ = false;
        feedback_.setHovered(false);
    }
    update();
}

bool GlowSlider::thumbContains(const QPointF& point) const {
    const double cx = mapping_.thumbCentre(value_, width());
    const QPointF centre(cx, height() / 2.0);
    const QPointF d = point - centre;
    // A little slack around a small thumb so it can be grabbed.
    const double reach = std::max(thumbSize_ / 2.0, 6.0);
    return d.x() * d.x() + d.y() * d.y() <= reach * reach;
}

// value_ is left alone. If the owner does not call setValue(), the thumb stays put and the next
// arrow key steps from the same value again.
void GlowSlider::write(double value) {
    if (disabled_)
        return;
    Q_EMIT valueWritten(value);
}

void GlowSlider::mousePressEvent(QMouseEvent* event) {
    if (disabled_ || event->button() != Qt::LeftButton)
        return;
    // Decided before write(): a listener that answers with setValue() brings the thumb under the
    // pointer, and any tap would then look like a grab.
    dragging_ = thumbContains(event->position());
    // Pressing the thumb already counts as a drag change; elsewhere it is a tap.
    write(mapping_.valueAt(event->position().x(), width()));
    event->accept();
}

void GlowSlider::mouseMoveEvent(QMouseEvent* event) {
    if (disabled_)
        return;
    if (dragging_) {
        write(mapping_.valueAt(event->position().x(), width()));
        return;
    }
    feedback_.setHovered(thumbContains(event->position()));
}

void GlowSlider::mouseReleaseEvent(QMouseEvent*) { dragging_ = false; }

// During a drag the pointer may stray off the widget, and the thumb keeps its glow.
void GlowSlider::leaveEvent(QEvent*) {
    if (!dragging_)
        feedback_.setHovered(false);
}

void GlowSlider::keyPressEvent(QKeyEvent* event) {
    const double span = mapping_.upper - mapping_.lower;
    // A twentieth of the range: 0.05 for 0 to 1. From 0.98 a step up would reach 1.03 and is held
    // at 1.
    const double step = span / 20.0;
    switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Down: write(std::max(mapping_.lower, value_ - step)); break;
    case Qt::Key_Right:
    case Qt::Key_Up: write(std::min(mapping_.upper, value_ + step)); break;
    case Qt::Key_Home: write(mapping_.lower); break;
    case Qt::Key_End: write(mapping_.upper); break;
    default: QWidget::keyPressEvent(event); return;
    }
    event->accept();
}

void GlowSlider::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const ThemeTokens tokens = ThemeTokens::current();
    if (disabled_)
        p.setOpacity(0.5);
    const double w = width();
    const double h = height();
    const double f = mapping_.fraction(value_);
    const double radius = trackHeight_ / 2.0;
    const QRectF track(0, (h - trackHeight_) / 2.0, w, trackHeight_);
    p.setPen(Qt::NoPen);
    p.setBrush(withOpacity(ThemeTokens::systemGray(), 0.3));
    p.drawRoundedRect(track, radius, radius);
    p.setBrush(tokens.accent);
    p.drawRoundedRect(QRectF(track.left(), track.top(), w * f, trackHeight_), radius, radius);

    GlowInputs in;
    in.accent = tokens.accent;
    in.accentBright = tokens.accentBright;
    in.disabled = disabled_;
    // Both end states are computed and then blended by the hover progress. Dereferencing is sound
    // because glowLook() sets a foreground for the slider thumb in each of its branches.
    const QColor plain = *glowLook(GlowControlKind::sliderThumb, in).foreground;
    in.hovered = true;
    const QColor hovered = *glowLook(GlowControlKind::sliderThumb, in).foreground;
    const double hover = disabled_ ? 0.0 : feedback_.hoverProgress();
    const QRectF thumb(w * f - thumbSize_ / 2.0, (h - thumbSize_) / 2.0, thumbSize_, thumbSize_);
    if (hover > 0.0 && glowRadius_ > 0.0) {
        const double dpr = devicePixelRatioF();
        const int side = int(std::ceil(thumbSize_ * dpr));
        QImage mask(side, side, QImage::Format_ARGB32_Premultiplied);
        mask.fill(Qt::transparent);
        {
            QPainter m(&mask);
            m.setRenderHint(QPainter::Antialiasing);
            m.setPen(Qt::NoPen);
            m.setBrush(Qt::black);
            m.drawEllipse(QRectF(0, 0, side, side));
        }
        mask.setDevicePixelRatio(dpr);
        p.save();
        // The fade is applied by the painter, not by the glow's colour. The colour is part of the
        // cache key, so fading it would blur and store a new image for each step of the animation.
        p.setOpacity(hover);
        GlowRenderer::drawGlow(p, thumb.topLeft(), QStringLiteral("thumb:%1").arg(thumbSize_), mask, glowRadius_,
                               withOpacity(tokens.accent, glowOpacity_));
        p.restore();
    }
    p.setBrush(mixColors(plain, hovered, hover));
    p.drawEllipse(thumb);
    if (FocusRing::isShown(this)) {
        // The widget is only as tall as the thumb, so a ring 2 pixels wider would be cut off above
        // and below; it is limited to the widget and its corner radius follows the shorter side.
        const QRectF ring = thumb.adjusted(-2, -2, 2, 2) & QRectF(rect());
        FocusRing::paint(p, ring, std::min(ring.width(), ring.height()) / 2.0, ThemeTokens::current().playerBackground);
    }
}

}  // namespace corvanel
