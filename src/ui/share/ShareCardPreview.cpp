/*
 * Draws a card fetched afresh from the source callback at each paint, so a changed card shows at
 * the next repaint. Painting and cardTransform()'s callers share one mapping, so card points land
 * where they were drawn.
 */
#include "ui/share/ShareCardPreview.h"

#include "ui/share/ShareCardPainter.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>

namespace corvanel {

ShareCardPreview::ShareCardPreview(CardSource source, double radius, QWidget* parent)
    : QWidget(parent), source_(std::move(source)), radius_(radius) {
    setAttribute(Qt::WA_OpaquePaintEvent, false);
}

void ShareCardPreview::setOutline(const QColor& color, double width) {
    outline_ = color;
    outlineWidth_ = width;
    update();
}

double ShareCardPreview::scale() const {
    // No floor above the fit: a larger card would be cut at the frame's edges,
    // taking the ends of the lines with it.
    const double s = std::min(width() / LyricShareCard::kWidth, height() / LyricShareCard::kHeight);
    // The lower bound keeps the transform invertible when the widget has no width or height.
    return std::clamp(s, 0.001, 1.0);
}

QTransform ShareCardPreview::cardTransform() const {
    const double s = scale();
    QTransform t;
    // Only spare width is split: a 640 x 675 frame gives s = 0.5 and an offset of 50.
    t.translate((width() - LyricShareCard::kWidth * s) / 2, 0);
    t.scale(s, s);
    return t;
}

void ShareCardPreview::paintEvent(QPaintEvent*) {
    ++paints_;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    if (radius_ > 0) {
        clip.addRoundedRect(QRectF(rect()), radius_, radius_);
        p.setClipPath(clip);
    }
    p.save();
    p.setTransform(cardTransform(), true);
    ShareCardPainter::paint(p, source_(), scale() * devicePixelRatioF());
    p.restore();
    if (outlineWidth_ > 0 && radius_ > 0) {
        // The stroke is inset by half its width instead, so the clip doesn't shave its antialiased
        // edge.
        p.setClipping(false);
        QPen pen(outline_, outlineWidth_);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        const double h = outlineWidth_ / 2;
        p.drawRoundedRect(QRectF(rect()).adjusted(h, h, -h, -h), radius_, radius_);
    }
}

void ShareCardPreview::mouseReleaseEvent(QMouseEvent* event) {
    // Releasing outside the widget cancels the click; any button counts.
    if (rect().contains(event->position().toPoint()))
        Q_EMIT clicked();
}

}  // namespace corvanel
