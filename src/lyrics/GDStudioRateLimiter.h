#pragma once

#include "platform/dispatch/Cancellation.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <deque>
#include <functional>
#include <optional>

namespace corvanel {

// A sliding window over the GD Studio requests of the whole process: at most
// `maxRequests` in any `windowDuration` seconds, by waiting, never by
// refusing. Time is the shared clock's monotonic reading. Main thread only.
class GDStudioRateLimiter {
public:
    static constexpr int kMaxRequests = 50;
    static constexpr double kWindowDuration = 300;

    explicit GDStudioRateLimiter(int maxRequests = kMaxRequests, double windowDuration = kWindowDuration);

    // The one limiter every GD Studio provider shares.
    static GDStudioRateLimiter& shared();

    // Told the wall-clock time a wait is expected to end when it begins, and
    // none when it is over (elapsed or cancelled).
    using WaitObserver = std::function<void(std::optional<QDateTime> resumesAt)>;

    // Returns once one more request fits into the window and has been
    // counted. Every caller that wakes from a wait checks again, so callers
    // waiting together never overfill the window. Gives false, without
    // counting, when `token` is cancelled while waiting.
    QCoro::Task<bool> acquire(CancellationToken token = {}, WaitObserver onWait = {});

    // Drops the timestamps that have left the window.
    void pruneExpired();
    // Requests counted in the current window (after pruning).
    int countInWindow();

private:
    int maxRequests_;
    double windowDuration_;
    std::deque<double> requestTimestamps_;  // oldest first
};

}  // namespace corvanel
