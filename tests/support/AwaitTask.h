#pragma once
// Running coroutines to completion in tests.

#include <QEventLoop>
#include <QTimer>
#include <QCoro/QCoroTask>
#include <exception>
#include <functional>
#include <optional>

namespace corvanel::test {

// What a task ended with: its value or its exception.
template <class T>
struct Outcome {
    std::optional<T> value;
    std::exception_ptr error;
    bool done = false;

    // The exception as `E`, or null when the task failed otherwise or not at all.
    template <class E>
    std::optional<E> errorAs() const {
        if (!error)
            return std::nullopt;
        try {
            std::rethrow_exception(error);
        } catch (const E& e) {
            return e;
        } catch (...) {
        }
        return std::nullopt;
    }
};

namespace detail {
template <class T>
QCoro::Task<> capture(QCoro::Task<T>& task, Outcome<T>& out, QEventLoop& loop) {
    try {
        out.value.emplace(co_await task);
    } catch (...) {
        out.error = std::current_exception();
    }
    out.done = true;
    loop.quit();
}
}  // namespace detail

// Runs the event loop until `task` has finished (CTest's time limit ends a
// test that hangs).
template <class T>
Outcome<T> finish(QCoro::Task<T>&& task) {
    QEventLoop loop;
    Outcome<T> out;
    QCoro::Task<T> owned = std::move(task);
    QCoro::Task<> watcher = detail::capture(owned, out, loop);
    if (!out.done)
        loop.exec();
    return out;
}

// Turns the event loop until `condition` holds.
inline void runUntil(const std::function<bool()>& condition) {
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (condition())
            loop.quit();
    });
    poll.start(1);
    if (!condition())
        loop.exec();
}

}  // namespace corvanel::test
