#pragma once

#include "stage/StageRenderQuality.h"
#include "ui/stage/StageSceneHost.h"

#include <QColor>
#include <QSizeF>

namespace corvanel {

// What a scene reads besides its frame: the snapshot's render time as its
// clock, the budget, reduce motion, the size set, the tints and the pixel
// ratio. `now` is the monotonic time of the paint, for transitions only.
struct StageFrameEnv {
    double renderTime = 0;
    double now = 0;
    StageRenderQuality quality;
    bool reduceMotion = false;
    StageScenePresentation presentation = StageScenePresentation::ambient;
    QColor tint;
    QColor secondaryTint;
    double devicePixelRatio = 1;
    // The host's size when it stepped the scene (scenes that size state by it).
    QSizeF viewSize;
};

}  // namespace corvanel
