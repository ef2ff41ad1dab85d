/*
 * Runs interleaved float samples in place through a cascade of peaking filters, one per band.
 * configure() computes a design in a slot of its own and swaps it through an atomic index;
 * process() picks it up at the start of a buffer without locking. A new design is reached over a
 * ramp that moves the coefficients a little per frame, after which faster steady paths take over.
 * Both kinds of path share the filter memory, so a buffer may begin in one and end in the other.
 * Bands that change nothing are left out of the cascade.
 */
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
    // The register belongs to the calling thread, so its old value is put back when the object
    // goes out of scope. Without SSE the class does nothing.
    FlushDenormals() : saved_(_mm_getcsr()) { _mm_setcsr(saved_ | 0x8040); }  // FTZ | DAZ
    ~FlushDenormals() { _mm_setcsr(saved_); }

private:
    unsigned saved_;
#endif
};

// Turns NaN, infinities and magnitudes up to 1e-25 into zero; that limit lies far above the
// denormal range of a float.
float sanitize(float v) { return std::isfinite(v) && std::fabs(v) > 1e-25f ? v : 0.0f; }

using Lane4 = float __attribute__((vector_size(16)));
using Mask4 = int __attribute__((vector_size(16)));

// One direct-form-I step (a1 equals b1). Every path computes it in this
// order, so that each channel comes out the same whichever path runs it. The
// terms known a step ahead go first: the new input and y1 each pass through
// as few operations as possible.
template <class T, class C>
inline __attribute__((always_inline)) T biquad(T x, T x1, T x2, T y1, T y2, C b0, C b1, C b2, C a2) {
    // With a1 equal to b1, the terms b1·x1 and −a1·y1 fold into one product. For the identity (b0
    // = 1, the rest 0) this gives back x.
    return (b0 * x + (b2 * x2 - a2 * y2)) + b1 * (x1 - y1);
}

}  // namespace

BiquadEqualizer::Coefficients BiquadEqualizer::peaking(const Band& band, double sampleRate) {
    // A gain that is not finite counts as 0 dB, which yields the identity below.
    const double gain = std::isfinite(band.gainDB) ? std::clamp(band.gainDB, -kGainLimitDB, kGainLimitDB) : 0.0;
    const double f = band.frequency;
    // Written as !(sampleRate > 0) so that NaN is caught too. A band at or above the allowed share
    // of the sample rate is dropped rather than moved.
    if (gain == 0.0 || !(sampleRate > 0) || !std::isfinite(f) || f <= 0 || f >= kNyquistShare * sampleRate)
        return {};
    const double octaves = std::isfinite(band.octaves) && band.octaves > 0 ? std::clamp(band.octaves, 0.01, 8.0) : 1.0;
    // Angle per sample: 1000 Hz at 48000 Hz gives about 0.1309. Since f is above 0 and below the
    // limit, the division by its sine further down does not meet zero.
    const double w0 = 2.0 * std::numbers::pi * f / sampleRate;
    const double sw = std::sin(w0);
    // The gain at the centre is A squared, hence 40 and not 20: +6 dB gives A ≈ 1.4125, and A² ≈
    // 1.995 is 6 dB again.
    const double A = std::pow(10.0, gain / 40.0);
    // Bandwidth in octaves turned into the filter's width, with w0 / sw making up for the squeeze
    // of the digital frequency axis. One octave at the example's 1000 Hz gives alpha ≈ 0.0463.
    const double alpha = sw * std::sinh(std::numbers::ln2 / 2.0 * octaves * w0 / sw);
    // Everything is divided by a0, so it need not be stored. The example gives a0 ≈ 1.0328, b0 ≈
    // 1.0316, b1 ≈ −1.9200, b2 ≈ 0.9050 and a2 ≈ 0.9365.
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
    // Fills all kMaxBands places: a disabled design or an unused place becomes the identity, so
    // switching off is simply a ramp to flat.
    for (int i = 0; i < kMaxBands; ++i)
        design.coefficients[size_t(i)] = design.enabled && i < design.bandCount
                                             ? peaking(design.bands[size_t(i)], double(sampleRate))
                                             : Coefficients{};
    // Remembered so that the side taking the design can tell whether it was computed for another
    // rate.
    design.sampleRate = sampleRate;
}

