/*
 * Checks that a limiter admits a bounded number of requests within a sliding time window. A fake
 * clock stands in for real time, so a waiting acquire() resumes when a test advances the clock.
 * Tests start coroutines, move time, then look at whether the task is ready, what it returned and
 * how many requests the window still counts.
 */
#include "lyrics/GDStudioRateLimiter.h"

#include "support/AwaitTask.h"
#include "support/ConsoleCapture.h"
#include "support/FakeClock.h"

#include <gtest/gtest.h>
#include <vector>

using namespace corvanel;
using namespace corvanel::test;

namespace {

// Acquires and notes the (monotonic) time it was let through.
QCoro::Task<> acquireAndRecord(GDStudioRateLimiter& limiter, std::vector<double>& grants) {
    // Both parameters are references held across this suspension, so the limiter and the vector
    // must outlive the task.
    co_await limiter.acquire();
    grants.push_back(Clock::shared().monotonicSeconds());
}

// Checks isReady() before finishing the task, which proves that the request passed without
// suspending.
void acquireNow(GDStudioRateLimiter& limiter, int count) {
    for (int i = 0; i < count; ++i) {
        QCoro::Task<bool> task = limiter.acquire();
        ASSERT_TRUE(task.isReady());
        ASSERT_TRUE(finish(std::move(task)).value.value_or(false));
    }
}

}  // namespace

TEST(GDStudioRateLimiter, RequestsUnderTheLimitPassAtOnce) {
    FakeClock clock;
    GDStudioRateLimiter limiter;
    ConsoleCapture console;
    acquireNow(limiter, 50);
    EXPECT_EQ(limiter.countInWindow(), 50);
    EXPECT_TRUE(console.lines.isEmpty());
    // A timestamp exactly 300 seconds old no longer counts.
    clock.advance(300);
    acquireNow(limiter, 1);
    EXPECT_EQ(limiter.countInWindow(), 1);
}

// The oldest request is from 0 s and the call comes at 120 s, so 180 s remain; the message shows
// 0.1 s more, and the caller is still waiting at exactly 300 s.
TEST(GDStudioRateLimiter, AFullWindowWaitsUntilTheOldestRequestLeavesIt) {
    FakeClock clock;
    GDStudioRateLimiter limiter;
    acquireNow(limiter, 1);
    clock.advance(1);
    acquireNow(limiter, 49);
    clock.advance(119);  // the oldest is now 120 s old

    ConsoleCapture console;
    QCoro::Task<bool> task = limiter.acquire();
    EXPECT_FALSE(task.isReady());
    EXPECT_EQ(console.lines,
              QStringList{QStringLiteral("      ⏳ [GDStudio] Rate limit reached (50 req/5min), waiting 180.1s...")});
    clock.advance(180);
    EXPECT_FALSE(task.isReady());
    clock.advance(0.2);
    ASSERT_TRUE(task.isReady());
    EXPECT_TRUE(finish(std::move(task)).value.value_or(false));
    EXPECT_EQ(limiter.countInWindow(), 50);  // the oldest left, the new one is counted
}

TEST(GDStudioRateLimiter, CallersWakingTogetherNeverOverfillTheWindow) {
    FakeClock clock;
    ConsoleCapture console;
    GDStudioRateLimiter limiter;
    std::vector<double> grants;
    std::vector<QCoro::Task<>> tasks;
    // One request a second fills the window, then 20 callers arrive at once.
    for (int i = 0; i < 50; ++i) {
        tasks.push_back(acquireAndRecord(limiter, grants));
        clock.advance(1);
    }
    for (int i = 0; i < 20; ++i)
        tasks.push_back(acquireAndRecord(limiter, grants));
    EXPECT_EQ(grants.size(), 50u);

    clock.advance(400);
    ASSERT_EQ(grants.size(), 70u);
    // The count can only rise at a grant, so windows ending at grants are enough to check. The
    // start is exclusive, matching the rule that a request 300 s old has expired.
    for (const double end : grants) {
        const auto inWindow =
            std::count_if(grants.begin(), grants.end(), [end](double t) { return t > end - 300 && t <= end; });
        EXPECT_LE(inWindow, 50) << "window ending at " << end;
    }
    // The waiting callers went through one by one, as old requests expired.
    EXPECT_LT(grants[50], grants[69]);
}

// Cancelling completes the task with false, not an exception, and leaves the two earlier requests
// counted.
TEST(GDStudioRateLimiter, ACancelledWaitEndsWithoutCounting) {
    FakeClock clock;
    GDStudioRateLimiter limiter(2, 300);
    acquireNow(limiter, 2);
    CancellationToken token;
    QCoro::Task<bool> task = limiter.acquire(token);
    EXPECT_FALSE(task.isReady());
    token.cancel();
    const auto outcome = finish(std::move(task));
    EXPECT_EQ(outcome.value, false);
    EXPECT_EQ(limiter.countInWindow(), 2);
}
