/*
 * Holds the table of built-in scenes and answers which of them fit a cue and which one to show.
 * availableScenes() filters the table by each scene's own conditions and keeps its order.
 * activeScene() then works on that filtered list, so a wished-for scene whose conditions fail is
 * passed over.
 */
#include "stage/StageSceneRegistry.h"

#include "stage/StageCue.h"

namespace corvanel {

bool StageSceneDescriptor::isAvailable(const StageCue& cue) const {
    if (requiresVisibleSubtitle && !cue.visibleSubtitle)
        return false;
    if (requiresSubtitleTimeline && !cue.hasSubtitleTimeline)
        return false;
    // Zero, negative and NaN thresholds all mean that no energy is needed.
    if (!(minimumEnergy > 0))
        return true;
    // Either band is enough: beatFireworks needs 0.08, so full energy 0.03 with bass energy 0.09
    // passes.
    return cue.audio.fullEnergy >= minimumEnergy || cue.audio.bassEnergy >= minimumEnergy;
}

const StageSceneRegistry& StageSceneRegistry::builtIn() {
    using I = StageSceneInput;
    using S = StageSceneID;
    // Fields are given by position: id, name, inputs, default intensity, needs visible subtitle,
    // needs timeline, minimum energy. Row order matters too, since the first available row is the
    // fallback; lyricStage has no conditions and so fills that place for any cue.
    static const StageSceneRegistry registry{{
        {S::lyricStage, QStringLiteral("Lyric Stage"), {I::subtitle, I::phraseTiming, I::audioEnergy}, 0.82, false, false, 0},
        {S::posterLyrics, QStringLiteral("Poster Lyrics"), {I::subtitle}, 0.6, false, false, 0},
        {S::subtitleSpotlight, QStringLiteral("Subtitle Spotlight"), {I::subtitle, I::phraseTiming}, 0.72, true, false, 0},
        {S::cassetteLED, QStringLiteral("Cassette LED"), {I::audioEnergy}, 0.64, false, false, 0},
        {S::discSpectrum, QStringLiteral("Disc Spectrum"), {I::audioEnergy}, 0.78, false, false, 0},
        {S::beatFireworks, QStringLiteral("Beat Fireworks"), {I::audioEnergy, I::beatTrigger}, 0.88, false, false, 0.08},
        {S::auroraFlow, QStringLiteral("Aurora Flow"), {I::audioEnergy}, 0.5, false, false, 0.04},
        {S::rippleRings, QStringLiteral("Ripple Rings"), {I::audioEnergy}, 0.66, false, false, 0},
        {S::stageLights, QStringLiteral("Stage Lights"), {I::audioEnergy, I::beatTrigger}, 0.74, false, false, 0.05},
        {S::turntable, QStringLiteral("Turntable"), {I::audioEnergy}, 0.78, false, false, 0},
        {S::luminousLyrics, QStringLiteral("Luminous Lyrics"),
         {I::subtitle, I::phraseTiming, I::audioEnergy, I::beatTrigger}, 0.84, false, false, 0},
        {S::aiComposed, QStringLiteral("AI Composed Show"),
         {I::subtitle, I::phraseTiming, I::audioEnergy, I::beatTrigger}, 0.86, false, false, 0},
    }};
    return registry;
}

QList<StageSceneDescriptor> StageSceneRegistry::availableScenes(const StageCue& cue) const {
    QList<StageSceneDescriptor> result;
    for (const StageSceneDescriptor& scene : scenes)
        if (scene.isAvailable(cue))
            result.append(scene);
    return result;
}

std::optional<StageSceneDescriptor> StageSceneRegistry::activeScene(const QList<StageSceneDescriptor>& available,
                                                                    std::optional<StageSceneID> preferred,
                                                                    std::optional<StageSceneID> previous) {
    // Tried in this order. If auroraFlow is preferred but the energy is below its 0.04, a previous
    // turntable stays on.
    for (const auto& wanted : {preferred, previous}) {
        if (!wanted)
            continue;
        for (const StageSceneDescriptor& scene : available)
            if (scene.id == *wanted)
                return scene;
    }
    // Cannot happen with the built-in table, where several scenes have no conditions, but a
    // registry made from another list may leave nothing.
    if (available.isEmpty())
        return std::nullopt;
    return available.first();
}

}  // namespace corvanel
