/*
 * Turns a box size and a configuration into the numbers and colours for bars standing around a
 * ring. fromView cleans the raw view values into a configuration, and make derives radius, widths
 * and lengths from the smaller side of the box. strokeEnd then passes a magnitude through level
 * and scales it by the ratio that make stored. Colours take a separate path that needs no
 * geometry: barColors asks gradientColor for one blend per bar.
 */
#include "stage/SpectrumRingGeometry.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace corvanel {

QColor SpectrumLayerConfiguration::GradientColor::toColor() const {
    // A component that is not finite becomes 1, so a NaN alpha gives an opaque colour.
    auto unit = [](double v) { return std::isfinite(v) ? std::clamp(v, 0.0, 1.0) : 1.0; };
    return QColor::fromRgbF(float(unit(red)), float(unit(green)), float(unit(blue)), float(unit(alpha)));
}

SpectrumLayerConfiguration::GradientColor SpectrumLayerConfiguration::GradientColor::from(const QColor& color) {
    const QColor rgb = color.isValid() ? color.toRgb() : QColor(Qt::white);
    return {rgb.redF(), rgb.greenF(), rgb.blueF(), rgb.alphaF()};
}

QList<SpectrumLayerConfiguration::GradientColor> SpectrumLayerConfiguration::defaultColors() {
    static const QList<GradientColor> colors{GradientColor::from(QColor(0x5B, 0xF9, 0xFF)),
                                             GradientColor::from(QColor(0xC1, 0x6C, 0xFF)),
                                             GradientColor::from(QColor(0x5B, 0xF9, 0xFF))};
    return colors;
}

SpectrumLayerConfiguration SpectrumLayerConfiguration::fromView(double capsuleSpacing,
                                                                std::optional<double> capsuleBaseLength,
                                                                std::optional<double> capsuleMaxLength,
                                                                const QList<QColor>& colors) {
    // A rejected length becomes absent rather than 0, which lets make fall back to a share of the
    // ring's radius.
    auto length = [](std::optional<double> v) -> std::optional<double> {
        if (v && std::isfinite(*v) && *v > 0)
            return v;
        return std::nullopt;
    };
    SpectrumLayerConfiguration c;
    c.spacing = std::isfinite(capsuleSpacing) && capsuleSpacing > 0 ? capsuleSpacing : 0;
    c.baseLength = length(capsuleBaseLength);
    c.maxLength = length(capsuleMaxLength);
    // The member initializer has already put the default colours in the list, so without this the
    // view's colours would follow them. An empty list from the view stays empty, and gradientColor
    // then answers white.
    c.gradientColors.clear();
    for (const QColor& color : colors)
        c.gradientColors.append(GradientColor::from(color));
    return c;
}

SpectrumRingGeometry SpectrumRingGeometry::make(double width, double height,
                                                const SpectrumLayerConfiguration& configuration) {
    SpectrumRingGeometry g;
    const double side = std::min(width, height);
    if (!std::isfinite(side) || !(side > 0))
        return g;
    const double r = side * 0.5;
    const double s = std::isfinite(configuration.spacing) ? configuration.spacing : 0;
    g.center = QPointF(width / 2, height / 2);
    g.innerRadius = 0.72 * r;
    const double natural = std::max(0.045 * r, 2.0);
    // Spacing is taken out of the bar's width. In a 200 by 200 box r is 100 and natural is 4.5, so
    // spacing 1 leaves 3.5 and spacing 4 stops at the floor of 1.
    g.lineWidth = s >= 0 ? std::max(natural - s, 1.0) : natural;
    g.baseLength = configuration.baseLength.value_or(0.18 * r);
    // Keeping the full length at least 1 above the base keeps baseRatio below 1 for a base that is
    // not negative. With r = 100 and no configured lengths this gives 18 and 56, a ratio of about
    // 0.32.
    g.maxLength = std::max(configuration.maxLength.value_or(0.56 * r), g.baseLength + 1);
    g.baseRatio = g.baseLength / g.maxLength;
    return g;
}

double SpectrumRingGeometry::level(double magnitude) {
    if (!std::isfinite(magnitude) || magnitude <= 0.05)
        return 0.05;
    return std::min(magnitude, 1.0);
}

double SpectrumRingGeometry::strokeEnd(double level) const {
    const double k = std::max(1 - baseRatio, 0.0001);
    // The level fills only the part above the base: with a ratio of 0.32, level 0.5 gives 0.32 +
    // 0.68 × 0.5 = 0.66. Since level has a floor of 0.05, a silent bar still reaches slightly past
    // its base length.
    return std::min(baseRatio + k * SpectrumRingGeometry::level(level), 1.0);
}

double SpectrumRingGeometry::angle(int index, int count) {
    if (count <= 0)
        return -std::numbers::pi / 2;
    return 2 * std::numbers::pi * index / count - std::numbers::pi / 2;
}

QColor SpectrumRingGeometry::gradientColor(const QList<SpectrumLayerConfiguration::GradientColor>& colors,
                                           double position) {
    if (colors.isEmpty())
        return Qt::white;
    const qsizetype n = colors.size();
    // Colours sit at even distances, so three of them lie at 0, 0.5 and 1. Counting at least two
    // avoids a division by zero for a single colour.
    const double step = 1.0 / double(std::max<qsizetype>(n, 2) - 1);
    auto location = [&](qsizetype i) { return n == 1 ? 0.0 : i * step; };
    const double p = std::isfinite(position) ? std::clamp(position, 0.0, 1.0) : 0.0;
    if (p <= location(0))
        return colors.first().toColor();
    if (p >= location(n - 1))
        return colors.last().toColor();
    qsizetype lower = 0, upper = n - 1;
    // The two scans find the last stop at or before p and the first at or after it. With three
    // colours and p = 0.25 these are stops 0 and 1, and f is 0.5. When p lies exactly on a stop
    // both are the same one, and the floor of 0.0001 in the divisor prevents 0 / 0.
    for (qsizetype i = 0; i < n; ++i)
        if (location(i) <= p)
            lower = i;
    for (qsizetype i = n - 1; i >= 0; --i)
        if (location(i) >= p)
            upper = i;
    const double f = (p - location(lower)) / std::max(location(upper) - location(lower), 0.0001);
    const auto& a = colors[lower];
    const auto& b = colors[upper];
    SpectrumLayerConfiguration::GradientColor mixed{a.red + (b.red - a.red) * f, a.green + (b.green - a.green) * f,
                                                   a.blue + (b.blue - a.blue) * f, a.alpha + (b.alpha - a.alpha) * f};
    return mixed.toColor();
}

QList<QColor> SpectrumRingGeometry::barColors(const QList<SpectrumLayerConfiguration::GradientColor>& colors,
                                              int count) {
    QList<QColor> result;
    result.reserve(std::max(count, 0));
    // Dividing by count − 1 puts the first and last bars on the two ends of the gradient: five
    // bars sample 0, 0.25, 0.5, 0.75 and 1. A single bar samples 0.
    for (int i = 0; i < count; ++i)
        result.append(gradientColor(colors, double(i) / std::max(count - 1, 1)));
    return result;
}

}  // namespace corvanel
