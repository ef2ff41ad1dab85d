/*
 * Scales particle counts to the render budget and hands the choice of that budget to
 * StageVisualizerPlan.
 */
#include "stage/StageRenderQuality.h"

#include "stage/StageVisualizerPlan.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace corvanel {

int StageRenderQuality::scaledCount(int count, int minimum) const {
    // Written as a negated comparison so that a NaN scale also yields 0.
    if (maximumFramesPerSecond < 1 || !(particleScale > 0) || count < 1)
        return 0;
    const double scaled = std::floor(particleScale * double(count));
    // Clamped before the cast, as converting an out-of-range double to int is undefined. Scale
    // 0.75 and count 10 give floor(7.5) = 7.
    const int value = scaled >= double(std::numeric_limits<int>::max()) ? std::numeric_limits<int>::max() : int(scaled);
    return std::max(minimum, value);
}

StageRenderQuality StageRenderQuality::budget(bool isStageRunning, const StageSystemConditions& conditions,
                                              bool reduceMotion, std::optional<StageSceneID> activeScene) {
    return StageVisualizerPlan::renderQuality(isStageRunning, conditions, reduceMotion, activeScene);
}

}  // namespace corvanel
