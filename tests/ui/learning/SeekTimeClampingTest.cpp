/*
 * Runs awkward times, durations and offsets through clampedSeekTime and compares the exact
 * results.
 */
#include "ui/learning/SeekTimeClamping.h"

#include <gtest/gtest.h>
#include <limits>

namespace corvanel {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(SeekTimeClampingTest, KeepsJumpsInsideTheTrack) {
    struct Case {
        double current, duration, offset, expected;
    };
    // A duration of zero or NaN sets no upper limit: 10 + 5 gives 15. An infinite offset moves
    // nothing.
    const Case cases[] = {
        {3, 200, -5, 0},     {198, 200, 5, 200}, {10, 0, 5, 15},    {kNaN, 200, 5, 5},
        {10, 200, kInf, 10}, {-kInf, 200, 5, 5}, {10, kNaN, 5, 15}, {10, -3, -20, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(clampedSeekTime(c.current, c.duration, c.offset), c.expected)
            << c.current << " " << c.duration << " " << c.offset;
}

}  // namespace
}  // namespace corvanel
