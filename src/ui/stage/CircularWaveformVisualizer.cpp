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
        QImage tinted(glow.size(), QImage::Format_ARGB32_Premultiplied);
        QColor shadow = first;
        shadow.setAlphaF(float(std::clamp(shadowOpacity(), 0.0, 1.0)));
        tinted.fill(Qt::transparent);
        QPainter t(&tinted);
        t.drawImage(0, 0, glow);
        t.setCompositionMode(QPainter::CompositionMode_SourceIn);
        t.fillRect(tinted.rect(), shadow);
        t.end();
        const int pad = GlowRenderer::margin(radius);
        p.save();
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(QRectF(-pad / scale, -pad / scale, tinted.width() / scale, tinted.height() / scale), tinted);
        p.restore();
    }
    // The line, coloured by a radial gradient from the centre to the corner.
    QRadialGradient gradient(center_, std::hypot(width() - center_.x(), height() - center_.y()));
    const int n = int(colors.size());
    if (n == 0)
        gradient.setColorAt(0, Qt::white);
    for (int i = 0; i < n; ++i)
        gradient.setColorAt(double(i) / std::max(n - 1, 1), colors[i]);
    p.strokePath(path, QPen(QBrush(gradient), lineWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
}

}  // namespace corvanel
