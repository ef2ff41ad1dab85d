#include "ui/stage/CircularSpectrumVisualizer.h"

#include "model/LocalizationManager.h"
#include "stage/SpectrumAnalyzer.h"
#include "ui/kit/CapsuleMask.h"
#include "ui/kit/FrameTicker.h"
#include "ui/kit/GlowRenderer.h"
#include "ui/kit/RowBands.h"
#include "ui/stage/StageBackdrop.h"

#include <QConicalGradient>
#include <QPaintEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>

namespace corvanel {
namespace {
constexpr int kGlowScale = 4;  // the glow layer is drawn at a quarter of the size
// A bar's end (or the glow's width) moving less than this, in device pixels,
// is not drawn: on a steady sound most bars move a fraction of a pixel a frame.
constexpr double kVisibleStep = 0.5;

double meanOf(const QList<double>& levels) {
    double sum = 0;
    for (const double level : levels)
        sum += level;
    return levels.isEmpty() ? 0 : sum / levels.size();
}
}

CircularSpectrumVisualizer::CircularSpectrumVisualizer(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    setAccessibleName(LocalizationManager::shared().localizedString(QStringLiteral("accessibility.circularSpectrum")));
    refreshColors();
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
    if (colorsChanged)
        colors_.clear();
    refreshColors();
    showAll();
    update();
}

void CircularSpectrumVisualizer::setActive(bool active) {
    if (active == active_)
        return;
    active_ = active;
    showAll();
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
        refreshColors();
        showAll();
        if (active_)
            update();
        return;
    }
    // Inactive bars are not drawn: nothing to repaint (they are taken as
    // they are when the ring becomes active). Nor in a window that is covered
    // or minimised: uncovered, it is exposed and drawn afresh at the levels
    // of then.
    if (!active_)
        return;
    if (!FrameTicker::isOnScreen(this)) {
        showAll();
        return;
    }
    followLevels();
}

void CircularSpectrumVisualizer::showAll() {
    shown_ = levels_;
    glowLevel_ = meanOf(shown_);
}

void CircularSpectrumVisualizer::followLevels() {
    const double dpr = devicePixelRatioF();
    QRegion dirty;
    for (int i = 0; i < levels_.size(); ++i) {
        if (std::abs(geometry_.barLength(levels_[i]) - geometry_.barLength(shown_[i])) * dpr < kVisibleStep)
            continue;
        dirty += barArea(i, shown_[i], levels_[i], dpr);
        shown_[i] = levels_[i];
    }
    // The glow's width follows the mean level: all of it is drawn anew when
    // the width moves visibly.
    const double mean = meanOf(shown_);
    if (std::abs(SpectrumRingGeometry::glowRadius(mean) - SpectrumRingGeometry::glowRadius(glowLevel_)) * dpr >=
        kVisibleStep) {
        const QRect before = ringBounds();
        glowLevel_ = mean;
        dirty = before.united(ringBounds());
    }
    if (!dirty.isEmpty())
        update(dirty);
}

QRect CircularSpectrumVisualizer::barArea(int index, double a, double b, double dpr) const {
    if (!geometry_.isDrawable())
        return rect();
    const QPointF dir(cosines_[index], sines_[index]);
    const QPointF from = geometry_.center + geometry_.innerRadius * dir;
    const QPointF to =
        geometry_.center + (geometry_.innerRadius + std::max(geometry_.barLength(a), geometry_.barLength(b))) * dir;
    // The bar's round ends, its capsule in the glow layer, the blur at the
    // glow's width, the smoothing of the glow's upscaling, and a pixel for rounding.
    const double scale = dpr / kGlowScale;
    const double reach = (geometry_.lineWidth + 2) / 2 +
                         GlowRenderer::margin(SpectrumRingGeometry::glowRadius(glowLevel_) * scale) / scale +
                         2.0 * kGlowScale / dpr + 2;
    return QRectF(from, to).normalized().adjusted(-reach, -reach, reach, reach).toAlignedRect().intersected(rect());
}

QRect CircularSpectrumVisualizer::ringBounds() const {
    if (!geometry_.isDrawable())
        return rect();
    // The bars with their round ends, then the blur of the glow at this
    // frame's width (as paintGlow makes it), then a pixel for rounding.
    const double scale = devicePixelRatioF() / kGlowScale;
    const double reach =
        barsReach() + GlowRenderer::margin(SpectrumRingGeometry::glowRadius(meanLevel()) * scale) / scale + 2;
    return QRectF(geometry_.center - QPointF(reach, reach), QSizeF(2 * reach, 2 * reach))
        .toAlignedRect()
        .intersected(rect());
}

