/*
 * Moves audio from a producer thread to a consumer through two rings, one of mono samples and one
 * of chunk records that say how many samples belong together. The four counters only grow and are
 * wrapped just for indexing, so write minus read is the fill level. push fills the slots and then
 * advances the write counters; drain and clear advance the read counters, which hands the slots
 * back. Each side stores only its own pair, so drain and clear must not run at the same time.
 */
#include "stage/SpectrumSampleRing.h"

#include <cmath>

namespace corvanel {
namespace {

inline float finiteOrZero(float v) { return std::isfinite(v) ? v : 0.0f; }

}  // namespace

SpectrumSampleRing::SpectrumSampleRing()
    : samples_(kSampleCapacity), chunks_(kChunkCapacity), scratch_(kSampleCapacity) {}

void SpectrumSampleRing::push(const AudioOutputTapBuffer& buffer) {
    const int channels = buffer.channels;
    if (!buffer.samples || buffer.frames <= 0 || channels <= 0 || buffer.sampleRate <= 0)
        return;
    const float* in = buffer.samples;
    std::size_t frames = std::size_t(buffer.frames);
    double start = buffer.streamTime;
    const double end = buffer.streamEndTime;
    // dropped_ carries the loss of earlier buffers into the next chunk that fits, and is reset
    // only once that chunk is written.
    bool discontinuous = buffer.discontinuous || dropped_;
    if (frames > kSampleCapacity) {
        const std::size_t skip = frames - kSampleCapacity;
        // The start moves forward by the skipped share while the end stays. For 262144 frames from
        // 0 to 4 s, half are skipped and the start becomes 2.
        if (std::isfinite(start) && std::isfinite(end))
            start += (end - start) * double(skip) / double(frames);
        else
            start = std::nan("");
        in += skip * std::size_t(channels);
        frames = kSampleCapacity;
        discontinuous = true;
    }
    const std::uint64_t write = sampleWrite_.load(std::memory_order_relaxed);
    const std::uint64_t chunkWrite = chunkWrite_.load(std::memory_order_relaxed);
    // The acquire loads pair with the consumer's release stores, so a slot is reused only after
    // its reader has finished. Small buffers can fill the chunk ring first: 2048 chunks of 32
    // frames take only half of the samples.
    if (write + frames - sampleRead_.load(std::memory_order_acquire) > kSampleCapacity ||
        chunkWrite - chunkRead_.load(std::memory_order_acquire) >= kChunkCapacity) {
        dropped_ = true;
        return;
    }
    // The mask replaces a modulo, which works only while the capacity is a power of two.
    constexpr std::uint64_t mask = kSampleCapacity - 1;
    float* out = samples_.data();
    if (channels == 1) {
        for (std::size_t i = 0; i < frames; ++i)
            out[(write + i) & mask] = finiteOrZero(in[i]);
    } else if (channels == 2) {
        for (std::size_t i = 0; i < frames; ++i)
            out[(write + i) & mask] = (finiteOrZero(in[2 * i]) + finiteOrZero(in[2 * i + 1])) * 0.5f;
    } else {
        const float scale = 1.0f / float(channels);
        for (std::size_t i = 0; i < frames; ++i) {
            const float* frame = in + i * std::size_t(channels);
            float sum = 0;
            for (int c = 0; c < channels; ++c)
                sum += finiteOrZero(frame[c]);
            out[(write + i) & mask] = sum * scale;
        }
    }
    chunks_[chunkWrite % kChunkCapacity] = Chunk{start, end, int(frames), buffer.sampleRate, discontinuous};
    dropped_ = false;
    // The chunk counter must be stored last. The consumer looks at that counter alone, and seeing
    // it advance guarantees that the record and its samples are visible too.
    sampleWrite_.store(write + frames, std::memory_order_release);
    chunkWrite_.store(chunkWrite + 1, std::memory_order_release);
}

void SpectrumSampleRing::drain(const std::function<void(const float*, const Chunk&)>& take) {
    // The end is read once, so chunks pushed during this call wait for the next one.
    const std::uint64_t chunkEnd = chunkWrite_.load(std::memory_order_acquire);
    std::uint64_t chunk = chunkRead_.load(std::memory_order_relaxed);
    std::uint64_t read = sampleRead_.load(std::memory_order_relaxed);
    constexpr std::uint64_t mask = kSampleCapacity - 1;
    for (; chunk < chunkEnd; ++chunk) {
        const Chunk c = chunks_[chunk % kChunkCapacity];
        const std::size_t first = std::size_t(read & mask);
        const std::size_t frames = std::size_t(c.frames);
        const float* mono = samples_.data() + first;
        // A chunk that runs past the end of the ring is joined in scratch_: from slot 131000, 100
        // frames are 72 at the end and 28 from the start.
        if (first + frames > kSampleCapacity) {
            const std::size_t head = kSampleCapacity - first;
            std::copy(samples_.begin() + std::ptrdiff_t(first), samples_.end(), scratch_.begin());
            std::copy(samples_.begin(), samples_.begin() + std::ptrdiff_t(frames - head),
                      scratch_.begin() + std::ptrdiff_t(head));
            mono = scratch_.data();
        }
        take(mono, c);
        read += frames;
        // Released only after take returns, because the producer may overwrite these slots from
        // here on. For the same reason take must not keep the pointer.
        sampleRead_.store(read, std::memory_order_release);
        chunkRead_.store(chunk + 1, std::memory_order_release);
    }
}

void SpectrumSampleRing::clear() {
    const std::uint64_t chunkEnd = chunkWrite_.load(std::memory_order_acquire);
    std::uint64_t chunk = chunkRead_.load(std::memory_order_relaxed);
    std::uint64_t read = sampleRead_.load(std::memory_order_relaxed);
    // The frame counts are added up instead of jumping to sampleWrite_, which may already include
    // samples whose chunk is not yet published; skipping those would misalign every later chunk.
    for (; chunk < chunkEnd; ++chunk)
        read += std::uint64_t(chunks_[chunk % kChunkCapacity].frames);
    sampleRead_.store(read, std::memory_order_release);
    chunkRead_.store(chunkEnd, std::memory_order_release);
}

}  // namespace corvanel
