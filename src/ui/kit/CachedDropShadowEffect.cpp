#include "ui/kit/CachedDropShadowEffect.h"

#include <QPainter>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <functional>

// Qt's own blur, exported by QtWidgets: the shadow looks exactly as the
// plain effect draws it.
Q_DECL_IMPORT void qt_blurImage(QPainter* p, QImage& blurImage, qreal radius, bool quality, bool alphaOnly,
                                int transposed = 0);

namespace corvanel {

namespace {
// The last steps of Qt's drop shadow filter: `shifted` blurred and tinted,
// then `overlay` drawn over it.
QImage tintedBlur(QImage& shifted, qreal dpr, qreal radius, const QColor& colour,
                  const std::function<void(QPainter&)>& overlay) {
    QImage shadow(shifted.size(), QImage::Format_ARGB32_Premultiplied);
    shadow.setDevicePixelRatio(dpr);
    shadow.fill(0);
    {
        QPainter p(&shadow);
        qt_blurImage(&p, shifted, radius, false, true);
    }
    QPainter p(&shadow);
    p.setCompositionMode(QPainter::CompositionMode_SourceIn);
    p.fillRect(shadow.rect(), colour);
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    overlay(p);
    p.end();
    return shadow;
}
}  // namespace

CachedDropShadowEffect::CachedDropShadowEffect(QObject* parent) : QGraphicsDropShadowEffect(parent) {}

void CachedDropShadowEffect::draw(QPainter* painter) {
    if (blurRadius() <= 0 && offset().isNull()) {
        drawSource(painter);
        return;
    }
    if (slidingPicture_) {
        const std::optional<SlidingPicture> sliding = slidingPicture_();
        const bool slid = sliding && drawSliding(painter, *sliding);
        if (slid != drewSliding_) {
            // The picture's reach changed: what either covers is drawn again.
            drewSliding_ = slid;
            QTimer::singleShot(0, this, [this] { updateBoundingRect(); });
        }
        if (slid)
            return;
    }
    const QTransform transform = painter->worldTransform();
    const QByteArray key = pictureKey_ ? pictureKey_() : QByteArray();
    if (pictureKey_ && !composed_.isNull() && transform == madeTransform_ && madeWithSettings() &&
        painter->device()->devicePixelRatio() == composed_.devicePixelRatio() && key == madeKey_) {
        painter->setWorldTransform(QTransform());
        painter->drawImage(madeAt_, composed_);
        painter->setWorldTransform(transform);
        return;
    }
    // In device pixels, as Qt's effect draws, so the picture is never scaled.
    QPoint at;
    const QPixmap pixmap = sourcePixmap(Qt::DeviceCoordinates, &at, QGraphicsEffect::PadToEffectiveBoundingRect);
    if (pixmap.isNull())
        return;
    ++picturesTaken_;
    const QImage picture = pixmap.toImage();
    if (picture != source_ || !madeWithSettings()) {
        // The steps of Qt's drop shadow filter, the picture drawn over the shadow.
        QImage shifted(pixmap.size(), QImage::Format_ARGB32_Premultiplied);
        shifted.setDevicePixelRatio(pixmap.devicePixelRatio());
        shifted.fill(0);
        {
            QPainter p(&shifted);
            p.setCompositionMode(QPainter::CompositionMode_Source);
            p.drawPixmap(offset(), pixmap);
        }
        composed_ = tintedBlur(shifted, pixmap.devicePixelRatio(), blurRadius(), color(),
                               [&pixmap](QPainter& p) { p.drawPixmap(0, 0, pixmap); });
        source_ = picture;
        madeColor_ = color();
        madeRadius_ = blurRadius();
        madeOffset_ = offset();
        ++shadowsMade_;
    }
    madeKey_ = key;
    madeTransform_ = transform;
    madeAt_ = at;
    painter->setWorldTransform(QTransform());
    painter->drawImage(at, composed_);
    painter->setWorldTransform(transform);
}

void CachedDropShadowEffect::SlidingPicture::lay(QImage& target, const QImage& image, QPoint at, int copyStep,
                                                 const QImage& mask) {
    QPainter p(&target);
    p.drawImage(at, image);
    if (copyStep != 0)
        p.drawImage(at + QPoint(copyStep, 0), image);
    p.setCompositionMode(QPainter::CompositionMode_DestinationIn);
    p.drawImage(0, 0, mask);
}

bool CachedDropShadowEffect::drawSliding(QPainter* painter, const SlidingPicture& picture) {
    const QTransform transform = painter->worldTransform();
    // Only where the widget is merely moved (and scaled for the display).
    if (picture.image.isNull() || picture.mask.isNull() || transform.type() > QTransform::TxScale)
        return false;
    const qreal dpr = painter->device()->devicePixelRatio();
    const int pad = int(std::ceil((blurRadius() + std::max(std::abs(offset().x()), std::abs(offset().y()))) * dpr));
    const bool sameSettings = color() == slidingColor_ && blurRadius() == slidingRadius_ && offset() == slidingOffset_;
    if (picture.image.cacheKey() != slidingFrom_ || pad != slidingPad_ || !sameSettings || slidingComposed_.isNull()) {
        // The steps of Qt's drop shadow filter, once for the whole image.
        const QSize padded = picture.image.size() + QSize(2 * pad, 2 * pad);
        QImage shifted(padded, QImage::Format_ARGB32_Premultiplied);
        shifted.fill(0);
        {
            QPainter p(&shifted);
            p.setCompositionMode(QPainter::CompositionMode_Source);
            p.drawImage(QPointF(pad, pad) + offset() * dpr, picture.image);
        }
        QImage composed = tintedBlur(shifted, 1.0, blurRadius(), color(),
                                     [&](QPainter& p) { p.drawImage(pad, pad, picture.image); });
        slidingInkTop_ = 0;
        slidingInkBottom_ = -1;
        for (int y = 0; y < composed.height(); ++y) {
            const QRgb* row = reinterpret_cast<const QRgb*>(composed.constScanLine(y));
            // The blur's last faint rows (alpha below 3 of 255) show nothing.
            if (std::any_of(row, row + composed.width(), [](QRgb c) { return qAlpha(c) > 2; })) {
                if (slidingInkBottom_ < 0)
                    slidingInkTop_ = y;
                slidingInkBottom_ = y;
            }
        }
        // Nothing is drawn beyond them, so that every frame covers what the last one drew.
        for (int y = 0; y < composed.height(); ++y) {
            if (y < slidingInkTop_ || y > slidingInkBottom_)
                std::fill_n(reinterpret_cast<QRgb*>(composed.scanLine(y)), composed.width(), QRgb(0));
        }
        slidingComposed_ = std::move(composed);
        slidingFrom_ = picture.image.cacheKey();
        slidingColor_ = color();
        slidingRadius_ = blurRadius();
        slidingOffset_ = offset();
        ++shadowsMade_;
    }
    if (picture.mask.cacheKey() != slidingMaskFrom_ || pad != slidingPad_) {
        // The fade runs across: above and below the widget the shadow fades
        // as the picture does; beyond its ends there is nothing.
        slidingMask_ = QImage(picture.mask.size() + QSize(2 * pad, 2 * pad), QImage::Format_ARGB32_Premultiplied);
        slidingMask_.fill(0);
        QPainter p(&slidingMask_);
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.drawImage(QRect(pad, 0, picture.mask.width(), slidingMask_.height()), picture.mask);
        slidingMaskFrom_ = picture.mask.cacheKey();
        slidingFrame_ = QImage(slidingMask_.size(), QImage::Format_ARGB32_Premultiplied);
    }
    slidingPad_ = pad;
    slidingAtY_ = picture.at.y();
    slidingHeight_ = picture.mask.height();
    slidingFrame_.fill(0);
    SlidingPicture::lay(slidingFrame_, slidingComposed_, picture.at, picture.copyStep, slidingMask_);
    const QPointF origin = transform.map(QPointF(0, 0));
    painter->setWorldTransform(QTransform());
    painter->drawImage(QPointF(std::round(origin.x()) - pad, std::round(origin.y()) - pad), slidingFrame_);
    painter->setWorldTransform(transform);
    return true;
}

QRectF CachedDropShadowEffect::boundingRectFor(const QRectF& rect) const {
    if (!drewSliding_ || slidingComposed_.isNull() || slidingHeight_ <= 0 || rect.height() <= 0)
        return QGraphicsDropShadowEffect::boundingRectFor(rect);
    // Rows of the composed image, in the widget's device pixels, as last drawn.
    const double dpr = slidingHeight_ / rect.height();
    const int top = slidingAtY_ - slidingPad_ + slidingInkTop_;
    const int bottom = slidingAtY_ - slidingPad_ + slidingInkBottom_ + 1;
    const double above = std::max(0, -top) / dpr;
    const double below = std::max(0, bottom - slidingHeight_) / dpr;
    return rect.adjusted(0, -std::ceil(above), 0, std::ceil(below));
}

bool CachedDropShadowEffect::madeWithSettings() const {
    return color() == madeColor_ && blurRadius() == madeRadius_ && offset() == madeOffset_;
}

}  // namespace corvanel
