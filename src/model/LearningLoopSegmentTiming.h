#pragma once

namespace corvanel {

// The time span of one transcript sentence, in seconds.
struct LearningLoopSegmentTiming {
    double startTime = 0;
    double endTime = 0;
    bool operator==(const LearningLoopSegmentTiming&) const = default;
};

}  // namespace corvanel
