#pragma once

#include "stage/StageCue.h"
#include "stage/StageOnsetResult.h"

#include <optional>

namespace corvanel {

struct StageAudioSnapshot;
struct StageContentContext;

// Makes one cue per frame; keeps nothing between frames (the past arrives
// as the previous cue).
struct StageCuePlanner {
    // (v − start) / (end − start) clamped to 0...1; 0 for non-finite input or start ≥ end.
    static double progress(double value, double start, double end);
    static StageCue::BeatIntensity beatIntensity(const StageAudioCue& audio, const std::optional<StageCue>& previous,
                                                 const StageOnsetResult& onset);
    static QList<StageCue::Trigger> triggers(const std::optional<QString>& currentLineID,
                                             std::optional<double> lineRemaining, StageCue::BeatIntensity intensity,
                                             const std::optional<StageCue>& previous);
    static StageCue makeCue(const StageContentContext& context, const StageAudioSnapshot& audio,
                            const std::optional<StageCue>& previous, const StageOnsetResult& onset);
    bool operator==(const StageCuePlanner&) const = default;
};

}  // namespace corvanel
