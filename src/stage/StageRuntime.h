#pragma once

#include "stage/StageAudioSnapshot.h"
#include "stage/StageContentContext.h"
#include "stage/StageCue.h"
#include "stage/StageCuePlanner.h"
#include "stage/StageOnsetDetector.h"
#include "stage/StageSceneRegistry.h"

#include <optional>

namespace corvanel {

// What one stage step produced.
struct StageRuntimeSnapshot {
    StageContentContext context;
    StageAudioSnapshot audio;
    StageCue cue;
    QList<StageSceneDescriptor> availableScenes;
    std::optional<StageSceneDescriptor> activeScene;
    double renderTime = 0;
    bool operator==(const StageRuntimeSnapshot&) const = default;
};

// Whether a cue was made for the track of a context.
bool cueBelongsTo(const StageCue& cue, const StageContentContext& context);

// The per-frame step: onsets, the cue and the active scene.
struct StageRuntime {
    static constexpr double kBackwardJumpLimit = 0.75;

    StageRuntime() : registry(StageSceneRegistry::builtIn()) {}
    explicit StageRuntime(StageSceneRegistry r) : registry(std::move(r)) {}

    StageCuePlanner planner;
    StageSceneRegistry registry;
    StageOnsetDetector onsetDetector;
    std::optional<StageRuntimeSnapshot> current;

    StageRuntimeSnapshot advance(const StageContentContext& context, const StageAudioSnapshot& audio,
                                 std::optional<StageSceneID> preferredScene, std::optional<double> renderTime);
    // The last cue, when it is of the context's track and playback did not
    // move back by more than 0.75 s.
    std::optional<StageCue> previousCue(const StageContentContext& context) const;
};

}  // namespace corvanel
