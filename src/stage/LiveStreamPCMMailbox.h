#pragma once

#include "platform/media/CapturedAudio.h"

#include <mutex>
#include <optional>
#include <vector>

namespace corvanel {

// The latest analysis window: a buffer decimated to at most `capacity` mono
// samples. Written on the real-time thread with a try-lock (a busy mailbox
// skips the buffer); read on the analysis queue.
class LiveStreamPCMMailbox {
public:
    struct Window {
        int sequence = 0;
        std::vector<float> samples;
    };

    explicit LiveStreamPCMMailbox(int capacity);
    int capacity() const { return capacity_; }

    // Real-time thread.
    void write(const CapturedAudioBuffer& buffer);
    // A copy of the last window when its sequence differs from `lastSequence`.
    std::optional<Window> readIfNewer(int lastSequence);
    int sequence();
    int validSampleCount();

private:
    const int capacity_;
    std::mutex lock_;
    std::vector<float> samples_;
    int validSampleCount_ = 0;
    int sequence_ = 0;
};

}  // namespace corvanel
