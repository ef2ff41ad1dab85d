/*
 * Checks the streaming loudness meter against levels worked out by hand and against a plain
 * reference that sees the whole buffer at once. Both cut the signal into blocks of 19200 frames
 * starting every 4800, turn each block's weighted power into a level, drop the quiet blocks
 * through two gates and average the rest. Samples go in through addInterleaved, in one call or
 * many, and the results are read afterwards.
 */
#include "playback/dsp/LoudnessMeter.h"

#include <gtest/gtest.h>
#include <cmath>
#include <limits>
#include <numeric>
#include <random>
#include <vector>

using namespace corvanel;

namespace {

constexpr double kMinusInf = -std::numeric_limits<double>::infinity();

// An empty active list means that every channel sounds. Muted channels stay in the layout as
// zeros, so a tone can be placed in one chosen position.
std::vector<float> sine(std::int64_t frames, int channels, double frequency, double rate, double amplitude,
                        const std::vector<bool>& active = {}) {
    std::vector<float> v(size_t(frames) * size_t(channels));
    for (std::int64_t i = 0; i < frames; ++i) {
        const float s = float(amplitude * std::sin(2.0 * M_PI * frequency * double(i) / rate));
        for (int c = 0; c < channels; ++c)
            v[size_t(i) * size_t(channels) + size_t(c)] = (active.empty() || active[size_t(c)]) ? s : 0.0f;
    }
    return v;
}

double measure(const std::vector<float>& samples, int channels) {
    LoudnessMeter meter(channels);
    meter.addInterleaved(samples.data(), std::int64_t(samples.size()) / channels);
    return meter.integratedLoudness();
}

// The measurement over the whole buffer at once, block by block, as the
// loudness rule is written: the reference for the streaming meter.
double referenceLoudness(const std::vector<float>& samples, int channels) {
    const std::int64_t n = std::int64_t(samples.size()) / channels;
    std::vector<double> blocks;
    // Neighbouring blocks overlap by three quarters. The strict comparison leaves out a block that
    // ends exactly with the signal: 24000 frames give a block at 0 but none at 4800.
    for (std::int64_t s = 0; s + 19200 < n; s += 4800) {
        double power = 0;
        for (int c = 0; c < channels; ++c) {
            // Single precision on purpose, since the meter sums its squares that way too and the
            // two results should round alike.
            float sum = 0;
            for (std::int64_t i = s; i < s + 19200; ++i) {
                const float v = samples[size_t(i) * size_t(channels) + size_t(c)];
                sum += v * v;
            }
            // Mean squares of the channels add up, the first two at full weight and later ones at
            // 1.41.
            power += (c < 2 ? 1.0 : 1.41) * double(sum) / 19200.0;
        }
        blocks.push_back(power > 0 ? 10 * std::log10(power) - 0.691 : kMinusInf);
    }
    // The absolute gate. It also removes the minus infinity of silent blocks, which would
    // otherwise pull the mean below down to minus infinity.
    std::vector<double> kept;
    for (const double l : blocks)
        if (l > -70.0)
            kept.push_back(l);
    if (kept.empty())
        return kMinusInf;
    // The relative gate lies 10 dB under the mean of the kept levels, a mean of decibel values and
    // not of powers. With finite levels the loudest block is never below that mean, so at least
    // one passes.
    const double threshold = std::accumulate(kept.begin(), kept.end(), 0.0) / double(kept.size()) - 10.0;
    double sum = 0;
    int count = 0;
    for (const double l : kept)
        if (l > threshold) {
            sum += l;
            ++count;
        }
    return count ? sum / count : kMinusInf;
}

}  // namespace

TEST(LoudnessMeter, FullScaleSineGivesTheUnweightedLevels) {
    // Mean square 0.5: 10·log10(0.5) − 0.691 per channel.
    EXPECT_NEAR(measure(sine(48000 * 3, 1, 997, 48000, 1.0), 1), -3.70, 0.005);
    // Two channels of 0.5 add up to a power of 1.0, whose logarithm is zero, leaving only the
    // offset of -0.691.
    EXPECT_NEAR(measure(sine(48000 * 3, 2, 997, 48000, 1.0), 2), -0.69, 0.005);
    // Channels beyond the first two weigh 1.41.
    EXPECT_NEAR(measure(sine(48000 * 3, 3, 997, 48000, 1.0, {false, false, true}), 3),
                10 * std::log10(0.5 * 1.41) - 0.691, 0.005);
}

