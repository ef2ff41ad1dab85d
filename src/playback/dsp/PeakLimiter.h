#pragma once

#include "playback/dsp/GainRamp.h"

#include <array>
#include <cstdint>
#include <vector>

namespace corvanel {

// A stereo-linked look-ahead peak limiter. Every output sample stays within
// the ceiling: the gain for a sample is the smoothed minimum of the gains that
// the next lookahead's worth of input requires, so it has reached its value
// when the peak comes out of the delay line. Rises back with a one-pole release.
// The output lags the input by latencyFrames().
class PeakLimiter {
public:
    static constexpr double kDefaultCeilingDB = -1.0;
    static constexpr double kDefaultLookaheadSeconds = 0.005;
    static constexpr double kDefaultReleaseSeconds = 0.060;

    explicit PeakLimiter(double ceilingDB = kDefaultCeilingDB, double lookaheadSeconds = kDefaultLookaheadSeconds,
                         double releaseSeconds = kDefaultReleaseSeconds);

    // Sizes the delay lines for the format (allocates); resets the state.
    void prepare(int sampleRate, int channels);
    // Empties the delay lines; the gain returns to 1.
    void reset();
    // Interleaved frames in place, multiplied by `gain` on their way in (the
    // volume stage shares the pass). Never allocates.
    void process(float* interleaved, int frames, const GainSpan& gain = {});

    int latencyFrames() const { return window_ - 1; }
    float ceiling() const { return ceiling_; }
    // The gain applied to the last frame that came out.
    float currentGain() const { return gain_; }

private:
    // Frames per pass: gains in, then the gain curve, then the delayed output.
    static constexpr int kChunk = 256;
    template <int C>
    void processChunk(float* interleaved, int frames, const GainSpan& gain, int offset);
    void followRequirements(int frames);

    float ceiling_;
    double lookaheadSeconds_;
    double releaseSeconds_;
    int channels_ = 0;
    int window_ = 1;  // look-ahead in frames, the length of both sliding windows
    float releaseCoefficient_ = 1.0f;

    // The last latencyFrames() frames of input, then room for a chunk.
    std::vector<float> delay_;
    std::array<float, kChunk> required_{};  // per frame of the chunk: the gain it needs, then the gain it gets
    // Sliding minimum of the required gains: a monotonic deque in a ring.
    std::vector<std::int64_t> minIndex_;
    std::vector<float> minValue_;
    int minHead_ = 0;  // oldest entry
    int minTail_ = 0;  // one past the newest entry
    int minCount_ = 0;
    // Box filter over the sliding minimum.
    std::vector<float> boxHistory_;
    double boxSum_ = 0;
    float gain_ = 1.0f;
    std::int64_t unityRun_ = 0;  // frames in a row that required no reduction
    std::int64_t frame_ = 0;
    int position_ = 0;  // frame_ modulo window_, in boxHistory_
};

}  // namespace corvanel
