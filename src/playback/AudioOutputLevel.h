#pragma once

#include <memory>
#include <optional>

namespace corvanel {

class OutputStage;

// The audio backend's output level: the user volume, the loudness
// normalisation gain and the base volume boost, applied together to the
// player's volume on the output stage. Main thread, except where a method
// says otherwise.
class AudioOutputLevel {
public:
    explicit AudioOutputLevel(std::shared_ptr<OutputStage> stage);

    const std::shared_ptr<OutputStage>& stage() const { return stage_; }

    float userVolume() const { return userVolume_; }
    // The user volume limited to 0...1, applied.
    void setVolume(float volume);
    // Re-applies the player volume from the user volume, loudness gain and boost.
    void applyPlayerVolume();
    void applyOutputVolume();
    // Recomputes the loudness gain from the measured and target loudness and applies it.
    void refreshOutputVolume();
    void applyTrackLoudness(bool loudnessAnalyzed, double loudnessLUFS);
    // Normalisation gain and boost as one linear factor (not limited to 3).
    float normalizationGainFactor() const;

    bool loudnessNormalizationEnabled() const { return loudnessNormalizationEnabled_; }
    void setLoudnessNormalizationEnabled(bool enabled) { loudnessNormalizationEnabled_ = enabled; }
    double targetLoudnessLUFS() const { return targetLoudnessLUFS_; }
    // A target that is not finite is not taken.
    void setTargetLoudnessLUFS(double lufs);
    std::optional<double> measuredLoudnessLUFS() const { return measuredLoudnessLUFS_; }
    void setMeasuredLoudnessLUFS(std::optional<double> lufs) { measuredLoudnessLUFS_ = lufs; }
    double loudnessGainDB() const { return loudnessGainDB_; }

    float baseVolumeBoost() const { return baseVolumeBoost_; }
    // Limited to 1...3 (1 when not finite), applied.
    void setBaseVolumeBoost(float boost);

    // The player's volume as applied; fades set it from their queue (any thread).
    float playerNodeVolume() const;
    void setPlayerNodeVolume(float volume);

private:
    std::shared_ptr<OutputStage> stage_;
    float userVolume_ = 1.0f;
    double loudnessGainDB_ = 0;
    std::optional<double> measuredLoudnessLUFS_;
    bool loudnessNormalizationEnabled_ = false;
    double targetLoudnessLUFS_ = -14.0;
    float baseVolumeBoost_ = 1.0f;
};

}  // namespace corvanel
