/*
 * Draws one line of text and rolls from the old line to the new one when it changes. setContent
 * hands the line to the roll state and starts a shared frame ticker, and each tick repaints until
 * the state has come to rest. paintEvent samples the state at the ticker's time and draws up to
 * two cached pictures at the offsets and opacities it gets back. Until the first show, new text is
 * put in place without a roll.
 */
#include "ui/kit/VerticalRollingBanner.h"

#include "model/TextSanitizers.h"
#include "ui/kit/FrameTicker.h"
#include "ui/kit/ReadingDirection.h"
#include "ui/kit/ReduceMotion.h"

#include <QMouseEvent>
#include <QPainter>

namespace corvanel {

VerticalRollingBanner::VerticalRollingBanner(Configuration configuration, QWidget* parent)
    : QWidget(parent), configuration_(std::move(configuration)), state_(configuration_.animationDuration, this) {
    setFont(configuration_.font);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

QSize VerticalRollingBanner::sizeHint() const {
    const QFontMetrics metrics(font());
    // Measured from the whole line, not the elided one, so setContent has to call updateGeometry
    // whenever the text changes.
    return QSize(metrics.horizontalAdvance(state_.content()) + 2, metrics.height());
}

void VerticalRollingBanner::setContent(const QString& text) {
    const QString line = singleLineDisplayText(text, 1000);
    // Assistive tools get the full line even when the painted one is elided.
    setAccessibleName(line);
    if (!appeared_) {
        state_.appear(line);
        updateGeometry();
        update();
        return;
    }
    state_.setContent(line, FrameTicker::shared().now(), ReduceMotion::shared().isEnabled());
    updateGeometry();
    animate();
    update();
}

void VerticalRollingBanner::setTextColor(const QColor& color) {
    if (configuration_.textColor == color)
        return;
    configuration_.textColor = color;
    // No cache needs clearing here: pictureOf compares the colour and redraws its pictures itself.
    update();
}

void VerticalRollingBanner::setAlignment(Qt::Alignment alignment) {
    configuration_.alignment = alignment;
    update();
}

void VerticalRollingBanner::showEvent(QShowEvent*) {
    if (appeared_)
        return;
    appeared_ = true;
    state_.appear(state_.content());
}

void VerticalRollingBanner::resizeEvent(QResizeEvent*) { state_.setContainerHeight(height()); }

void VerticalRollingBanner::animate() {
    // A nonzero id means a ticker subscription is running; it also serves a text change that comes
    // in the middle of a roll.
    if (frameId_)
        return;
    frameId_ = FrameTicker::shared().start(this, [this](double now) {
        // The repaint is requested before the check for rest, so the resting position is painted
        // too before the ticker stops.
        update();
        if (!state_.isMoving(now) && !state_.isAnimating()) {
            FrameTicker::shared().stop(frameId_);
            frameId_ = 0;
        }
    });
}

void VerticalRollingBanner::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && onTap_)
        onTap_(state_.content());
}

void VerticalRollingBanner::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setClipRect(rect());
    // Both lines use this one sample, so their offsets belong to the same moment.
    const auto frame = state_.sample(FrameTicker::shared().now());
    auto draw = [&](const QString& text, double offset, double opacity) {
        if (opacity <= 0.0 || text.isEmpty())
            return;
        // Opacity is applied while copying, so one cached picture serves the whole fade.
        p.setOpacity(opacity);
        p.drawPixmap(QPointF(0, offset), pictureOf(text));
    };
    if (frame.showOld)
        draw(state_.previousContent(), frame.oldOffset, frame.oldOpacity);
    draw(state_.content(), frame.newOffset, frame.newOpacity);
}

// The reference points into pictures_ and may be overwritten by a later call, so draw it before
// asking for another text.
const QPixmap& VerticalRollingBanner::pictureOf(const QString& text) {
    const qreal dpr = devicePixelRatioF();
    // Compared field by field: this runs on every frame the ring beside paints.
    const PicturesLook look{size(), dpr, font(), configuration_.textColor, int(configuration_.alignment),
                            int(layoutDirection())};
    // The initial look has a scale of 0, so the first call always lands here.
    if (!(look == picturesLook_)) {
        picturesLook_ = look;
        for (Picture& picture : pictures_)
            picture = Picture{};
    }
    for (Picture& picture : pictures_)
        if (!picture.pixmap.isNull() && picture.text == text)
            return picture.pixmap;
    // The older of the two makes way.
    std::swap(pictures_[0], pictures_[1]);
    // New pictures go into slot 0: with B and A held, asking for C swaps them to A and B, then
    // replaces A.
    Picture& made = pictures_[0];
    made.text = text;
    // Sized in device pixels: a 200 by 20 banner at scale 1.5 gets 300 by 30, while drawing below
    // stays in widget units.
    made.pixmap = QPixmap(size() * dpr);
    made.pixmap.setDevicePixelRatio(dpr);
    made.pixmap.fill(Qt::transparent);
    QPainter p(&made.pixmap);
    // A painter on a pixmap doesn't take the widget's direction, and without it left alignment
    // would not mirror for right-to-left text.
    p.setLayoutDirection(layoutDirection());
    p.setFont(font());
    p.setPen(configuration_.textColor);
    const QString shown = ReadingDirection::elided(QFontMetrics(font()), text, Qt::ElideRight, width(), layoutDirection());
    p.drawText(QRectF(rect()), int(configuration_.alignment | Qt::AlignVCenter | Qt::TextSingleLine), shown);
    return made.pixmap;
}

}  // namespace corvanel