void BiquadEqualizer::configure(const std::vector<Band>& bands, bool enabled) {
    // The back slot belongs to the configuring side alone, so it can be written without a lock.
    // back_ itself is not atomic, so calls must not overlap.
    Design& d = slots_[size_t(back_)];
    // Bands beyond kMaxBands are ignored.
    d.bandCount = int(std::min<size_t>(bands.size(), kMaxBands));
    std::copy_n(bands.begin(), d.bandCount, d.bands.begin());
    d.enabled = enabled;
    // A relaxed read is enough: if the rate changes meanwhile, takeDesign() or prepare() computes
    // the coefficients again.
    makeCoefficients(d, streamRate_.load(std::memory_order_relaxed));
    // Publishes the slot and takes the middle one in return: back 2 and middle 1 become middle 2
    // with the dirty mark and back 1. The release half makes the design visible to the taker. A
    // design not yet taken is replaced, so the latest wins.
    back_ = int(middle_.exchange(unsigned(back_) | kDirty, std::memory_order_acq_rel) & 3u);
}

void BiquadEqualizer::takeDesign() {
    // A plain load first, so a buffer without news does without the exchange.
    if (!(middle_.load(std::memory_order_acquire) & kDirty))
        return;
    // Hands the old front slot back without the dirty mark, so the same design is not taken twice.
    front_ = int(middle_.exchange(unsigned(front_), std::memory_order_acq_rel) & 3u);
    Design& d = slots_[size_t(front_)];
    // The front slot now belongs to this side, so it may be recomputed in place.
    if (d.sampleRate != rate_)
        makeCoefficients(d, rate_);
    startRamp(d);
}

void BiquadEqualizer::startRamp(const Design& design) {
    target_ = design.coefficients;
    activeCount_ = 0;
    for (int i = 0; i < kMaxBands; ++i) {
        // Starts from the coefficients in use, even halfway through an earlier ramp, so a quick
        // series of changes causes no jump.
        const auto& from = current_[size_t(i)];
        const auto& to = target_[size_t(i)];
        auto& s = step_[size_t(i)];
        constexpr float n = float(kRampFrames);
        s = Coefficients{(to.b0 - from.b0) / n, (to.b1 - from.b1) / n, (to.b2 - from.b2) / n, (to.a2 - from.a2) / n};
        // A band takes part if either end of the ramp filters: one that fades out must keep
        // running until it reaches the identity.
        if (from.isIdentity() && to.isIdentity())
            continue;
        if (from.isIdentity())
            state_[size_t(i)] = BandState{};  // its memory is stale
        // Indices are added in ascending order, which is the order of the cascade.
        active_[size_t(activeCount_++)] = i;
    }
    rampLeft_ = activeCount_ > 0 ? kRampFrames : 0;
}

void BiquadEqualizer::prepare(int sampleRate, int channels) {
    // Writes the same unguarded members as process(), front slot included, so the two must not run
    // at once.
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
    // Memory of the previous stream would ring into the new one.
    state_.fill(BandState{});
    // Called for its list of active bands: from an all-identity start, those are the bands whose
    // target filters. The two lines after it skip the ramp itself.
    startRamp(d);
    current_ = target_;
    rampLeft_ = 0;
}

// Clears only the filters' memory; the design and a running ramp carry on.
void BiquadEqualizer::reset() { state_.fill(BandState{}); }

// While a ramp runs: frame by frame, moving every coefficient a step.
template <int Lanes>
void BiquadEqualizer::rampGroup(float* interleaved, int frames, int firstChannel) {
    // Filter memory is kept in vectors of four channels, and g picks the vector of this group.
    const int g = firstChannel / 4;
    // A local copy, written back at the end; runLanes() restores the start values before the next
    // group.
    std::array<Coefficients, kMaxBands> cur = current_;
    int left = rampLeft_;
    float* p = interleaved + firstChannel;
    for (int f = 0; f < frames; ++f, p += channels_) {
        Lane4 x = {0, 0, 0, 0};
        for (int c = 0; c < Lanes; ++c)
            x[c] = p[c];
        // Bands run in series: the output of one is the input of the next.
        for (int k = 0; k < activeCount_; ++k) {
            const int b = active_[size_t(k)];
            Coefficients& q = cur[size_t(b)];
            const Coefficients& s = step_[size_t(b)];
            // The step comes before the filter, so the first frame of a ramp has already moved.
            q.b0 += s.b0;
            q.b1 += s.b1;
            q.b2 += s.b2;
            q.a2 += s.a2;
            BandState& st = state_[size_t(b)];
            const Lane4 y = biquad(x, st.x1[g], st.x2[g], st.y1[g], st.y2[g], q.b0, q.b1, q.b2, q.a2);
            st.x2[g] = st.x1[g];
            st.x1[g] = x;
            st.y2[g] = st.y1[g];
            st.y1[g] = y;
            x = y;
        }
        for (int c = 0; c < Lanes; ++c)
            p[c] = x[c];
        // The caller passes at most rampLeft_ frames, so zero is reached on the last frame at the
        // earliest. With 100 left and 64 frames, 36 remain for the next buffer.
        if (--left == 0)
            cur = target_;  // land exactly, free of rounding
    }
    // Every group moves through the same ramp; the last one keeps it.
    current_ = cur;
    groupRampLeft_ = left;
}

