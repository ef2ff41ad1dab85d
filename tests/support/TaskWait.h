#pragma once

#include "support/EventLoopWait.h"

#include <QCoro/QCoroTask>
#include <exception>
#include <optional>

namespace corvanel::test {

// Runs the event loop until a task ends and gives its result, rethrowing what
// it threw (QCoro::waitFor does not pass exceptions on).
template <class T>
T runTask(QCoro::Task<T> task) {
    std::optional<T> value;
    std::exception_ptr error;
    bool done = false;
    auto runner = [&]() -> QCoro::Task<> {
        try {
            value = co_await std::move(task);
        } catch (...) {
            error = std::current_exception();
        }
        done = true;
    };
    auto running = runner();
    runEventsUntil([&] { return done; });
    if (error)
        std::rethrow_exception(error);
    return std::move(*value);
}

}  // namespace corvanel::test
