/*
 * Checks how a loop state and a list of segment timings give one time range, and when two states
 * are equal. A range comes out only for a finished selection whose indexes lie inside the list and
 * whose times are finite with the end after the start; otherwise the result is nullopt.
 */
#include "model/LearningSegmentLoopState.h"

#include <gtest/gtest.h>
#include <limits>

namespace corvanel {
namespace {

// Segment i runs from 2i to 2i + 1.5, so segment 2 starts at 4.0 and segment 5 ends at 11.5.
QList<LearningLoopSegmentTiming> timings(int count) {
    QList<LearningLoopSegmentTiming> list;
    for (int i = 0; i < count; ++i)
        list.append({i * 2.0, i * 2.0 + 1.5});
    return list;
}

TEST(LearningSegmentLoopState, TimeRanges) {
    using S = LearningSegmentLoopState;
    using R = LearningLoopTimeRange;
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Row {
        S state;
        QList<LearningLoopSegmentTiming> timings;
        std::optional<R> expected;
    };
    // The order of the two indexes does not matter here. With three timings the last valid index
    // is 2, so range(0, 3) gives nothing instead of being cut short.
    const Row rows[] = {
        {S::range(5, 2), timings(10), R{4.0, 11.5}},
        {S::range(2, 5), timings(10), R{4.0, 11.5}},
        {S::single(0), timings(3), R{0.0, 1.5}},
        {S::single(3), timings(3), std::nullopt},
        {S::single(-1), timings(3), std::nullopt},
        {S::range(0, 3), timings(3), std::nullopt},
        {S::single(0), {{1.0, 1.0}}, std::nullopt},
        {S::single(0), {{1.0, inf}}, std::nullopt},
        {S::single(0), {{nan, 2.0}}, std::nullopt},
        {S::single(0), {{3.0, 2.0}}, std::nullopt},
        {S::selectingEnd(1), timings(10), std::nullopt},
        {S::off(), timings(10), std::nullopt},
        {S::single(0), {}, std::nullopt},
    };
    int index = 0;
    for (const Row& row : rows)
        EXPECT_EQ(row.state.timeRange(row.timings), row.expected) << "row " << index++;
}

TEST(LearningSegmentLoopState, Equality) {
    using S = LearningSegmentLoopState;
    EXPECT_EQ(S::range(1, 2), S::range(1, 2));
    // Equality compares the indexes as given, although both states yield the same time range.
    EXPECT_FALSE(S::range(1, 2) == S::range(2, 1));
    EXPECT_FALSE(S::single(1) == S::selectingEnd(1));
    EXPECT_EQ(S::off(), S::off());
}

}  // namespace
}  // namespace corvanel
