/*
 * Paints a cover and, during a change, strips of the old one fading over the new, with
 * VenetianBlindState deciding what is shown. setTrack() only stores its inputs until the first
 * show, when showEvent() hands them over; later calls go on to the state. animate() keeps repaints
 * coming while a change is scheduled or running. paintEvent() blends two scaled covers through
 * composeStrips(), or clips ordinary draws when either is a placeholder. Scaled covers and the
 * composed frame are kept between paints.
 */
#include "ui/kit/VenetianBlindTransition.h"

#include "ui/kit/ArtworkDecodeCoordinator.h"
#include "ui/kit/AsyncArtwork.h"
#include "ui/kit/FrameTicker.h"
#include "ui/kit/ReduceMotion.h"

#include <QLinearGradient>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace corvanel {
namespace {

// One frame of the fade, composed row by row: each strip is its slice of the
// old cover at the strip's opacity over the same slice of the new one, its
// edges on whole pixels. One blit of the result then replaces a draw per
// strip: Qt hands every large draw to its raster threads, and those hand-offs
// cost more than the blending itself. All three images are opaque RGB32 of
// one size.
void composeStrips(QImage& frame, const QImage& incoming, const QImage& outgoing,
                   const std::vector<double>& opacities) {
    const int width = frame.width(), n = int(opacities.size());
    // Each strip ends where the next begins, so rounding leaves no gap: 100 pixels in 12 strips
    // start at 0, 8, 17, 25 and so on.
    std::vector<std::pair<int, quint32>> strips;  // left edge and opacity in 1/256
    for (int i = 0; i < n; ++i)
        strips.emplace_back(int(std::lround(double(width) * i / n)),
                            quint32(std::lround(std::clamp(opacities[size_t(i)], 0.0, 1.0) * 256)));
    for (int y = 0; y < frame.height(); ++y) {
        auto* out = reinterpret_cast<quint32*>(frame.scanLine(y));
        const auto* fresh = reinterpret_cast<const quint32*>(incoming.constScanLine(y));
        const auto* old = reinterpret_cast<const quint32*>(outgoing.constScanLine(y));
        for (int i = 0; i < n; ++i) {
            const int left = strips[size_t(i)].first;
            const int right = i + 1 < n ? strips[size_t(i + 1)].first : width;
            // Full opacity is 256, not 255, so the two weights add up to 256 and a shift by 8
            // divides by their sum.
            const quint32 a = strips[size_t(i)].second, b = 256 - a;
            if (a == 256) {
                std::memcpy(out + left, old + left, size_t(right - left) * sizeof(quint32));
            } else if (a == 0) {
                std::memcpy(out + left, fresh + left, size_t(right - left) * sizeof(quint32));
            } else {
                for (int x = left; x < right; ++x) {
                    const quint32 o = old[x], f = fresh[x];
                    // Red and blue sit 16 bits apart and are blended in one multiplication:
                    // 0xff00ff * 256 still fits 32 bits, and the mask drops what spills between
                    // them. With a = 64, 200 over 100 gives (200 * 64 + 100 * 192) / 256 = 125.
                    const quint32 rb = (((o & 0xff00ff) * a + (f & 0xff00ff) * b) >> 8) & 0xff00ff;
                    const quint32 g = (((o & 0x00ff00) * a + (f & 0x00ff00) * b) >> 8) & 0x00ff00;
                    out[x] = 0xff000000 | rb | g;
                }
            }
        }
    }
}

VenetianBlindState::ImageSource coordinatorSource(QObject* context) {
    VenetianBlindState::ImageSource source;
    source.cached = [](const QString& key) { return AsyncArtwork::cachedPixmap(key, VenetianBlindState::kDecodeSize); };
    source.request = [context](const std::optional<QByteArray>& data, const std::optional<QString>& key,
                               VenetianBlindState::ImageCallback callback) {
        ArtworkDecodeCoordinator::shared().requestImage(
            data, key, VenetianBlindState::kDecodeSize, context, [callback, key](const QImage& image) {
                // No key or no decoded image counts as no cover, which drawCover() paints as the
                // placeholder gradient.
                if (image.isNull() || !key) {
                    callback(std::nullopt);
                    return;
                }
                // The cache's pixmap, so every view shares one conversion.
                auto pixmap = AsyncArtwork::cachedPixmap(*key, VenetianBlindState::kDecodeSize);
                callback(pixmap ? pixmap : std::optional<QPixmap>(QPixmap::fromImage(image)));
            });
    };
    return source;
}

}  // namespace

VenetianBlindTransition::VenetianBlindTransition(VenetianBlindConfig config, QList<QColor> placeholderColors,
                                                 QWidget* parent)
    : QWidget(parent), placeholderColors_(std::move(placeholderColors)), state_(config, coordinatorSource(this), this) {
    // Qt no longer clears the background first, so paintEvent() has to cover the whole widget each
    // time.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void VenetianBlindTransition::setTrack(const std::optional<QByteArray>& artworkData,
                                       const std::optional<QUuid>& trackID, TrackChangeDirection direction) {
    data_ = artworkData;
    trackID_ = trackID;
    direction_ = direction;
    if (!appeared_)
        return;
    // Set before update(), which reads it when it handles a track change.
    state_.setReduceMotion(ReduceMotion::shared().isEnabled());
    state_.update(artworkData, trackID, direction);
    animate();
    update();
}

void VenetianBlindTransition::showEvent(QShowEvent*) {
    // Once only: a second show keeps the state and whatever change is under way.
    if (!appeared_) {
        appeared_ = true;
        state_.appear(data_, trackID_, direction_);
    }
    animate();
}

