/*
 * Advances a peak marker by one time step, from state to state, with no memory of its own.
 */
#include "ui/stage/LEDPeakMath.h"

#include <algorithm>
#include <cmath>

namespace corvanel {

LEDPeakMath::State LEDPeakMath::step(State s, double level, double deltaTime) {
    const double target = std::isfinite(level) ? std::clamp(level, 0.0, 1.0) : 0.0;
    const double dt = std::isfinite(deltaTime) && deltaTime > 0 ? deltaTime : 0.0;
    if (!std::isfinite(s.position) || !std::isfinite(s.velocity) || !std::isfinite(s.holdRemaining))
        s = State{};
    if (s.position <= target)
        return State{target, 0, kHold};
    if (s.holdRemaining > 0) {
        s.holdRemaining = std::max(s.holdRemaining - dt, 0.0);
        return s;
    }
    // Speed grows before the marker moves: from rest, 0.1 s gives a speed of 0.34 and a drop of
    // 0.034.
    s.velocity += kGravity * dt;
    s.position -= s.velocity * dt;
    if (s.position <= target) {
        s.position = target;
        s.velocity = 0;
    }
    return s;
}

}  // namespace corvanel
