#include "platform/dispatch/Clock.h"

#include <QThread>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cmath>

namespace corvanel {
namespace {
Clock*& installedClock() {
    static Clock* clock = nullptr;
    return clock;
}
std::atomic<quint64>& installs() {
    static std::atomic<quint64> count{0};
    return count;
}
}  // namespace

Clock& Clock::shared() {
    static SystemClock systemClock;
    Clock* installed = installedClock();
    return installed ? *installed : systemClock;
}

void Clock::setShared(Clock* clock) {
    installedClock() = clock;
    ++installs();
}

quint64 Clock::sharedGeneration() { return installs().load(); }

double SystemClock::monotonicSeconds() const {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

QDateTime SystemClock::now() const { return QDateTime::currentDateTimeUtc(); }

TimerHandle SystemClock::schedule(double delaySeconds, QObject* context, std::function<void()> fn) {
    auto cancelled = std::make_shared<std::atomic<bool>>(false);
    // Non-finite delays are absent (run now); the upper bound keeps the count in QTimer's int.
    const double ms = std::isfinite(delaySeconds) ? std::clamp(delaySeconds * 1000.0, 0.0, 2.0e9) : 0.0;
    const auto delay = std::chrono::milliseconds(static_cast<qint64>(std::llround(ms)));
    if (delay.count() > 0 && context && context->thread() == QThread::currentThread()) {
        // A timer of the context's own ends with it: the delay of an object
        // that is gone wakes nothing later.
        auto* timer = new QTimer(context);
        timer->setSingleShot(true);
        timer->setTimerType(delay >= std::chrono::seconds(2) ? Qt::CoarseTimer : Qt::PreciseTimer);
        QObject::connect(timer, &QTimer::timeout, timer, [timer, cancelled, fn = std::move(fn)]() mutable {
            // Deleted here rather than later: a posted deletion wakes the
            // event loop once more, which frame timers would pay every frame.
            // The timer's deletion ends this closure, so its captures move out first.
            const auto call = std::move(fn);
            const auto stop = std::move(cancelled);
            delete timer;
            if (!stop->load())
                call();
        });
        timer->start(delay);
        return TimerHandle(cancelled);
    }
    QTimer::singleShot(delay, context, [cancelled, fn = std::move(fn)] {
        if (!cancelled->load())
            fn();
    });
    return TimerHandle(cancelled);
}

}  // namespace corvanel
