/*
 * Makes callers wait in a coroutine until fewer than maxRequests_ timestamps remain in the window,
 * then records a new one for them. Each pass of the loop prunes, counts and either leaves or
 * sleeps until the oldest timestamp should have expired. The deque is the state all callers share;
 * nothing suspends between the count and the push, so use from one thread needs no lock.
 */
#include "lyrics/GDStudioRateLimiter.h"

#include "platform/dispatch/AsyncSleep.h"
#include "platform/dispatch/Clock.h"
#include "platform/notify/Console.h"

#include <algorithm>
#include <cmath>

namespace corvanel {

// A limit below 1 becomes 1; with 0, acquire() would read front() of an empty deque.
GDStudioRateLimiter::GDStudioRateLimiter(int maxRequests, double windowDuration)
    : maxRequests_(std::max(maxRequests, 1)), windowDuration_(windowDuration) {}

GDStudioRateLimiter& GDStudioRateLimiter::shared() {
    static GDStudioRateLimiter limiter;
    return limiter;
}

void GDStudioRateLimiter::pruneExpired() {
    const double cutoff = Clock::shared().monotonicSeconds() - windowDuration_;
    // Timestamps are appended in clock order, so checking from the front is enough. One exactly at
    // the cutoff is dropped.
    while (!requestTimestamps_.empty() && !(requestTimestamps_.front() > cutoff))
        requestTimestamps_.pop_front();
}

int GDStudioRateLimiter::countInWindow() {
    pruneExpired();
    return int(requestTimestamps_.size());
}

QCoro::Task<bool> GDStudioRateLimiter::acquire(CancellationToken token, WaitObserver onWait) {
    for (;;) {
        if (token.isCancelled())
            co_return false;
        pruneExpired();
        if (int(requestTimestamps_.size()) < maxRequests_)
            break;
        const double now = Clock::shared().monotonicSeconds();
        // With a 300 s window and the oldest request 290 s ago, this gives 300 - 290 + 0.1 = 10.1
        // s. The extra 0.1 s puts the wake-up past the expiry.
        const double wait = windowDuration_ - (now - requestTimestamps_.front()) + 0.1;
        if (wait > 0) {
            Console::print(QStringLiteral("      ⏳ [GDStudio] Rate limit reached (%1 req/5min), waiting %2s...")
                               .arg(maxRequests_)
                               .arg(wait, 0, 'f', 1));
            if (onWait)
                onWait(Clock::shared().now().addMSecs(qint64(std::ceil(wait * 1000))));
            QCoro::Task<bool> sleep = sleepFor(wait, token);
            const bool elapsed = co_await sleep;
            if (onWait)
                onWait(std::nullopt);
            if (!elapsed)
                co_return false;
        }
    }
    requestTimestamps_.push_back(Clock::shared().monotonicSeconds());
    co_return true;
}

}  // namespace corvanel
