#include "ui/kit/CachedDropShadowEffect.h"

#include <QPainter>

// Qt's own blur, exported by QtWidgets: the shadow looks exactly as the
// plain effect draws it.
Q_DECL_IMPORT void qt_blurImage(QPainter* p, QImage& blurImage, qreal radius, bool quality, bool alphaOnly,
                                int transposed = 0);

namespace corvanel {

CachedDropShadowEffect::CachedDropShadowEffect(QObject* parent) : QGraphicsDropShadowEffect(parent) {}

void CachedDropShadowEffect::draw(QPainter* painter) {
    if (blurRadius() <= 0 && offset().isNull()) {
        drawSource(painter);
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
        QImage shadow(shifted.size(), QImage::Format_ARGB32_Premultiplied);
        shadow.setDevicePixelRatio(pixmap.devicePixelRatio());
        shadow.fill(0);
        {
            QPainter p(&shadow);
            qt_blurImage(&p, shifted, blurRadius(), false, true);
        }
        {
            QPainter p(&shadow);
            p.setCompositionMode(QPainter::CompositionMode_SourceIn);
            p.fillRect(shadow.rect(), color());
            p.setCompositionMode(QPainter::CompositionMode_SourceOver);
            p.drawPixmap(0, 0, pixmap);
        }
        composed_ = std::move(shadow);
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

bool CachedDropShadowEffect::madeWithSettings() const {
    return color() == madeColor_ && blurRadius() == madeRadius_ && offset() == madeOffset_;
}

}  // namespace corvanel
