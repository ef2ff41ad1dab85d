#pragma once

#include <QDateTime>
#include <atomic>
#include <functional>
#include <memory>

class QObject;

namespace corvanel {

// Handle of a scheduled call; cancel() stops a call that has not run yet.
class TimerHandle {
public:
    TimerHandle() = default;
    explicit TimerHandle(std::shared_ptr<std::atomic<bool>> cancelled) : cancelled_(std::move(cancelled)) {}
    void cancel() {
        if (cancelled_)
            cancelled_->store(true);
    }
    bool isValid() const { return cancelled_ != nullptr; }

private:
    std::shared_ptr<std::atomic<bool>> cancelled_;
};

// The source of time. Intervals (fades, debounces, timeouts) use the
// monotonic reading; the wall clock is only for dates that are stored or shown.
// Tests install a fake that advances by hand.
class Clock {
public:
    virtual ~Clock() = default;

    // Seconds on a monotonic clock with an arbitrary origin.
    virtual double monotonicSeconds() const = 0;
    // The wall-clock date and time.
    virtual QDateTime now() const = 0;
    // Runs `fn` on the thread of `context` after `delaySeconds`, unless the
    // handle is cancelled or `context` is destroyed first. A negative or
    // non-finite delay runs as soon as the event loop turns.
    virtual TimerHandle schedule(double delaySeconds, QObject* context, std::function<void()> fn) = 0;

    static Clock& shared();
    // Installs a clock for the process (tests); nullptr restores the system clock.
    static void setShared(Clock* clock);
    // Counts installs: a clock installed later at the address of an earlier
    // one is still another clock.
    static quint64 sharedGeneration();
};

class SystemClock final : public Clock {
public:
    double monotonicSeconds() const override;
    QDateTime now() const override;
    TimerHandle schedule(double delaySeconds, QObject* context, std::function<void()> fn) override;
};

}  // namespace corvanel
