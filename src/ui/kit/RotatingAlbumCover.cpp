#include "ui/kit/RotatingAlbumCover.h"

#include "ui/kit/ArtworkDecodeCoordinator.h"
#include "ui/kit/ArtworkKeys.h"
#include "ui/kit/FrameTicker.h"
#include "ui/kit/RowBands.h"
#include "ui/kit/ThemeTokens.h"

#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <cmath>

namespace corvanel {

RotatingAlbumCover::RotatingAlbumCover(double size, QWidget* parent) : QWidget(parent), size_(size) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFixedSize(sizeHint());
    setAttribute(Qt::WA_TranslucentBackground);
}

QSize RotatingAlbumCover::sizeHint() const { return QSize(int(std::ceil(size_)), int(std::ceil(size_))); }

double RotatingAlbumCover::sideLength() const { return std::min(width(), height()); }

void RotatingAlbumCover::setArtworkData(const std::optional<QByteArray>& data) {
    const std::optional<QString> key = artworkCacheKey(data, kPlayerArtworkNamespace);
    // Only a new picture decodes again.
    if (key == key_)
        return;
    key_ = key;
    data_ = data;
    decoded_ = QImage();
    disc_ = QPixmap();
    update();
    if (!key)
        return;
    const double pixels = size_ * devicePixelRatioF();
    ArtworkDecodeCoordinator::shared().requestImage(data, key, pixels, this, [this, key](const QImage& image) {
        if (key != key_)
            return;  // an older picture
        decoded_ = image;
        makeDisc(image);
        update();
    });
}

void RotatingAlbumCover::makeDisc(const QImage& image) {
    disc_ = QPixmap();
    if (image.isNull())
        return;
    const double dpr = devicePixelRatioF();
    const int side = std::max(1, int(std::lround(sideLength() * dpr)));
    QPixmap disc(side, side);
    disc.fill(Qt::transparent);
    QPainter p(&disc);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath circle;
    circle.addEllipse(QRectF(0, 0, side, side));
    p.setClipPath(circle);
    // Fill the circle keeping the aspect ratio: a centred crop.
    const double scale = std::max(double(side) / image.width(), double(side) / image.height());
    const QSizeF shown(side / scale, side / scale);
    const QRectF crop((image.width() - shown.width()) / 2, (image.height() - shown.height()) / 2, shown.width(),
                      shown.height());
    p.drawImage(QRectF(0, 0, side, side), image, crop);
    p.end();
    disc.setDevicePixelRatio(dpr);
    disc_ = disc;
}

void RotatingAlbumCover::setPlaying(bool playing) {
    const double now = FrameTicker::shared().now();
    playing_ = playing;
    // A disc already turning goes on from where it is.
    if (playing)
        rotation_.start(now);
    else
        rotation_.stop(now);
    syncTicking();
    update();
}

bool RotatingAlbumCover::turnsVisibly() const { return playing_ && !disc_.isNull() && FrameTicker::isOnScreen(this); }

void RotatingAlbumCover::syncTicking() {
    if (!turnsVisibly()) {
        wake_.cancel();
        wakeScheduled_ = false;
    } else if (!wakeScheduled_) {
        scheduleNextFrame();
    }
}

// One wake-up when the rim will have moved a device pixel from where it was
// painted. The redraw it asks for schedules the next; in a window that is
// not exposed the request waits, and nothing more wakes until it is shown.
void RotatingAlbumCover::scheduleNextFrame() {
    wake_.cancel();
    wakeScheduled_ = false;
    if (!turnsVisibly())
        return;
    const double radiusPixels = sideLength() / 2.0 * devicePixelRatioF();
    const double moved = std::abs(rotation_.angleAt(FrameTicker::shared().now()) - paintedAngle_) * radiusPixels;
    const double delay = std::max(0.0, 1.0 - moved) * DiscRotation::secondsPerPixel(radiusPixels);
    if (!std::isfinite(delay))
        return;
    wakeScheduled_ = true;
    wake_ = Clock::shared().schedule(delay, this, [this] {
        wakeScheduled_ = false;
        // Covered or hidden since: nothing to draw until it is exposed again.
        if (turnsVisibly())
            update();
    });
}

