#pragma once

#include "platform/dispatch/Clock.h"

#include <QPointer>
#include <functional>
#include <memory>

namespace corvanel {

// A repeating timer on Clock::shared(), run on the thread of its context.
// Ticks keep to their schedule (start + n × interval) rather than drifting by
// the time each tick takes. Used from one thread.
class RepeatingClockTimer {
public:
    RepeatingClockTimer() = default;
    ~RepeatingClockTimer() { stop(); }
    RepeatingClockTimer(const RepeatingClockTimer&) = delete;
    RepeatingClockTimer& operator=(const RepeatingClockTimer&) = delete;

    // Replaces a running timer. The first tick comes one interval from now.
    void start(double intervalSeconds, QObject* context, std::function<void()> tick) {
        stop();
        auto state = std::make_shared<State>();
        state->interval = intervalSeconds;
        state->context = context;
        state->tick = std::move(tick);
        state->due = Clock::shared().monotonicSeconds() + intervalSeconds;
        state_ = state;
        arm(state);
    }
    void stop() {
        if (state_) {
            state_->stopped = true;
            state_->handle.cancel();
            state_.reset();
        }
    }
    bool isActive() const { return state_ != nullptr; }

private:
    struct State {
        double interval = 0;
        double due = 0;
        QPointer<QObject> context;
        std::function<void()> tick;
        TimerHandle handle;
        bool stopped = false;
    };

    static void arm(const std::shared_ptr<State>& state) {
        const double delay = state->due - Clock::shared().monotonicSeconds();
        std::weak_ptr<State> weak = state;
        state->handle = Clock::shared().schedule(delay, state->context, [weak] {
            const auto s = weak.lock();
            if (!s || s->stopped)
                return;
            // Late ticks (a stalled thread) are dropped rather than run in a burst.
            const double now = Clock::shared().monotonicSeconds();
            s->due = s->due + s->interval > now ? s->due + s->interval : now + s->interval;
            arm(s);
            auto tick = s->tick;  // the tick may stop the timer and drop the state
            tick();
        });
    }

    std::shared_ptr<State> state_;
};

}  // namespace corvanel
