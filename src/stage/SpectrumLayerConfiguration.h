#pragma once

#include <QColor>
#include <QList>
#include <optional>

namespace corvanel {

// How the circular spectrum draws: bar spacing, the bar length for level 0
// and full scale (absent: from the ring's size) and the colours laid around
// the ring.
struct SpectrumLayerConfiguration {
    struct GradientColor {
        double red = 1, green = 1, blue = 1, alpha = 1;
        bool operator==(const GradientColor&) const = default;
        QColor toColor() const;
        static GradientColor from(const QColor& color);
    };

    double spacing = 1;
    std::optional<double> baseLength;
    std::optional<double> maxLength;
    QList<GradientColor> gradientColors = defaultColors();
    bool operator==(const SpectrumLayerConfiguration&) const = default;

    // #5BF9FF, #C16CFF, #5BF9FF.
    static QList<GradientColor> defaultColors();
    // What the view's fields give: a negative spacing is 0, a length that is
    // not above 0 (or not finite) is absent.
    static SpectrumLayerConfiguration fromView(double capsuleSpacing, std::optional<double> capsuleBaseLength,
                                               std::optional<double> capsuleMaxLength, const QList<QColor>& colors);
};

}  // namespace corvanel
