#pragma once

#include "stage/StageSystemConditions.h"

#include <deque>

namespace corvanel {

// Linux reports no thermal state, so the stage measures its own pressure:
// the cost of each frame (step + paint) and how late ticks come. When the
// 95th percentile of the last 2 s passes 12 ms, or 3 ticks in them came
// later than 1.5 periods, the level goes one up (at most serious); after
// 10 s of frames all under 6 ms it goes one down. Each change starts a new
// observation window. Times are monotonic seconds.
class StageFrameGovernor {
public:
    static constexpr double kWindow = 2.0;
    static constexpr double kBusyMilliseconds = 12.0;
    static constexpr int kLateTicks = 3;
    static constexpr double kLateFactor = 1.5;
    static constexpr double kCalmWindow = 10.0;
    static constexpr double kCalmMilliseconds = 6.0;

    // A frame's cost; true when the level changed.
    bool recordCost(double now, double milliseconds);
    // A tick at `now` of a clock running at `period` seconds; true when the level changed.
    bool recordTick(double now, double period);
    // Forgets the observations (a pause, a hidden stage); keeps the level.
    void restart();

    StageThermalPressure level() const { return level_; }
    // The pressure the budget sees: the larger of the system's and the measured one.
    StageSystemConditions apply(StageSystemConditions conditions) const;

private:
    bool evaluate(double now);
    struct Sample {
        double time;
        double milliseconds;
    };
    std::deque<Sample> costs_;
    std::deque<double> lateTicks_;
    double lastTick_ = -1;
    double since_ = -1;  // start of the current observation
    StageThermalPressure level_ = StageThermalPressure::nominal;
};

}  // namespace corvanel
