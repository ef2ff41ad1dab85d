#pragma once

#include "model/LearningSubtitleDisplayMode.h"
#include "stage/StageRenderQuality.h"
#include "stage/StageSceneID.h"
#include "stage/StageSystemConditions.h"

#include <QString>
#include <optional>

namespace corvanel {

class Track;

// The stage host's decisions as plain functions: the render budget, the
// track key of a composed show and the inputs a frame may carry.
struct StageVisualizerPlan {
    static constexpr int kMaximumFramesPerSecond = 30;

    // The budget: none while not running or critical; 6 serious; 8 with
    // reduced motion; else 15 (10 for the composed show) with lighter looks
    // under low power or fair pressure.
    static StageRenderQuality renderQuality(bool running, const StageSystemConditions& conditions, bool reduceMotion,
                                            std::optional<StageSceneID> activeScene);
    // A tick rate for a budget: 0 stops; otherwise capped at 30.
    static int frameRate(const StageRenderQuality& quality);
    // The composed show's key: the id, else the file address, else the
    // title, else "unknown-track".
    static QString compositionKey(const Track* track);
    // A playback time the stage can take: finite and not negative, else 0.
    static double playbackTime(double seconds);
    // The stored subtitle mode; hidden and unreadable texts are original.
    static LearningSubtitleDisplayMode displayMode(const std::optional<QString>& stored);
};

}  // namespace corvanel