double CircularSpectrumVisualizer::barsReach() const {
    double reach = geometry_.innerRadius;
    for (const double level : std::as_const(shown_))
        reach = std::max(reach, geometry_.innerRadius + geometry_.barLength(level));
    return reach + geometry_.lineWidth;
}

QRectF CircularSpectrumVisualizer::barsSquare() const {
    const double reach = barsReach();
    return QRectF(geometry_.center - QPointF(reach, reach), QSizeF(2 * reach, 2 * reach));
}

double CircularSpectrumVisualizer::meanLevel() const { return glowLevel_; }

void CircularSpectrumVisualizer::refreshColors() {
    // The colours and directions follow the gradient and the count alone: a
    // new gradient empties the colours.
    const int n = int(levels_.size());
    if (colors_.size() == n)
        return;
    colors_ = SpectrumRingGeometry::barColors(configuration_.gradientColors, n);
    cosines_.resize(n);
    sines_.resize(n);
    for (int i = 0; i < n; ++i) {
        const double a = SpectrumRingGeometry::angle(i, n);
        cosines_[i] = std::cos(a);
        sines_[i] = std::sin(a);
    }
    ++colorBuilds_;
}

void CircularSpectrumVisualizer::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    geometry_ = SpectrumRingGeometry::make(width(), height(), configuration_);
    showAll();
}

void CircularSpectrumVisualizer::paintGlow(QPainter& p, const QRegion& region) {
    // The bars once more at a quarter of the size, each at its glow opacity,
    // blurred once and tinted by the ring's colours laid around the centre.
    const qreal dpr = devicePixelRatioF();
    const QSize size(std::max(1, int(std::ceil(width() * dpr / kGlowScale))),
                     std::max(1, int(std::ceil(height() * dpr / kGlowScale))));
    if (glowLayer_.size() != size)
        glowLayer_ = QImage(size, QImage::Format_Alpha8);
    glowLayer_.fill(0);
    const double scale = dpr / kGlowScale;
    const double glowRadius = (geometry_.lineWidth + 2) / 2 * scale;
    const bool whole = region.boundingRect().contains(ringBounds());
    for (int i = 0; i < shown_.size(); ++i) {
        const double level = shown_[i];
        // A bar whose glow cannot reach this paint is left out.
        if (!whole && !region.intersects(barArea(i, level, level, dpr)))
            continue;
        const QPointF dir(cosines_[i], sines_[i]);
        CapsuleMask::add(glowLayer_, (geometry_.center + geometry_.innerRadius * dir) * scale,
                         (geometry_.center + (geometry_.innerRadius + geometry_.barLength(level)) * dir) * scale,
                         glowRadius, SpectrumRingGeometry::glowOpacity(level));
    }
    const double radius = SpectrumRingGeometry::glowRadius(meanLevel()) * scale;
    const QImage alpha = GlowRenderer::blurredAlpha(glowLayer_, radius);
    if (alpha.isNull())
        return;
    const int pad = GlowRenderer::margin(radius);
    // The colours around the ring change only with the look or the size: the
    // gradient is rendered once, with room for the widest blur margin, and
    // laid under each frame's glow at that frame's margin.
    const int tintPad = std::max(pad, GlowRenderer::margin(SpectrumRingGeometry::glowRadius(1.0) * scale));
    const QSize tintSize = glowLayer_.size() + QSize(2 * tintPad, 2 * tintPad);
    const QPointF tintCenter = geometry_.center * scale + QPointF(tintPad, tintPad);
    if (tint_.size() != tintSize || tintCenter != tintCenter_ || tintColors_ != colors_) {
        tint_ = QImage(tintSize, QImage::Format_ARGB32_Premultiplied);
        QPainter t(&tint_);
        // QConicalGradient runs counter-clockwise from 3 o'clock; the bars run
        // clockwise from 12.
        QConicalGradient gradient(tintCenter, 90);
        const int n = int(colors_.size());
        for (int i = 0; i < n; ++i)
            gradient.setColorAt(1.0 - double(i) / std::max(n, 1), colors_[i]);
        if (n > 0)
            gradient.setColorAt(0.0, colors_.first());
        t.setCompositionMode(QPainter::CompositionMode_Source);
        t.fillRect(tint_.rect(), gradient);
        tintCenter_ = tintCenter;
        tintColors_ = colors_;
    }
    // Only the square the bars reach is tinted and put on screen; the rest is empty.
    const QRectF ring = barsSquare();
    const QRect source = QRectF(ring.x() * scale + pad - 2, ring.y() * scale + pad - 2, ring.width() * scale + 4,
                                ring.height() * scale + 4)
                             .toAlignedRect()
                             .intersected(alpha.rect());
    if (source.isEmpty())
        return;
    // The blurred mask times the colours, by hand: small, and no painter
    // set-up or format conversion per frame. The picture is kept between
    // frames (a fresh one a frame costs its pages again).
    if (tinted_.size() != source.size())
        tinted_ = QImage(source.size(), QImage::Format_ARGB32_Premultiplied);
    const int shift = tintPad - pad;
    for (int y = 0; y < source.height(); ++y) {
        const uchar* a = alpha.constScanLine(source.y() + y) + source.x();
        const QRgb* t = reinterpret_cast<const QRgb*>(tint_.constScanLine(source.y() + y + shift)) + source.x() + shift;
        QRgb* out = reinterpret_cast<QRgb*>(tinted_.scanLine(y));
        for (int x = 0; x < source.width(); ++x) {
            const uint m = a[x];
            const QRgb c = t[x];
            out[x] = m == 0 ? 0u
                            : qRgba(int((qRed(c) * m + 127) / 255), int((qGreen(c) * m + 127) / 255),
                                    int((qBlue(c) * m + 127) / 255), int((qAlpha(c) * m + 127) / 255));
        }
    }
    // Scaled up by our own loop, only where this paint reaches: the
    // painter's smooth scaling of the whole square cost most of a frame.
    const QRectF target((source.x() - pad) / scale, (source.y() - pad) / scale, source.width() / scale,
                        source.height() / scale);
    const QSize full(std::max(1, int(std::lround(target.width() * dpr))),
                     std::max(1, int(std::lround(target.height() * dpr))));
    if (glowFull_.size() != full)
        glowFull_ = QImage(full, QImage::Format_ARGB32_Premultiplied);
    const double sx = target.width() / full.width(), sy = target.height() / full.height();
    for (const QRect& r : region) {
        // This paint's rectangle in the full image's pixels.
        const QRect area = QRectF((r.x() - target.x()) / sx, (r.y() - target.y()) / sy, r.width() / sx,
                                  r.height() / sy)
                               .toAlignedRect()
                               .intersected(glowFull_.rect());
        if (area.isEmpty())
            continue;
        StageBackdrop::scale(tinted_, 1.0, glowFull_, area);
        // In short bands: through this paint's clip, a taller blit goes to Qt's thread pool.
        for (int y = area.top(); y <= area.bottom(); y += RowBands::kShapeRows) {
            const QRect band(area.left(), y, area.width(), std::min(RowBands::kShapeRows, area.bottom() + 1 - y));
            p.drawImage(QRectF(target.x() + band.x() * sx, target.y() + band.y() * sy, band.width() * sx,
                               band.height() * sy),
                        glowFull_, QRectF(band));
        }
    }
}

