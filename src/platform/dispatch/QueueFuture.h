#pragma once

#include "platform/dispatch/SerialQueue.h"

#include <QFuture>
#include <QPromise>

#include <memory>

namespace corvanel {

// Runs `work` on the queue; the future carries its result to whoever awaits it.
template <class T, class Work>
QFuture<T> runOnQueue(SerialQueue& queue, Work work) {
    auto promise = std::make_shared<QPromise<T>>();
    QFuture<T> future = promise->future();
    promise->start();
    queue.async([promise, work = std::move(work)]() mutable {
        promise->addResult(work());
        promise->finish();
    });
    return future;
}

}  // namespace corvanel
