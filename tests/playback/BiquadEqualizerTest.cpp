/*
 * Drives the equalizer through its calling sequence, configure then prepare then process in
 * blocks, and judges it purely by the samples that come out. Generated sines and noise go in, the
 * buffer is filtered in place, and the result is compared with an untouched copy, a measured
 * level, a single-channel run or a cascade computed in double precision. Filter state lives in the
 * equalizer between calls, so most checks use a fresh instance, while the fade and recovery tests
 * depend on keeping one.
 */
#include "playback/EqualizerService.h"
#include "playback/dsp/BiquadEqualizer.h"

#include <gtest/gtest.h>
#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

using namespace corvanel;

namespace {

// The default band of -1 matches no index, so a plain call gives ten flat bands. tenBands(5, 12.0)
// raises just the sixth.
std::vector<BiquadEqualizer::Band> tenBands(int band = -1, double gain = 0.0) {
    std::vector<BiquadEqualizer::Band> bands;
    for (int i = 0; i < EqualizerService::kBandCount; ++i)
        bands.push_back({double(EqualizerService::frequencies()[size_t(i)]), 1.0, i == band ? gain : 0.0});
    return bands;
}

// Each channel is shifted by a further 0.7 radians, so channels carry different samples and a
// mix-up between them changes the output.
std::vector<float> sine(double frequency, int rate, int frames, int channels = 1, float amplitude = 0.25f) {
    std::vector<float> out(size_t(frames) * size_t(channels));
    for (int f = 0; f < frames; ++f)
        for (int c = 0; c < channels; ++c)
            out[size_t(f * channels + c)] =
                amplitude * float(std::sin(2.0 * std::numbers::pi * frequency * f / rate + c * 0.7));
    return out;
}

// Runs the buffer through in blocks, as the pipeline does.
void run(BiquadEqualizer& eq, std::vector<float>& buffer, int channels, int block = 1024) {
    // The equalizer is called with a frame count, not a sample count. The last block is cut to
    // what remains: 3000 frames in blocks of 512 make five full blocks and one of 440.
    const int frames = int(buffer.size()) / channels;
    for (int at = 0; at < frames; at += block)
        eq.process(buffer.data() + size_t(at) * size_t(channels), std::min(block, frames - at));
}

// Takes a half-open range of samples, which must not be empty because its length is the divisor.
// Ten times the logarithm of the mean square equals twenty times that of the RMS, so a sine of
// amplitude 0.25, with a mean square of 0.03125, reads about -15.05 dB.
double rmsDB(const std::vector<float>& s, size_t from, size_t to) {
    double sum = 0;
    for (size_t i = from; i < to; ++i)
        sum += double(s[i]) * double(s[i]);
    return 10.0 * std::log10(sum / double(to - from));
}

}  // namespace

TEST(BiquadEqualizer, OneBandGivesItsGainAtItsCentre) {
    for (const int rate : {44100, 48000}) {
        for (int band = 0; band < 10; ++band) {
            for (const double gain : {12.0, 6.0, -3.0, -12.0}) {
                const double f = EqualizerService::frequencies()[size_t(band)];
                BiquadEqualizer eq;
                // Settings carry no sample rate. That arrives with prepare, together with the
                // channel count.
                eq.configure(tenBands(band, gain), true);
                eq.prepare(rate, 1);
                // Long enough for the 32 Hz band to settle.
                const int frames = rate * 2;
                const auto in = sine(f, rate, frames);
                auto out = in;
                run(eq, out, 1);
                // Measures the second half, one full second, so the filter's start-up does not
                // count. At +12 dB the 0.25 peak grows to nearly 1.0.
                const size_t from = size_t(frames / 2);
                EXPECT_NEAR(rmsDB(out, from, out.size()) - rmsDB(in, from, in.size()), gain, 0.5)
                    << f << " Hz at " << rate << " Hz, " << gain << " dB";
            }
        }
    }
}