TEST(LoudnessMeter, OnlyBlocksEndingBeforeTheLastFrameAreMeasured) {
    // A block at 0 only, or at 0 and 4800: the second half is louder, so the
    // second block shows.
    auto quietThenLoud = [](std::int64_t frames) {
        std::vector<float> v(size_t(frames), 0.1f);
        // The loud part starts where the first block ends, so the block at 0 stays purely quiet.
        for (std::int64_t i = 19200; i < frames; ++i)
            v[size_t(i)] = 0.8f;
        return v;
    };
    const double blockAtZero = 10 * std::log10(0.01) - 0.691;
    // Squares are summed in single precision: a thousandth of a dB apart at most.
    EXPECT_NEAR(measure(quietThenLoud(24000), 1), blockAtZero, 1e-3);
    // One more frame admits the block at 4800, with 14400 quiet and 4800 loud frames: power
    // 0.1675, about -8.45. Averaged with -20.69 it gives about -14.57, some 6 dB higher.
    EXPECT_GT(measure(quietThenLoud(24001), 1), blockAtZero + 1.0);
    // The same edge for a single block: 19200 frames yield none, and 19201 yield one.
    EXPECT_EQ(measure(std::vector<float>(19200, 0.5f), 1), kMinusInf);
    EXPECT_NEAR(measure(std::vector<float>(19201, 0.5f), 1), 10 * std::log10(0.25) - 0.691, 1e-3);
}

TEST(LoudnessMeter, GatesDropSilenceAndQuietPassages) {
    EXPECT_EQ(measure(std::vector<float>(48000 * 2, 0.0f), 1), kMinusInf);
    // Ten loud seconds: silence after them falls under the absolute gate, a
    // passage 28 dB down under the relative one; only the few blocks that
    // straddle the change count.
    const auto loud = sine(48000 * 10, 1, 440, 48000, 0.5);
    const double level = measure(loud, 1);
    auto withSilence = loud;
    withSilence.resize(loud.size() * 2, 0.0f);
    EXPECT_NEAR(measure(withSilence, 1), level, 0.2);
    // At about -37.7 this passes the absolute gate, so only the relative one can drop it. The mean
    // over both halves is near -23.7, which puts that gate near -33.7. Without it the result would
    // fall by about 14 dB.
    const auto soft = sine(48000 * 10, 1, 440, 48000, 0.02);
    auto mixed = loud;
    mixed.insert(mixed.end(), soft.begin(), soft.end());
    EXPECT_NEAR(measure(mixed, 1), level, 0.2);
    EXPECT_NEAR(level, 10 * std::log10(0.125) - 0.691, 0.01);
}

TEST(LoudnessMeter, FeedingInPiecesGivesTheWholeBufferResult) {
    std::mt19937 rng(11);
    std::normal_distribution<float> noise(0.0f, 0.2f);
    const int channels = 2;
    std::vector<float> samples(size_t(48000 * 7) * channels);
    // 96000 samples are one second of stereo, so the noise is scaled by 1, 2 and 3 in turn and the
    // blocks differ in level.
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = noise(rng) * float(1 + (i / 96000) % 3);  // level steps every second
    const double reference = referenceLoudness(samples, channels);
    // Pieces run from a single frame to more than one 4800-frame step, so calls end at arbitrary
    // places inside a block.
    std::uniform_int_distribution<int> piece(1, 9000);
    LoudnessMeter meter(channels);
    for (std::int64_t at = 0, n = std::int64_t(samples.size()) / channels; at < n;) {
        const std::int64_t take = std::min<std::int64_t>(piece(rng), n - at);
        meter.addInterleaved(samples.data() + size_t(at) * channels, take);
        at += take;
    }
    EXPECT_NEAR(meter.integratedLoudness(), reference, 1e-3);
    // Counts frames and not samples: 336000, although twice as many values went in.
    EXPECT_EQ(meter.frameCount(), 48000 * 7);
}

TEST(LoudnessMeter, SamplePeakIsTheLargestAbsoluteSample) {
    LoudnessMeter meter(2);
    // The largest magnitude is the negative sample, so a peak taken without the absolute value
    // would give 0.3 instead of 0.5.
    const float samples[] = {0.1f, -0.5f, 0.25f, 0.3f};
    meter.addInterleaved(samples, 2);
    EXPECT_NEAR(meter.samplePeakDB(), 20 * std::log10(0.5), 1e-6);
    LoudnessMeter silent(1);
    const float zeros[] = {0.0f, 0.0f};
    silent.addInterleaved(zeros, 2);
    EXPECT_EQ(silent.samplePeakDB(), kMinusInf);
    // A meter with no channels and no input still answers, with the same value as silence.
    EXPECT_EQ(LoudnessMeter(0).samplePeakDB(), kMinusInf);
}
