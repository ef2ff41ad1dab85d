#pragma once

#include "platform/media/CapturedAudio.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

namespace corvanel {

// The speech feed: a ring of 16 preallocated slots of up to 16384 mono
// frames. A buffer goes on into the newest queued slot while it has room
// and then into the next ones, so nothing of it is cut off; what finds the
// ring full (or its lock busy) is lost, and each loss is counted.
// Written on the real-time thread with try-locks only.
class LiveStreamPCMChunkMailbox {
public:
    static constexpr int kSlotCount = 16;
    static constexpr int kMaximumFramesPerChunk = 16384;

    struct Chunk {
        std::vector<float> samples;
        double sampleRate = 0;
    };

    LiveStreamPCMChunkMailbox();

    // Real-time thread.
    void write(const CapturedAudioBuffer& buffer);
    // Analysis queue: hands the queued chunks over in capture order.
    void drain(const std::function<void(Chunk&&)>& handler);
    void setEnabled(bool enabled);
    bool isEnabled();
    // Drops what is queued.
    void clear();
    int queuedCount();
    // Buffers (or their rest) lost to a full ring or a busy lock (any thread).
    std::uint64_t lostChunks() const { return lost_.load(std::memory_order_relaxed); }

private:
    struct Slot {
        std::vector<float> samples;
        int sampleCount = 0;
        double sampleRate = 0;
    };
    std::mutex enabledLock_;
    bool enabled_ = false;
    std::mutex lock_;
    std::vector<Slot> slots_;
    int readIndex_ = 0;
    int writeIndex_ = 0;
    int queuedCount_ = 0;
    std::atomic<std::uint64_t> lost_{0};
};

}  // namespace corvanel