TEST(BiquadEqualizer, OffFlatOrOutOfRangeBandsPassTheSamplesExactly) {
    struct Case {
        const char* what;
        std::vector<BiquadEqualizer::Band> bands;
        bool enabled;
        int rate;
    };
    // Every gain is replaced, so one NaN leaking into a coefficient would spoil the output and
    // break the equality check.
    auto nanBands = tenBands();
    for (auto& b : nanBands)
        b.gainDB = std::numeric_limits<double>::quiet_NaN();
    // The limit for the last two rows is 0.45 times the rate: 14400 Hz at 32 kHz, below the 16 kHz
    // band, and 3600 Hz at 8 kHz, below the 4 kHz band.
    const Case cases[] = {
        {"switched off", tenBands(5, 12.0), false, 44100},
        {"all bands flat", tenBands(), true, 44100},
        {"not-a-number gains count as 0 dB", nanBands, true, 44100},
        {"16 kHz at 32 kHz is beyond 0.45 of the rate", tenBands(9, 12.0), true, 32000},
        {"4 kHz at 8 kHz too", tenBands(7, -12.0), true, 8000},
    };
    for (const auto& c : cases) {
        BiquadEqualizer eq;
        eq.configure(c.bands, c.enabled);
        eq.prepare(c.rate, 2);
        const auto in = sine(997.0, c.rate, 4096, 2);
        auto out = in;
        // 4096 frames do not divide by 333, so the run ends on a short block of 100 frames.
        run(eq, out, 2, 333);
        // Compares whole vectors without tolerance. Running a filter with tiny gains, or any
        // rounding on the way, would fail here.
        EXPECT_EQ(out, in) << c.what;
    }
}

TEST(BiquadEqualizer, AGainChangeFadesInWithoutAClick) {
    const int rate = 44100;
    BiquadEqualizer eq;
    eq.configure(tenBands(), true);
    eq.prepare(rate, 1);
    auto signal = sine(1000.0, rate, rate, 1, 0.2f);
    // Starts the stream with flat bands, so the change below meets an equalizer already in use
    // rather than a new one.
    eq.process(signal.data(), 10000);
    eq.configure(tenBands(5, 12.0), true);  // from the main thread, mid-stream
    eq.process(signal.data() + 10000, rate - 10000);
    // A click shows as a jump in the second difference; a gain ramp does not.
    auto maxSecondDifference = [&](size_t from, size_t to) {
        double m = 0;
        // Starts two samples in, because each difference reads the two samples before it and must
        // stay inside the range.
        for (size_t i = from + 2; i < to; ++i)
            m = std::max(m, std::fabs(double(signal[i]) - 2 * double(signal[i - 1]) + double(signal[i - 2])));
        return m;
    };
    // The boosted tone in its settled state sets the scale: a 1 kHz sine with a peak near 0.8 has
    // second differences of about 0.016 at this rate.
    const double steady = maxSecondDifference(30000, size_t(rate));
    // The window straddles the change at frame 10000. The ramp may exceed the steady curvature by
    // a quarter at most.
    EXPECT_LE(maxSecondDifference(9000, 12000), steady * 1.25);
    EXPECT_NEAR(rmsDB(signal, 30000, size_t(rate)) - rmsDB(signal, 0, 10000), 12.0, 0.5);
}

TEST(BiquadEqualizer, EveryRateAndChannelCountFiltersEachChannelAlike) {
    for (const int rate : {8000, 22050, 44100, 96000, 192000}) {
        for (const int channels : {1, 2, 3, 5, 8}) {
            BiquadEqualizer mono;
            BiquadEqualizer many;
            for (auto* eq : {&mono, &many})
                eq->configure(tenBands(4, -9.0), true);
            mono.prepare(rate, 1);
            many.prepare(rate, channels);
            const int frames = 3000;
            auto interleaved = sine(500.0, rate, frames, channels);
            std::vector<std::vector<float>> single(static_cast<size_t>(channels));
            // The channels are split out before the run below, which overwrites the interleaved
            // buffer in place.
            for (int c = 0; c < channels; ++c) {
                for (int f = 0; f < frames; ++f)
                    single[size_t(c)].push_back(interleaved[size_t(f * channels + c)]);
            }
            run(many, interleaved, channels, 512);
            for (int c = 0; c < channels; ++c) {
                // A new equalizer for each channel keeps the ringing of one from entering the
                // next.
                BiquadEqualizer eq;
                eq.configure(tenBands(4, -9.0), true);
                eq.prepare(rate, 1);
                run(eq, single[size_t(c)], 1, 512);
                // Equality is exact: however many channels are processed together, each must get
                // the same arithmetic as it does alone. The assertion stops at the first mismatch
                // instead of reporting thousands.
                for (int f = 0; f < frames; ++f)
                    ASSERT_EQ(interleaved[size_t(f * channels + c)], single[size_t(c)][size_t(f)])
                        << rate << " Hz, " << channels << " channels, channel " << c << ", frame " << f;
            }
        }
    }
}

