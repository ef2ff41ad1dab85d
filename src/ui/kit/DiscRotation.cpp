/*
 * Works out the disc's angle from the time passed since it started, not step by step, so it does
 * not matter how often it is asked. The frozen angle is the base: starting only notes the time,
 * and stopping folds the turn made so far into that base.
 */
#include "ui/kit/DiscRotation.h"

#include <cmath>
#include <limits>
#include <numbers>

namespace corvanel {

void DiscRotation::start(double now) {
    if (turning_)
        return;
    turning_ = true;
    startTime_ = now;
}

void DiscRotation::stop(double now) {
    if (!turning_)
        return;
    // Must be read before `turning_` is cleared, or it would return the old frozen angle.
    const double angle = angleAt(now);
    // The same range as atan2 of the on-screen transform.
    frozenAngle_ = std::atan2(std::sin(angle), std::cos(angle));
    turning_ = false;
}

void DiscRotation::standAt(double angle) {
    turning_ = false;
    frozenAngle_ = std::isfinite(angle) ? angle : 0.0;
}

double DiscRotation::angleAt(double now) const {
    if (!turning_)
        return frozenAngle_;
    // From 0, 15 s of turning gives -pi/2, a quarter turn clockwise.
    return frozenAngle_ - 2.0 * std::numbers::pi * (now - startTime_) / kSecondsPerTurn;
}

double DiscRotation::secondsPerPixel(double radiusPixels) {
    // Written as a negation so that NaN is caught as well.
    if (!(radiusPixels > 0.0) || !std::isfinite(radiusPixels))
        return std::numeric_limits<double>::infinity();
    return kSecondsPerTurn / (2.0 * std::numbers::pi * radiusPixels);
}

}  // namespace corvanel
