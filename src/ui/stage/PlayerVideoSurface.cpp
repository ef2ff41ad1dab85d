#include "ui/stage/PlayerVideoSurface.h"

#include "playback/VideoPlaybackService.h"
#include "ui/stage/VideoSystemControlsCoordinator.h"

#include <QPaintEvent>
#include <QPainter>
#include <cmath>

namespace corvanel {

PlayerVideoSurface::PlayerVideoSurface(VideoPlaybackService* player, VideoSystemControlsCoordinator* layerObserver,
                                       QWidget* parent)
    : QWidget(parent), layerObserver_(layerObserver) {
    // Every pixel is painted each time, and clicks belong to the views around.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setPlayer(player);
    if (layerObserver_)
        layerObserver_->attachPlayerLayer(this);
}

PlayerVideoSurface::~PlayerVideoSurface() {
    // A surface in use by picture in picture keeps its player; the picture
    // window takes its frames from the player itself.
    if (layerObserver_)
        layerObserver_->detachPlayerLayer(this);
}

VideoPlaybackService* PlayerVideoSurface::player() const { return player_; }

void PlayerVideoSurface::setPlayer(VideoPlaybackService* player) {
    if (player_ == player)
        return;
    disconnect(frameConnection_);
    player_ = player;
    // A paused player sends no frame: the picture it shows now is the start.
    frame_ = player_ ? player_->latestFrame() : QImage();
    unpainted_ = false;
    if (player_)
        frameConnection_ = connect(player_, &VideoPlaybackService::videoFrameReady, this,
                                   [this](const QImage& frame) { showFrame(frame); });
    update();
}

void PlayerVideoSurface::showFrame(const QImage& frame) {
    if (frame.isNull()) {
        // The item went away: nothing of its picture stays.
        frame_ = QImage();
        unpainted_ = false;
        update();
        return;
    }
    ++framesReceived_;
    if (unpainted_)
        ++framesDropped_;
    const bool sameShape = frame.size() == frame_.size();
    frame_ = frame;
    unpainted_ = true;
    pendingArrival_ = player_ ? player_->frameArrivalNanoseconds() : 0;
    if (isVisible()) {
        // A frame of the same shape repaints only the picture's rectangle.
        if (sameShape)
            update(fittedRect(frame_.size(), rect()).toAlignedRect());
        else
            update();
    }
}

QRectF PlayerVideoSurface::fittedRect(const QSizeF& picture, const QRectF& bounds) {
    if (picture.width() <= 0 || picture.height() <= 0 || bounds.width() <= 0 || bounds.height() <= 0)
        return {};
    const double scale = std::min(bounds.width() / picture.width(), bounds.height() / picture.height());
    const QSizeF size(picture.width() * scale, picture.height() * scale);
    // Whole pixels, so a 1:1 picture is blitted without resampling.
    const double x = std::round(bounds.x() + (bounds.width() - size.width()) / 2);
    const double y = std::round(bounds.y() + (bounds.height() - size.height()) / 2);
    return QRectF(QPointF(x, y), QSizeF(std::round(size.width()), std::round(size.height())));
}

void PlayerVideoSurface::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    const QRectF target = fittedRect(frame_.size(), rect());
    if (target.isEmpty()) {
        painter.fillRect(event->rect(), Qt::black);
    } else {
        // Black only where the picture does not reach.
        const QRegion bars = QRegion(event->rect()) - QRegion(target.toAlignedRect());
        for (const QRect& r : bars)
            painter.fillRect(r, Qt::black);
        if (target.size() != QSizeF(frame_.size()))
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(target, frame_);
    }
    ++paints_;
    if (unpainted_) {
        unpainted_ = false;
        paintedArrival_ = pendingArrival_;
        Q_EMIT framePainted();
    }
}

}  // namespace corvanel