TEST(BiquadEqualizer, RingingDiesToExactSilenceAndBadInputDoesNotStick) {
    const int rate = 48000;
    BiquadEqualizer eq;
    eq.configure(tenBands(0, 12.0), true);
    eq.prepare(rate, 2);
    auto loud = sine(32.0, rate, rate / 2, 2, 0.9f);
    run(eq, loud, 2);
    // Four seconds of stereo zeros give the boosted lowest band, the slowest to settle, time to
    // die away.
    std::vector<float> silence(size_t(rate) * 2 * 4, 0.0f);
    run(eq, silence, 2);
    EXPECT_EQ(silence[silence.size() - 1], 0.0f) << "the tail decays to zero, not to denormals";

    // 128 stereo frames of NaN. A recursive filter feeds its output back, so a NaN kept in its
    // state would turn every later sample into NaN.
    std::vector<float> bad(256, std::numeric_limits<float>::quiet_NaN());
    run(eq, bad, 2);
    auto after = sine(1000.0, rate, 4800, 2);
    // Uses the same instance without another prepare, so recovery has to come from process itself.
    // The check below begins at the very first sample after the bad ones.
    run(eq, after, 2);
    for (const float s : after)
        ASSERT_TRUE(std::isfinite(s));
}

namespace {

// The cascade in double precision, band after band over the whole signal,
// with the coefficients the equalizer uses (a1 equals b1).
std::vector<double> referenceCascade(const std::vector<BiquadEqualizer::Band>& bands, int rate,
                                     const std::vector<float>& input, int channels) {
    std::vector<double> out(input.begin(), input.end());
    const size_t frames = input.size() / size_t(channels);
    for (const auto& band : bands) {
        const auto k = BiquadEqualizer::peaking(band, rate);
        for (int c = 0; c < channels; ++c) {
            // The history starts at zero for each band and channel, like a newly prepared
            // equalizer.
            double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
            for (size_t f = 0; f < frames; ++f) {
                double& s = out[f * size_t(channels) + size_t(c)];
                // Because a1 equals b1, both terms fold into one product on x1 - y1.
                const double y = double(k.b0) * s + double(k.b1) * (x1 - y1) + double(k.b2) * x2 - double(k.a2) * y2;
                x2 = x1;
                // Must come before s is overwritten: s refers into the output, and the history
                // needs this band's input, not its result.
                x1 = s;
                y2 = y1;
                y1 = y;
                s = y;
            }
        }
    }
    return out;
}

std::vector<float> noise(int frames, int channels, unsigned seed) {
    std::vector<float> out(size_t(frames) * size_t(channels));
    for (float& s : out) {
        seed = seed * 1664525u + 1013904223u;
        s = 0.5f * (float(seed >> 8) / 16777216.0f - 0.5f);
    }
    return out;
}

}  // namespace

TEST(BiquadEqualizer, MatchesADoublePrecisionCascadeForEveryBandGainRateAndLayout) {
    struct Layout {
        int channels;
        int block;  // frames per call, tiny ones included
    };
    const Layout layouts[] = {{1, 1024}, {2, 1024}, {2, 3}, {1, 2}, {2, 1}, {6, 777}};
    const double gains[] = {12.0, 4.5, -6.0, -12.0};
    const double rock[] = {5, 3, -1, -2, 1, 3, 4, 5, 5, 4};
    // At 22050 Hz the 16 kHz band lies above 0.45 of the rate, 9922.5 Hz, so designs holding a
    // band beyond the limit are compared as well.
    for (const int rate : {22050, 44100, 48000, 96000}) {
        std::vector<std::vector<BiquadEqualizer::Band>> designs;
        for (int band = 0; band < EqualizerService::kBandCount; ++band)
            designs.push_back(tenBands(band, gains[size_t(band) % 4]));
        auto all = tenBands();
        for (size_t i = 0; i < all.size(); ++i)
            all[i].gainDB = rock[i];
        designs.push_back(all);
        auto odd = tenBands();  // seven active bands: the vectors are not full
        for (const int i : {0, 2, 3, 5, 6, 8, 9})
            odd[size_t(i)].gainDB = -rock[size_t(i)] * 2.0;
        designs.push_back(odd);
        for (size_t d = 0; d < designs.size(); ++d) {
            // Twelve designs cycle through six layouts, so each layout is met twice at every rate.
            // The reference sees the signal uncut, so blocks of one to three frames match only if
            // state carries over between calls.
            const Layout layout = layouts[d % std::size(layouts)];
            BiquadEqualizer eq;
            eq.configure(designs[d], true);
            eq.prepare(rate, layout.channels);
            const auto in = noise(6000, layout.channels, unsigned(d + 1));
            auto out = in;
            run(eq, out, layout.channels, layout.block);
            const auto expected = referenceCascade(designs[d], rate, in, layout.channels);
            double largest = 0;
            for (size_t i = 0; i < out.size(); ++i)
                largest = std::max(largest, std::fabs(double(out[i]) - expected[i]));
            // Float rounding only, at most some -55 dB below the input's 0.25
            // peak (the low bands at high rates round the most).
            EXPECT_LT(largest, 4e-4) << "design " << d << " at " << rate << " Hz, " << layout.channels
                                     << " channels in blocks of " << layout.block;
        }
    }
}
