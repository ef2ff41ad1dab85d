#pragma once

#include "model/SettingsTargets.h"

#include <memory>

namespace corvanel {

class AudioService;
class Track;

// The player's audio settings (fades, loudness, limiter, boost) and how
// each reaches the audio engine. The settings push their values here.
class PlayerAudioSettings : public PlayerSettingsTarget {
public:
    explicit PlayerAudioSettings(AudioService& audio);

    double fadeDuration() const { return fadeDuration_; }
    // A non-finite length means no fade.
    void setFadeDuration(double seconds) override;
    bool loudnessNormalizationEnabled() const { return loudnessNormalizationEnabled_; }
    void setLoudnessNormalizationEnabled(bool enabled) override;
    double targetLoudness() const { return targetLoudness_; }
    void setTargetLoudness(double lufs) override;
    bool peakLimiterEnabled() const { return peakLimiterEnabled_; }
    void setPeakLimiterEnabled(bool enabled) override;
    double baseVolumeBoost() const { return baseVolumeBoost_; }
    // Kept between 1 and 3; a non-finite factor is no boost.
    void setBaseVolumeBoost(double factor) override;
    // The track's measured loudness, or none when it was never measured.
    void applyMeasuredLoudness(const Track& track);

    static double fadeSeconds(double seconds);
    static double clampedBoost(double factor);

private:
    AudioService& audio_;
    double fadeDuration_ = 0;
    bool loudnessNormalizationEnabled_ = false;
    double targetLoudness_ = -14.0;
    bool peakLimiterEnabled_ = true;
    double baseVolumeBoost_ = 1.0;
};

}  // namespace corvanel
