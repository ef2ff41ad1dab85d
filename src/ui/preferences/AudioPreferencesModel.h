#pragma once

#include <QList>
#include <QString>
#include <optional>

namespace corvanel {

// The Audio pane's rules: the loudness presets and how the stored values
// read as switch and preset states.
class AudioPreferencesModel {
public:
    struct LoudnessPreset {
        double lufs;
        QString titleKey;
        QString hintKey;
    };
    static constexpr double kFadeOnSeconds = 0.5;

    // Streaming (-14), broadcast (-11), club (-9), in display order.
    static const QList<LoudnessPreset>& presets();
    // The preset equal to the stored target, nothing for any other number
    // (also NaN).
    static std::optional<int> selectedPreset(double storedTarget);
    // On for a positive duration; NaN and negatives read as off.
    static bool fadeIsOn(double storedSeconds);
    static double fadeSeconds(bool on) { return on ? kFadeOnSeconds : 0.0; }
};

}  // namespace corvanel
