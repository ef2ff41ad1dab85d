/*
 * Keeps just the newest buffer, thinned to a bounded number of mono samples, for a reader that
 * polls. Each successful write() replaces the window and raises the sequence number, which
 * readIfNewer() compares with the one its caller saw last. Windows written between two reads are
 * therefore skipped, not queued.
 */
#include "stage/LiveStreamPCMMailbox.h"

#include "stage/LiveStreamAudioSamples.h"

#include <algorithm>
#include <cmath>

namespace corvanel {

LiveStreamPCMMailbox::LiveStreamPCMMailbox(int capacity)
    : capacity_(std::max(capacity, 1)), samples_(size_t(capacity_), 0.0f) {}

void LiveStreamPCMMailbox::write(const CapturedAudioBuffer& buffer) {
    if (!LiveStreamAudioSamples::accepts(buffer))
        return;
    std::unique_lock guard(lock_, std::try_to_lock);
    if (!guard.owns_lock())
        return;
    const int frames = buffer.frames;
    const int n = std::min(capacity_, frames);
    // At least 1, as n never exceeds frames. A capacity of 1024 and 4096 frames give a step of 4,
    // so frames 0, 4, 8 and so on are picked; a shorter buffer is copied frame by frame.
    const float step = float(frames) / float(n);
    for (int i = 0; i < n; ++i) {
        const int f = std::min(int(std::floor(step * float(i))), frames - 1);
        samples_[size_t(i)] = LiveStreamAudioSamples::mono(buffer, f);
    }
    // Samples beyond n may remain from a longer window; readers stop at this count.
    validSampleCount_ = n;
    ++sequence_;
}

std::optional<LiveStreamPCMMailbox::Window> LiveStreamPCMMailbox::readIfNewer(int lastSequence) {
    std::lock_guard guard(lock_);
    if (sequence_ == lastSequence || validSampleCount_ < 1)
        return std::nullopt;
    return Window{sequence_, std::vector<float>(samples_.begin(), samples_.begin() + validSampleCount_)};
}

int LiveStreamPCMMailbox::sequence() {
    std::lock_guard guard(lock_);
    return sequence_;
}

int LiveStreamPCMMailbox::validSampleCount() {
    std::lock_guard guard(lock_);
    return validSampleCount_;
}

}  // namespace corvanel
