/*
 * Computes animated numbers on demand: nothing here runs a timer, so the caller passes the current
 * time and reads the value for it. One kind follows a timed easing curve, the other a damped
 * spring. Starting a new animation first samples the running one at the same time, so the value
 * continues from where it is. Times passed to one object must share a clock and unit.
 */
#include "app/AnimatedValue.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace corvanel {
namespace {

double bezier(double u, double p1, double p2) {
    const double v = 1.0 - u;
    return 3 * v * v * u * p1 + 3 * v * u * u * p2 + u * u * u;
}

double bezierSlope(double u, double p1, double p2) {
    const double v = 1.0 - u;
    return 3 * v * v * p1 + 6 * v * u * (p2 - p1) + 3 * u * u * (1.0 - p2);
}

}  // namespace

double cubicBezierProgress(double t, double x1, double y1, double x2, double y2) {
    // Written as a negation so that NaN also gives 0.
    if (!(t > 0.0))
        return 0.0;
    if (t >= 1.0)
        return 1.0;
    // Newton steps on x(u) = t, then bisection when the slope is too flat.
    double u = t;
    for (int i = 0; i < 8; ++i) {
        const double x = bezier(u, x1, x2) - t;
        const double slope = bezierSlope(u, x1, x2);
        if (std::abs(x) < 1e-7)
            return bezier(u, y1, y2);
        if (std::abs(slope) < 1e-6)
            break;
        // Keeps a Newton overshoot inside the curve's parameter range.
        u = std::clamp(u - x / slope, 0.0, 1.0);
    }
    // Halving needs x(u) to rise with u, which holds while x1 and x2 lie in 0..1.
    double lo = 0.0, hi = 1.0;
    u = t;
    for (int i = 0; i < 40; ++i) {
        const double x = bezier(u, x1, x2);
        if (std::abs(x - t) < 1e-7)
            break;
        (x < t ? lo : hi) = u;
        u = (lo + hi) / 2;
    }
    return bezier(u, y1, y2);
}

// At t = 0.5 symmetry gives x(0.5) = 0.375 * (0.42 + 0.58) + 0.125 = 0.5, so the result is 0.5.
double easeInOut(double t) { return cubicBezierProgress(t, 0.42, 0.0, 0.58, 1.0); }
double easeOut(double t) { return cubicBezierProgress(t, 0.0, 0.0, 0.58, 1.0); }

void AnimatedValue::animateTo(double target, double now, double duration, Curve curve, double delay) {
    // Must come first: valueAt reads the fields overwritten below.
    from_ = valueAt(now);
    to_ = target;
    start_ = now + std::max(0.0, delay);
    duration_ = std::max(0.0, duration);
    curve_ = curve;
}

void AnimatedValue::set(double value) {
    from_ = to_ = value;
    duration_ = 0.0;
}

double AnimatedValue::valueAt(double now) const {
    if (now <= start_)
        return from_;
    // A zero duration ends here, before the division by it.
    if (duration_ <= 0.0 || now >= start_ + duration_)
        return to_;
    const double t = (now - start_) / duration_;
    double p = t;
    if (curve_ == Curve::easeInOut)
        p = easeInOut(t);
    else if (curve_ == Curve::easeOut)
        p = easeOut(t);
    return from_ + (to_ - from_) * p;
}

// Also true during the delay, while the value still stands at from_.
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
    // The floor keeps a zero response from dividing by zero.
    const double omega = 2.0 * std::numbers::pi / std::max(1e-3, response_);
    const double zeta = std::clamp(damping_, 0.0, 1.0);
    const double x0 = from_ - target_;
    double x = 0.0;
    // Critical damping needs its own formula, since wd below would be zero and is a divisor.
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