namespace {

// Up to four bands over a block in place, skewed by one frame each, so that
// their feedback paths run side by side instead of one after the other:
// step n runs band j on frame n − j, which band j − 1 finished at step n − 1.
template <int G>
void runBands(Lane4* block, int frames, const std::array<const float*, 4>& coefficients,
              const std::array<Lane4*, 4>& states) {
    Lane4 b0[G], b1[G], b2[G], a2[G], x1[G], x2[G], y1[G], y2[G];
    for (int j = 0; j < G; ++j) {
        const float* c = coefficients[size_t(j)];
        b0[j] = Lane4{} + c[0];
        b1[j] = Lane4{} + c[1];
        b2[j] = Lane4{} + c[2];
        a2[j] = Lane4{} + c[3];
        x1[j] = states[size_t(j)][0];
        x2[j] = states[size_t(j)][1];
        y1[j] = states[size_t(j)][2];
        y2[j] = states[size_t(j)][3];
    }
    auto band = [&](int j, int m) __attribute__((always_inline)) {
        const Lane4 x = block[m];
        const Lane4 y = biquad(x, x1[j], x2[j], y1[j], y2[j], b0[j], b1[j], b2[j], a2[j]);
        // The older value is moved on before the newer one is overwritten; the other way round
        // both would hold the same sample.
        x2[j] = x1[j];
        x1[j] = x;
        y2[j] = y1[j];
        y1[j] = y;
        block[m] = y;
    };
    const int head = std::min(G - 1, frames);
    // With four bands, step 0 runs band 0 on frame 0, and step 1 runs band 0 on frame 1 and band 1
    // on frame 0.
    for (int n = 0; n < head; ++n)  // the skew fills
        for (int j = 0; j <= n; ++j)
            band(j, n - j);
    for (int n = G - 1; n < frames; ++n) {
#pragma GCC unroll 4
        for (int j = 0; j < G; ++j)
            band(j, n - j);
    }
    // The test for n − j matters when the block is shorter than the skew: with one frame and four
    // bands, step 1 would otherwise run band 2 on frame −1.
    for (int n = frames; n < frames + G - 1; ++n)  // and drains
        for (int j = n - frames + 1; j < G; ++j)
            if (n - j >= 0)
                band(j, n - j);
    for (int j = 0; j < G; ++j) {
        states[size_t(j)][0] = x1[j];
        states[size_t(j)][1] = x2[j];
        states[size_t(j)][2] = y1[j];
        states[size_t(j)][3] = y2[j];
    }
}


// Mono and stereo: 4 / C bands share a vector (C lanes each), so no lane
// idles, and the cascade runs as a pipeline skewed by one frame per band: at
// step n the band in slot j filters frame n − j, whose input the slot before
// made at step n − 1 and still holds as its y1. A vector's input is thus the
// upper C lanes of the previous vector's y1 followed by its own lower lanes;
// the first vector takes the new frame instead. Unused leading slots are the
// identity and only pass the signal on. Before the pipeline is full and while
// it drains, each lane moves only when its frame lies inside the buffer.
template <int C, int V>
void runPipeline(float* io, int frames, const Lane4* coefficients, Lane4* states) {
    constexpr int B = 4 / C;  // bands per vector
    constexpr int kSlots = V * B;
    Lane4 b0[V], b1[V], b2[V], a2[V], x1[V], x2[V], y1[V], y2[V];
    Mask4 slot[V];
    for (int v = 0; v < V; ++v) {
        b0[v] = coefficients[4 * v];
        b1[v] = coefficients[4 * v + 1];
        b2[v] = coefficients[4 * v + 2];
        a2[v] = coefficients[4 * v + 3];
        x1[v] = states[4 * v];
        x2[v] = states[4 * v + 1];
        y1[v] = states[4 * v + 2];
        y2[v] = states[4 * v + 3];
        // Slot number of each lane: the first two vectors hold 0 0 1 1 and 2 2 3 3 in stereo, 0 1
        // 2 3 and 4 5 6 7 in mono.
        for (int l = 0; l < 4; ++l)
            slot[v][l] = v * B + l / C;
    }
    // Edge is fixed at compile time, so the long middle loop carries no range checks.
    auto step = [&]<bool Edge>(int n) __attribute__((always_inline)) {
        Lane4 x = {0, 0, 0, 0};
        if (!Edge || n < frames) {
#pragma GCC unroll 2
            // The new frame goes into the upper lanes, where a previous vector would hold its last
            // output, so the shuffle is the same for the first vector.
            for (int c = 0; c < C; ++c)
                x[4 - C + c] = io[size_t(n) * C + size_t(c)];
        }
        Lane4 in[V];
        if constexpr (C == 2) {
            // Indices 4 and up address the second operand: the result is both channels of the new
            // frame, then the two lower lanes of y1[0].
            in[0] = __builtin_shufflevector(x, y1[0], 2, 3, 4, 5);
#pragma GCC unroll 8
            for (int v = 1; v < V; ++v)
                in[v] = __builtin_shufflevector(y1[v - 1], y1[v], 2, 3, 4, 5);
        } else {
            in[0] = __builtin_shufflevector(x, y1[0], 3, 4, 5, 6);
#pragma GCC unroll 8
            for (int v = 1; v < V; ++v)
                in[v] = __builtin_shufflevector(y1[v - 1], y1[v], 3, 4, 5, 6);
        }
#pragma GCC unroll 8
        // Starts after all inputs are gathered, because it overwrites the y1 values of step n − 1
        // that the shuffles read.
        for (int v = 0; v < V; ++v) {
            const Lane4 y = biquad(in[v], x1[v], x2[v], y1[v], y2[v], b0[v], b1[v], b2[v], a2[v]);
            if constexpr (Edge) {
                // A lane whose frame lies outside the buffer keeps its memory: before its start
                // that is the state of the previous buffer, after its end the state for the next
                // one.
                const Mask4 frame = n - slot[v];
                const Mask4 on = (frame >= 0) & (frame < frames);
                x2[v] = on ? x1[v] : x2[v];
                x1[v] = on ? in[v] : x1[v];
                y2[v] = on ? y1[v] : y2[v];
                y1[v] = on ? y : y1[v];
            } else {
                x2[v] = x1[v];
                x1[v] = in[v];
                y2[v] = y1[v];
                y1[v] = y;
            }
        }
        // The last slot lags by kSlots − 1 frames: with ten slots, frame 0 leaves at step 9.
        // Frames are thus read before they are overwritten, which allows working in place.
        const int out = n - (kSlots - 1);
        if (!Edge || (out >= 0 && out < frames)) {
#pragma GCC unroll 2
            for (int c = 0; c < C; ++c)
                io[size_t(out) * C + size_t(c)] = y1[V - 1][4 - C + c];
        }
    };
    // A buffer shorter than the pipeline skips the middle loop and goes from filling straight to
    // draining.
    const int full = std::min(kSlots - 1, frames);
    int n = 0;
    for (; n < full; ++n)  // fills
        step.template operator()<true>(n);
    for (; n < frames; ++n)
        step.template operator()<false>(n);
    for (; n < frames + kSlots - 1; ++n)  // drains
        step.template operator()<true>(n);
    // After draining, each filtering lane has seen the whole buffer, so the saved memory belongs
    // to one common point in time.
    for (int v = 0; v < V; ++v) {
        states[4 * v] = x1[v];
        states[4 * v + 1] = x2[v];
        states[4 * v + 2] = y1[v];
        states[4 * v + 3] = y2[v];
    }
}

}  // namespace

