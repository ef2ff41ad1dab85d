#pragma once

namespace corvanel {

// The span the player loops, in seconds.
struct LearningLoopTimeRange {
    double start = 0;
    double end = 0;
    bool operator==(const LearningLoopTimeRange&) const = default;
};

}  // namespace corvanel
