#include "ui/stage/CircularWaveformVisualizer.h"

#include "platform/dispatch/SerialQueue.h"
#include "stage/WaveformRing.h"
#include "ui/kit/GlowRenderer.h"

#include <QCoreApplication>
#include <QPainter>
#include <QPointer>
#include <algorithm>
#include <QPainterPathStroker>
#include <QRadialGradient>
#include <cmath>

namespace corvanel {

CircularWaveformVisualizer::CircularWaveformVisualizer(QWidget* parent)
    : QWidget(parent), queue_(std::make_unique<SerialQueue>(QStringLiteral("jp.co.halvorin.corvanel.waveform"))),
      alive_(std::make_shared<int>(0)), animation_(this) {
    setAttribute(Qt::WA_TranslucentBackground);
}

CircularWaveformVisualizer::~CircularWaveformVisualizer() {
    alive_.reset();
    queue_.reset();  // joins the worker; its finished builds find no view
}

void CircularWaveformVisualizer::setConfiguration(const WaveformConfiguration& configuration) {
    if (configuration == configuration_)
        return;
    configuration_ = configuration;
    scheduleBuild();
}

void CircularWaveformVisualizer::setMagnitudes(const QList<double>& magnitudes) {
    magnitudes_ = magnitudes;
    scheduleBuild();
}

void CircularWaveformVisualizer::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    scheduleBuild();
}

void CircularWaveformVisualizer::scheduleBuild() {
    if (magnitudes_.isEmpty() || width() <= 0 || height() <= 0)
        return;
    const std::uint64_t generation = ++requested_;
    const QList<double> magnitudes = magnitudes_;
    const QSizeF size = this->size();
    const WaveformConfiguration configuration = configuration_;
    std::weak_ptr<int> alive = alive_;
    QPointer<CircularWaveformVisualizer> self(this);
    queue_->async([=] {
        if (alive.expired())
            return;
        const WaveformRing ring = WaveformRing::make(magnitudes, size, configuration);
        const double mean = WaveformRing::meanLevel(magnitudes);
        // Both queues run in order, so rings land in the order they were asked for.
        QMetaObject::invokeMethod(
            qApp, [=] {
                if (self)
                    self->apply(generation, ring.radii, ring.center, mean);
            },
            Qt::QueuedConnection);
    });
}

void CircularWaveformVisualizer::apply(std::uint64_t generation, const QList<double>& radii, const QPointF& center,
                                       double mean) {
    if (generation <= appliedGeneration_)
        return;
    appliedGeneration_ = generation;
    ++applied_;
    mean_ = mean;
    const bool sameShape = shown_.size() == radii.size() && center == center_;
    center_ = center;
    target_ = radii;
    if (!sameShape || !isVisible()) {
        from_ = shown_ = radii;
        animation_.stop();
        update();
        return;
    }
    from_ = shown_;
    animation_.start(
        kAnimationDuration,
        [this](double t) {
            shown_ = WaveformRing::interpolate(from_, target_, t);
            update();
        },
        {}, Easing::easeOut);
}

void CircularWaveformVisualizer::waitForBuilds() {
    queue_->sync([] {});
    QCoreApplication::sendPostedEvents(qApp, QEvent::MetaCall);
}

void CircularWaveformVisualizer::paintEvent(QPaintEvent*) {
    if (shown_.isEmpty())
        return;
    const QPainterPath path = WaveformRing::path(center_, shown_);
    if (path.isEmpty())
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double lineWidth = std::isfinite(configuration_.lineWidth) ? std::clamp(configuration_.lineWidth, 0.0, 64.0) : 3.0;
    const QList<QColor>& colors = configuration_.gradientColors;
    const QColor first = colors.isEmpty() ? QColor(Qt::white) : colors.first();
    // Glow: the line's shape blurred at a quarter of the size, in the first colour.
    {
        const qreal dpr = devicePixelRatioF();
        const double scale = dpr / 4;
        QImage mask(std::max(1, int(width() * scale)), std::max(1, int(height() * scale)),
                    QImage::Format_ARGB32_Premultiplied);
        mask.fill(Qt::transparent);
        QPainter m(&mask);
        m.setRenderHint(QPainter::Antialiasing);
        m.scale(scale, scale);
        m.strokePath(path, QPen(Qt::white, lineWidth + 2));
        m.end();
        const double radius = shadowRadius() * scale;
        QImage glow = GlowRenderer::blurredAlpha(mask, radius);
        QColor shadow = first;
        shadow.setAlphaF(float(std::clamp(shadowOpacity(), 0.0, 1.0)));
        // The blurred mask times one colour, by hand: no painter per frame.
        const QRgb tint = qPremultiply(shadow.rgba());
        QImage tinted(glow.size(), QImage::Format_ARGB32_Premultiplied);
        for (int y = 0; y < glow.height(); ++y) {
            const uchar* a = glow.constScanLine(y);
            QRgb* out = reinterpret_cast<QRgb*>(tinted.scanLine(y));
            for (int x = 0; x < glow.width(); ++x) {
                const uint m = a[x];
                out[x] = m == 0 ? 0u
                                : qRgba(int((qRed(tint) * m + 127) / 255), int((qGreen(tint) * m + 127) / 255),
                                        int((qBlue(tint) * m + 127) / 255), int((qAlpha(tint) * m + 127) / 255));
            }
        }
        const int pad = GlowRenderer::margin(radius);
        // Only the part around the line is scaled up; the rest is empty.
        const QRectF reach = path.boundingRect().adjusted(-lineWidth, -lineWidth, lineWidth, lineWidth);
        const QRect source = QRectF(reach.x() * scale + pad - 2, reach.y() * scale + pad - 2,
                                    reach.width() * scale + 4 + 2 * pad, reach.height() * scale + 4 + 2 * pad)
                                 .toAlignedRect()
                                 .intersected(tinted.rect());
        if (!source.isEmpty()) {
            p.save();
            p.setRenderHint(QPainter::SmoothPixmapTransform);
            p.drawImage(QRectF((source.x() - pad) / scale, (source.y() - pad) / scale, source.width() / scale,
                               source.height() / scale),
                        tinted, source);
            p.restore();
        }
    }
    // The line, coloured by a radial gradient from the centre to the corner.
    // At logical size: the gradient is smooth, so a high-density screen
    // loses nothing by its scaling.
    const QSize fillSize(std::max(1, width()), std::max(1, height()));
    if (lineFill_.size() != fillSize || lineFillCenter_ != center_ || lineFillColors_ != colors) {
        lineFill_ = QImage(fillSize, QImage::Format_ARGB32_Premultiplied);
        QRadialGradient gradient(center_, std::hypot(width() - center_.x(), height() - center_.y()));
        const int n = int(colors.size());
        if (n == 0)
            gradient.setColorAt(0, Qt::white);
        for (int i = 0; i < n; ++i)
            gradient.setColorAt(double(i) / std::max(n - 1, 1), colors[i]);
        QPainter f(&lineFill_);
        f.setCompositionMode(QPainter::CompositionMode_Source);
        f.fillRect(QRectF(0, 0, width(), height()), gradient);
        lineFillCenter_ = center_;
        lineFillColors_ = colors;
    }
    p.strokePath(path, QPen(QBrush(lineFill_), lineWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
}

}  // namespace corvanel
