/*
 * Turns the stage's cues into the inputs of the aurora picture. Each step eases the band levels
 * towards the cue and notes when a beat starts a sweep; painting then derives the arguments from
 * that state and hands them to the renderer. A step must come before the paint that is to show it,
 * since painting only reads the stored time and levels.
 */
#include "ui/stage/AuroraFlowScene.h"

#include <QPainter>
#include <algorithm>
#include <cmath>

namespace corvanel {

namespace {

double energy(double v) { return std::isfinite(v) ? std::clamp(v, 0.0, 1.0) : 0.0; }

}  // namespace

float AuroraFlowScene::pictureTime(double frameTime, bool reduceMotion) {
    if (reduceMotion || !std::isfinite(frameTime))
        return 0;
    // Wraps in double before narrowing, so small time steps survive late in a long session: 5000
    // becomes 904.
    return float(frameTime - 4096.0 * std::trunc(frameTime / 4096.0));
}

void AuroraFlowScene::step(const StageSceneFrame& frame, const StageFrameEnv& env) {
    const StageCue& cue = frame.snapshot.cue;
    const double t = env.renderTime;
    quiet_ = frame.isQuietProfile;
    if (std::isfinite(t)) {
        time_ = t;
        double alpha = 1;
        if (levels_.lastTime) {
            const double dt = t - *levels_.lastTime;
            // A gap of 0.2 s or longer closes about 40 % of the distance to the cue's value.
            if (dt > 0)
                alpha = 1 - std::exp(-2.6 * std::min(dt, 0.2));
        }
        levels_.lastTime = t;
        levels_.bass += alpha * (energy(cue.audio.bassEnergy) - levels_.bass);
        levels_.mid += alpha * (energy(cue.audio.midEnergy) - levels_.mid);
        levels_.treble += alpha * (energy(cue.audio.trebleEnergy) - levels_.treble);
    }
    // A changed cue with a beat hit starts a sweep (the first cue is not a change).
    if (lastCue_ && !(*lastCue_ == cue) && !env.reduceMotion && std::isfinite(t) &&
        cue.triggers.contains(StageCue::Trigger::beatHit))
        sweepStart_ = t;
    lastCue_ = cue;
}

AuroraArguments AuroraFlowScene::arguments(const QSizeF& size, const StageFrameEnv& env) const {
    const double glow = std::isfinite(env.quality.glowScale) ? std::max(env.quality.glowScale, 0.0) : 0.0;
    AuroraArguments a;
    a.size = size;
    a.time = pictureTime(time_, env.reduceMotion);
    a.bass = float(levels_.bass * glow);
    a.mid = float(levels_.mid * glow);
    a.treble = float(levels_.treble * glow);
    a.phase = -1;
    if (sweepStart_) {
        // The phase reaches 1 after 0.9 s; a time before the start gives a negative value and
        // leaves −1.
        const double p = (time_ - *sweepStart_) / 0.9;
        if (p >= 0 && p <= 1.2)
            a.phase = float(p);
    }
    a.quiet = quiet_ ? 1.0f : 0.0f;
    a.tint = env.tint;
    a.secondaryTint = env.secondaryTint;
    return a;
}

void AuroraFlowScene::paint(QPainter& painter, const QSizeF& size, const StageFrameEnv& env) const {
    if (!(size.width() > 0) || !(size.height() > 0))
        return;
    renderer_.paint(painter, QRectF(QPointF(), size), arguments(size, env), env.devicePixelRatio, 1.0);
}

}  // namespace corvanel
