#pragma once

#include "stage/StageSceneID.h"
#include "stage/StageSystemConditions.h"

#include <optional>

namespace corvanel {

// The render budget the stage host hands its scenes.
struct StageRenderQuality {
    int maximumFramesPerSecond = 15;
    double particleScale = 0.75;
    double glowScale = 0.75;
    int maximumComposedLayers = 4;
    int historyStride = 2;
    bool allowsExpensiveCompositing = true;
    bool operator==(const StageRenderQuality&) const = default;

    // 0 when nothing is drawn (no frames, no particles, no count); otherwise
    // the larger of `minimum` and ⌊particleScale × count⌋.
    int scaledCount(int count, int minimum) const;

    // The budget for the stage's state: off while not running or critical,
    // then serious heat, reduced motion, low power, fair heat, nominal.
    static StageRenderQuality budget(bool isStageRunning, const StageSystemConditions& conditions, bool reduceMotion,
                                     std::optional<StageSceneID> activeScene);
};

}  // namespace corvanel
