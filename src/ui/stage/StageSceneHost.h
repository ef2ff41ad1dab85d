#pragma once

#include "stage/StageComposition.h"
#include "stage/StageRenderQuality.h"
#include "stage/StageRuntime.h"

#include <QColor>
#include <functional>
#include <optional>

namespace corvanel {

enum class StageScenePresentation { compact, ambient };

// What the stage host hands the scene host on every frame.
struct StageSceneHostInput {
    StageRuntimeSnapshot snapshot;
    QColor tint;
    QColor secondaryTint;
    StageScenePresentation presentation = StageScenePresentation::ambient;
    std::optional<int> cassetteColumnCount;
    std::optional<int> cassetteRowCount;
    std::optional<StageComposition> composition;
    StageRenderQuality renderQuality;
    double frameTime = 0;  // monotonic seconds of the tick
    bool reduceMotion = false;
    // False while playback is paused or stopped: meters fall back to rest.
    bool isPlaying = true;
};

// Draws the active scene of a snapshot (the scenes come with the stage
// window). The host calls show() on every frame it builds and clear() when
// there is nothing to draw.
class StageSceneHost {
public:
    virtual ~StageSceneHost() = default;
    virtual void show(const StageSceneHostInput& input) = 0;
    virtual void clear() = 0;
    // Hears each frame's cost (step + paint) in milliseconds; hosts that do
    // not draw report nothing.
    virtual void setFrameCostObserver(std::function<void(double milliseconds)> observer) {
        Q_UNUSED(observer);
    }
};

}  // namespace corvanel
