/*
 * Carries the stage from one frame to the next. Each step takes the last cue if it still applies,
 * finds onsets, plans a new cue from both, filters the scenes by that cue and chooses one. The
 * result replaces `current`, which the next step reads as its past.
 */
#include "stage/StageRuntime.h"

namespace corvanel {

bool cueBelongsTo(const StageCue& cue, const StageContentContext& context) {
    // Once either side has an id, both must have one and they must match; equal URIs do not make
    // up for a missing id.
    if (cue.trackID || context.track.id)
        return cue.trackID && context.track.id && *cue.trackID == *context.track.id;
    return cue.objectURI == context.track.objectURI;
}

// With a cue at 10.0 s, a frame at 9.25 s still gets it and one at 9.2 s does not.
std::optional<StageCue> StageRuntime::previousCue(const StageContentContext& context) const {
    if (!current)
        return std::nullopt;
    const StageCue& cue = current->cue;
    if (!cueBelongsTo(cue, context))
        return std::nullopt;
    // A NaN time compares false and keeps the cue.
    if (context.playbackTime + kBackwardJumpLimit < cue.playbackTime)
        return std::nullopt;
    return cue;
}

StageRuntimeSnapshot StageRuntime::advance(const StageContentContext& context, const StageAudioSnapshot& audio,
                                           std::optional<StageSceneID> preferredScene,
                                           std::optional<double> renderTime) {
    const std::optional<StageCue> previous = previousCue(context);
    // The detector's history then belongs to another track or a later position, so it must go
    // before process() sees the new magnitudes.
    if (current && !previous)
        onsetDetector.reset();
    const StageOnsetResult onset = onsetDetector.process(audio.magnitudes, context.playbackTime);
    StageCue cue = planner.makeCue(context, audio, previous, onset);
    QList<StageSceneDescriptor> available = registry.availableScenes(cue);
    // Read from `current` even if the cue was dropped, so a new track or a seek back does not by
    // itself change the scene.
    std::optional<StageSceneID> previousScene;
    if (current && current->activeScene)
        previousScene = current->activeScene->id;
    std::optional<StageSceneDescriptor> active = StageSceneRegistry::activeScene(available, preferredScene, previousScene);
    current = StageRuntimeSnapshot{context,          audio, std::move(cue), std::move(available), std::move(active),
                                   renderTime.value_or(context.playbackTime)};
    return *current;
}

}  // namespace corvanel
