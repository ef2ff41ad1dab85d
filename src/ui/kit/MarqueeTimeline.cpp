/*
 * Computes where a marquee's text stands at a given time, as a pure function of the start time,
 * the distance and the timing. After one first delay, a cycle of move and rest repeats until stop.
 * It owns no timer: callers pass the time in, sample gives the picture, and nextChangeAt tells
 * them how long they may sleep.
 */
#include "ui/kit/MarqueeTimeline.h"

#include "ui/kit/AnimatedValue.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace corvanel {

MarqueeTimeline::Timing MarqueeTimeline::marqueeText(double duration, double delay) {
    Timing t;
    t.firstDelay = delay;
    t.restDelay = delay;
    t.moveDuration = duration;
    t.easeInOut = true;
    t.copyAlwaysShown = true;
    return t;
}

MarqueeTimeline::Timing MarqueeTimeline::trackTitle() {
    Timing t;
    t.firstDelay = 1.5;
    t.restDelay = 5.0;
    t.speed = 40.0;
    return t;
}

void MarqueeTimeline::start(double now, double distance) {
    // A repeated start keeps the running cycle; a new distance takes effect only after stop.
    if (running_)
        return;
    running_ = true;
    startTime_ = now;
    distance_ = std::isfinite(distance) && distance > 0.0 ? distance : 0.0;
}

void MarqueeTimeline::stop() { running_ = false; }

double MarqueeTimeline::moveDuration() const {
    // A set speed wins over a fixed duration: at 40, a distance of 400 takes 10 seconds.
    if (timing_.speed > 0.0)
        return distance_ / timing_.speed;
    return timing_.moveDuration > 0.0 ? timing_.moveDuration : 0.0;
}

double MarqueeTimeline::peakSpeed() const {
    const double move = moveDuration();
    if (!running_ || move <= 0.0)
        return 0.0;
    if (!timing_.easeInOut)
        return distance_ / move;
    // The ease-in-out curve is steepest half way.
    constexpr double h = 1e-3;
    // The slope is measured numerically between 0.499 and 0.501 and scales the average speed up to
    // the peak.
    const double slope = (Easing::easeInOut(0.5 + h) - Easing::easeInOut(0.5 - h)) / (2 * h);
    return distance_ / move * slope;
}

MarqueeTimeline::Frame MarqueeTimeline::sample(double now) const {
    Frame frame;
    if (!running_)
        return frame;
    frame.copyVisible = timing_.copyAlwaysShown;
    const double elapsed = now - startTime_;
    const double move = moveDuration();
    // The test for an empty move also keeps the divisions below away from zero.
    if (elapsed < timing_.firstDelay || move <= 0.0) {
        frame.phase = Phase::waiting;
        return frame;
    }
    const double period = move + std::max(0.0, timing_.restDelay);
    // With delays of 2 and a move of 8 the period is 10: 13 seconds after the start is 1 second
    // into the second move, so t is 0.125; 11 seconds falls in the rest.
    const double inCycle = std::fmod(elapsed - timing_.firstDelay, period);
    if (inCycle < move) {
        const double t = inCycle / move;
        frame.phase = Phase::moving;
        frame.offset = -distance_ * (timing_.easeInOut ? Easing::easeInOut(t) : t);
        frame.copyVisible = true;
    } else {
        frame.phase = Phase::resting;
    }
    return frame;
}

double MarqueeTimeline::nextChangeAt(double now) const {
    // Infinity means no change will come by itself.
    if (!running_ || moveDuration() <= 0.0)
        return std::numeric_limits<double>::infinity();
    const double elapsed = now - startTime_;
    if (elapsed < timing_.firstDelay)
        return startTime_ + timing_.firstDelay;
    const double move = moveDuration();
    const double period = move + std::max(0.0, timing_.restDelay);
    const double inCycle = std::fmod(elapsed - timing_.firstDelay, period);
    if (inCycle < move)
        return now;
    return now + (period - inCycle);
}

}  // namespace corvanel
