/*
 * Turns stored or live values into what the window pane shows: label text, slider position, mode
 * and preview colours. The functions are static and keep no state, and out-of-range or non-finite
 * numbers are brought into range here before they reach a widget or a colour.
 */
#include "ui/preferences/WindowPreferencesModel.h"

#include <algorithm>
#include <cmath>

namespace corvanel {

QString WindowPreferencesModel::distanceLabel(const QString& title, double distance) {
    const double shown = std::isfinite(distance) ? distance : kDefaultDistance;
    // Clamped before the cast, because converting a double outside the range of qint64 is
    // undefined. Fractions are cut off, not rounded: 40.9 shows as 40px.
    return title + QStringLiteral(": ") + QString::number(qint64(std::trunc(std::clamp(shown, -1e15, 1e15)))) +
           QStringLiteral("px");
}

int WindowPreferencesModel::sliderValue(double distance) {
    if (!std::isfinite(distance))
        return int(kDefaultDistance);
    // 57.8 gives 57, 9.9 gives 10 and 250 gives 100.
    return int(std::clamp(std::trunc(distance), kMinimumDistance, kMaximumDistance));
}

VisualizerMode WindowPreferencesModel::modeFromStored(const std::optional<QString>& text) {
    return text && *text == QLatin1String("albumArt") ? VisualizerMode::albumArt : VisualizerMode::spectrum;
}

const std::array<double, 32>& WindowPreferencesModel::spectrumMagnitudes() {
    static constexpr std::array<double, 32> values{0.85, 0.72, 0.92, 0.65, 0.78, 0.58, 0.70, 0.60, 0.55, 0.68, 0.75,
                                                   0.80, 0.72, 0.62, 0.52, 0.45, 0.55, 0.65, 0.72, 0.80, 0.70, 0.60,
                                                   0.65, 0.72, 0.80, 0.88, 0.92, 0.95, 0.90, 0.85, 0.88, 0.80};
    return values;
}

QColor WindowPreferencesModel::barColor(int index, double magnitude) {
    const int n = int(spectrumMagnitudes().size());
    const double t = double(std::clamp(index, 0, n - 1)) / (n - 1);
    // k is 0 at both ends and rises to almost 1 in the middle: bar 15 has t = 15/31 and k of about
    // 0.97.
    const double k = 2 * std::min(t, 1 - t);
    const double m = std::isfinite(magnitude) ? std::clamp(magnitude, 0.0, 1.0) : 0.0;
    QColor color = QColor::fromRgbF(float((91 + 102 * k) / 255), float((249 - 141 * k) / 255), 1.0f);
    color.setAlphaF(float(0.55 + 0.45 * m));
    return color;
}

QColor WindowPreferencesModel::albumArtTop() { return QColor(0x3a, 0x3a, 0x6e); }
QColor WindowPreferencesModel::albumArtBottom() { return QColor(0x1c, 0x1c, 0x3a); }
QColor WindowPreferencesModel::lowGPUBadge() {
    QColor green(0x34, 0xC7, 0x59);
    green.setAlphaF(0.75f);
    return green;
}
QColor WindowPreferencesModel::highGPUBadge() {
    QColor orange = QColor::fromRgbF(1.0f, 0.38f, 0.12f);
    orange.setAlphaF(0.85f);
    return orange;
}

}  // namespace corvanel
