/*
 * Lists the loudness presets and reads stored numbers back as a preset index or a switch state.
 */
#include "ui/preferences/AudioPreferencesModel.h"

#include <cmath>

namespace corvanel {

const QList<AudioPreferencesModel::LoudnessPreset>& AudioPreferencesModel::presets() {
    static const QList<LoudnessPreset> list{
        {-14.0, QStringLiteral("preferences.audio.lufsStreaming"), QStringLiteral("preferences.audio.lufsStreamingHint")},
        {-11.0, QStringLiteral("preferences.audio.lufsBroadcast"), QStringLiteral("preferences.audio.lufsBroadcastHint")},
        {-9.0, QStringLiteral("preferences.audio.lufsClub"), QStringLiteral("preferences.audio.lufsClubHint")}};
    return list;
}

std::optional<int> AudioPreferencesModel::selectedPreset(double storedTarget) {
    // Compares exactly: -11.0 gives index 1, while -11.5 gives nothing.
    for (int i = 0; i < presets().size(); ++i)
        if (presets()[i].lufs == storedTarget)
            return i;
    return std::nullopt;
}

// Infinity reads as off too, and the 0.5 that fadeSeconds gives for on reads back as on.
bool AudioPreferencesModel::fadeIsOn(double storedSeconds) { return std::isfinite(storedSeconds) && storedSeconds > 0; }

}  // namespace corvanel