template <int Lanes>
void BiquadEqualizer::steadyGroup(float* interleaved, int frames, int firstChannel) {
    const int g = firstChannel / 4;
    constexpr int kBlock = 256;
    Lane4 block[kBlock];
    // Works in pieces of at most 256 frames on a fixed stack buffer: 600 frames become 256, 256
    // and 88.
    for (int at = 0; at < frames; at += kBlock) {
        const int n = std::min(kBlock, frames - at);
        const float* in = interleaved + size_t(at) * size_t(channels_) + firstChannel;
        for (int f = 0; f < n; ++f, in += channels_) {
            Lane4 x = {0, 0, 0, 0};
            for (int c = 0; c < Lanes; ++c)
                x[c] = in[c];
            block[f] = x;
        }
        // Four bands at a time go over the whole block before the next four: ten active bands run
        // as 4, 4 and 2.
        for (int k = 0; k < activeCount_; k += 4) {
            std::array<const float*, 4> coefficients{};
            std::array<Lane4*, 4> states{};
            const int count = std::min(4, activeCount_ - k);
            Lane4 scratch[4][4];
            for (int j = 0; j < count; ++j) {
                const int b = active_[size_t(k + j)];
                const Coefficients& q = current_[size_t(b)];
                static_assert(sizeof(Coefficients) >= 4 * sizeof(float));
                // runBands() reads four floats in a row from here, so b0, b1, b2 and a2 must lie
                // in that order in Coefficients.
                coefficients[size_t(j)] = &q.b0;
                BandState& st = state_[size_t(b)];
                scratch[j][0] = st.x1[g];
                scratch[j][1] = st.x2[g];
                scratch[j][2] = st.y1[g];
                scratch[j][3] = st.y2[g];
                states[size_t(j)] = scratch[j];
            }
            switch (count) {
                case 1: runBands<1>(block, n, coefficients, states); break;
                case 2: runBands<2>(block, n, coefficients, states); break;
                case 3: runBands<3>(block, n, coefficients, states); break;
                default: runBands<4>(block, n, coefficients, states); break;
            }
            for (int j = 0; j < count; ++j) {
                BandState& st = state_[size_t(active_[size_t(k + j)])];
                st.x1[g] = scratch[j][0];
                st.x2[g] = scratch[j][1];
                st.y1[g] = scratch[j][2];
                st.y2[g] = scratch[j][3];
            }
        }
        float* out = interleaved + size_t(at) * size_t(channels_) + firstChannel;
        for (int f = 0; f < n; ++f, out += channels_)
            for (int c = 0; c < Lanes; ++c)
                out[c] = block[f][c];
    }
}

