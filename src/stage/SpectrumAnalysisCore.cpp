/*
 * Turns a stream of mono samples into bar levels, in step with what the output has played. Feeding
 * filters and decimates the samples and records anchors that tie input frames to stream times;
 * advancing turns the output's time into a frame through those anchors, transforms the blocks that
 * lie wholly before it and reports bars when enough frames have gone by. Three numberings meet
 * here: input frames of the run, decimated samples (input frame divided by the decimation) and
 * blocks (decimated sample divided by the hop). All three start from zero with each run. The
 * object has no locking, so its calls must not overlap.
 */
#include "stage/SpectrumAnalysisCore.h"

#include "platform/media/RealDft.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace corvanel {
namespace {

constexpr int kMinRate = 1000;
constexpr int kMaxRate = 768000;
// Stream time that does not follow on from the last chunk by more than this
// starts a new run.
constexpr double kContinuityTolerance = 0.05;
// Decimated samples kept ahead of the output at most (the newest stay).
constexpr std::int64_t kMaxDecimated = 1 << 18;
constexpr std::size_t kMaxAnchors = 4096;

// A sinc low-pass under a Blackman window. The tap count is odd, so one tap falls exactly on the
// middle, where the sinc is replaced by its limit. For a decimation of 2 that is 25 taps with the
// cutoff at 0.225 cycles per frame, below the 0.25 at which the decimated signal would alias.
std::vector<float> lowPass(int decimation) {
    const int taps = 12 * decimation + 1;
    const double cutoff = 0.45 / decimation;  // cycles per input frame
    const double middle = (taps - 1) / 2.0;
    std::vector<float> h(static_cast<size_t>(taps));
    double sum = 0;
    for (int t = 0; t < taps; ++t) {
        const double x = t - middle;
        const double sinc = x == 0 ? 2 * cutoff : std::sin(2 * std::numbers::pi * cutoff * x) / (std::numbers::pi * x);
        const double w = 0.42 - 0.5 * std::cos(2 * std::numbers::pi * t / (taps - 1)) +
                         0.08 * std::cos(4 * std::numbers::pi * t / (taps - 1));
        h[size_t(t)] = float(sinc * w);
        sum += sinc * w;
    }
    // Dividing by the sum makes a constant input pass at its own level, whatever the decimation.
    for (float& v : h)
        v = float(v / sum);
    return h;
}

}  // namespace

SpectrumAnalysisCore::SpectrumAnalysisCore()
    : dft_(std::make_unique<RealDft>(kBlockLength)),
      window_(hannWindow(kBlockLength)),
      scratch_(size_t(kBlockLength)),
      blockMagnitudes_(size_t(kBinCount)) {
    decimated_.reserve(size_t(kMaxDecimated) * 2);
}

SpectrumAnalysisCore::~SpectrumAnalysisCore() = default;

// The window is symmetric, with zeros at both ends; length 1 is handled apart because the formula
// would divide by zero.
std::vector<float> SpectrumAnalysisCore::hannWindow(int length) {
    if (length <= 0)
        return {};
    if (length == 1)
        return {1.0f};
    std::vector<float> w(static_cast<size_t>(length));
    for (int n = 0; n < length; ++n)
        w[size_t(n)] = float(0.5 - 0.5 * std::cos(2 * std::numbers::pi * n / (length - 1)));
    return w;
}

void SpectrumAnalysisCore::mapToBins(const float* magnitudes, Bars& bars) {
    constexpr int last = kBinCount - 1;
    for (int i = 0; i < kBarCount; ++i) {
        const float p = std::pow(float(i) / float(kBarCount - 1), 1.3f) * float(last);
        const int lo = std::min(int(p), last);
        const int hi = std::min(lo + 1, last);
        const float m = magnitudes[lo] + (p - float(lo)) * (magnitudes[hi] - magnitudes[lo]);
        const float v = std::clamp((2.0f / float(kBlockLength)) * m * 40.0f, 0.0f, 1.0f);
        bars[size_t(i)] = double(std::pow(v, 0.85f));
    }
}

// Forgets the run but leaves blocksAnalysed_, which counts over the life of the object. The filter
// state stays until startRun sets it up anew.
void SpectrumAnalysisCore::reset() {
    hasRun_ = false;
    rate_ = 0;
    anchors_.clear();
    decimated_.clear();
    decimatedBase_ = 0;
    nextBlock_ = 0;
    blocksSince_ = 0;
    framesAdvanced_ = 0;
    lastPlayed_ = -1;
    accumulated_.fill(0);
}

