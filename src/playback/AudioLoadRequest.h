#pragma once

#include <mutex>

namespace corvanel {

// One audio load in flight, shared between the main thread and the open
// queue. Cancelling is final.
class AudioLoadRequest {
public:
    void cancel() {
        std::lock_guard<std::mutex> guard(lock_);
        cancelled_ = true;
    }
    bool isCancelled() const {
        std::lock_guard<std::mutex> guard(lock_);
        return cancelled_;
    }

private:
    mutable std::mutex lock_;
    bool cancelled_ = false;
};

}  // namespace corvanel
