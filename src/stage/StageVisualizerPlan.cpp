/*
 * Turns the stage's outside inputs into values it can use: a thermal reading into a pressure
 * level, the system conditions into a render budget, and that budget into a tick rate. The other
 * functions settle a track's key, a playback time and a stored subtitle mode. None of them keeps
 * state, so each result depends on the arguments alone.
 */
#include "stage/StageVisualizerPlan.h"

#include "model/RawValueEnum.h"
#include "model/Track.h"
#include "platform/text/UuidText.h"

#include <algorithm>
#include <cmath>

namespace corvanel {

StageThermalPressure StageSystemConditions::pressure(int platformValue) {
    switch (platformValue) {
    case 0:
        return StageThermalPressure::nominal;
    case 1:
        return StageThermalPressure::fair;
    case 2:
        return StageThermalPressure::serious;
    case 3:
        return StageThermalPressure::critical;
    // A value outside 0 to 3 is treated as serious, which cuts the budget to 6 frames instead of
    // assuming a cool machine.
    default:
        return StageThermalPressure::serious;
    }
}

StageRenderQuality StageVisualizerPlan::renderQuality(bool running, const StageSystemConditions& conditions,
                                                      bool reduceMotion, std::optional<StageSceneID> activeScene) {
    // The tests run from the strictest limit down and the first match wins: serious pressure with
    // reduced motion gives 6 frames, not 8.
    if (!running || conditions.thermalPressure == StageThermalPressure::critical)
        return {0, 0, 0, 0, 8, false};
    if (conditions.thermalPressure == StageThermalPressure::serious)
        return {6, 0, 0.2, 1, 8, false};
    if (reduceMotion)
        return {8, 0, 0.35, 2, 8, false};
    const bool composed = activeScene == StageSceneID::aiComposed;
    const int rate = composed ? 10 : 15;
    if (conditions.isLowPowerModeEnabled)
        return {rate, 0.45, 0.5, 3, 4, false};
    if (conditions.thermalPressure == StageThermalPressure::fair)
        return {rate, 0.6, 0.65, 3, 3, false};
    return {rate, 0.75, 0.75, 4, 2, !composed};
}

int StageVisualizerPlan::frameRate(const StageRenderQuality& quality) {
    if (quality.maximumFramesPerSecond < 1)
        return 0;
    // The budgets made above peak at 15, so this cap matters only for a budget built elsewhere.
    return std::min(quality.maximumFramesPerSecond, kMaximumFramesPerSecond);
}

QString StageVisualizerPlan::compositionKey(const Track* track) {
    if (!track)
        return QStringLiteral("unknown-track");
    if (!track->id().isNull())
        return uuidText(track->id());
    if (const auto url = track->fileURL(); url && url->isValid() && !url->isEmpty())
        return url->toString(QUrl::FullyEncoded);
    if (!track->title().isEmpty())
        return track->title();
    return QStringLiteral("unknown-track");
}

double StageVisualizerPlan::playbackTime(double seconds) {
    return std::isfinite(seconds) && seconds >= 0 ? seconds : 0.0;
}

LearningSubtitleDisplayMode StageVisualizerPlan::displayMode(const std::optional<QString>& stored) {
    const auto mode = stored ? fromRawValue<LearningSubtitleDisplayMode>(*stored) : std::nullopt;
    if (!mode || *mode == LearningSubtitleDisplayMode::hidden)
        return LearningSubtitleDisplayMode::original;
    return *mode;
}

}  // namespace corvanel