void SpectrumAnalysisCore::startRun(int rate, double streamTime) {
    reset();
    hasRun_ = true;
    rate_ = rate;
    decimation_ = std::max(1, rate / 22050);
    filter_ = decimation_ > 1 ? lowPass(decimation_) : std::vector<float>{};
    filterHistory_.assign(filter_.size() * 2, 0.0f);
    filterPos_ = 0;
    phase_ = 0;
    inputIndex_ = 0;
    // Blocks start on multiples of the hop in stream frames, so the same
    // audio gives the same blocks whatever the buffers were.
    const std::int64_t hop = std::int64_t(kHop) * decimation_;
    const double startFrame = std::isfinite(streamTime) ? std::max(0.0, streamTime) * rate : 0.0;
    const auto first = std::int64_t(std::llround(startFrame));
    // At 44100 Hz the decimation is 2 and the hop 256 frames: a run starting at frame 1000 skips
    // 24 frames and begins at 1024.
    skipRemaining_ = (hop - first % hop) % hop;
}

void SpectrumAnalysisCore::feed(const float* mono, int frames, const Chunk& chunk) {
    if (!mono || frames <= 0 || chunk.sampleRate < kMinRate || chunk.sampleRate > kMaxRate)
        return;
    const int rate = chunk.sampleRate;
    double start = chunk.streamTime;
    // A chunk without a time is taken to follow the last one, so it cannot count as a jump.
    if (!std::isfinite(start))
        start = hasRun_ ? lastEnd_ : 0.0;
    double end = chunk.streamEndTime;
    if (!std::isfinite(end) || end <= start)
        end = start + double(frames) / rate;
    const bool jumped = hasRun_ && std::fabs(start - lastEnd_) > kContinuityTolerance;
    if (!hasRun_ || chunk.discontinuous || rate != rate_ || jumped)
        startRun(rate, start);
    lastEnd_ = end;

    // Only the newest frames of a huge buffer can matter.
    const std::int64_t keep = kMaxDecimated * decimation_;
    if (frames > keep) {
        const int drop = int(frames - keep);
        // The start moves by the share of frames dropped, so it must be worked out before `frames`
        // shrinks. The run then starts again, because the dropped frames would leave a hole in the
        // grid.
        start += (end - start) * double(drop) / frames;
        mono += drop;
        frames -= drop;
        startRun(rate, start);
    }
    if (skipRemaining_ > 0) {
        const int skip = int(std::min<std::int64_t>(skipRemaining_, frames));
        skipRemaining_ -= skip;
        start += (end - start) * double(skip) / frames;
        mono += skip;
        frames -= skip;
        if (frames <= 0)
            return;
    }
    // The anchor takes the index before inputIndex_ moves on, and covers just the frames kept
    // after any skip.
    anchors_.push_back(Anchor{inputIndex_, frames, start, end});
    if (anchors_.size() > kMaxAnchors)
        anchors_.pop_front();
    appendDecimated(mono, frames);
    inputIndex_ += frames;
    trimHistory();
}

void SpectrumAnalysisCore::appendDecimated(const float* mono, int frames) {
    if (decimation_ == 1) {
        const size_t at = decimated_.size();
        decimated_.insert(decimated_.end(), mono, mono + frames);
        float* out = decimated_.data() + at;
        // v − v is 0 only for finite v: a select the compiler vectorises.
        for (int i = 0; i < frames; ++i)
            out[i] = out[i] - out[i] == 0.0f ? out[i] : 0.0f;
        return;
    }
    const int taps = int(filter_.size());
    const float* h = filter_.data();
    float* history = filterHistory_.data();
    for (int i = 0; i < frames; ++i) {
        const float x = std::isfinite(mono[i]) ? mono[i] : 0.0f;
        // Each input is stored twice, so the last `taps` inputs are contiguous.
        history[filterPos_] = x;
        history[filterPos_ + taps] = x;
        filterPos_ = filterPos_ + 1 == taps ? 0 : filterPos_ + 1;
        // An output is made for the first input of a run and then for every decimation_-th, so
        // decimated sample k belongs to input frame k × decimation_. The conversions in
        // trimHistory and advance depend on this.
        if (phase_ == 0) {
            // filterPos_ has already moved past the newest input, so it points at the oldest of
            // the last `taps`.
            const float* recent = history + filterPos_;  // oldest first
            float sum = 0;
            for (int t = 0; t < taps; ++t)
                sum += h[t] * recent[t];
            decimated_.push_back(sum);
        }
        phase_ = phase_ + 1 == decimation_ ? 0 : phase_ + 1;
    }
}

