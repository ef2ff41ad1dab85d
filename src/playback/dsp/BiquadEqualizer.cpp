#include "playback/dsp/BiquadEqualizer.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

namespace corvanel {
namespace {

// Denormal numbers in the filters' memory make the audio thread crawl when a
// band rings out into silence: flush them to zero while processing.
class FlushDenormals {
public:
#if defined(__SSE__)
    FlushDenormals() : saved_(_mm_getcsr()) { _mm_setcsr(saved_ | 0x8040); }  // FTZ | DAZ
    ~FlushDenormals() { _mm_setcsr(saved_); }

private:
    unsigned saved_;
#endif
};

float sanitize(float v) { return std::isfinite(v) && std::fabs(v) > 1e-25f ? v : 0.0f; }

}  // namespace

BiquadEqualizer::Coefficients BiquadEqualizer::peaking(const Band& band, double sampleRate) {
    const double gain = std::isfinite(band.gainDB) ? std::clamp(band.gainDB, -kGainLimitDB, kGainLimitDB) : 0.0;
    const double f = band.frequency;
    if (gain == 0.0 || !(sampleRate > 0) || !std::isfinite(f) || f <= 0 || f >= kNyquistShare * sampleRate)
        return {};
    const double octaves = std::isfinite(band.octaves) && band.octaves > 0 ? std::clamp(band.octaves, 0.01, 8.0) : 1.0;
    const double w0 = 2.0 * std::numbers::pi * f / sampleRate;
    const double sw = std::sin(w0);
    const double A = std::pow(10.0, gain / 40.0);
    const double alpha = sw * std::sinh(std::numbers::ln2 / 2.0 * octaves * w0 / sw);
    const double a0 = 1.0 + alpha / A;
    Coefficients c;
    c.b0 = float((1.0 + alpha * A) / a0);
    c.b1 = float(-2.0 * std::cos(w0) / a0);
    c.b2 = float((1.0 - alpha * A) / a0);
    c.a2 = float((1.0 - alpha / A) / a0);
    return c;
}

BiquadEqualizer::BiquadEqualizer() = default;

void BiquadEqualizer::makeCoefficients(Design& design, int sampleRate) {
    for (int i = 0; i < kMaxBands; ++i)
        design.coefficients[size_t(i)] = design.enabled && i < design.bandCount
                                             ? peaking(design.bands[size_t(i)], double(sampleRate))
                                             : Coefficients{};
    design.sampleRate = sampleRate;
}

void BiquadEqualizer::configure(const std::vector<Band>& bands, bool enabled) {
    Design& d = slots_[size_t(back_)];
    d.bandCount = int(std::min<size_t>(bands.size(), kMaxBands));
    std::copy_n(bands.begin(), d.bandCount, d.bands.begin());
    d.enabled = enabled;
    makeCoefficients(d, streamRate_.load(std::memory_order_relaxed));
    back_ = int(middle_.exchange(unsigned(back_) | kDirty, std::memory_order_acq_rel) & 3u);
}

void BiquadEqualizer::takeDesign() {
    if (!(middle_.load(std::memory_order_acquire) & kDirty))
        return;
    front_ = int(middle_.exchange(unsigned(front_), std::memory_order_acq_rel) & 3u);
    Design& d = slots_[size_t(front_)];
    if (d.sampleRate != rate_)
        makeCoefficients(d, rate_);
    startRamp(d);
}

void BiquadEqualizer::startRamp(const Design& design) {
    target_ = design.coefficients;
    activeCount_ = 0;
    for (int i = 0; i < kMaxBands; ++i) {
        const auto& from = current_[size_t(i)];
        const auto& to = target_[size_t(i)];
        auto& s = step_[size_t(i)];
        constexpr float n = float(kRampFrames);
        s = Coefficients{(to.b0 - from.b0) / n, (to.b1 - from.b1) / n, (to.b2 - from.b2) / n, (to.a2 - from.a2) / n};
        if (from.isIdentity() && to.isIdentity())
            continue;
        if (from.isIdentity())
            state_[size_t(i)] = BandState{};  // its memory is stale
        active_[size_t(activeCount_++)] = i;
    }
    rampLeft_ = activeCount_ > 0 ? kRampFrames : 0;
}

void BiquadEqualizer::prepare(int sampleRate, int channels) {
    rate_ = sampleRate;
    channels_ = std::max(channels, 0);
    streamRate_.store(sampleRate, std::memory_order_relaxed);
    if (middle_.load(std::memory_order_acquire) & kDirty)
        front_ = int(middle_.exchange(unsigned(front_), std::memory_order_acq_rel) & 3u);
    Design& d = slots_[size_t(front_)];
    if (d.sampleRate != rate_)
        makeCoefficients(d, rate_);
    // A new stream starts on the design at once.
    current_.fill(Coefficients{});
    state_.fill(BandState{});
    startRamp(d);
    current_ = target_;
    rampLeft_ = 0;
}

void BiquadEqualizer::reset() { state_.fill(BandState{}); }

template <int Lanes>
void BiquadEqualizer::processGroup(float* interleaved, int frames, int firstChannel) {
    const int g = firstChannel / 4;
    const int stride = channels_;
    std::array<Coefficients, kMaxBands> cur = current_;
    int left = rampLeft_;
    float* p = interleaved + firstChannel;
    for (int f = 0; f < frames; ++f, p += stride) {
        Lane4 x = {0, 0, 0, 0};
        for (int c = 0; c < Lanes; ++c)
            x[c] = p[c];
        const bool ramping = left > 0;
        for (int k = 0; k < activeCount_; ++k) {
            const int b = active_[size_t(k)];
            Coefficients& q = cur[size_t(b)];
            if (ramping) {
                const Coefficients& s = step_[size_t(b)];
                q.b0 += s.b0;
                q.b1 += s.b1;
                q.b2 += s.b2;
                q.a2 += s.a2;
            }
            BandState& st = state_[size_t(b)];
            const Lane4 y = q.b0 * x + q.b1 * (st.x1[g] - st.y1[g]) + q.b2 * st.x2[g] - q.a2 * st.y2[g];
            st.x2[g] = st.x1[g];
            st.x1[g] = x;
            st.y2[g] = st.y1[g];
            st.y1[g] = y;
            x = y;
        }
        for (int c = 0; c < Lanes; ++c)
            p[c] = x[c];
        if (ramping && --left == 0)
            cur = target_;  // land exactly, free of rounding
    }
    // Every group moves through the same ramp; the last one keeps it.
    current_ = cur;
    groupRampLeft_ = left;
}

void BiquadEqualizer::process(float* interleaved, int frames) {
    takeDesign();
    if (activeCount_ == 0 || frames <= 0 || channels_ <= 0)
        return;  // nothing to do: the samples pass exactly
    FlushDenormals flush;
    const std::array<Coefficients, kMaxBands> start = current_;
    const int channels = std::min(channels_, kMaxChannels);
    for (int first = 0; first < channels; first += 4) {
        current_ = start;
        switch (std::min(4, channels - first)) {
            case 1: processGroup<1>(interleaved, frames, first); break;
            case 2: processGroup<2>(interleaved, frames, first); break;
            case 3: processGroup<3>(interleaved, frames, first); break;
            default: processGroup<4>(interleaved, frames, first); break;
        }
    }
    const bool wasRamping = rampLeft_ > 0;
    rampLeft_ = groupRampLeft_;
    if (wasRamping && rampLeft_ == 0) {
        // Bands that reached the identity leave the cascade.
        int kept = 0;
        for (int k = 0; k < activeCount_; ++k) {
            const int b = active_[size_t(k)];
            if (!target_[size_t(b)].isIdentity())
                active_[size_t(kept++)] = b;
        }
        activeCount_ = kept;
    }
    // Memory that went bad (non-finite input) or tiny is cleared.
    for (int k = 0; k < activeCount_; ++k) {
        BandState& st = state_[size_t(active_[size_t(k)])];
        for (int g = 0; g < kMaxChannels / 4; ++g) {
            for (int c = 0; c < 4; ++c) {
                st.x1[g][c] = sanitize(st.x1[g][c]);
                st.x2[g][c] = sanitize(st.x2[g][c]);
                st.y1[g][c] = sanitize(st.y1[g][c]);
                st.y2[g][c] = sanitize(st.y2[g][c]);
            }
        }
    }
}

}  // namespace corvanel
