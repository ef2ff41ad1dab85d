#include "platform/dispatch/KeyedTask.h"

#include "platform/dispatch/CancellationError.h"

#include <exception>
#include <utility>

namespace corvanel {

namespace {

template <class State>
QCoro::Task<> runTracked(std::shared_ptr<State> state, std::uint64_t generation, KeyedTask::Body body,
                         CancellationToken token) {
    try {
        QCoro::Task<> work = body(token);
        co_await std::move(work);
    } catch (const CancellationError&) {
        // A superseded or cancelled run ends quietly.
    } catch (const std::exception&) {
        // The work reports its own errors; an escaped one must not end the app.
    }
    if (state->generation == generation)
        state->running = false;
}

}  // namespace

KeyedTask::KeyedTask() {
    token_.cancel();
}

KeyedTask::~KeyedTask() {
    token_.cancel();
    ++state_->generation;
    state_->running = false;
}

bool KeyedTask::run(const QVariant& key, Body body) {
    if (hasKey_ && key_ == key)
        return false;
    restart(key, std::move(body));
    return true;
}

void KeyedTask::restart(const QVariant& key, Body body) {
    token_.cancel();
    key_ = key;
    hasKey_ = true;
    start(std::move(body));
}

void KeyedTask::cancel() {
    token_.cancel();
    ++state_->generation;
    state_->running = false;
    key_ = QVariant();
    hasKey_ = false;
}

bool KeyedTask::isRunning() const {
    return state_->running;
}

void KeyedTask::start(Body body) {
    token_ = CancellationToken();
    const std::uint64_t generation = ++state_->generation;
    state_->running = true;
    // Detached: the coroutine frame outlives this call; the token ends it.
    QCoro::Task<> detached = runTracked(state_, generation, std::move(body), token_);
    (void)detached;
}

}  // namespace corvanel
