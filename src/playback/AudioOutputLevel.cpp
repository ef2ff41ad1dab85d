/*
 * Folds the user volume, the loudness gain and the base boost into one player volume and writes it
 * to the shared output stage. The volume is worked out afresh from the stored fields at each
 * apply, so the order in which they were set does not matter. setPlayerNodeVolume() bypasses those
 * fields, and the next apply replaces what it wrote.
 */
#include "playback/AudioOutputLevel.h"

#include "playback/OutputVolume.h"
#include "playback/dsp/OutputStage.h"
#include "platform/notify/Console.h"

#include <QString>
#include <algorithm>
#include <cmath>

namespace corvanel {

AudioOutputLevel::AudioOutputLevel(std::shared_ptr<OutputStage> stage) : stage_(std::move(stage)) {}

float AudioOutputLevel::playerNodeVolume() const { return stage_->playerVolume(); }

void AudioOutputLevel::setPlayerNodeVolume(float volume) { stage_->setPlayerVolume(volume); }

void AudioOutputLevel::applyPlayerVolume() {
    // With normalisation off the gain counts as 0 dB, but loudnessGainDB_ is kept, so switching it
    // on needs only another apply and no new measurement.
    stage_->setPlayerVolume(
        effectiveOutputVolume(userVolume_, loudnessNormalizationEnabled_ ? loudnessGainDB_ : 0.0, baseVolumeBoost_));
}

void AudioOutputLevel::applyOutputVolume() {
    stage_->setMainMixerOutputVolume(1.0f);
    applyPlayerVolume();
}

void AudioOutputLevel::setVolume(float volume) {
    // The player took non-finite volumes out before they got here.
    userVolume_ = std::clamp(volume, 0.0f, 1.0f);
    applyPlayerVolume();
}

float AudioOutputLevel::normalizationGainFactor() const {
    // Only attenuation enters this factor: a gain of -6 dB gives about 0.501, while +6 dB is cut
    // to 0 dB and gives 1.0.
    const float normalization =
        loudnessNormalizationEnabled_ ? float(std::pow(10.0, std::min(loudnessGainDB_, 0.0) / 20.0)) : 1.0f;
    return normalization * volumeBoostFactor(baseVolumeBoost_);
}

void AudioOutputLevel::setTargetLoudnessLUFS(double lufs) {
    if (std::isfinite(lufs))
        targetLoudnessLUFS_ = lufs;
}

void AudioOutputLevel::refreshOutputVolume() {
    loudnessGainDB_ = normalizationGainDB(measuredLoudnessLUFS_, targetLoudnessLUFS_);
    applyPlayerVolume();
}

void AudioOutputLevel::applyTrackLoudness(bool loudnessAnalyzed, double loudnessLUFS) {
    if (loudnessAnalyzed && std::isfinite(loudnessLUFS)) {
        measuredLoudnessLUFS_ = loudnessLUFS;
        loudnessGainDB_ = normalizationGainDB(loudnessLUFS, targetLoudnessLUFS_);
        Console::print(QStringLiteral("📊 [AudioService] Loaded loudness gain from track: ") +
                       QString::number(loudnessGainDB_, 'f', 2) + QStringLiteral(" dB"));
    } else {
        // Clearing the measurement keeps a later refreshOutputVolume() from bringing back the
        // previous track's gain.
        measuredLoudnessLUFS_.reset();
        loudnessGainDB_ = 0;
        Console::print(QStringLiteral("📊 [AudioService] No loudness data for track, using 0 dB gain"));
    }
    applyPlayerVolume();
}

void AudioOutputLevel::setBaseVolumeBoost(float boost) {
    // The finite test has to be explicit: NaN fails both comparisons and would be stored as it is,
    // and infinity would end up as 3 instead of 1.
    if (!std::isfinite(boost) || boost <= 1.0f)
        baseVolumeBoost_ = 1.0f;
    else if (boost > 3.0f)
        baseVolumeBoost_ = 3.0f;
    else
        baseVolumeBoost_ = boost;
    applyPlayerVolume();
}

}  // namespace corvanel
