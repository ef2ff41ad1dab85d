#pragma once

#include <cstdint>
#include <vector>

namespace corvanel {

// The gated block measurement of integrated loudness, fed block by block so
// that memory stays bounded whatever the file's length.
//
// Blocks of `blockSize` frames start every blockSize × (1 − overlap) frames;
// a block is measured only when it ends before the last frame (start +
// blockSize < total frames). A block's power is the sum over channels of the
// mean square of its samples (squares summed in single precision), weighted
// 1.0 for channels 0 and 1 and 1.41 for every further channel, with no
// frequency weighting; its loudness is 10·log10(power) − 0.691. Blocks above
// −70 pass the absolute gate; the relative threshold is the mean of their dB
// values minus 10; the result is the mean dB value of the blocks above it.
class LoudnessMeter {
public:
    static constexpr int kDefaultBlockSize = 19200;
    static constexpr double kDefaultBlockOverlap = 0.75;

    explicit LoudnessMeter(int channels, int blockSize = kDefaultBlockSize, double blockOverlap = kDefaultBlockOverlap);

    // Adds interleaved frames.
    void addInterleaved(const float* samples, std::int64_t frames);

    std::int64_t frameCount() const { return frames_; }
    int channelCount() const { return channels_; }
    // The integrated loudness of everything added so far, in LUFS; −∞ when
    // no block passes the gates (silence, or no more than one block's frames).
    double integratedLoudness() const;
    // The largest absolute sample in dBFS; −∞ for silence or no channels.
    double samplePeakDB() const;

private:
    void finishChunk();
    void finishBlock(std::int64_t endFrame);

    int channels_;
    int blockSize_;
    int hop_;
    int chunkSize_;  // greatest common divisor of block and hop
    int chunksPerBlock_;
    int chunksPerHop_;
    std::int64_t frames_ = 0;
    int chunkFill_ = 0;
    std::int64_t chunksDone_ = 0;
    std::vector<float> chunkSums_;     // per channel, the chunk being filled
    std::vector<float> recentChunks_;  // ring of the last chunksPerBlock_ chunk sums, per channel
    float peak_ = 0.0f;
    // Loudness of measured blocks above the absolute gate, and the end frame
    // and loudness of the last completed block, which counts only once
    // another frame follows it.
    std::vector<double> gatedBlocks_;
    std::int64_t lastBlockEnd_ = -1;
    double lastBlockLoudness_ = 0;
    bool lastBlockPending_ = false;
};

}  // namespace corvanel
