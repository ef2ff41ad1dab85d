#pragma once

#include "stage/VisualizerMode.h"

#include <QColor>
#include <QList>
#include <QString>
#include <array>
#include <optional>

namespace corvanel {

// The Window pane's rules: the distance label, the stored visualizer mode
// and the static spectrum preview with its badge colours.
class WindowPreferencesModel {
public:
    static constexpr double kDefaultDistance = 40;
    static constexpr double kMinimumDistance = 10;
    static constexpr double kMaximumDistance = 100;
    static inline const QString kVisualizerModeKey = QStringLiteral("visualizerMode");

    // "<title>: <whole points>px"; a distance that is not finite shows the
    // default.
    static QString distanceLabel(const QString& title, double distance);
    // The slider position of a distance: whole points within 10...100, the
    // default for one that is not finite.
    static int sliderValue(double distance);
    // "albumArt" is the album art; anything else (absent, junk) the spectrum.
    static VisualizerMode modeFromStored(const std::optional<QString>& text);

    static const std::array<double, 32>& spectrumMagnitudes();
    // Bar i of the preview: cyan-like at both ends, violet in the middle,
    // more opaque the taller it is.
    static QColor barColor(int index, double magnitude);
    static double barLength(double magnitude) { return 4 + 16 * magnitude; }
    // The album-art preview's gradient ends and the badge colours.
    static QColor albumArtTop();
    static QColor albumArtBottom();
    static QColor lowGPUBadge();
    static QColor highGPUBadge();
};

}  // namespace corvanel
