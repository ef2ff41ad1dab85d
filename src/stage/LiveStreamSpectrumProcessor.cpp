/*
 * Turns a window of samples into display bars from 0 to 1. computeMagnitudes() stretches the input
 * to the transform size, applies a Hann window, runs the DFT and reads its bins along a curved
 * frequency scale; mergeMagnitudes() then smooths one set of bars against the last. The work
 * buffers are members reused by each call, so one instance must not compute on two threads at
 * once.
 */
#include "stage/LiveStreamSpectrumProcessor.h"

#include "platform/media/RealDft.h"

#include <algorithm>
#include <cmath>

namespace corvanel {

LiveStreamSpectrumProcessor::LiveStreamSpectrumProcessor(int sampleCount, int binCount)
    : sampleCount_(std::max(sampleCount, 64) + std::max(sampleCount, 64) % 2),
      binCount_(std::max(std::min(sampleCount_ / 2, binCount), 8)),
      window_(makeHannWindow(sampleCount_)),
      work_(size_t(sampleCount_), 0.0f),
      magnitudes_(size_t(sampleCount_ / 2), 0.0f),
      dft_(std::make_unique<RealDft>(sampleCount_)) {}

LiveStreamSpectrumProcessor::~LiveStreamSpectrumProcessor() = default;

std::vector<float> LiveStreamSpectrumProcessor::makeHannWindow(int n) {
    if (n <= 0)
        return {};
    // A single point would divide by n - 1 = 0 below.
    if (n == 1)
        return {1.0f};
    std::vector<float> w(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        w[size_t(i)] = (1.0f - std::cos(float(i) * 6.283185f / float(n - 1))) * 0.5f;
    return w;
}

// Linear interpolation that keeps both end points. Three samples stretched to five give a step of
// 0.5, so output 1 lies halfway between inputs 0 and 1. Empty input becomes silence.
std::vector<float> LiveStreamSpectrumProcessor::resample(const std::vector<float>& s, int count) {
    if (count <= 0)
        return {};
    if (int(s.size()) == count)
        return s;
    if (s.empty())
        return std::vector<float>(size_t(count), 0.0f);
    if (s.size() == 1)
        return std::vector<float>(size_t(count), s[0]);
    std::vector<float> out(static_cast<size_t>(count));
    const float step = float(s.size() - 1) / float(std::max(count - 1, 1));
    for (int j = 0; j < count; ++j) {
        const float x = float(j) * step;
        // Both indices are capped because rounding in x could carry the last one past the end.
        const size_t lo = std::min(size_t(std::floor(x)), s.size() - 1);
        const size_t hi = std::min(lo + 1, s.size() - 1);
        out[size_t(j)] = s[lo] + (x - float(lo)) * (s[hi] - s[lo]);
    }
    return out;
}

std::vector<double> LiveStreamSpectrumProcessor::computeMagnitudes(const std::vector<float>& samples) {
    std::vector<double> bars(size_t(binCount_), 0.0);
    // The caller still gets binCount_ bars, all zero.
    if (samples.empty() || !dft_->isValid())
        return bars;
    const std::vector<float> stretched = resample(samples, sampleCount_);
    for (int i = 0; i < sampleCount_; ++i)
        work_[size_t(i)] = stretched[size_t(i)] * window_[size_t(i)];
    const int h = sampleCount_ / 2;
    dft_->magnitudes(work_.data(), magnitudes_.data(), h);
    const int b = binCount_;
    for (int i = 0; i < b; ++i) {
        // The exponent above 1 gives low frequencies more of the bars. With 8 bars and 32 bins,
        // bar 1 reads near bin 2.5, where an even spread would read 4.4; bars 0 and 7 still land
        // on bins 0 and 31.
        const float p = std::pow(float(i) / float(std::max(b, 2) - 1), 1.3f) * float(h - 1);
        const int lo = int(std::floor(p));
        const int hi = std::min(lo + 1, h - 1);
        const float v = magnitudes_[size_t(lo)] + (p - float(lo)) * (magnitudes_[size_t(hi)] - magnitudes_[size_t(lo)]);
        float s = (2.0f / float(sampleCount_)) * v * 8.0f;
        // Finiteness is tested first because clamp would let a NaN through.
        s = std::isfinite(s) ? std::clamp(s, 0.0f, 1.0f) : 0.0f;
        // Lifts quiet bars: 0.1 becomes about 0.19, while 0 and 1 stay put.
        bars[size_t(i)] = double(std::pow(s, 0.72f));
    }
    return bars;
}

std::vector<double> LiveStreamSpectrumProcessor::mergeMagnitudes(const std::vector<double>& old,
                                                                  const std::vector<double>& incoming) {
    const size_t n = std::min(old.size(), incoming.size());
    std::vector<double> out(n);
    // Rises show at once, as the incoming value is then the largest. Falls are slowed: from 1.0 to
    // 0 gives 0.86, the decay limit, and from 1.0 to 0.9 gives 0.945, the blend.
    for (size_t i = 0; i < n; ++i)
        out[i] = std::max(incoming[i], std::max(old[i] + (incoming[i] - old[i]) * 0.55, old[i] * 0.86));
    return out;
}

}  // namespace corvanel
