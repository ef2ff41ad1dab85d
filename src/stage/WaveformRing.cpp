/*
 * Builds the waveform circle in stages: magnitudes are resampled to the configured point count,
 * each value becomes a radius around the box's centre, and the radii become a closed curve.
 * Interpolation works on finished radii, between the making of a ring and its path. Non-finite
 * magnitudes are replaced by 0 during resampling, so they don't spread into the radii.
 */
#include "stage/WaveformRing.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace corvanel {

QList<QColor> WaveformConfiguration::defaultColors() {
    static const QList<QColor> colors{QColor(0xC1, 0x6C, 0xFF), QColor(0xFF, 0xFF, 0xFF), QColor(0xC1, 0x6C, 0xFF)};
    return colors;
}

int WaveformConfiguration::pointCount() const { return std::clamp(smoothingLevel, 0, kMaximumSmoothingLevel); }

namespace {
double finite(double v) { return std::isfinite(v) ? v : 0.0; }
}  // namespace

QList<double> WaveformRing::resample(const QList<double>& magnitudes, int count) {
    QList<double> out;
    if (count <= 0)
        return out;
    out.reserve(count);
    const qsizetype m = magnitudes.size();
    if (m <= 1) {
        const double only = m == 1 ? finite(magnitudes.first()) : 0.0;
        out.fill(only, count);
        return out;
    }
    if (count == 1) {
        out.append(finite(magnitudes.first()));
        return out;
    }
    // Maps output positions onto the input's index range. With 3 magnitudes and 5 points the step
    // is 0.5, so point 1 lies at 0.5, halfway between values 0 and 1.
    const double r = double(m - 1) / double(count - 1);
    for (int j = 0; j < count; ++j) {
        const double x = r * j;
        const qsizetype lo = std::min<qsizetype>(qsizetype(std::floor(x)), m - 1);
        const qsizetype hi = std::min<qsizetype>(lo + 1, m - 1);
        const double w = x - double(lo);
        out.append(finite(magnitudes[lo]) + (finite(magnitudes[hi]) - finite(magnitudes[lo])) * w);
    }
    // Rounding in the step can leave the last position slightly off its index, so both ends are
    // set exactly.
    out.first() = finite(magnitudes.first());
    out.last() = finite(magnitudes.last());
    return out;
}

WaveformRing WaveformRing::make(const QList<double>& magnitudes, const QSizeF& size,
                                const WaveformConfiguration& configuration) {
    WaveformRing ring;
    const double side = std::min(size.width(), size.height());
    if (!std::isfinite(side) || !(side > 0))
        return ring;
    const double r = side / 2;
    ring.center = QPointF(size.width() / 2, size.height() / 2);
    // In a 200 by 100 box the half side is 50, so the default base is 32.5; a magnitude of 1 at
    // scale 1 adds 12.5, giving a radius of 45.
    const double base = configuration.baseRadius && std::isfinite(*configuration.baseRadius)
                            ? *configuration.baseRadius
                            : 0.65 * r;
    const double scale = std::isfinite(configuration.amplitudeScale) ? configuration.amplitudeScale : 1.0;
    const QList<double> values = resample(magnitudes, configuration.pointCount());
    ring.radii.reserve(values.size());
    for (double v : values)
        ring.radii.append(base + scale * 0.25 * r * v);
    return ring;
}

QList<double> WaveformRing::interpolate(const QList<double>& from, const QList<double>& to, double t) {
    // Rings of different sizes have no matching points, so the target is taken at once. The
    // negated test also catches NaN.
    if (from.size() != to.size() || !(t < 1))
        return to;
    const double f = std::isfinite(t) ? std::max(t, 0.0) : 1.0;
    QList<double> out;
    out.reserve(to.size());
    for (qsizetype i = 0; i < to.size(); ++i)
        out.append(from[i] + (to[i] - from[i]) * f);
    return out;
}

QPainterPath WaveformRing::path(const QPointF& center, const QList<double>& radii) {
    QPainterPath path;
    const qsizetype n = radii.size();
    if (n == 0)
        return path;
    QList<QPointF> points;
    points.reserve(n);
    for (qsizetype i = 0; i < n; ++i) {
        // Subtracting a quarter turn puts the first point at the top; with y growing downwards,
        // the rest follow clockwise.
        const double angle = 2 * std::numbers::pi * double(i) / double(n) - std::numbers::pi / 2;
        points.append(center + radii[i] * QPointF(std::cos(angle), std::sin(angle)));
    }
    if (n < 3) {
        path.addEllipse(points.first(), 1, 1);
        return path;
    }
    path.moveTo(points[0]);
    for (qsizetype i = 0; i < n; ++i) {
        // The indices wrap round the ring, and adding n keeps the one before point 0 from going
        // negative.
        const QPointF& p0 = points[(i + n - 1) % n];
        const QPointF& p1 = points[i];
        const QPointF& p2 = points[(i + 1) % n];
        const QPointF& p3 = points[(i + 2) % n];
        // The handles at a point run parallel to the line between its two neighbours on both
        // sides, so adjoining cubics meet without a corner.
        path.cubicTo(p1 + (p2 - p0) / 12.0, p2 - (p3 - p1) / 12.0, p2);
    }
    path.closeSubpath();
    return path;
}

double WaveformRing::meanLevel(const QList<double>& magnitudes) {
    double sum = 0;
    int count = 0;
    for (double v : magnitudes) {
        // Skipped values leave the divisor too: 0.2, NaN and 0.6 average to 0.4.
        if (!std::isfinite(v))
            continue;
        sum += v;
        ++count;
    }
    return count ? std::clamp(sum / count, 0.0, 1.0) : 0.0;
}

}  // namespace corvanel
