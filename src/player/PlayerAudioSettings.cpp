/*
 * Keeps the player's copy of each audio setting and passes it to the audio engine, replacing
 * non-finite fades and boosts on the way; the fade length alone stays here, where pausing and
 * stopping read it.
 */
#include "player/PlayerAudioSettings.h"

#include "model/Track.h"
#include "playback/AudioService.h"

#include <algorithm>
#include <cmath>

namespace corvanel {

PlayerAudioSettings::PlayerAudioSettings(AudioService& audio) : audio_(audio) {}

double PlayerAudioSettings::fadeSeconds(double seconds) { return std::isfinite(seconds) ? seconds : 0; }

// Finiteness is tested before the clamp, so infinity gives 1, not 3; 5 becomes 3 and 0.5 becomes
// 1.
double PlayerAudioSettings::clampedBoost(double factor) {
    return std::isfinite(factor) ? std::clamp(factor, 1.0, 3.0) : 1.0;
}

void PlayerAudioSettings::setFadeDuration(double seconds) { fadeDuration_ = fadeSeconds(seconds); }

void PlayerAudioSettings::setLoudnessNormalizationEnabled(bool enabled) {
    loudnessNormalizationEnabled_ = enabled;
    audio_.setLoudnessNormalizationEnabled(enabled);
    audio_.refreshOutputVolume();
}

void PlayerAudioSettings::setTargetLoudness(double lufs) {
    targetLoudness_ = lufs;
    audio_.setTargetLoudnessLUFS(lufs);
    audio_.refreshOutputVolume();
}

void PlayerAudioSettings::setPeakLimiterEnabled(bool enabled) {
    peakLimiterEnabled_ = enabled;
    audio_.setPeakLimiterEnabled(enabled);
}

void PlayerAudioSettings::setBaseVolumeBoost(double factor) {
    baseVolumeBoost_ = clampedBoost(factor);
    audio_.setBaseVolumeBoost(float(baseVolumeBoost_));
}

void PlayerAudioSettings::applyMeasuredLoudness(const Track& track) {
    // An unanalyzed track, or one with a non-finite result, clears the engine's value, so that the
    // loudness of the track before is not applied to it.
    if (track.loudnessAnalyzed() && std::isfinite(track.loudnessLUFS()))
        audio_.setMeasuredLoudnessLUFS(track.loudnessLUFS());
    else
        audio_.setMeasuredLoudnessLUFS(std::nullopt);
    audio_.refreshOutputVolume();
}

}  // namespace corvanel
