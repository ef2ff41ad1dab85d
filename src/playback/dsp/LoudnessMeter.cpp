/*
 * Measures gated loudness and sample peak from a stream without keeping its samples. Squares are
 * summed into chunks, a ring holds the latest chunk sums, and when a block's worth of chunks ends
 * on a hop boundary they become one loudness value. That value waits for another frame before it
 * may join gatedBlocks_, the list integratedLoudness averages. Queries change no state, so they
 * can be made between calls to addInterleaved.
 */
#include "playback/dsp/LoudnessMeter.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

namespace corvanel {
namespace {
constexpr double kAbsoluteGate = -70.0;
constexpr double kRelativeGate = 10.0;
constexpr double kOffset = -0.691;
constexpr double kSurroundWeight = 1.41;
}  // namespace

LoudnessMeter::LoudnessMeter(int channels, int blockSize, double blockOverlap)
    : channels_(std::max(channels, 0)), blockSize_(std::max(blockSize, 1)) {
    const double overlap = std::isfinite(blockOverlap) ? std::clamp(blockOverlap, 0.0, 1.0) : 0.0;
    hop_ = std::max(1, int(double(blockSize_) * (1.0 - overlap)));
    // Block and hop are both whole numbers of chunks, so overlapping blocks can share sums. The
    // defaults give a hop and a chunk of 4800 frames, 4 chunks per block and 1 per hop; a block of
    // 10 with a hop of 6 gives chunks of 2, 5 per block and 3 per hop.
    chunkSize_ = std::gcd(blockSize_, hop_);
    chunksPerBlock_ = blockSize_ / chunkSize_;
    chunksPerHop_ = hop_ / chunkSize_;
    chunkSums_.assign(size_t(channels_), 0.0f);
    recentChunks_.assign(size_t(channels_) * size_t(chunksPerBlock_), 0.0f);
}

void LoudnessMeter::addInterleaved(const float* samples, std::int64_t frames) {
    if (!samples || frames <= 0)
        return;
    for (std::int64_t i = 0; i < frames;) {
        // A frame after the last completed block confirms it.
        if (lastBlockPending_) {
            if (lastBlockLoudness_ > kAbsoluteGate)
                gatedBlocks_.push_back(lastBlockLoudness_);
            lastBlockPending_ = false;
        }
        // Stops at the chunk's end, so a call may bring any number of frames and span several
        // chunks.
        const std::int64_t take = std::min<std::int64_t>(frames - i, chunkSize_ - chunkFill_);
        const float* base = samples + size_t(i) * size_t(channels_);
        for (int c = 0; c < channels_; ++c) {
            float sum = chunkSums_[size_t(c)];
            float peak = peak_;
            const float* p = base + c;
            for (std::int64_t k = 0; k < take; ++k) {
                const float v = p[size_t(k) * size_t(channels_)];
                sum += v * v;
                peak = std::max(peak, std::fabs(v));
            }
            chunkSums_[size_t(c)] = sum;
            peak_ = peak;
        }
        chunkFill_ += int(take);
        frames_ += take;
        i += take;
        if (chunkFill_ == chunkSize_)
            finishChunk();
    }
}

void LoudnessMeter::finishChunk() {
    const size_t slot = size_t(chunksDone_ % chunksPerBlock_);
    for (int c = 0; c < channels_; ++c) {
        recentChunks_[size_t(c) * size_t(chunksPerBlock_) + slot] = chunkSums_[size_t(c)];
        chunkSums_[size_t(c)] = 0.0f;
    }
    chunkFill_ = 0;
    ++chunksDone_;
    // A block ends here when it started on a hop boundary.
    const std::int64_t firstChunk = chunksDone_ - chunksPerBlock_;
    // With 5 chunks per block and 3 per hop, blocks finish after chunks 5, 8 and 11.
    if (firstChunk >= 0 && firstChunk % chunksPerHop_ == 0)
        finishBlock(chunksDone_ * chunkSize_);
}

void LoudnessMeter::finishBlock(std::int64_t endFrame) {
    double power = 0;
    for (int c = 0; c < channels_; ++c) {
        // The block's sum of squares, in single precision like its parts.
        float sum = 0.0f;
        const std::int64_t first = chunksDone_ - chunksPerBlock_;
        // Adds from the oldest chunk to the newest, wherever the ring starts, because float
        // rounding depends on the order.
        for (int k = 0; k < chunksPerBlock_; ++k)
            sum += recentChunks_[size_t(c) * size_t(chunksPerBlock_) + size_t((first + k) % chunksPerBlock_)];
        const double weight = c < 2 ? 1.0 : kSurroundWeight;
        power += weight * (double(sum) / double(blockSize_));
    }
    // A NaN sum fails the comparison just as silence does, so either way the block gets −∞ and
    // stays below the absolute gate.
    lastBlockLoudness_ = power > 0 ? 10.0 * std::log10(power) + kOffset : -std::numeric_limits<double>::infinity();
    lastBlockEnd_ = endFrame;
    lastBlockPending_ = true;
}

double LoudnessMeter::integratedLoudness() const {
    const double minusInfinity = -std::numeric_limits<double>::infinity();
    // The last completed block counts only when frames follow it.
    std::vector<double> blocks = gatedBlocks_;
    if (lastBlockPending_ && lastBlockEnd_ < frames_ && lastBlockLoudness_ > kAbsoluteGate)
        blocks.push_back(lastBlockLoudness_);
    if (blocks.empty())
        return minusInfinity;
    const double mean = std::accumulate(blocks.begin(), blocks.end(), 0.0) / double(blocks.size());
    // Blocks of −20, −20 and −50 average −30, so the threshold is −40 and the result −20.
    const double threshold = mean - kRelativeGate;
    double sum = 0;
    size_t count = 0;
    for (const double l : blocks) {
        if (l > threshold) {
            sum += l;
            ++count;
        }
    }
    return count == 0 ? minusInfinity : sum / double(count);
}

double LoudnessMeter::samplePeakDB() const {
    if (channels_ == 0 || !(peak_ > 0.0f))
        return -std::numeric_limits<double>::infinity();
    return 20.0 * std::log10(double(peak_));
}

}  // namespace corvanel
