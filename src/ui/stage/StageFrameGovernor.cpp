/*
 * Raises or lowers a measured pressure level from frame costs and late ticks. Both record calls
 * store their observation first and then run evaluate, so the newest one already counts. since_
 * marks where the current observation began; a level changes only once a whole window has passed
 * since then.
 */
#include "ui/stage/StageFrameGovernor.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace corvanel {

bool StageFrameGovernor::recordCost(double now, double milliseconds) {
    if (!std::isfinite(now) || !std::isfinite(milliseconds))
        return false;
    if (since_ < 0)
        since_ = now;
    costs_.push_back({now, std::max(milliseconds, 0.0)});
    return evaluate(now);
}

bool StageFrameGovernor::recordTick(double now, double period) {
    if (!std::isfinite(now))
        return false;
    if (since_ < 0)
        since_ = now;
    // At 30 ticks a second a gap above 50 ms is late. After a restart lastTick_ is negative, so
    // the pause itself is not counted.
    if (lastTick_ >= 0 && std::isfinite(period) && period > 0 && now - lastTick_ > kLateFactor * period)
        lateTicks_.push_back(now);
    lastTick_ = now;
    return evaluate(now);
}

void StageFrameGovernor::restart() {
    costs_.clear();
    lateTicks_.clear();
    lastTick_ = -1;
    since_ = -1;
}

StageSystemConditions StageFrameGovernor::apply(StageSystemConditions conditions) const {
    conditions.thermalPressure = std::max(conditions.thermalPressure, level_);
    return conditions;
}

bool StageFrameGovernor::evaluate(double now) {
    // A clock stepping back starts afresh.
    if (now < since_) {
        restart();
        since_ = now;
        return false;
    }
    while (!costs_.empty() && costs_.front().time <= now - kCalmWindow)
        costs_.pop_front();
    while (!lateTicks_.empty() && lateTicks_.front() <= now - kWindow)
        lateTicks_.pop_front();

    // costs_ may stay: the next decision waits a full window, and by then the samples from before
    // the change lie outside it.
    const auto change = [&](StageThermalPressure level) {
        level_ = level;
        since_ = now;
        lateTicks_.clear();
        return true;
    };
    if (level_ < StageThermalPressure::serious && now - since_ >= kWindow) {
        const double from = std::max(now - kWindow, since_);
        std::vector<double> recent;
        for (const Sample& s : costs_)
            if (s.time > from)
                recent.push_back(s.milliseconds);
        bool busy = false;
        if (!recent.empty()) {
            std::sort(recent.begin(), recent.end());
            // With 50 samples this is index 47, the 48th smallest, so two slow frames alone do not
            // raise the level.
            const size_t index = size_t(std::ceil(0.95 * double(recent.size()))) - 1;
            busy = recent[std::min(index, recent.size() - 1)] > kBusyMilliseconds;
        }
        const auto late = std::count_if(lateTicks_.begin(), lateTicks_.end(), [&](double t) { return t > from; });
        if (busy || late >= kLateTicks)
            return change(StageThermalPressure(int(level_) + 1));
    }
    if (level_ > StageThermalPressure::nominal && now - since_ >= kCalmWindow) {
        const double from = std::max(now - kCalmWindow, since_);
        // Ten seconds without a frame prove nothing, so at least one sample is required. Costs
        // between 6 and 12 ms leave the level where it is.
        bool any = false;
        bool calm = true;
        for (const Sample& s : costs_) {
            if (s.time <= from)
                continue;
            any = true;
            calm = calm && s.milliseconds < kCalmMilliseconds;
        }
        if (any && calm)
            return change(StageThermalPressure(int(level_) - 1));
    }
    return false;
}

}  // namespace corvanel
