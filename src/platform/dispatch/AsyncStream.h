#pragma once
// A stream of whole-state snapshots from a producer to one consumer on the
// main thread. It holds at most one pending value: a newer snapshot replaces
// an older one the consumer has not taken yet (each snapshot is the whole
// state so far, so nothing is lost), and a value is only materialised when the
// consumer takes it. The last value before the end is never dropped.
// Destroying or cancelling the consumer's end cancels the producer.

#include "platform/dispatch/Cancellation.h"
#include "platform/dispatch/CancellationError.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace corvanel {

namespace detail {

template <class T>
struct AsyncStreamState {
    std::optional<T> pending;
    std::function<T()> source;  // the newest value, made on demand
    bool dirty = false;         // `source` holds a value not taken yet
    bool finished = false;
    bool terminated = false;  // the consumer stopped
    std::exception_ptr error;
    std::coroutine_handle<> waiter;
    bool wakeQueued = false;
    std::function<void()> onTermination;
    CancellationToken token;

    bool ready() const { return pending || dirty || finished || terminated; }

    static void wake(const std::shared_ptr<AsyncStreamState>& state) {
        if (!state->waiter || state->wakeQueued)
            return;
        state->wakeQueued = true;
        // Resumed from the event loop, never from inside the producer's call.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [state] {
                state->wakeQueued = false;
                if (auto handle = std::exchange(state->waiter, {}))
                    handle.resume();
            },
            Qt::QueuedConnection);
    }

    std::optional<T> take() {
        if (pending) {
            std::optional<T> value = std::move(pending);
            pending.reset();
            return value;
        }
        if (dirty && source && !terminated) {
            dirty = false;
            return source();
        }
        if (error && !terminated)
            std::rethrow_exception(std::exchange(error, nullptr));
        return std::nullopt;
    }

    void terminate() {
        if (terminated)
            return;
        terminated = true;
        pending.reset();
        dirty = false;
        token.cancel();
        if (auto fn = std::exchange(onTermination, nullptr))
            fn();
        source = nullptr;
    }
};

}  // namespace detail

template <class T>
class AsyncStreamProducer;

template <class T>
class AsyncStream {
public:
    using State = detail::AsyncStreamState<T>;

    AsyncStream() = default;
    explicit AsyncStream(std::shared_ptr<State> state) : state_(std::move(state)) {}
    AsyncStream(AsyncStream&&) noexcept = default;
    AsyncStream& operator=(AsyncStream&& other) noexcept {
        if (this != &other) {
            cancel();
            state_ = std::move(other.state_);
        }
        return *this;
    }
    AsyncStream(const AsyncStream&) = delete;
    AsyncStream& operator=(const AsyncStream&) = delete;
    ~AsyncStream() { cancel(); }

    // A connected pair: the consumer's end and the producer's end.
    static std::pair<AsyncStream, AsyncStreamProducer<T>> create();
    // A stream that fails at once with `error`.
    static AsyncStream failed(std::exception_ptr error);

    class NextAwaiter {
    public:
        explicit NextAwaiter(std::shared_ptr<State> state) : state_(std::move(state)) {}
        ~NextAwaiter() {
            if (handle_ && state_ && state_->waiter == handle_)
                state_->waiter = {};
        }
        bool await_ready() const { return !state_ || state_->ready(); }
        void await_suspend(std::coroutine_handle<> handle) {
            handle_ = handle;
            state_->waiter = handle;
        }
        // The next value; nothing at the end (also after a cancellation).
        // Rethrows the producer's failure after the values before it.
        std::optional<T> await_resume() {
            handle_ = {};
            return state_ ? state_->take() : std::nullopt;
        }

    private:
        std::shared_ptr<State> state_;
        std::coroutine_handle<> handle_;
    };

    // Await the result in a named local: `auto n = s.next(); auto v = co_await n;`
    NextAwaiter next() { return NextAwaiter(state_); }

    // Stops consuming: the producer sees itself cancelled; a coroutine waiting
    // in next() wakes with the end.
    void cancel() {
        if (!state_)
            return;
        state_->terminate();
        State::wake(state_);
    }
    bool isValid() const { return state_ != nullptr; }

private:
    std::shared_ptr<State> state_;
};

template <class T>
class AsyncStreamProducer {
public:
    using State = detail::AsyncStreamState<T>;

    AsyncStreamProducer() = default;
    explicit AsyncStreamProducer(std::shared_ptr<State> state) : state_(std::move(state)) {}

    // Offers a value; replaces a pending one the consumer has not taken.
    void yield(T value) {
        if (!state_ || state_->finished || state_->terminated)
            return;
        state_->pending = std::move(value);
        state_->dirty = false;
        State::wake(state_);
    }
    // Makes values on demand: after changed(), the consumer's next take calls
    // `source` once. Cheaper than yield() when values come faster than they
    // are taken.
    void setSource(std::function<T()> source) {
        if (state_)
            state_->source = std::move(source);
    }
    void changed() {
        if (!state_ || state_->finished || state_->terminated || !state_->source)
            return;
        state_->pending.reset();
        state_->dirty = true;
        State::wake(state_);
    }
    // Ends normally after the values offered so far.
    void finish() { end(nullptr); }
    // Ends with `error` after the values offered so far.
    void fail(std::exception_ptr error) { end(std::move(error)); }

    // A value offered that the consumer has not taken yet.
    bool hasPending() const { return state_ && (state_->pending || state_->dirty); }
    bool isTerminated() const { return !state_ || state_->terminated; }
    bool isFinished() const { return !state_ || state_->finished; }
    CancellationToken token() const { return state_ ? state_->token : CancellationToken(); }
    // Called once when the consumer stops first (at once when it already has).
    void setOnTermination(std::function<void()> fn) {
        if (!state_)
            return;
        if (state_->terminated) {
            if (fn)
                fn();
            return;
        }
        state_->onTermination = std::move(fn);
    }

private:
    void end(std::exception_ptr error) {
        if (!state_ || state_->finished)
            return;
        if (state_->dirty && state_->source && !state_->terminated) {
            state_->pending = state_->source();
            state_->dirty = false;
        }
        state_->source = nullptr;
        state_->onTermination = nullptr;
        state_->error = std::move(error);
        state_->finished = true;
        State::wake(state_);
    }

    std::shared_ptr<State> state_;
};

template <class T>
std::pair<AsyncStream<T>, AsyncStreamProducer<T>> AsyncStream<T>::create() {
    auto state = std::make_shared<State>();
    return {AsyncStream<T>(state), AsyncStreamProducer<T>(state)};
}

template <class T>
AsyncStream<T> AsyncStream<T>::failed(std::exception_ptr error) {
    auto [stream, producer] = create();
    producer.fail(std::move(error));
    return std::move(stream);
}

}  // namespace corvanel
