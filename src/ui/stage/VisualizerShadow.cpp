#include "ui/stage/VisualizerShadow.h"

#include "ui/kit/ArtworkDecodeCoordinator.h"
#include "ui/kit/ArtworkKeys.h"
#include "ui/kit/GlowRenderer.h"
#include "ui/kit/RowBands.h"
#include "ui/kit/ThemeTokens.h"

#include <QPainter>
#include <QWidget>
#include <cmath>

namespace corvanel {
namespace {

QColor accentShadow() {
    QColor accent = ThemeTokens::current().accent;
    accent.setAlphaF(float(VisualizerShadow::kOpacity));
    return accent;
}

}  // namespace

// The fade runs on the surface's frames: none while it is hidden or covered.
VisualizerShadow::VisualizerShadow(QWidget* surface) : QObject(surface), surface_(surface), fade_(surface) {}

void VisualizerShadow::follow(const std::optional<QByteArray>& data) {
    const quint64 generation = ++generation_;
    if (!data) {
        setTarget(accentShadow());
        return;
    }
    const quint64 key = ArtworkEdgeColorCache::key(*data);
    if (const auto cached = colorCache_.find(key)) {
        setTarget(*cached);
        return;
    }
    const auto artworkKey = artworkCacheKey(data, QStringLiteral("visualizer-edge"));
    ArtworkDecodeCoordinator::shared().requestImage(
        data, artworkKey, ArtworkEdgeColor::kThumbnailSide, this, [this, generation, key](const QImage& image) {
            // The track (or its artwork) changed meanwhile: this colour is stale.
            if (generation != generation_)
                return;
            QColor color = ArtworkEdgeColor::extract(image).value_or(ThemeTokens::current().accent);
            color.setAlphaF(float(kOpacity));
            colorCache_.insert(key, color);
            setTarget(color);
        });
}

void VisualizerShadow::followAccent() { setTarget(accentShadow()); }

void VisualizerShadow::setTarget(const QColor& color) {
    target_ = color;
    Q_EMIT resolved();
    if (!surface_->isVisible()) {
        fade_.stop();
        color_ = color;
        surface_->update();
        return;
    }
    fadeFrom_ = color_;
    fade_.start(
        kFade,
        [this](double t) {
            color_ = mixColors(fadeFrom_, target_, t);
            surface_->update();
        },
        {}, Easing::easeInOut);
}

void VisualizerShadow::paint(QPainter& p, const QRectF& shape, bool rounded, double cornerRadius, qreal dpr,
                             const QRectF& within) {
    if (color_.alpha() == 0)
        return;
    const QString look = QStringLiteral("%1.%2x%3@%4")
                             .arg(rounded ? QStringLiteral("panel") : QStringLiteral("cover"))
                             .arg(shape.width())
                             .arg(shape.height())
                             .arg(dpr);
    if (look != glowKey_) {
        QImage mask(QSize(int(std::ceil(shape.width() * dpr)), int(std::ceil(shape.height() * dpr))),
                    QImage::Format_ARGB32_Premultiplied);
        mask.setDevicePixelRatio(dpr);
        mask.fill(Qt::transparent);
        {
            QPainter m(&mask);
            m.setRenderHint(QPainter::Antialiasing);
            m.setPen(Qt::NoPen);
            m.setBrush(Qt::white);
            if (rounded)
                m.drawRoundedRect(QRectF(QPointF(0, 0), shape.size()), cornerRadius, cornerRadius);
            else
                m.drawEllipse(QRectF(QPointF(0, 0), shape.size()));
        }
        glow_ = GlowRenderer::blurredAlpha(mask, kRadius * dpr);
        glowKey_ = look;
        tinted_ = QImage();
    }
    if (glow_.isNull())
        return;
    // The spectrum above repaints this every frame; the tint changes only while the colour fades.
    if (tinted_.isNull() || tintedColor_ != color_) {
        // By hand: a painter would hand a picture this tall to Qt's thread
        // pool on every frame of a colour's fade.
        QImage tinted = GlowRenderer::tintedCoverage(glow_, color_);
        tinted.setDevicePixelRatio(dpr);
        tinted_ = tinted;
        tintedColor_ = color_;
    }
    const double pad = GlowRenderer::margin(kRadius * dpr) / dpr;
    // The ring above repaints small areas of this many times a second: in
    // short bands the blit stays on this thread.
    RowBands::drawImage(p, shape.topLeft() - QPointF(pad, pad), tinted_, within, RowBands::kShapeRows);
}

}  // namespace corvanel