void SpectrumAnalysisCore::trimHistory() {
    // Samples before the next block are no longer needed; past the cap the
    // oldest go even when the output has not reached them.
    std::int64_t firstNeeded = nextBlock_ * kHop;
    const std::int64_t newest = decimatedBase_ + std::int64_t(decimated_.size());
    if (newest - firstNeeded > kMaxDecimated) {
        firstNeeded = newest - kMaxDecimated;
        // Rounded up to a whole block: with 262344 samples and nothing analysed, the first 200 are
        // over the cap, and the next block becomes 2, at sample 256.
        nextBlock_ = (firstNeeded + kHop - 1) / kHop;
        firstNeeded = nextBlock_ * kHop;
    }
    const std::int64_t drop = std::min<std::int64_t>(firstNeeded - decimatedBase_, std::int64_t(decimated_.size()));
    // Dropped in large steps, so the move is paid rarely.
    if (drop > 0 && (drop >= kHop * 256 || drop * 2 >= std::int64_t(decimated_.size()) + kHop * 256)) {
        // decimatedBase_ grows by what is erased, so absolute sample numbers keep their meaning.
        decimated_.erase(decimated_.begin(), decimated_.begin() + drop);
        decimatedBase_ += drop;
    }
    const std::int64_t firstInput = decimatedBase_ * decimation_;
    // Anchors go once all their frames lie before the oldest sample held; the last one stays, so
    // playedIndex still has something to go by.
    while (anchors_.size() > 1 && anchors_[1].index <= firstInput &&
           anchors_.front().index + anchors_.front().frames <= firstInput)
        anchors_.pop_front();
}

// Maps a stream time to an input frame of the run, or −1 before anything was fed. The newest
// anchor that has started wins. Inside it the frame is interpolated: 24000 frames from 2.0 s to
// 2.5 s put 2.25 s at 12000 past its index. A time in a hole between anchors gives the end of the
// earlier one.
std::int64_t SpectrumAnalysisCore::playedIndex(double t) const {
    if (anchors_.empty())
        return -1;
    const Anchor& first = anchors_.front();
    if (t < first.start)
        return first.index;
    for (auto it = anchors_.rbegin(); it != anchors_.rend(); ++it) {
        if (t < it->start)
            continue;
        if (t >= it->end)
            return it->index + it->frames;
        const double fraction = (t - it->start) / (it->end - it->start);
        return it->index + std::int64_t(fraction * it->frames);
    }
    return first.index;
}

// The caller must have checked that the whole block is held in decimated_.
void SpectrumAnalysisCore::analyseBlock(std::int64_t block) {
    const float* samples = decimated_.data() + (block * kHop - decimatedBase_);
    for (int n = 0; n < kBlockLength; ++n)
        scratch_[size_t(n)] = samples[n] * window_[size_t(n)];
    dft_->magnitudes(scratch_.data(), blockMagnitudes_.data(), kBinCount);
    // Keeping the maximum per bin lets a short peak show even when several blocks fall into one
    // analysis.
    for (int k = 0; k < kBinCount; ++k)
        accumulated_[size_t(k)] = std::max(accumulated_[size_t(k)], blockMagnitudes_[size_t(k)]);
    ++blocksSince_;
    ++blocksAnalysed_;
}

bool SpectrumAnalysisCore::advance(double outputStreamTime, Bars& bars) {
    if (!hasRun_ || !std::isfinite(outputStreamTime))
        return false;
    const std::int64_t played = playedIndex(outputStreamTime);
    if (played < 0)
        return false;
    // The first position of a run, or one that went back, sets a new mark and adds no progress.
    if (lastPlayed_ < 0 || played < lastPlayed_)
        lastPlayed_ = played;
    framesAdvanced_ += double(played - lastPlayed_);
    lastPlayed_ = played;

    const std::int64_t available = decimatedBase_ + std::int64_t(decimated_.size());
    for (;;) {
        const std::int64_t begin = nextBlock_ * kHop;
        // The start of this block has been trimmed away; go on with the first block still held
        // whole.
        if (begin < decimatedBase_) {
            nextBlock_ = (decimatedBase_ + kHop - 1) / kHop;
            continue;
        }
        const std::int64_t end = begin + kBlockLength;
        // The samples must be there and the output must have passed them: at decimation 2, block 0
        // waits until 512 frames have played.
        if (end > available || end * decimation_ > played)
            break;
        analyseBlock(nextBlock_);
        ++nextBlock_;
    }
    trimHistory();

    const double perAnalysis = std::ceil(rate_ / kAnalysesPerSecond);
    // With no new block the progress is capped at one analysis, so a long stretch without data
    // does not save up several.
    if (blocksSince_ == 0) {
        framesAdvanced_ = std::min(framesAdvanced_, perAnalysis);
        return false;
    }
    // At 48000 Hz an analysis is due every 1600 frames, and the jitter allowance lets it come
    // about 96 early. When it is not due, the accumulated maxima wait for the next call.
    if (framesAdvanced_ + rate_ * kJitterSeconds < perAnalysis)
        return false;
    mapToBins(accumulated_.data(), bars);
    accumulated_.fill(0);
    blocksSince_ = 0;
    // The surplus carries over to hold the average rate: 1700 frames leave 100. The upper limit
    // keeps a big jump from setting off a burst of analyses.
    framesAdvanced_ = std::clamp(framesAdvanced_ - perAnalysis, 0.0, perAnalysis - 1);
    return true;
}

}  // namespace corvanel
