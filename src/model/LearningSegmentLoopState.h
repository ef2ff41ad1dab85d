#pragma once

#include "model/LearningLoopSegmentTiming.h"
#include "model/LearningLoopTimeRange.h"

#include <QList>
#include <optional>

namespace corvanel {

// The sentence loop of the study screen: one sentence, a range being chosen,
// a range (either order, inclusive) or off.
class LearningSegmentLoopState {
public:
    enum class Kind { single, selectingEnd, range, off };

    static LearningSegmentLoopState single(int sentence) { return {Kind::single, sentence, sentence}; }
    static LearningSegmentLoopState selectingEnd(int start) { return {Kind::selectingEnd, start, 0}; }
    static LearningSegmentLoopState range(int start, int end) { return {Kind::range, start, end}; }
    static LearningSegmentLoopState off() { return {Kind::off, 0, 0}; }

    Kind kind() const { return kind_; }
    // `sentence` for single, `start` for selectingEnd and range.
    int start() const { return start_; }
    int end() const { return end_; }

    // The time span to loop over the sentence timings, or nothing when the
    // state loops nothing, an index is out of range or the span is not a
    // finite, non-empty interval.
    std::optional<LearningLoopTimeRange> timeRange(const QList<LearningLoopSegmentTiming>& timings) const;

    bool operator==(const LearningSegmentLoopState& other) const;

private:
    LearningSegmentLoopState(Kind kind, int start, int end) : kind_(kind), start_(start), end_(end) {}
    Kind kind_;
    int start_;
    int end_;
};

}  // namespace corvanel