template <int C>
void BiquadEqualizer::steadyPipeline(float* interleaved, int frames) {
    constexpr int B = 4 / C;
    constexpr int kMaxVectors = kMaxBands / B;
    // Rounded up to whole vectors: five bands in stereo need three vectors with one spare slot, in
    // mono two vectors with three.
    const int vectors = (activeCount_ + B - 1) / B;
    const int lead = vectors * B - activeCount_;
    Lane4 coefficients[4 * kMaxVectors] = {};
    Lane4 states[4 * kMaxVectors] = {};
    for (int j = 0; j < vectors * B; ++j) {
        Lane4* q = coefficients + 4 * (j / B);
        Lane4* st = states + 4 * (j / B);
        const int lane = (j % B) * C;
        const Coefficients identity;
        // Spare slots go first, so that the last active band sits in the last slot, where
        // runPipeline() takes its output.
        const Coefficients& k = j < lead ? identity : current_[size_t(active_[size_t(j - lead)])];
        for (int c = 0; c < C; ++c) {
            q[0][lane + c] = k.b0;
            q[1][lane + c] = k.b1;
            q[2][lane + c] = k.b2;
            q[3][lane + c] = k.a2;
        }
        if (j < lead)
            continue;
        const BandState& band = state_[size_t(active_[size_t(j - lead)])];
        for (int c = 0; c < C; ++c) {
            // Mono and stereo fit in the first channel vector, hence index 0.
            st[0][lane + c] = band.x1[0][c];
            st[1][lane + c] = band.x2[0][c];
            st[2][lane + c] = band.y1[0][c];
            st[3][lane + c] = band.y2[0][c];
        }
    }
    // Turns the run-time count into a template argument, giving each cascade length a loop of its
    // own. The bounds leave out lengths that kMaxBands cannot need.
    switch (vectors) {
        case 1: runPipeline<C, 1>(interleaved, frames, coefficients, states); break;
        case 2: runPipeline<C, 2>(interleaved, frames, coefficients, states); break;
        case 3: runPipeline<C, 3>(interleaved, frames, coefficients, states); break;
        case 4: runPipeline<C, 4>(interleaved, frames, coefficients, states); break;
        case 5: if constexpr (kMaxVectors >= 5) runPipeline<C, 5>(interleaved, frames, coefficients, states); break;
        case 6: if constexpr (kMaxVectors >= 6) runPipeline<C, 6>(interleaved, frames, coefficients, states); break;
        case 7: if constexpr (kMaxVectors >= 7) runPipeline<C, 7>(interleaved, frames, coefficients, states); break;
        case 8: if constexpr (kMaxVectors >= 8) runPipeline<C, 8>(interleaved, frames, coefficients, states); break;
        default: break;
    }
    // Spare slots have no band behind them, so their memory is not kept.
    for (int j = lead; j < vectors * B; ++j) {
        const Lane4* st = states + 4 * (j / B);
        const int lane = (j % B) * C;
        BandState& band = state_[size_t(active_[size_t(j - lead)])];
        for (int c = 0; c < C; ++c) {
            band.x1[0][c] = st[0][lane + c];
            band.x2[0][c] = st[1][lane + c];
            band.y1[0][c] = st[2][lane + c];
            band.y2[0][c] = st[3][lane + c];
        }
    }
}

