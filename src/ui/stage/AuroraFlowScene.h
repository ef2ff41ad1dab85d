#pragma once

#include "ui/stage/AuroraRenderer.h"
#include "ui/stage/StageScene.h"

#include <optional>

namespace corvanel {

// The aurora flow: the aurora picture fed with band levels smoothed over the
// stage clock (α = 1 − e^(−2.6·Δt), Δt at most 0.2 s; the first frame, a
// repeated or earlier time take the cue's values) and a sweep of 1.08 s
// started by each beat hit. Spoken content gets the quiet picture.
class AuroraFlowScene final : public StageScene {
public:
    struct Levels {
        double bass = 0;
        double mid = 0;
        double treble = 0;
        std::optional<double> lastTime;
    };

    void step(const StageSceneFrame& frame, const StageFrameEnv& env) override;
    void paint(QPainter& painter, const QSizeF& size, const StageFrameEnv& env) const override;

    const Levels& levels() const { return levels_; }
    const std::optional<double>& onsetSweepStart() const { return sweepStart_; }
    // The picture's arguments for a size at the frame's time.
    AuroraArguments arguments(const QSizeF& size, const StageFrameEnv& env) const;
    // The time handed to the picture: 0 with reduced motion, else wrapped at 4096 s.
    static float pictureTime(double frameTime, bool reduceMotion);

private:
    Levels levels_;
    std::optional<double> sweepStart_;
    std::optional<StageCue> lastCue_;
    bool quiet_ = false;
    double time_ = 0;
    mutable AuroraRenderer renderer_;
};

}  // namespace corvanel
