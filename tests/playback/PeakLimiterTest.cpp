/*
 * Feeds noise, steady levels and single peaks through the limiter and checks its ceiling, its
 * delay and the way its gain falls and recovers. Audio is interleaved and processed in place, so
 * the result overwrites the input and lags it by latencyFrames() frames. Each limiter is prepared
 * with a rate and channel count before use. Its gain and delay line carry over from one process
 * call to the next until reset, which is why some tests push several signals through one instance.
 */
#include "playback/dsp/PeakLimiter.h"

#include <gtest/gtest.h>
#include <cmath>
#include <random>
#include <vector>

using namespace corvanel;

namespace {

std::vector<float> noise(int frames, int channels, float amplitude, unsigned seed) {
    // A fixed seed gives the same samples on each run, so a failure can be reproduced.
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> d(-amplitude, amplitude);
    std::vector<float> v(size_t(frames) * size_t(channels));
    for (float& s : v)
        s = d(rng);
    return v;
}

// Runs the limiter over `input` in buffers of `block` frames.
std::vector<float> run(PeakLimiter& limiter, std::vector<float> input, int channels, int block) {
    const int frames = int(input.size()) / channels;
    // The last buffer may be shorter: 4096 frames in blocks of 700 make five full blocks and one
    // of 596.
    for (int at = 0; at < frames; at += block)
        limiter.process(input.data() + size_t(at) * size_t(channels), std::min(block, frames - at));
    return input;
}

}  // namespace

TEST(PeakLimiter, NoOutputSampleExceedsTheCeiling) {
    struct Case {
        int rate;
        int channels;
        float amplitude;
        int block;
    };
    for (const Case c :
         {Case{44100, 2, 3.0f, 512}, Case{48000, 1, 8.0f, 1}, Case{96000, 6, 2.0f, 4096}, Case{22050, 2, 1.2f, 333}}) {
        PeakLimiter limiter;
        limiter.prepare(c.rate, c.channels);
        const auto out = run(limiter, noise(c.rate, c.channels, c.amplitude, 7), c.channels, c.block);
        float peak = 0;
        for (const float s : out)
            peak = std::max(peak, std::fabs(s));
        EXPECT_LE(peak, limiter.ceiling()) << c.rate << " Hz, " << c.channels << " channels";
        EXPECT_GT(peak, limiter.ceiling() * 0.9f) << "the limiter should not squash far below its ceiling";
    }
}

TEST(PeakLimiter, QuietInputPassesUnchangedAfterTheLookahead) {
    PeakLimiter limiter;
    limiter.prepare(44100, 2);
    const int latency = limiter.latencyFrames();
    ASSERT_GT(latency, 0);
    const auto input = noise(4096, 2, 0.5f, 3);
    const auto out = run(limiter, input, 2, 700);
    // The delay line starts out silent, and latency counts frames, so a stereo stream begins with
    // latency * 2 zero samples.
    for (int i = 0; i < latency * 2; ++i)
        EXPECT_EQ(out[size_t(i)], 0.0f);
    for (size_t i = size_t(latency) * 2; i < out.size(); ++i)
        ASSERT_EQ(out[i], input[i - size_t(latency) * 2]) << "at sample " << i;
}

TEST(PeakLimiter, GainComesDownBeforeAPeakAndRecoversAfterIt) {
    const int rate = 48000;
    PeakLimiter limiter;
    limiter.prepare(rate, 1);
    std::vector<float> input(size_t(rate), 0.25f);
    input[size_t(rate / 4)] = 2.0f;  // one loud sample
    const auto out = run(limiter, input, 1, 256);
    // Frame 12000 of the input comes out latencyFrames() later.
    const size_t peakOut = size_t(rate / 4 + limiter.latencyFrames());
    EXPECT_NEAR(std::fabs(out[peakOut]), limiter.ceiling(), 1e-4);
    // Smooth: the frame before the peak is already turned down, not cut.
    EXPECT_LT(out[peakOut - 1], 0.25f);
    // Together the two bounds put the gain one frame before the peak between 0.4 and 1.
    EXPECT_GT(out[peakOut - 1], 0.1f);
    // Half a second later the gain is back at 1.
    EXPECT_GT(out[peakOut + size_t(rate / 20)], out[peakOut + 1]);
    EXPECT_NEAR(out[peakOut + size_t(rate / 2)], 0.25f, 1e-4);
}

