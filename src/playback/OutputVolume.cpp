/*
 * Turns volume, loudness and rate settings into bounded numbers with functions that keep no state,
 * giving a fixed result for input that is not a number.
 */
#include "playback/OutputVolume.h"

#include <algorithm>
#include <cmath>

namespace corvanel {

float volumeBoostFactor(float baseVolumeBoost) {
    if (std::isfinite(baseVolumeBoost) && baseVolumeBoost >= 1.0f)
        return std::min(baseVolumeBoost, 3.0f);
    return 1.0f;
}

float effectiveOutputVolume(float volume, double loudnessGainDB, float baseVolumeBoost) {
    const float v = std::isnan(volume) ? 0.0f : std::max(volume, 0.0f);
    const double g = std::isnan(loudnessGainDB) ? 0.0 : std::min(loudnessGainDB, 0.0);
    // Decibels become a linear factor: volume 0.5 at -20 dB with a boost of 2 gives 0.5 * 0.1 * 2
    // = 0.1.
    const float base = v * float(std::pow(10.0, g / 20.0));
    const float result = base * volumeBoostFactor(baseVolumeBoost);
    // An infinite volume times a gain of -inf dB is not a number: silence.
    return std::isnan(result) ? 0.0f : std::clamp(result, 0.0f, 3.0f);
}

double normalizationGainDB(std::optional<double> measuredLUFS, double targetLUFS) {
    if (!measuredLUFS || !std::isfinite(*measuredLUFS) || !std::isfinite(targetLUFS))
        return 0.0;
    // For a target of -14, an item measured at -8 gets -6 dB, one at -20 gets 0 and one at 0 gets
    // -10.
    return std::max(std::min(targetLUFS - *measuredLUFS, 0.0), -10.0);
}

float clampedPlaybackRate(float rate) {
    if (std::isnan(rate) || rate < 0.5f)
        return 0.5f;
    return std::min(rate, 3.0f);
}

}  // namespace corvanel
