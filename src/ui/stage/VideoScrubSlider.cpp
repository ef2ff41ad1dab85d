/*
 * Draws a horizontal slider itself but leaves value handling and dragging to QSlider. paintEvent
 * takes the handle and groove rectangles from the style set in the constructor, the same one
 * QSlider consults for the mouse, so the two must not be given different geometry. Ignored wheel
 * and arrow events go on to the parent widget.
 */
#include "ui/stage/VideoScrubSlider.h"

#include "ui/kit/FocusRing.h"
#include "ui/stage/VideoRoundButton.h"

#include <QPainter>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QStyleOptionSlider>
#include <QKeyEvent>
#include <QWheelEvent>
#include <algorithm>

namespace corvanel {
namespace {

// A click on the track jumps there and goes on as a drag.
class ScrubStyle final : public QProxyStyle {
public:
    // Basing the proxy on Fusion keeps the geometry independent of the desktop's style; the proxy
    // owns the style it is given.
    ScrubStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override {
        if (hint == QStyle::SH_Slider_AbsoluteSetButtons)
            return Qt::LeftButton;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

}  // namespace

VideoScrubSlider::VideoScrubSlider(QWidget* parent) : QSlider(Qt::Horizontal, parent) {
    auto* style = new ScrubStyle;
    // setStyle does not take ownership, so the slider must be the parent for the style to be freed
    // with it.
    style->setParent(this);
    setStyle(style);
    setFocusPolicy(Qt::TabFocus);
    setTracking(true);
}

void VideoScrubSlider::paintEvent(QPaintEvent*) {
    QStyleOptionSlider option;
    initStyleOption(&option);
    const QRect handle = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this);
    const QRect groove = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove, this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(isEnabled() ? 1.0 : VideoRoundButton::kDimmedOpacity);
    p.setPen(Qt::NoPen);
    const QPointF thumb = QRectF(handle).center();
    // The thumb's centre stops half a handle short of each groove end, and right() is the last
    // pixel, hence the + 1. A groove of 200 px from 0 with a 14 px handle gives a track from 7 to
    // 193.
    const double left = groove.left() + handle.width() / 2.0;
    const double right = groove.right() + 1 - handle.width() / 2.0;
    const double track = 4.0;
    p.setBrush(QColor::fromRgbF(1, 1, 1, 0.28));
    // The max keeps the width from turning negative when the groove is narrower than a handle.
    p.drawRoundedRect(QRectF(left, thumb.y() - track / 2, std::max(0.0, right - left), track), 2, 2);
    p.setBrush(Qt::white);
    p.drawRoundedRect(QRectF(left, thumb.y() - track / 2, std::max(0.0, thumb.x() - left), track), 2, 2);
    const double diameter = std::min(12.0, double(std::min(handle.width(), handle.height())));
    const QRectF knob(thumb - QPointF(diameter / 2, diameter / 2), QSizeF(diameter, diameter));
    p.drawEllipse(knob);
    if (FocusRing::isShown(this))
        FocusRing::paint(p, knob.adjusted(-3, -3, 3, 3), diameter / 2 + 3);
}

void VideoScrubSlider::wheelEvent(QWheelEvent* event) { event->ignore(); }

void VideoScrubSlider::keyPressEvent(QKeyEvent* event) {
    // Arrow keys may arrive with the keypad modifier, which still counts as plain here. With Shift
    // or Ctrl they go on to QSlider.
    if ((event->key() == Qt::Key_Left || event->key() == Qt::Key_Right) &&
        (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        event->ignore();
        return;
    }
    QSlider::keyPressEvent(event);
}

}  // namespace corvanel
