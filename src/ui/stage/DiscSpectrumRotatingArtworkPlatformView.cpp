/*
 * Shows the artwork disc in a widget and repaints it from the shared frame ticker while it turns
 * in sight. update() keeps the frame's values so that a later layout can hand them to the disc
 * again through layoutStageLayers(). Both ways end in follow(), which starts or stops the tick.
 */
#include "ui/stage/DiscSpectrumRotatingArtworkPlatformView.h"

#include "ui/kit/FrameTicker.h"

#include <QPainter>
#include <algorithm>
#include <cmath>

namespace corvanel {

DiscSpectrumRotatingArtworkPlatformView::DiscSpectrumRotatingArtworkPlatformView(QWidget* parent)
    : StageLayerBackingView(parent) {}

DiscSpectrumRotatingArtworkPlatformView::~DiscSpectrumRotatingArtworkPlatformView() {
    // The tick's callback captures this view's pointer, so it must not outlive the view.
    if (tick_)
        FrameTicker::shared().stop(tick_);
}

QRectF DiscSpectrumRotatingArtworkPlatformView::discRect(const QSizeF& size) {
    const double s = std::max(std::min(size.width(), size.height()), 0.0);
    return QRectF((size.width() - s) / 2, (size.height() - s) / 2, s, s);
}

void DiscSpectrumRotatingArtworkPlatformView::update(const StageTrackSnapshot& track, double playbackTime,
                                                     const QColor& tint, const QColor& secondaryTint,
                                                     bool reduceMotion) {
    track_ = track;
    playbackTime_ = playbackTime;
    tint_ = tint;
    secondaryTint_ = secondaryTint;
    reduceMotion_ = reduceMotion;
    layoutStageLayers(QSizeF(size()));
}

void DiscSpectrumRotatingArtworkPlatformView::layoutStageLayers(const QSizeF& size) {
    const double side = discRect(size).width();
    // Below one pixel the disc keeps its last size and colours; follow() still runs.
    if (side >= 1)
        disc_.update(track_, playbackTime_, side, tint_, secondaryTint_, reduceMotion_, devicePixelRatioF(),
                     FrameTicker::shared().now());
    follow();
    QWidget::update();
}

void DiscSpectrumRotatingArtworkPlatformView::stageViewDidMoveToWindow(bool) { follow(); }

void DiscSpectrumRotatingArtworkPlatformView::follow() {
    FrameTicker& ticker = FrameTicker::shared();
    const double interval = disc_.secondsPerPixel();
    const bool turn = isVisible() && disc_.isTurning() && std::isfinite(interval) && interval > 0;
    if (!turn) {
        if (tick_)
            ticker.stop(tick_);
        tick_ = 0;
        return;
    }
    // tick_ is 0 when none runs, so repeated calls never stack callbacks. A rim of 628 device
    // pixels moves one in 60 / 628 ≈ 0.096 s, which asks for about 10.5 ticks a second.
    if (!tick_)
        tick_ = ticker.start(this, [this](double) { QWidget::update(); }, std::clamp(1 / interval, 1.0, 30.0));
}

void DiscSpectrumRotatingArtworkPlatformView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    disc_.paint(painter, discRect(QSizeF(size())).center(), StageRenderQuality{}, FrameTicker::shared().now());
}

}  // namespace corvanel