void RotatingAlbumCover::showEvent(QShowEvent*) { syncTicking(); }
void RotatingAlbumCover::hideEvent(QHideEvent*) { syncTicking(); }

void RotatingAlbumCover::resizeEvent(QResizeEvent*) {
    if (!decoded_.isNull())
        makeDisc(decoded_);
}

void RotatingAlbumCover::paintEvent(QPaintEvent* event) {
    ++paintCount_;
    QPainter p(this);
    // The disc's round edge is antialiased in its own alpha: turning it needs
    // only smooth sampling, which costs a third of antialiased drawing.
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const double side = sideLength();
    const QRectF disc((width() - side) / 2, (height() - side) / 2, side, side);
    // The ring around repaints parts of the disc many times a second. Those
    // parts are drawn at the angle of the last whole frame, so the picture
    // stays one; only a whole frame turns it, and its wake-up is never put off
    // by them (the centre, which they never reach, kept the first angle).
    const bool whole = (QRegion(disc.toAlignedRect()).intersected(visibleRegion()) - event->region()).isEmpty();
    if (whole) {
        paintedAngle_ = rotation_.angleAt(FrameTicker::shared().now());
        scheduleNextFrame();
    }
    const double angle = paintedAngle_;
    if (disc_.isNull()) {
        // Drawn once and kept: the spectrum around it makes this repaint at
        // its frame rate, and an antialiased fill each time cost more than
        // the spectrum.
        const QColor fill = withOpacity(ThemeTokens::current().accent, 0.2);
        const qreal dpr = devicePixelRatioF();
        const QSize pixels(int(std::ceil(side * dpr)), int(std::ceil(side * dpr)));
        if (placeholder_.size() != pixels || placeholderColor_ != fill) {
            QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
            image.setDevicePixelRatio(dpr);
            image.fill(Qt::transparent);
            QPainter d(&image);
            d.setRenderHint(QPainter::Antialiasing);
            d.setPen(Qt::NoPen);
            d.setBrush(fill);
            d.drawEllipse(QRectF(0, 0, side, side));
            d.end();
            placeholder_ = image;
            placeholderColor_ = fill;
        }
        RowBands::drawImage(p, disc.topLeft(), placeholder_, event->rect(), RowBands::kShapeRows);
        return;
    }
    // The disc is turned once per whole frame, into a picture that the ring's
    // partial repaints in between only copy. It is turned in short bands, and
    // copied in short bands, so neither goes to Qt's thread pool.
    const qreal dpr = devicePixelRatioF();
    const QSize pixels(int(std::ceil(side * dpr)), int(std::ceil(side * dpr)));
    if (turned_.size() != pixels || turnedAngle_ != angle || turnedFrom_ != disc_.cacheKey()) {
        turned_ = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
        turned_.setDevicePixelRatio(dpr);
        turned_.fill(Qt::transparent);
        QPainter t(&turned_);
        t.setRenderHint(QPainter::SmoothPixmapTransform);
        const QRectF whole(0, 0, side, side);
        for (const QRectF& band : RowBands::bands(t, whole, RowBands::kShapeRows)) {
            t.save();
            t.setClipRect(band);
            t.translate(whole.center());
            // y-up angles: a decreasing angle turns clockwise on screen.
            t.rotate(-angle * 180.0 / M_PI);
            t.drawPixmap(QPointF(-side / 2, -side / 2), disc_);
            t.restore();
        }
        turnedAngle_ = angle;
        turnedFrom_ = disc_.cacheKey();
    }
    RowBands::drawImage(p, disc.topLeft(), turned_, event->rect(), RowBands::kShapeRows);
}

}  // namespace corvanel
