#pragma once
// Loopback replies for the lyrics provider tests.

#include "support/AwaitTask.h"
#include "support/LoopbackHttpServer.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <thread>

namespace corvanel::test {

inline HttpResponse jsonReply(int status, const QByteArray& body) {
    HttpResponse r;
    r.status = status;
    r.headers = {{"Content-Type", "application/json"}};
    r.body = body;
    return r;
}

// A body that never ends: a few bytes every 10 ms until the client goes away
// or `stop` is set (the server waits for open streams when it stops).
inline HttpResponse endlessReply(std::shared_ptr<std::atomic<bool>> stop) {
    HttpResponse r;
    r.headers = {{"Content-Type", "application/json"}};
    r.stream = [stop]() -> std::optional<QByteArray> {
        if (stop->load())
            return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return QByteArray("[ ");
    };
    return r;
}

inline HttpResponse redirectTo(const QByteArray& location) {
    HttpResponse r;
    r.status = 302;
    r.headers = {{"Location", location}};
    return r;
}

}  // namespace corvanel::test
