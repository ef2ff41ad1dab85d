#pragma once

#include <optional>

namespace corvanel {

// The volume the audio backend's player gets: the user's volume (negative or
// not a number counts as 0) turned down by a loudness gain (positive gains
// and non-numbers count as 0 dB), times the boost factor; within 0...3.
float effectiveOutputVolume(float volume, double loudnessGainDB, float baseVolumeBoost);

// The boost a base volume boost gives: the value when finite and at least 1,
// limited to 3; otherwise 1.
float volumeBoostFactor(float baseVolumeBoost);

// The normalisation gain for a measured integrated loudness and a target,
// both in LUFS: turns loud items down by at most 10 dB, never up; 0 dB when
// either is absent or not finite.
double normalizationGainDB(std::optional<double> measuredLUFS, double targetLUFS);

// A playback rate limited to 0.5...3.0; below 0.5 or not a number gives 0.5.
float clampedPlaybackRate(float rate);

}  // namespace corvanel
