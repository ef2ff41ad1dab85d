/*
 * Checks when a RepeatingClockTimer ticks and when it must fall silent, on a FakeClock that moves
 * only by advance(), so no test waits in real time.
 */
#include "platform/dispatch/RepeatingClockTimer.h"
#include "support/FakeClock.h"

#include <QObject>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace corvanel {
namespace {

using test::FakeClock;

TEST(RepeatingClockTimer, TicksKeepToTheirSchedule) {
    FakeClock clock;
    QObject context;
    RepeatingClockTimer timer;
    const double start = clock.monotonicSeconds();
    std::vector<double> ticks;
    timer.start(0.5, &context, [&] { ticks.push_back(clock.monotonicSeconds() - start); });
    EXPECT_TRUE(timer.isActive());
    clock.advance(0.25);
    EXPECT_TRUE(ticks.empty());
    // Now 1.5 seconds in: a single advance runs every tick that falls due, each at its own time
    // and not all at the end.
    clock.advance(1.25);
    EXPECT_EQ(ticks, (std::vector<double>{0.5, 1.0, 1.5}));
    timer.stop();
    EXPECT_FALSE(timer.isActive());
    clock.advance(2);
    EXPECT_EQ(ticks.size(), 3u);
}

TEST(RepeatingClockTimer, ATickMayStopItsTimerAndAStartReplacesTheRunningOne) {
    FakeClock clock;
    QObject context;
    RepeatingClockTimer timer;
    int first = 0;
    // Stopping from inside the second tick must cancel the three that the same advance would still
    // reach.
    timer.start(1, &context, [&] {
        if (++first == 2)
            timer.stop();
    });
    clock.advance(5);
    EXPECT_EQ(first, 2);
    EXPECT_FALSE(timer.isActive());

    int replaced = 0;
    int second = 0;
    timer.start(1, &context, [&] { ++replaced; });
    timer.start(2, &context, [&] { ++second; });
    // The second start takes the place of the first, so only the ticks at 2 and 4 seconds come.
    clock.advance(4);
    EXPECT_EQ(replaced, 0);
    EXPECT_EQ(second, 2);
}

TEST(RepeatingClockTimer, NoTickAfterItsContextOrItselfIsGone) {
    FakeClock clock;
    int ticks = 0;
    {
        auto context = std::make_unique<QObject>();
        RepeatingClockTimer timer;
        timer.start(1, context.get(), [&] { ++ticks; });
        clock.advance(1);
        context.reset();
        clock.advance(3);
    }
    EXPECT_EQ(ticks, 1);
    QObject context;
    {
        RepeatingClockTimer timer;
        timer.start(1, &context, [&] { ++ticks; });
    }
    clock.advance(3);
    EXPECT_EQ(ticks, 1);
    // The destroyed timer leaves nothing scheduled on the clock.
    EXPECT_EQ(clock.pendingCount(), 0);
}

}  // namespace
}  // namespace corvanel
