/*
 * Turns a clock timer into an awaitable sleep that cancellation can end early. Suspending starts
 * two timers, the shared clock's for the delay and a real-time poll of the token; whichever
 * settles the sleep first records the result, stops both and resumes the coroutine.
 */
#include "platform/dispatch/AsyncSleep.h"

#include "platform/dispatch/Clock.h"

#include <QObject>
#include <QTimer>
#include <cmath>
#include <coroutine>

namespace corvanel {
namespace {

constexpr int kCancellationPollMs = 100;

class SleepAwaiter {
public:
    SleepAwaiter(double seconds, CancellationToken token) : seconds_(seconds), token_(std::move(token)) {}

    // Written as a negated comparison so that NaN also counts as no wait.
    bool await_ready() const { return !(seconds_ > 0) || !std::isfinite(seconds_) || token_.isCancelled(); }

    void await_suspend(std::coroutine_handle<> handle) {
        // Owns the poll timer; removed once the sleep has ended either way.
        auto* context = new QObject;
        auto* poll = new QTimer(context);
        auto finish = [this, handle, context, poll](bool elapsed) {
            if (finished_)
                return;
            finished_ = true;
            elapsed_ = elapsed;
            timer_.cancel();
            poll->stop();
            QObject::disconnect(poll, nullptr, nullptr, nullptr);
            // Deleted later because this can run inside the poll timer's own signal.
            context->deleteLater();
            handle.resume();  // may destroy this awaiter: nothing after it
        };
        QObject::connect(poll, &QTimer::timeout, context, [this, finish] {
            if (token_.isCancelled())
                finish(false);
        });
        timer_ = Clock::shared().schedule(seconds_, context, [finish] { finish(true); });
        poll->start(kCancellationPollMs);
    }

    bool await_resume() const {
        if (!(seconds_ > 0) || !std::isfinite(seconds_))
            return !token_.isCancelled();
        // When a cancelled token made await_ready() skip the suspension, finished_ is still false
        // and the token gives the answer.
        return finished_ ? elapsed_ : !token_.isCancelled();
    }

private:
    double seconds_;
    CancellationToken token_;
    TimerHandle timer_;
    bool finished_ = false;
    bool elapsed_ = false;
};

}  // namespace

QCoro::Task<bool> sleepFor(double seconds, CancellationToken token) {
    co_return co_await SleepAwaiter(seconds, token);
}

}  // namespace corvanel
