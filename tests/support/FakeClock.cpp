/*
 * Keeps test time that moves only in advance(), which runs queued calls one at a time. schedule()
 * stores a call with an absolute due time and shares a cancel flag with the returned handle.
 * advance() and pendingCount() both pass over cancelled calls and calls whose context object is
 * gone. now() adds to the wall time however far the monotonic value has moved since
 * setWallClock().
 */
#include "support/FakeClock.h"

#include <algorithm>
#include <cmath>

namespace corvanel::test {

FakeClock::FakeClock() { Clock::setShared(this); }

FakeClock::~FakeClock() { Clock::setShared(nullptr); }

QDateTime FakeClock::now() const {
    return wall_.addMSecs(std::llround((monotonic_.load() - wallSetAt_) * 1000.0));
}

void FakeClock::setWallClock(const QDateTime& origin) {
    wall_ = origin;
    wallSetAt_ = monotonic_.load();
}

TimerHandle FakeClock::schedule(double delaySeconds, QObject* context, std::function<void()> fn) {
    auto cancelled = std::make_shared<std::atomic<bool>>(false);
    const double delay = std::isfinite(delaySeconds) ? std::max(0.0, delaySeconds) : 0.0;
    const std::lock_guard lock(mutex_);
    pending_.push_back(
        Pending{monotonic_.load() + delay, nextOrder_++, context, context != nullptr, cancelled, std::move(fn)});
    return TimerHandle(cancelled);
}

void FakeClock::advance(double seconds) {
    const double target = monotonic_.load() + (std::isfinite(seconds) ? std::max(0.0, seconds) : 0.0);
    for (;;) {
        Pending p;
        {
            // The lock covers only the removal, because p.fn() below may call schedule(), which
            // takes the same mutex.
            const std::lock_guard lock(mutex_);
            auto it = std::min_element(pending_.begin(), pending_.end(), [](const Pending& a, const Pending& b) {
                return a.due != b.due ? a.due < b.due : a.order < b.order;
            });
            if (it == pending_.end() || it->due > target)
                break;
            p = std::move(*it);
            pending_.erase(it);
        }
        // Time stands at the due moment while the call runs. On advance(5) from 1000, a call due
        // at 1002 that schedules another 2 seconds ahead gets 1004, which still runs in this pass.
        monotonic_ = std::max(monotonic_.load(), p.due);
        // A destroyed context and one that was not given both read as null here, so hasContext
        // tells them apart.
        if (p.cancelled->load() || (p.hasContext && p.context.isNull()))
            continue;
        p.fn();  // may schedule more
    }
    monotonic_ = target;
}

int FakeClock::pendingCount() const {
    const std::lock_guard lock(mutex_);
    return int(std::count_if(pending_.begin(), pending_.end(), [](const Pending& p) {
        return !p.cancelled->load() && !(p.hasContext && p.context.isNull());
    }));
}

}  // namespace corvanel::test