void BiquadEqualizer::runLanes(float* interleaved, int frames, bool ramp) {
    // The pipeline holds fixed coefficients, so a ramp takes the group path even in mono and
    // stereo.
    if (!ramp && channels_ == 2)
        return steadyPipeline<2>(interleaved, frames);
    if (!ramp && channels_ == 1)
        return steadyPipeline<1>(interleaved, frames);
    const std::array<Coefficients, kMaxBands> start = current_;
    // Channels beyond kMaxChannels are not filtered and pass unchanged.
    const int channels = std::min(channels_, kMaxChannels);
    for (int first = 0; first < channels; first += 4) {
        // rampGroup() leaves current_ moved on; without this the second group of a six-channel
        // stream would start where the first one ended.
        current_ = start;
        const int lanes = std::min(4, channels - first);
        if (ramp) {
            switch (lanes) {
                case 1: rampGroup<1>(interleaved, frames, first); break;
                case 2: rampGroup<2>(interleaved, frames, first); break;
                case 3: rampGroup<3>(interleaved, frames, first); break;
                default: rampGroup<4>(interleaved, frames, first); break;
            }
        } else {
            switch (lanes) {
                case 1: steadyGroup<1>(interleaved, frames, first); break;
                case 2: steadyGroup<2>(interleaved, frames, first); break;
                case 3: steadyGroup<3>(interleaved, frames, first); break;
                default: steadyGroup<4>(interleaved, frames, first); break;
            }
        }
    }
}

void BiquadEqualizer::process(float* interleaved, int frames) {
    takeDesign();
    if (activeCount_ == 0 || frames <= 0 || channels_ <= 0)
        return;  // nothing to do: the samples pass exactly
    FlushDenormals flush;
    if (rampLeft_ > 0) {
        // With 36 ramp frames left and a buffer of 64, 36 frames run the ramp and 28 the steady
        // path.
        const int rampFrames = std::min(rampLeft_, frames);
        runLanes(interleaved, rampFrames, true);
        // Taken over only after all groups are done, since each reads rampLeft_ as its own start.
        rampLeft_ = groupRampLeft_;
        if (rampLeft_ == 0) {
            // Bands that reached the identity leave the cascade.
            int kept = 0;
            for (int k = 0; k < activeCount_; ++k) {
                const int b = active_[size_t(k)];
                if (!target_[size_t(b)].isIdentity())
                    active_[size_t(kept++)] = b;
            }
            // May become 0, as after switching off; the rest of the buffer then passes untouched.
            activeCount_ = kept;
        }
        interleaved += size_t(rampFrames) * size_t(channels_);
        frames -= rampFrames;
    }
    if (frames > 0 && activeCount_ > 0)
        runLanes(interleaved, frames, false);
    // Memory that went bad (non-finite input) or tiny is cleared.
    for (int k = 0; k < activeCount_; ++k) {
        // A NaN in y1 or y2 would feed back into each later output, so one bad sample would
        // silence the band for good. Inactive bands are left out, as startRamp() clears them when
        // they return.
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
