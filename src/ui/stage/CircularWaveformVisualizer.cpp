#include "ui/stage/CircularWaveformVisualizer.h"

#include "platform/dispatch/SerialQueue.h"
#include "stage/WaveformRing.h"
#include "ui/kit/GlowRenderer.h"
#include "ui/stage/WaveformLineRaster.h"

#include <QCoreApplication>
#include <QPainter>
#include <QPointer>
#include <algorithm>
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
    // The line flattened once; both the glow's mask and the line are drawn
    // from it by our own loop (Qt's textured stroke of a ring this size cost
    // milliseconds).
    const QPolygonF line = path.toFillPolygon();
    QPainter p(this);
    const double lineWidth = std::isfinite(configuration_.lineWidth) ? std::clamp(configuration_.lineWidth, 0.0, 64.0) : 3.0;
    const QList<QColor>& colors = configuration_.gradientColors;
    const QColor first = colors.isEmpty() ? QColor(Qt::white) : colors.first();
    const qreal dpr = devicePixelRatioF();
    // Glow: the line's shape blurred at a quarter of the size, in the first colour.
    {
        const double scale = dpr / 4;
        QPolygonF small = line;
        for (QPointF& point : small)
            point *= scale;
        const QImage mask = WaveformLineRaster::coverage(
            small, (lineWidth + 2) * scale,
            QRect(0, 0, std::max(1, int(width() * scale)), std::max(1, int(height() * scale))));
        const double radius = shadowRadius() * scale;
        const QImage glow = GlowRenderer::blurredAlpha(mask, radius);
        QColor shadow = first;
        shadow.setAlphaF(float(std::clamp(shadowOpacity(), 0.0, 1.0)));
        // The blurred mask times one colour, by hand: no painter per frame.
        const QImage tinted = GlowRenderer::tintedCoverage(glow, shadow);
        // Scaled up by our own loop and drawn only where it glows.
        const int pad = GlowRenderer::margin(radius);
        glow_.paint(p, QRectF(-pad / scale, -pad / scale, tinted.width() / scale, tinted.height() / scale), tinted,
                    1.0, dpr);
    }
    // The line, coloured by a radial gradient from the centre to the corner,
    // rendered once per size, centre and colours in device pixels.
    const QSize fillSize(std::max(1, int(std::lround(width() * dpr))), std::max(1, int(std::lround(height() * dpr))));
    if (lineFill_.size() != fillSize || lineFillCenter_ != center_ || lineFillColors_ != colors) {
        lineFill_ = QImage(fillSize, QImage::Format_ARGB32_Premultiplied);
        QRadialGradient gradient(center_ * dpr, std::hypot(width() - center_.x(), height() - center_.y()) * dpr);
        const int n = int(colors.size());
        if (n == 0)
            gradient.setColorAt(0, Qt::white);
        for (int i = 0; i < n; ++i)
            gradient.setColorAt(double(i) / std::max(n - 1, 1), colors[i]);
        QPainter f(&lineFill_);
        f.setCompositionMode(QPainter::CompositionMode_Source);
        f.fillRect(lineFill_.rect(), gradient);
        lineFillCenter_ = center_;
        lineFillColors_ = colors;
    }
    // A width of 0 is Qt's cosmetic pen: one device pixel.
    const double deviceWidth = lineWidth > 0 ? lineWidth * dpr : 1.0;
    QPolygonF deviceLine = line;
    for (QPointF& point : deviceLine)
        point *= dpr;
    const double reach = deviceWidth / 2 + 2;
    const QRect box = deviceLine.boundingRect()
                          .adjusted(-reach, -reach, reach, reach)
                          .toAlignedRect()
                          .intersected(lineFill_.rect());
    if (box.isEmpty())
        return;
    QImage ring = WaveformLineRaster::tinted(WaveformLineRaster::coverage(deviceLine, deviceWidth, box), lineFill_, box);
    ring.setDevicePixelRatio(dpr);
    p.drawImage(QPointF(box.topLeft()) / dpr, ring);
}

}  // namespace corvanel
