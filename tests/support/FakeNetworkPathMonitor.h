#pragma once

#include "platform/net/NetworkPathMonitor.h"

namespace corvanel::test {

// A network path that changes when the test says so.
class FakeNetworkPathMonitor final : public NetworkPathMonitor {
public:
    void start(Handler handler) override { handler_ = std::move(handler); }
    bool started() const { return static_cast<bool>(handler_); }
    // Delivers a path update, as the system would on its own thread.
    void deliver(const NetworkPath& path) {
        if (handler_)
            handler_(path);
    }
    void deliver(bool satisfied, bool expensive = false, bool constrained = false) {
        deliver(NetworkPath{satisfied, expensive, constrained});
    }

private:
    Handler handler_;
};

}  // namespace corvanel::test
