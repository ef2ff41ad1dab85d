#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

namespace corvanel {

class RealDft;

// The spectrum analysis of what the output plays, fed mono samples with their
// stream times and the output's position; no threads or clocks of its own.
//
// Blocks of 256·d frames, low-passed and decimated by d = max(1, ⌊rate /
// 22050⌋) to 256 samples, half-overlap on a grid of stream frames. A block is
// analysed once the output has passed its end (the sink holds up to 200 ms,
// so what has been fed has not been heard yet); an analysis, at most 30 per
// second of output, takes per bin the largest magnitude of the blocks since
// the last one and maps the 128 bins to 96 bars.
class SpectrumAnalysisCore {
public:
    static constexpr int kBarCount = 96;
    static constexpr int kBlockLength = 256;
    static constexpr int kBinCount = 128;
    static constexpr int kHop = kBlockLength / 2;
    static constexpr double kAnalysesPerSecond = 30.0;
    static constexpr double kJitterSeconds = 0.002;
    using Bars = std::array<double, kBarCount>;

    struct Chunk {
        double streamTime = 0;     // of the first frame; NaN: follows the previous chunk
        double streamEndTime = 0;  // of the end; NaN: streamTime + frames / rate
        int sampleRate = 0;
        bool discontinuous = false;
    };

    SpectrumAnalysisCore();
    ~SpectrumAnalysisCore();
    SpectrumAnalysisCore(const SpectrumAnalysisCore&) = delete;
    SpectrumAnalysisCore& operator=(const SpectrumAnalysisCore&) = delete;

    // Appends mono samples (non-finite ones count as 0). A discontinuous
    // chunk, another rate or a jump in stream time starts afresh.
    void feed(const float* mono, int frames, const Chunk& chunk);
    // Analyses the blocks the output has passed at `outputStreamTime`; true,
    // with `bars` set, when an analysis is due.
    bool advance(double outputStreamTime, Bars& bars);
    void reset();

    int sampleRate() const { return rate_; }
    int decimation() const { return decimation_; }
    std::uint64_t blocksAnalysed() const { return blocksAnalysed_; }

    // 96 bars from 128 magnitudes of an unscaled 256-point DFT.
    static void mapToBins(const float* magnitudes, Bars& bars);
    static std::vector<float> hannWindow(int length);

private:
    struct Anchor {
        std::int64_t index;  // run input frame of the first sample
        int frames;
        double start;
        double end;
    };
    void startRun(int rate, double streamTime);
    void appendDecimated(const float* mono, int frames);
    std::int64_t playedIndex(double outputStreamTime) const;
    void analyseBlock(std::int64_t block);
    void trimHistory();

    std::unique_ptr<RealDft> dft_;
    std::vector<float> window_;
    std::vector<float> scratch_;
    std::vector<float> blockMagnitudes_;
    std::array<float, kBinCount> accumulated_{};

    int rate_ = 0;
    int decimation_ = 1;
    std::vector<float> filter_;  // low-pass taps for d > 1
    std::vector<float> filterHistory_;  // the last taps inputs, stored twice
    int filterPos_ = 0;
    int phase_ = 0;
    std::int64_t skipRemaining_ = 0;   // frames before the grid starts
    std::int64_t inputIndex_ = 0;      // run frames kept so far
    double lastEnd_ = 0;
    bool hasRun_ = false;
    std::deque<Anchor> anchors_;
    std::vector<float> decimated_;
    std::int64_t decimatedBase_ = 0;  // decimated index of decimated_[0]
    std::int64_t nextBlock_ = 0;
    int blocksSince_ = 0;
    double framesAdvanced_ = 0;
    std::int64_t lastPlayed_ = -1;
    std::uint64_t blocksAnalysed_ = 0;
};

}  // namespace corvanel
