#pragma once

#include "stage/SpectrumLayerConfiguration.h"

#include <QColor>
#include <QList>
#include <QPointF>

namespace corvanel {

// The circular spectrum's layout in a box: the ring, the bar width, the bar
// lengths, each bar's angle and colour and how far a level reaches. Plain
// values, so a view only strokes what they say.
struct SpectrumRingGeometry {
    QPointF center;
    double innerRadius = 0;
    double baseLength = 0;
    double maxLength = 0;
    double lineWidth = 0;
    double baseRatio = 0;

    // All zero for a box without area.
    static SpectrumRingGeometry make(double width, double height, const SpectrumLayerConfiguration& configuration);
    bool isDrawable() const { return innerRadius > 0 && lineWidth > 0; }

    // Level of a magnitude: clamped to 0.05...1; missing, NaN or ≤ 0.05 is 0.05.
    static double level(double magnitude);
    // The visible part of a bar, 0...1 of its full length, for a level.
    double strokeEnd(double level) const;
    // Length from the inner radius for a level.
    double barLength(double level) const { return strokeEnd(level) * maxLength; }

    // Angle of bar i of n (radians, y down): the first at −π/2, clockwise on screen.
    static double angle(int index, int count);
    // Bar i's colour of n: the gradient laid at i / max(n − 1, 1).
    static QList<QColor> barColors(const QList<SpectrumLayerConfiguration::GradientColor>& colors, int count);
    // The gradient's colour at p in 0...1 (no colours: white).
    static QColor gradientColor(const QList<SpectrumLayerConfiguration::GradientColor>& colors, double position);
    // Glow of a bar at a level while active.
    static double glowRadius(double level) { return 4 + 6 * level; }
    static double glowOpacity(double level) { return 0.35 + 0.45 * level; }
};

}  // namespace corvanel
