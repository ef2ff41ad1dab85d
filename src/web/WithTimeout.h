#pragma once

#include "platform/dispatch/Cancellation.h"
#include "platform/dispatch/Clock.h"
#include "podcasts/PodcastFeedLoader.h"

#include <QObject>
#include <QCoro/QCoroTask>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace corvanel {

// Runs `operation` under a deadline of `seconds` on Clock::shared(). At the
// deadline `token` is cancelled and the operation is awaited to its end: a
// value it still delivers (work it had already committed) is returned; any
// other ending after the deadline throws PodcastSubscriptionDeadlineError.
// Before the deadline the operation's own value or error comes through. The
// operation must watch the token at its waits.
template <class T>
QCoro::Task<T> withTimeout(double seconds, std::function<QCoro::Task<T>(CancellationToken)> operation,
                           CancellationToken token = {}) {
    auto fired = std::make_shared<bool>(false);
    auto context = std::make_unique<QObject>();
    TimerHandle deadline = Clock::shared().schedule(seconds, context.get(), [fired, token] {
        *fired = true;
        token.cancel();
    });
    std::optional<T> value;
    std::exception_ptr error;
    try {
        QCoro::Task<T> running = operation(token);
        value.emplace(co_await running);
    } catch (...) {
        error = std::current_exception();
    }
    deadline.cancel();
    context.reset();
    if (value)
        co_return std::move(*value);
    if (*fired)
        throw PodcastSubscriptionDeadlineError();
    std::rethrow_exception(error);
}

}  // namespace corvanel
