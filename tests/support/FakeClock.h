#pragma once

#include "platform/dispatch/Clock.h"

#include <QPointer>
#include <atomic>
#include <mutex>
#include <vector>

namespace corvanel::test {

// A clock that only moves when told. Scheduled calls run, in due order, from
// advance(); installs itself as the shared clock while it lives.
class FakeClock final : public Clock {
public:
    FakeClock();
    ~FakeClock() override;

    double monotonicSeconds() const override { return monotonic_.load(); }
    QDateTime now() const override;
    TimerHandle schedule(double delaySeconds, QObject* context, std::function<void()> fn) override;

    // Moves time forward, running every call that falls due on the way.
    void advance(double seconds);
    // now() reads `origin` at this moment and moves on with advance().
    void setWallClock(const QDateTime& origin);
    int pendingCount() const;

private:
    struct Pending {
        double due;
        quint64 order;
        QPointer<QObject> context;
        bool hasContext;
        std::shared_ptr<std::atomic<bool>> cancelled;
        std::function<void()> fn;
    };
    // Calls may be scheduled from any thread, as with the system clock; they
    // run on the thread that advances the clock.
    mutable std::mutex mutex_;
    std::atomic<double> monotonic_{1000.0};
    QDateTime wall_ = QDateTime(QDate(2026, 1, 1), QTime(12, 0), Qt::UTC);
    double wallSetAt_ = 1000.0;  // the monotonic reading at which now() == wall_
    quint64 nextOrder_ = 0;
    std::vector<Pending> pending_;
};

}  // namespace corvanel::test
