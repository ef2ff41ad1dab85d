#include "ui/stage/CircularSpectrumVisualizer.h"

#include "model/LocalizationManager.h"
#include "stage/SpectrumAnalyzer.h"
#include "ui/kit/GlowRenderer.h"

#include <QConicalGradient>
#include <QPainter>
#include <algorithm>
#include <cmath>

namespace corvanel {
namespace {
constexpr int kGlowScale = 4;  // the glow layer is drawn at a quarter of the size
}

CircularSpectrumVisualizer::CircularSpectrumVisualizer(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    setAccessibleName(LocalizationManager::shared().localizedString(QStringLiteral("accessibility.circularSpectrum")));
    refreshPens();
}

void CircularSpectrumVisualizer::setAnalyzer(SpectrumAnalyzer* analyzer) {
    if (analyzer_ == analyzer)
        return;
    disconnect(analyzerConnection_);
    analyzer_ = analyzer;
    if (!analyzer)
        return;
    analyzerConnection_ = connect(analyzer, &SpectrumAnalyzer::magnitudesChanged, this,
                                  [this] { setMagnitudes(analyzer_->magnitudes()); });
    setMagnitudes(analyzer->magnitudes());
}

void CircularSpectrumVisualizer::setConfiguration(const SpectrumLayerConfiguration& configuration) {
    if (configuration == configuration_)
        return;
    const bool colorsChanged = configuration.gradientColors != configuration_.gradientColors;
    configuration_ = configuration;
    geometry_ = SpectrumRingGeometry::make(width(), height(), configuration_);
    pensDirty_ = true;
    if (colorsChanged)
        colors_.clear();
    refreshPens();
    update();
}

void CircularSpectrumVisualizer::setActive(bool active) {
    if (active == active_)
        return;
    active_ = active;
    update();
}

void CircularSpectrumVisualizer::setMagnitudes(const QList<double>& magnitudes) {
    const int count = std::clamp(int(magnitudes.size()), 1, kMaximumBars);
    QList<double> levels;
    levels.reserve(count);
    for (int i = 0; i < count; ++i)
        levels.append(SpectrumRingGeometry::level(i < magnitudes.size() ? magnitudes[i] : 0.0));
    if (levels == levels_)
        return;
    const bool countChanged = levels.size() != levels_.size();
    levels_ = std::move(levels);
    if (countChanged) {
        pensDirty_ = true;
        refreshPens();
    }
    // Inactive bars are not drawn: nothing to repaint.
    if (active_)
        update();
}

void CircularSpectrumVisualizer::refreshPens() {
    const int n = int(levels_.size());
    if (!pensDirty_ && pens_.size() == n && colors_.size() == n)
        return;
    colors_ = SpectrumRingGeometry::barColors(configuration_.gradientColors, n);
    pens_.clear();
    pens_.reserve(n);
    for (const QColor& color : colors_) {
        QPen pen(color, geometry_.lineWidth, Qt::SolidLine, Qt::RoundCap);
        pen.setCosmetic(false);
        pens_.append(pen);
    }
    cosines_.resize(n);
    sines_.resize(n);
    for (int i = 0; i < n; ++i) {
        const double a = SpectrumRingGeometry::angle(i, n);
        cosines_[i] = std::cos(a);
        sines_[i] = std::sin(a);
    }
    pensDirty_ = false;
    ++penBuilds_;
}

void CircularSpectrumVisualizer::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    const SpectrumRingGeometry g = SpectrumRingGeometry::make(width(), height(), configuration_);
    if (g.lineWidth != geometry_.lineWidth)
        pensDirty_ = true;
    geometry_ = g;
    refreshPens();
}

void CircularSpectrumVisualizer::paintGlow(QPainter& p) {
    // The bars once more at a quarter of the size, each at its glow opacity,
    // blurred once and tinted by the ring's colours laid around the centre.
    const qreal dpr = devicePixelRatioF();
    const QSize size(std::max(1, int(std::ceil(width() * dpr / kGlowScale))),
                     std::max(1, int(std::ceil(height() * dpr / kGlowScale))));
    if (glowLayer_.size() != size)
        glowLayer_ = QImage(size, QImage::Format_ARGB32_Premultiplied);
    glowLayer_.fill(Qt::transparent);
    const double scale = dpr / kGlowScale;
    double levelSum = 0;
    {
        QPainter g(&glowLayer_);
        g.setRenderHint(QPainter::Antialiasing);
        g.scale(scale, scale);
        QPen pen(Qt::white, geometry_.lineWidth + 2, Qt::SolidLine, Qt::RoundCap);
        for (int i = 0; i < levels_.size(); ++i) {
            const double level = levels_[i];
            levelSum += level;
            g.setOpacity(SpectrumRingGeometry::glowOpacity(level));
            g.setPen(pen);
            const QPointF dir(cosines_[i], sines_[i]);
            g.drawLine(geometry_.center + geometry_.innerRadius * dir,
                       geometry_.center + (geometry_.innerRadius + geometry_.barLength(level)) * dir);
        }
    }
    const double meanLevel = levels_.isEmpty() ? 0 : levelSum / levels_.size();
    const double radius = SpectrumRingGeometry::glowRadius(meanLevel) * scale;
    const QImage alpha = GlowRenderer::blurredAlpha(glowLayer_, radius);
    if (alpha.isNull())
        return;
    QImage tinted(alpha.size(), QImage::Format_ARGB32_Premultiplied);
    tinted.fill(Qt::transparent);
    {
        QPainter t(&tinted);
        t.drawImage(0, 0, alpha);
        t.setCompositionMode(QPainter::CompositionMode_SourceIn);
        const int pad = GlowRenderer::margin(radius);
        // QConicalGradient runs counter-clockwise from 3 o'clock; the bars run
        // clockwise from 12.
        QConicalGradient gradient(geometry_.center * scale + QPointF(pad, pad), 90);
        const int n = int(colors_.size());
        for (int i = 0; i < n; ++i)
            gradient.setColorAt(1.0 - double(i) / std::max(n, 1), colors_[i]);
        if (n > 0)
            gradient.setColorAt(0.0, colors_.first());
        t.fillRect(tinted.rect(), gradient);
    }
    const int pad = GlowRenderer::margin(radius);
    const QRectF target(-pad / scale, -pad / scale, tinted.width() / scale, tinted.height() / scale);
    p.save();
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(target, tinted);
    p.restore();
}

void CircularSpectrumVisualizer::paintEvent(QPaintEvent*) {
    ++paintCount_;
    if (!active_ || !geometry_.isDrawable() || levels_.isEmpty())
        return;
    refreshPens();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    paintGlow(p);
    for (int i = 0; i < levels_.size(); ++i) {
        p.setPen(pens_[i]);
        const QPointF dir(cosines_[i], sines_[i]);
        p.drawLine(geometry_.center + geometry_.innerRadius * dir,
                   geometry_.center + (geometry_.innerRadius + geometry_.barLength(levels_[i])) * dir);
    }
}

}  // namespace corvanel
