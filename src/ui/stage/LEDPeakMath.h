#pragma once

namespace corvanel {

// The cassette meter's peak markers: a marker rides a rising column, holds
// 0.5 s each time it is caught up, then falls accelerating at 3.4 meter
// heights per s².
struct LEDPeakMath {
    struct State {
        double position = 0;       // fraction of the meter height
        double velocity = 0;       // meter heights per second, downwards
        double holdRemaining = 0;  // seconds
        bool operator==(const State&) const = default;
    };
    static constexpr double kHold = 0.5;
    static constexpr double kGravity = 3.4;

    // Non-finite levels count as 0, negative or non-finite dt as 0.
    static State step(State state, double level, double deltaTime);
};

}  // namespace corvanel
