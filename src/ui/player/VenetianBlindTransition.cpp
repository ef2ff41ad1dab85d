/*
 * Paints a cover and, while the artwork changes, lays strips of the old cover over the new one,
 * each at its own opacity. setTrack hands the artwork to state_, which gets its pixmaps through
 * the source built here, from the cache or from the decode coordinator. A frame callback asks for
 * repaints until state_ is neither animating nor scheduled, and paintEvent reads what it draws
 * from state_. Before the first show, track data is only stored; showEvent passes it on.
 */
#include "ui/player/VenetianBlindTransition.h"

#include "app/FrameTicker.h"
#include "app/ReduceMotion.h"
#include "ui/player/ArtworkDecodeCoordinator.h"
#include "ui/player/AsyncArtwork.h"

#include <QLinearGradient>
#include <QPainter>

namespace corvanel {
namespace {

VenetianBlindState::ImageSource coordinatorSource(QObject* context) {
    VenetianBlindState::ImageSource source;
    source.cached = [](const QString& key) { return AsyncArtwork::cachedPixmap(key, VenetianBlindState::kDecodeSize); };
    source.request = [context](const std::optional<QByteArray>& data, const std::optional<QString>& key,
                               VenetianBlindState::ImageCallback callback) {
        ArtworkDecodeCoordinator::shared().requestImage(
            data, key, VenetianBlindState::kDecodeSize, context, [callback, key](const QImage& image) {
                if (image.isNull() || !key) {
                    callback(std::nullopt);
                    return;
                }
                // The cache's pixmap, so every view shares one conversion.
                auto pixmap = AsyncArtwork::cachedPixmap(*key, VenetianBlindState::kDecodeSize);
                // If the cache holds nothing for the key, the decoded image is converted here.
                callback(pixmap ? pixmap : std::optional<QPixmap>(QPixmap::fromImage(image)));
            });
    };
    return source;
}

}  // namespace

VenetianBlindTransition::VenetianBlindTransition(VenetianBlindConfig config, QList<QColor> placeholderColors,
                                                 QWidget* parent)
    : QWidget(parent), placeholderColors_(std::move(placeholderColors)), state_(config, coordinatorSource(this), this) {
    // Qt no longer clears the background before a paint, so paintEvent has to cover the whole rect
    // itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void VenetianBlindTransition::setTrack(const std::optional<QByteArray>& artworkData,
                                       const std::optional<QUuid>& trackID, TrackChangeDirection direction) {
    data_ = artworkData;
    trackID_ = trackID;
    direction_ = direction;
    if (!appeared_)
        return;
    // Read at each change and before update, so a switched setting already counts for this track.
    state_.setReduceMotion(ReduceMotion::shared().isEnabled());
    state_.update(artworkData, trackID, direction);
    animate();
    update();
}

void VenetianBlindTransition::showEvent(QShowEvent*) {
    if (!appeared_) {
        appeared_ = true;
        state_.appear(data_, trackID_, direction_);
    }
    // Needed on each show, not just the first, because hideEvent stops the frames.
    animate();
}

void VenetianBlindTransition::hideEvent(QHideEvent*) {
    if (frameId_)
        FrameTicker::shared().stop(frameId_);
    frameId_ = 0;
}

void VenetianBlindTransition::animate() {
    // A nonzero frameId_ means a callback is already running, so repeated calls never start a
    // second one.
    if (frameId_ || !isVisible())
        return;
    // Frames while a change waits or runs, and until the images settle.
    frameId_ = FrameTicker::shared().start(this, [this](double) {
        // Asked for before the check below, so the settled state still gets a last paint.
        update();
        if (!state_.isAnimating() && !state_.isScheduled()) {
            FrameTicker::shared().stop(frameId_);
            frameId_ = 0;
        }
    });
}

// Keeps the two latest scaled covers, as a transition draws two, and repaints then need no
// rescaling. The returned reference points into a slot that a later miss may overwrite. The image
// must not be null, since its size is divided by.
const QPixmap& VenetianBlindTransition::fitted(const QPixmap& image, const QSize& size, qreal dpr) const {
    for (const FittedCover& f : fitted_)
        if (f.key == image.cacheKey() && f.size == size)
            return f.pixmap;
    // Fill keeping the aspect: the source rect is the centred crop.
    const QSizeF source = image.size();
    // The larger ratio fills both sides. A 600x400 cover in 300x300 gives max(0.5, 0.75) = 0.75,
    // so 400x400 of the source is shown, starting at x = 100.
    const double scale = std::max(size.width() / source.width(), size.height() / source.height());
    const QSizeF shown(size.width() / scale, size.height() / scale);
    const QRectF crop((source.width() - shown.width()) / 2, (source.height() - shown.height()) / 2, shown.width(),
                      shown.height());
    QPixmap out(size);
    out.fill(Qt::transparent);
    {
        QPainter painter(&out);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawPixmap(QRectF(QPointF(0, 0), QSizeF(size)), image, crop);
    }
    // Set only after painting: the painter above works in device pixels, and a ratio set earlier
    // would scale its coordinates.
    out.setDevicePixelRatio(dpr);
    FittedCover& slot = fitted_[nextFitted_];
    nextFitted_ = (nextFitted_ + 1) % 2;
    slot = FittedCover{image.cacheKey(), size, out};
    return slot.pixmap;
}

void VenetianBlindTransition::drawCover(QPainter& p, const std::optional<QPixmap>& image, const QRectF& r) const {
    if (image && !image->isNull()) {
        const qreal dpr = devicePixelRatioF();
        const QSize size((r.size() * dpr).toSize());
        // A view without area would lead to a zero scale in fitted.
        if (size.isEmpty())
            return;
        p.drawPixmap(r.topLeft(), fitted(*image, size, dpr));
        return;
    }
    QLinearGradient gradient(r.topLeft(), r.bottomLeft());
    // Stops are spread evenly: three colours stand at 0, 0.5 and 1. A single colour is placed at
    // 0, which avoids dividing by n - 1 = 0.
    const int n = std::max<qsizetype>(1, placeholderColors_.size());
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
    // The new cover lies whole beneath, so it shows wherever a strip of the old one is faint or
    // skipped.
    drawCover(p, state_.pendingImage(), all);
    const int n = state_.stripCount();
    const double now = FrameTicker::shared().now();
    const double w = all.width() / std::max(1, n);
    for (int i = 0; i < n; ++i) {
        const double opacity = state_.stripOpacity(i, now);
        if (opacity <= 0.0)
            continue;
        // Each strip shows its own slice of the old cover (one point wider).
        p.save();
        p.setOpacity(opacity);
        // With 10 strips over 300 points, strip 2 is clipped to x 60 to 91; the extra point closes
        // the seam to its neighbour. The whole cover is drawn under each clip, so the slices line
        // up.
        p.setClipRect(QRectF(i * w, 0, w + 1, all.height()));
        drawCover(p, state_.displayedImage(), all);
        p.restore();
    }
}

}  // namespace corvanel