void CircularSpectrumVisualizer::paintEvent(QPaintEvent* event) {
    ++paintCount_;
    lastPaintRegion_ = event->region();
    if (!active_ || !geometry_.isDrawable() || shown_.isEmpty())
        return;
    refreshColors();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRegion region = event->region().intersected(rect());
    paintGlow(p, region);
    // Each bar is a line with round ends: a capsule, laid by coverage into a
    // layer of the bars' square and put on in bands. Stroked antialiased lines
    // went through the painter's stroker one by one, most of a frame's cost.
    const qreal dpr = devicePixelRatioF();
    const QRectF square = barsSquare();
    const QPointF origin(std::floor(square.x() * dpr) / dpr, std::floor(square.y() * dpr) / dpr);
    bars_.reset(QSize(int(std::ceil((square.right() - origin.x()) * dpr)) + 1,
                      int(std::ceil((square.bottom() - origin.y()) * dpr)) + 1));
    const double radius = geometry_.lineWidth / 2 * dpr;
    const double reach = geometry_.lineWidth / 2 + 2;
    for (int i = 0; i < shown_.size(); ++i) {
        const QPointF dir(cosines_[i], sines_[i]);
        const QPointF from = geometry_.center + geometry_.innerRadius * dir;
        const QPointF to = geometry_.center + (geometry_.innerRadius + geometry_.barLength(shown_[i])) * dir;
        // Only the bars this paint reaches are laid.
        if (!region.intersects(QRectF(from, to).normalized().adjusted(-reach, -reach, reach, reach).toAlignedRect()))
            continue;
        bars_.fillCapsule((from - origin) * dpr, (to - origin) * dpr, radius, colors_[i]);
    }
    bars_.drawBands(p, origin, dpr, RowBands::kShapeRows);
}

}  // namespace corvanel
