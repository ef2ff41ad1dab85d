#pragma once

#include "stage/StageComposition.h"
#include "stage/StageRuntime.h"
#include "ui/stage/StageFrameEnv.h"

#include <QRectF>
#include <QSizeF>
#include <QString>
#include <optional>

class QPainter;

namespace corvanel {

// The inputs the host hands a scene once per snapshot.
struct StageSceneFrame {
    StageRuntimeSnapshot snapshot;
    std::optional<StageComposition> composition;
    int cassetteColumns = 24;
    int cassetteRows = 7;
    bool isQuietProfile = false;
    bool showsTonearm = false;
    // False while playback is paused or stopped.
    bool isPlaying = true;
};

// One stage scene. step() runs once per snapshot, outside painting, and holds
// every change of state; paint() only reads, so an expose between ticks draws
// the same frame again.
class StageScene {
public:
    virtual ~StageScene() = default;
    virtual void step(const StageSceneFrame& frame, const StageFrameEnv& env) = 0;
    virtual void paint(QPainter& painter, const QSizeF& size, const StageFrameEnv& env) const = 0;
    virtual int minimumHeight(StageScenePresentation presentation) const {
        return presentation == StageScenePresentation::ambient ? 160 : 96;
    }
    virtual QString accessibleName() const { return {}; }
    // A part that moves on its own between stage frames (a turning disc):
    // its rectangle in a view of `size` and the seconds between repaints.
    struct IdleRepaint {
        QRectF rect;
        double interval = 0;
    };
    virtual std::optional<IdleRepaint> idleRepaint(const QSizeF& size) const {
        Q_UNUSED(size);
        return std::nullopt;
    }
    // True while a transition (line fade, section fade, token spring) runs at `now`.
    virtual bool isAnimating(double now) const {
        Q_UNUSED(now);
        return false;
    }
};

}  // namespace corvanel
