#pragma once
// One piece of async work tied to a key and to its owner: starting it under a
// new key cancels the running one first; starting it under the key it already
// has does nothing (unless restarted on purpose); destroying the KeyedTask
// cancels whatever runs. The work gets a CancellationToken and must check it
// (and any QPointer it holds) after each co_await: a superseded run keeps
// going until its next await, it just must not publish anything.

#include "platform/dispatch/Cancellation.h"

#include <QCoro/QCoroTask>
#include <QVariant>
#include <cstdint>
#include <functional>
#include <memory>

namespace corvanel {

class KeyedTask {
public:
    using Body = std::function<QCoro::Task<>(CancellationToken)>;

    KeyedTask();
    ~KeyedTask();
    KeyedTask(const KeyedTask&) = delete;
    KeyedTask& operator=(const KeyedTask&) = delete;

    // Runs `body` under `key` unless the current key is already `key`. Gives
    // true when a run started.
    bool run(const QVariant& key, Body body);
    // Cancels the current run and starts `body` under `key` even when the key
    // is unchanged (a regeneration).
    void restart(const QVariant& key, Body body);
    // Cancels the current run and forgets the key, so the next run starts.
    void cancel();

    QVariant key() const { return key_; }
    bool hasKey() const { return hasKey_; }
    bool isRunning() const;
    // The token of the current run (a cancelled one when nothing runs).
    CancellationToken token() const { return token_; }

private:
    struct State {
        std::uint64_t generation = 0;
        bool running = false;
    };
    void start(Body body);

    std::shared_ptr<State> state_ = std::make_shared<State>();
    CancellationToken token_;
    QVariant key_;
    bool hasKey_ = false;
};

}  // namespace corvanel
