/*
 * Computes animated numbers from a clock value passed in by the caller, without a timer of its
 * own. Starting a move records where the value stands at that moment, and later reads derive the
 * position from the elapsed time. One type follows a timed curve, the other a damped spring.
 */
#include "ui/kit/AnimatedValue.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace corvanel {
void AnimatedValue::animateTo(double target, double now, double duration, Curve curve, double delay) {
    // Must come first: it reads the old target, start and duration, which the next lines
    // overwrite. A move interrupted halfway from 0 to 10 on a linear curve goes on from 5.
    from_ = valueAt(now);
    to_ = target;
    start_ = now + std::max(0.0, delay);
    duration_ = std::max(0.0, duration);
    curve_ = curve;
}

void AnimatedValue::set(double value) {
    // With both ends equal, every branch of `valueAt` gives this value, so the old start time can
    // stay.
    from_ = to_ = value;
    duration_ = 0.0;
}

double AnimatedValue::valueAt(double now) const {
    if (now <= start_)
        return from_;
    if (duration_ <= 0.0 || now >= start_ + duration_)
        return to_;
    const double t = (now - start_) / duration_;
    double p = t;
    if (curve_ == Curve::easeInOut)
        p = Easing::easeInOut(t);
    else if (curve_ == Curve::easeOut)
        p = Easing::easeOut(t);
    return from_ + (to_ - from_) * p;
}

bool AnimatedValue::isAnimating(double now) const { return from_ != to_ && now < start_ + duration_; }

void SpringValue::set(double value) {
    from_ = target_ = value;
    velocity_ = 0.0;
    moving_ = false;
}

void SpringValue::animateTo(double target, double now) {
    // Carries the current position on; the velocity restarts at zero, which
    // is invisible at the short responses the interface uses.
    from_ = valueAt(now);
    velocity_ = 0.0;
    target_ = target;
    startTime_ = now;
    moving_ = from_ != target_;
}

double SpringValue::valueAt(double now) const {
    if (!moving_)
        return target_;
    const double t = std::max(0.0, now - startTime_);
    // The floor on the response avoids a division by zero.
    const double omega = 2.0 * std::numbers::pi / std::max(1e-3, response_);
    const double zeta = std::clamp(damping_, 0.0, 1.0);
    // The spring is solved as an offset from the target: at t = 0 it equals `x0`, giving `from_`,
    // and it decays towards 0.
    const double x0 = from_ - target_;
    double x = 0.0;
    // Critical damping needs its own formula, as `wd` would be 0 below and is a divisor.
    if (zeta >= 1.0) {
        x = (x0 + (velocity_ + omega * x0) * t) * std::exp(-omega * t);
    } else {
        const double wd = omega * std::sqrt(1.0 - zeta * zeta);
        x = std::exp(-zeta * omega * t) * (x0 * std::cos(wd * t) + (velocity_ + zeta * omega * x0) / wd * std::sin(wd * t));
    }
    return target_ + x;
}

bool SpringValue::isAnimating(double now) const {
    if (!moving_)
        return false;
    const double t = std::max(0.0, now - startTime_);
    const double omega = 2.0 * std::numbers::pi / std::max(1e-3, response_);
    // The envelope exp(-zeta omega t) bounds the remaining distance.
    return std::exp(-std::clamp(damping_, 0.05, 1.0) * omega * t) * (1.0 + omega * t) > 1e-3;
}

}  // namespace corvanel
