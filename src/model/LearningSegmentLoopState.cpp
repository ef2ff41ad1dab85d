/*
 * Turns the chosen loop into a time span using the timings passed in, and compares states by the
 * indexes that matter for their kind. No times are stored, so new timings give a new span.
 */
#include "model/LearningSegmentLoopState.h"

#include <algorithm>
#include <cmath>

namespace corvanel {

std::optional<LearningLoopTimeRange> LearningSegmentLoopState::timeRange(
    const QList<LearningLoopSegmentTiming>& timings) const {
    int first = 0;
    int last = 0;
    switch (kind_) {
        case Kind::single:
            first = last = start_;
            break;
        case Kind::range:
            first = std::min(start_, end_);
            last = std::max(start_, end_);
            break;
        case Kind::selectingEnd:
        case Kind::off:
            return std::nullopt;
    }
    // Indexes can outlive a longer transcript; with three timings, index 3 gives no loop.
    if (first < 0 || first >= timings.size() || last < 0 || last >= timings.size())
        return std::nullopt;
    const double start = timings[first].startTime;
    const double end = timings[last].endTime;
    // Rejects NaN, infinite, empty and reversed spans.
    if (std::isfinite(start) && std::isfinite(end) && start < end)
        return LearningLoopTimeRange{start, end};
    return std::nullopt;
}

bool LearningSegmentLoopState::operator==(const LearningSegmentLoopState& other) const {
    if (kind_ != other.kind_)
        return false;
    switch (kind_) {
        case Kind::single:
        case Kind::selectingEnd:
            return start_ == other.start_;
        case Kind::range:
            // Direction counts: 2 to 5 and 5 to 2 differ here though they loop the same span.
            return start_ == other.start_ && end_ == other.end_;
        case Kind::off:
            return true;
    }
    return false;
}

}  // namespace corvanel
