#pragma once

#include <QColor>
#include <QList>
#include <optional>

namespace corvanel {

// How the circular waveform draws: the ring's radius at rest (absent: 0.65
// of the half side), how far a magnitude of 1 pushes it (× a quarter of the
// half side), the line width, the number of ring points and the radial
// gradient's colours.
struct WaveformConfiguration {
    // Ring points are capped: more would cost without showing more.
    static constexpr int kMaximumSmoothingLevel = 4096;

    std::optional<double> baseRadius;
    double amplitudeScale = 1;
    QList<QColor> gradientColors = defaultColors();
    double lineWidth = 3;
    int smoothingLevel = 360;
    bool operator==(const WaveformConfiguration&) const = default;

    // #C16CFF, #FFFFFF, #C16CFF.
    static QList<QColor> defaultColors();
    // The ring points in force: below 0 is 0, above the cap the cap.
    int pointCount() const;
};

}  // namespace corvanel
