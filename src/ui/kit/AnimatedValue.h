#pragma once

#include "ui/kit/FrameTicker.h"

namespace corvanel {

// A value moving from one number to another over a time span on the
// monotonic clock; before the start it reads `from`, after the end `to`.
class AnimatedValue {
public:
    enum class Curve { linear, easeInOut, easeOut };

    AnimatedValue() = default;
    explicit AnimatedValue(double value) : from_(value), to_(value) {}

    // Starts a move from the value shown at `now` to `target`, beginning after
    // `delay` seconds and lasting `duration` seconds.
    void animateTo(double target, double now, double duration, Curve curve = Curve::easeInOut, double delay = 0.0);
    // Jumps to `value` without animation.
    void set(double value);

    double valueAt(double now) const;
    double target() const { return to_; }
    // True while the value still moves at `now` (a delay counts as moving).
    bool isAnimating(double now) const;

private:
    double from_ = 0.0;
    double to_ = 0.0;
    double start_ = 0.0;
    double duration_ = 0.0;
    Curve curve_ = Curve::linear;
};

// A critically or under-damped spring (response in seconds, damping fraction)
// moving towards its target; the value of the platform's spring animations.
class SpringValue {
public:
    SpringValue(double response = 0.35, double dampingFraction = 0.8) : response_(response), damping_(dampingFraction) {}

    void set(double value);
    void animateTo(double target, double now);
    double valueAt(double now) const;
    double target() const { return target_; }
    // True until the spring has settled within a thousandth of its travel.
    bool isAnimating(double now) const;

private:
    double response_;
    double damping_;
    double start_ = 0.0;
    double from_ = 0.0;
    double velocity_ = 0.0;
    double target_ = 0.0;
    double startTime_ = 0.0;
    bool moving_ = false;
};

}  // namespace corvanel