TEST(PeakLimiter, ResetForgetsTheDelayLineAndNonNumbersComeOutSilent) {
    PeakLimiter limiter;
    limiter.prepare(44100, 1);
    std::vector<float> loud(2048, 5.0f);
    run(limiter, loud, 1, 2048);
    limiter.reset();
    EXPECT_EQ(limiter.currentGain(), 1.0f);
    // Eight frames more than the latency, so that the output includes NaN inputs that went through
    // the delay line and not just its initial silence.
    std::vector<float> nan(size_t(limiter.latencyFrames()) + 8, std::nanf(""));
    const auto out = run(limiter, nan, 1, 64);
    for (const float s : out)
        EXPECT_EQ(s, 0.0f);
}

TEST(PeakLimiter, VolumeTakenInsideThePassEqualsVolumeApplied) {
    struct Case {
        int channels;
        float from;
        float to;
        int block;
    };
    for (const Case c : {Case{2, 1.0f, 3.0f, 512}, Case{1, 0.5f, 0.5f, 100}, Case{5, 2.0f, 0.0f, 1000}}) {
        PeakLimiter inside;
        PeakLimiter after;
        GainRamp insideRamp;
        GainRamp afterRamp;
        for (auto* l : {&inside, &after})
            l->prepare(44100, c.channels);
        for (auto* r : {&insideRamp, &afterRamp}) {
            r->prepare(44100);
            r->reset(c.from);
        }
        auto a = noise(8000, c.channels, 0.6f, 11);
        auto b = a;
        for (int at = 0; at < 8000; at += c.block) {
            const int n = std::min(c.block, 8000 - at);
            float* pa = a.data() + size_t(at) * size_t(c.channels);
            float* pb = b.data() + size_t(at) * size_t(c.channels);
            // One path hands the ramp to the limiter, the other scales the samples first. Both
            // ramps get the same block sizes and targets, since the results must match exactly,
            // not just closely.
            inside.process(pa, n, insideRamp.next(n, c.to));
            afterRamp.apply(pb, n, c.channels, c.to);
            after.process(pb, n);
        }
        EXPECT_EQ(a, b) << c.channels << " channels, " << c.from << " to " << c.to;
    }
}

TEST(PeakLimiter, AfterLimitingQuietInputPassesExactlyAgain) {
    const int rate = 44100;
    PeakLimiter limiter;
    limiter.prepare(rate, 2);
    auto loud = noise(rate / 2, 2, 4.0f, 5);
    run(limiter, loud, 2, 1024);
    // Confirms that the limiter is really turned down, or the recovery below would prove nothing.
    EXPECT_LT(limiter.currentGain(), 0.5f);
    // A second of quiet brings the gain back to exactly 1...
    run(limiter, noise(rate, 2, 0.3f, 6), 2, 1024);
    EXPECT_EQ(limiter.currentGain(), 1.0f);
    // ...after which samples come out as they went in, one look-ahead late.
    const auto quiet = noise(rate / 4, 2, 0.5f, 8);
    const auto out = run(limiter, quiet, 2, 700);
    // The first samples out are still the tail of the previous noise, so the comparison starts one
    // latency in.
    const size_t late = size_t(limiter.latencyFrames()) * 2;
    for (size_t i = late; i < out.size(); ++i)
        ASSERT_EQ(out[i], quiet[i - late]) << "at sample " << i;
    // And the next peak is caught as before.
    auto peak = noise(rate / 4, 2, 3.0f, 9);
    for (const float s : run(limiter, peak, 2, 333))
        ASSERT_LE(std::fabs(s), limiter.ceiling());
}