void VenetianBlindTransition::hideEvent(QHideEvent*) {
    // Only the repaints stop; the state's timers go on, so a change can finish while hidden.
    if (frameId_)
        FrameTicker::shared().stop(frameId_);
    frameId_ = 0;
}

void VenetianBlindTransition::animate() {
    if (frameId_ || !isVisible())
        return;
    // Frames while a change waits or runs, and until the images settle.
    frameId_ = FrameTicker::shared().start(this, [this](double) {
        // Repaints before checking, so the frame after the strips end is still drawn.
        update();
        if (!state_.isAnimating() && !state_.isScheduled()) {
            FrameTicker::shared().stop(frameId_);
            frameId_ = 0;
        }
    });
}

QImage VenetianBlindTransition::fitted(const QPixmap& image, const QSize& size, qreal dpr) const {
    // cacheKey() identifies the pixmap's contents; the size is in device pixels, so a resize
    // misses.
    for (const FittedCover& f : fitted_)
        if (f.key == image.cacheKey() && f.image.size() == size)
            return f.image;
    // Fill keeping the aspect: the source rect is the centred crop.
    const QSizeF source = image.size();
    // The larger ratio fills both sides. For 1400 by 1000 into 280 by 280, max(0.2, 0.28) = 0.28,
    // so a 1000 by 1000 piece is taken from x = 200.
    const double scale = std::max(size.width() / source.width(), size.height() / source.height());
    const QSizeF shown(size.width() / scale, size.height() / scale);
    const QRectF crop((source.width() - shown.width()) / 2, (source.height() - shown.height()) / 2, shown.width(),
                      shown.height());
    // Opaque: the crop covers it all, and opaque rows are copied, not blended.
    QImage out(size, QImage::Format_RGB32);
    out.fill(Qt::black);
    {
        QPainter painter(&out);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawPixmap(QRectF(QPointF(0, 0), QSizeF(size)), image, crop);
    }
    // Set after painting, since the painter above works in device pixels.
    out.setDevicePixelRatio(dpr);
    // Two places, filled in turn: enough for the outgoing and incoming cover of one change.
    fitted_[nextFitted_] = FittedCover{image.cacheKey(), out};
    nextFitted_ = (nextFitted_ + 1) % 2;
    return out;
}

void VenetianBlindTransition::drawCover(QPainter& p, const std::optional<QPixmap>& image, const QRectF& r) const {
    if (image && !image->isNull()) {
        const qreal dpr = devicePixelRatioF();
        const QSize size((r.size() * dpr).toSize());
        // With nothing to fill, fitted() could divide by a zero scale.
        if (size.isEmpty())
            return;
        p.drawImage(r.topLeft(), fitted(*image, size, dpr));
        return;
    }
    QLinearGradient gradient(r.topLeft(), r.bottomLeft());
    const int n = std::max<qsizetype>(1, placeholderColors_.size());
    // Stops are spread evenly, three colours at 0, 0.5 and 1; a single colour sits at 0, as n - 1
    // would be a zero divisor.
    for (int i = 0; i < placeholderColors_.size(); ++i)
        gradient.setColorAt(n == 1 ? 0.0 : double(i) / (n - 1), placeholderColors_[i]);
    p.fillRect(r, gradient);
}

void VenetianBlindTransition::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF all = rect();
    if (!state_.showsStrips()) {
        drawCover(p, state_.displayedImage(), all);
        return;
    }
    // With a count of 0 one strip is still drawn; stripOpacity() answers 1 for it, so the old
    // cover stays until the change ends.
    const int n = std::max(1, state_.stripCount());
    const double now = FrameTicker::shared().now();
    const qreal dpr = devicePixelRatioF();
    const QSize size((all.size() * dpr).toSize());
    const auto cover = [&](const std::optional<QPixmap>& image) {
        return image && !image->isNull() && !size.isEmpty() ? fitted(*image, size, dpr) : QImage();
    };
    const QImage incoming = cover(state_.pendingImage());
    const QImage outgoing = cover(state_.displayedImage());
    if (incoming.isNull() || outgoing.isNull()) {
        // A placeholder on either side: the new one whole, the strips clipped over it.
        drawCover(p, state_.pendingImage(), all);
        for (int i = 0; i < n; ++i) {
            const double opacity = state_.stripOpacity(i, now);
            if (opacity <= 0.0)
                continue;
            p.save();
            p.setOpacity(opacity);
            // Draws the whole cover each time and lets the clip cut the slice, so the pieces line
            // up.
            p.setClipRect(stripRect(i, n));
            drawCover(p, state_.displayedImage(), all);
            p.restore();
        }
        return;
    }
    std::vector<double> opacities(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        opacities[size_t(i)] = state_.stripOpacity(i, now);
    // Reused while the size holds. It needs no fill, as composeStrips() writes each pixel.
    if (frame_.size() != size || frame_.format() != QImage::Format_RGB32)
        frame_ = QImage(size, QImage::Format_RGB32);
    composeStrips(frame_, incoming, outgoing, opacities);
    frame_.setDevicePixelRatio(dpr);
    p.drawImage(QPointF(0, 0), frame_);
}

QRect VenetianBlindTransition::stripRect(int index, int count) const {
    const int left = int(std::lround(double(width()) * index / count));
    // Computed as the next strip's left edge is, so neighbours meet: for 100 wide and 12 strips,
    // strip 1 runs from 8 up to 17.
    const int right = int(std::lround(double(width()) * (index + 1) / count));
    return QRect(left, 0, right - left, height());
}

}  // namespace corvanel
