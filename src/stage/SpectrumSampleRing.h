#pragma once

#include "platform/media/AudioEngine.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

namespace corvanel {

// Mono samples from the output tap to the analysis queue: one producer (the
// streaming thread), one consumer, no locks and no allocation after creation.
// A buffer that does not fit is dropped whole, and what follows it is marked
// discontinuous; of a buffer larger than the ring only the newest frames go in.
class SpectrumSampleRing {
public:
    static constexpr std::size_t kSampleCapacity = std::size_t(1) << 17;  // about 1 s at 96 kHz, 3 s at 44.1
    static constexpr std::size_t kChunkCapacity = 2048;

    struct Chunk {
        double streamTime = 0;
        double streamEndTime = 0;
        int frames = 0;
        int sampleRate = 0;
        bool discontinuous = false;
    };

    SpectrumSampleRing();

    // Producer: downmixes one buffer (channels averaged, non-finite samples as 0).
    void push(const AudioOutputTapBuffer& buffer);

    // Consumer: hands each waiting chunk, with its samples contiguous, to `take`.
    void drain(const std::function<void(const float* mono, const Chunk& chunk)>& take);
    // Consumer: forgets what is waiting.
    void clear();

private:
    std::vector<float> samples_;
    std::vector<Chunk> chunks_;
    std::vector<float> scratch_;  // consumer
    std::atomic<std::uint64_t> sampleWrite_{0};
    std::atomic<std::uint64_t> sampleRead_{0};
    std::atomic<std::uint64_t> chunkWrite_{0};
    std::atomic<std::uint64_t> chunkRead_{0};
    bool dropped_ = false;  // producer
};

}  // namespace corvanel
