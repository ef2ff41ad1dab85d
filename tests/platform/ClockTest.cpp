/*
 * Checks the timing rules that FakeClock and SystemClock share: calls run when due, stop with a
 * cancelled handle or a destroyed context, and treat negative or non-finite delays as zero.
 * FakeClock moves only through advance(), which runs the due calls itself, so its tests can
 * compare exact order and times. SystemClock delivers through Qt's event loop, so its tests turn
 * the loop by hand and need an event dispatcher on the thread.
 */
#include "platform/dispatch/Clock.h"
#include "support/FakeClock.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QObject>
#include <gtest/gtest.h>
#include <cmath>
#include <limits>
#include <memory>

namespace corvanel {
namespace {

using test::FakeClock;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Turns the event loop until the condition holds or the rounds are used up, so a call that never
// comes fails the test and does not hang it. The condition is asked once more at the end, to count
// an event handled in the last round.
template <typename Predicate>
bool processEventsUntil(Predicate done, int rounds = 1000) {
    for (int i = 0; i < rounds && !done(); ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    return done();
}

// One schedule, one advance and the order of calls it must produce; indices missing from expected
// must still be pending afterwards.
struct DueOrderCase {
    const char* name;
    std::vector<double> delays;  // scheduled in this order; call i logs i
    double advance;
    std::vector<int> expected;
};
// GoogleTest finds this by argument type and prints the name in place of the raw bytes of the
// struct.
void PrintTo(const DueOrderCase& c, std::ostream* os) { *os << c.name; }

class FakeClockDueOrder : public ::testing::TestWithParam<DueOrderCase> {};

TEST_P(FakeClockDueOrder, RunsDueCallsInDueOrderThenSubmissionOrder) {
    const DueOrderCase& c = GetParam();
    FakeClock clock;
    const double start = clock.monotonicSeconds();
    std::vector<int> ran;
    std::vector<double> ranAt;
    for (size_t i = 0; i < c.delays.size(); ++i) {
        // The index is captured by value because the loop variable changes; the logs are captured
        // by reference and outlive the advance below.
        clock.schedule(c.delays[i], nullptr, [&, i] {
            ran.push_back(int(i));
            ranAt.push_back(clock.monotonicSeconds() - start);
        });
    }
    clock.advance(c.advance);
    EXPECT_EQ(ran, c.expected);
    // Each call sees the time it fell due.
    for (size_t k = 0; k < ran.size(); ++k) {
        // k counts in running order while ran[k] is the submission index, which leads back to the
        // delay asked for.
        const double delay = c.delays[size_t(ran[k])];
        EXPECT_NEAR(ranAt[k], std::isfinite(delay) ? std::max(0.0, delay) : 0.0, 1e-9);
    }
    // Time ends at the full step even when the last call fell due earlier: in the first row that
    // is at 3 and the clock stops at 5.
    EXPECT_NEAR(clock.monotonicSeconds() - start, c.advance, 1e-9);
    EXPECT_EQ(clock.pendingCount(), int(c.delays.size() - c.expected.size()));
}

// A call due exactly at the end of the step still runs, as 1.5 does in the third row. For the
// ties, calls 1 and 3 run at 0.5 and then 0 and 2 at 1. The last row advances by 0, so only the
// call with delay 1 stays pending.
INSTANTIATE_TEST_SUITE_P(
    Table, FakeClockDueOrder,
    ::testing::Values(DueOrderCase{"reversed", {3, 2, 1}, 5, {2, 1, 0}},
                      DueOrderCase{"ties keep submission order", {1, 0.5, 1, 0.5}, 1, {1, 3, 0, 2}},
                      DueOrderCase{"only the due ones", {0.5, 2, 1.5, 3}, 1.5, {0, 2}},
                      DueOrderCase{"nothing due yet", {1, 2}, 0.999, {}},
                      DueOrderCase{"zero, negative and non-finite run now", {1, 0, -4, kNaN, -kInf, kInf}, 0, {1, 2, 3, 4, 5}}));

TEST(FakeClock, CancelledHandlesAndDestroyedContextsDoNotRun) {
    FakeClock clock;
    auto context = std::make_unique<QObject>();
    QObject alive;
    std::vector<QString> ran;
    TimerHandle cancelled = clock.schedule(1, nullptr, [&] { ran.push_back(QStringLiteral("cancelled")); });
    clock.schedule(1, context.get(), [&] { ran.push_back(QStringLiteral("context gone")); });
    clock.schedule(1, &alive, [&] { ran.push_back(QStringLiteral("alive")); });
    EXPECT_TRUE(cancelled.isValid());
    EXPECT_EQ(clock.pendingCount(), 3);

    cancelled.cancel();
    context.reset();
    // Both calls leave the count at once, from 3 to 1, without waiting for time to move.
    EXPECT_EQ(clock.pendingCount(), 1);
    clock.advance(2);
    EXPECT_EQ(ran, (std::vector<QString>{QStringLiteral("alive")}));

    // A default-made handle belongs to no call, and cancelling it must do nothing.
    TimerHandle none;
    EXPECT_FALSE(none.isValid());
    none.cancel();  // harmless
}

TEST(FakeClock, CancellingFromAnEarlierCallInTheSameAdvanceStopsALaterOne) {
    FakeClock clock;
    std::vector<int> ran;
    // Declared before the first call so that its lambda can refer to it; the handle is filled in
    // below, before time moves.
    TimerHandle later;
    clock.schedule(1, nullptr, [&] {
        ran.push_back(1);
        later.cancel();
    });
    later = clock.schedule(2, nullptr, [&] { ran.push_back(2); });
    // One step covers both due times, so the clock must notice the cancellation between two calls
    // of the same advance.
    clock.advance(3);
    EXPECT_EQ(ran, (std::vector<int>{1}));
}

TEST(FakeClock, CallsScheduledFromACallRunInTheSameAdvanceWhenDue) {
    FakeClock clock;
    const double start = clock.monotonicSeconds();
    std::vector<std::pair<QString, double>> ran;
    auto note = [&](const QString& what) { ran.emplace_back(what, clock.monotonicSeconds() - start); };
    // Delays of nested calls count from the moment their caller runs: "soon" is due at 1 + 0.5 =
    // 1.5 and "chained" at 1.5 + 0.25 = 1.75, so "between" at 1.625 has to slip in ahead of a call
    // that was not yet scheduled when the advance began.
    clock.schedule(1, nullptr, [&] {
        note(QStringLiteral("first"));
        clock.schedule(0, nullptr, [&] { note(QStringLiteral("now")); });
        clock.schedule(0.5, nullptr, [&] {
            note(QStringLiteral("soon"));
            clock.schedule(0.25, nullptr, [&] { note(QStringLiteral("chained")); });
        });
        clock.schedule(10, nullptr, [&] { note(QStringLiteral("late")); });
    });
    clock.schedule(1.625, nullptr, [&] { note(QStringLiteral("between")); });

    clock.advance(2);
    // The delays are binary fractions, which a double holds exactly, as these pairs are compared
    // with ==.
    const std::vector<std::pair<QString, double>> expected = {
        {QStringLiteral("first"), 1.0},  {QStringLiteral("now"), 1.0},     {QStringLiteral("soon"), 1.5},
        {QStringLiteral("between"), 1.625}, {QStringLiteral("chained"), 1.75},
    };
    EXPECT_EQ(ran, expected);
    EXPECT_EQ(clock.pendingCount(), 1);

    // 2 + 9 = 11 is just the due time of "late", set at 1 with a delay of 10.
    clock.advance(9);
    ASSERT_EQ(ran.size(), 6u);
    EXPECT_EQ(ran.back(), std::make_pair(QStringLiteral("late"), 11.0));
}

TEST(FakeClock, NegativeAndNonFiniteAdvancesDoNotMoveTime) {
    FakeClock clock;
    const double start = clock.monotonicSeconds();
    int ran = 0;
    clock.schedule(1, nullptr, [&] { ++ran; });
    // An infinite step must not run the pending call either, and a negative one must not turn time
    // back.
    for (double step : {-1.0, kNaN, kInf, -kInf})
        clock.advance(step);
    EXPECT_EQ(clock.monotonicSeconds(), start);
    EXPECT_EQ(ran, 0);
}

TEST(FakeClock, InstallsItselfAsTheSharedClockWhileItLives) {
    {
        FakeClock clock;
        EXPECT_EQ(&Clock::shared(), &clock);
    }
    // Once the fake is destroyed, the shared clock must be a SystemClock again, or later tests
    // would stand still.
    EXPECT_NE(dynamic_cast<SystemClock*>(&Clock::shared()), nullptr);
}

TEST(FakeClock, WallClockStartsAtItsOriginAndMovesWithAdvance) {
    FakeClock clock;
    const QDateTime origin(QDate(2024, 2, 29), QTime(23, 59, 30), Qt::UTC);
    // Moved before the wall clock is set, to show that time already passed is not added to the
    // origin.
    clock.advance(12.5);
    clock.setWallClock(origin);
    EXPECT_EQ(clock.now(), origin);
    // 45 seconds from 23:59:30 on a leap day crosses into 1 March, 00:00:15.
    clock.advance(45);
    EXPECT_EQ(clock.now(), origin.addSecs(45));
}

TEST(SystemClock, MonotonicReadingNeverGoesBackwards) {
    SystemClock clock;
    double previous = clock.monotonicSeconds();
    EXPECT_TRUE(std::isfinite(previous));
    for (int i = 0; i < 100000; ++i) {
        const double now = clock.monotonicSeconds();
        // Equal readings are allowed, as two calls may fall within one tick; ASSERT stops at the
        // first step back.
        ASSERT_GE(now, previous) << "reading " << i;
        previous = now;
    }
}

TEST(SystemClock, NowIsUtc) { EXPECT_EQ(SystemClock().now().timeSpec(), Qt::UTC); }

class SystemClockImmediateDelay : public ::testing::TestWithParam<double> {};

TEST_P(SystemClockImmediateDelay, RunsWhenTheEventLoopTurns) {
    SystemClock clock;
    QObject context;
    bool ran = false;
    clock.schedule(GetParam(), &context, [&] { ran = true; });
    EXPECT_FALSE(ran);  // never synchronously
    EXPECT_TRUE(processEventsUntil([&] { return ran; }));
}

// A delay of 1e-9 is far below a millisecond and must still arrive; NaN and both infinities count
// as no delay.
INSTANTIATE_TEST_SUITE_P(Table, SystemClockImmediateDelay, ::testing::Values(0.0, -1.0, 1e-9, kNaN, -kInf, kInf));

TEST(SystemClock, AHugeDelayIsClampedAndStaysPending) {
    SystemClock clock;
    QObject context;
    bool ran = false;
    // 1e300 seconds fits no integer count of milliseconds, so the delay has to be limited before
    // any conversion; a wrapped value could fire at once.
    TimerHandle handle = clock.schedule(1e300, &context, [&] { ran = true; });
    EXPECT_TRUE(handle.isValid());
    for (int i = 0; i < 100; ++i)
        QCoreApplication::processEvents();
    EXPECT_FALSE(ran);
    handle.cancel();
}

// A delay whose object is gone leaves no timer behind to wake the loop later.
TEST(SystemClock, ADelayEndsWithItsContext) {
    SystemClock clock;
    QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
    ASSERT_NE(dispatcher, nullptr);
    // Counts the objects below the dispatcher at any depth; only the difference matters, since
    // others may already be there.
    const auto timersOfTheLoop = [&] { return dispatcher->findChildren<QObject*>().size(); };
    const qsizetype before = timersOfTheLoop();
    auto context = std::make_unique<QObject>();
    bool ran = false;
    clock.schedule(60, context.get(), [&] { ran = true; });
    clock.schedule(0.5, context.get(), [&] { ran = true; });
    context.reset();
    // Read without turning the loop in between, so the timers must be gone as soon as the context
    // is.
    EXPECT_EQ(timersOfTheLoop(), before);
    EXPECT_FALSE(ran);
}

TEST(SystemClock, CancelledHandlesAndDestroyedContextsDoNotRun) {
    SystemClock clock;
    auto context = std::make_unique<QObject>();
    QObject alive;
    std::vector<QString> ran;
    TimerHandle cancelled = clock.schedule(0, &alive, [&] { ran.push_back(QStringLiteral("cancelled")); });
    clock.schedule(0, context.get(), [&] { ran.push_back(QStringLiteral("context gone")); });
    clock.schedule(0, &alive, [&] { ran.push_back(QStringLiteral("alive")); });
    cancelled.cancel();
    context.reset();
    ASSERT_TRUE(processEventsUntil([&] { return !ran.empty(); }));
    // The first call has run; ten more rounds give a wrongly kept one its chance to show up.
    for (int i = 0; i < 10; ++i)
        QCoreApplication::processEvents();
    EXPECT_EQ(ran, (std::vector<QString>{QStringLiteral("alive")}));
}

}  // namespace
}  // namespace corvanel
