#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

namespace corvanel {

// Shared cancellation flag. Copies observe the same flag; QCoro tasks take one
// explicitly and check it between awaits.
class CancellationToken {
public:
    CancellationToken() : flag_(std::make_shared<std::atomic<bool>>(false)) {}
    void cancel() const { flag_->store(true, std::memory_order_release); }
    bool isCancelled() const { return flag_->load(std::memory_order_acquire); }

private:
    std::shared_ptr<std::atomic<bool>> flag_;
};

// Generation counter for work that can be superseded: take a generation when
// the work starts and publish its result only while it is still current.
class GenerationCounter {
public:
    std::uint64_t next() { return value_.fetch_add(1, std::memory_order_acq_rel) + 1; }
    std::uint64_t current() const { return value_.load(std::memory_order_acquire); }
    bool isCurrent(std::uint64_t generation) const { return generation == current(); }

private:
    std::atomic<std::uint64_t> value_{0};
};

}  // namespace corvanel
