// The analysis in virtual time: bars, blocks, throttle, bad input, the ring.
#include "SpectrumTestSignals.h"

#include "stage/SpectrumAnalyzer.h"
#include "stage/SpectrumSampleRing.h"
#include "stage/StagePerformanceModel.h"

#include <gtest/gtest.h>
#include <limits>

using namespace corvanel;
using namespace corvanel::test;

TEST(SpectrumAnalysisCore, ASinePeaksAtOneBarWhateverTheBuffers) {
    for (const int rate : {44100, 48000}) {
        const auto tone = render(2.0, rate, sine(1000, 0.01));
        const int expected = expectedBar(1000, rate);
        for (const int frames : {256, 1000, 4096, 16384}) {
            SpectrumAnalysisCore core;
            const auto analyses = playThrough(core, tone, rate, frames);
            // Two seconds at 30 analyses a second give about 60, so this is a loose floor. The
            // first five, about a sixth of a second, are not judged.
            ASSERT_GT(analyses.size(), 30u) << rate << "/" << frames;
            for (size_t i = 5; i < analyses.size(); ++i) {
                EXPECT_NEAR(peakBar(analyses[i].bars), expected, 1) << rate << "/" << frames << " at " << analyses[i].time;
                EXPECT_GT(analyses[i].bars[size_t(peakBar(analyses[i].bars))], 0.05);
            }
        }
    }
}

TEST(SpectrumAnalysisCore, HighRatesAreLowPassedBeforeDecimating) {
    // 15 kHz at 48 kHz would fold to 9 kHz if picked without filtering.
    SpectrumAnalysisCore core;
    // Decimating by 2 leaves 24 kHz, so the fold would land at 24 - 15 = 9 kHz. The tone is fifty
    // times louder than the one in the test before, which already has to lift a bar above 0.05.
    const auto analyses = playThrough(core, render(1.0, 48000, sine(15000, 0.5)), 48000, 4096);
    ASSERT_FALSE(analyses.empty());
    EXPECT_EQ(core.decimation(), 2);
    for (const auto& a : analyses)
        EXPECT_LT(*std::max_element(a.bars.begin(), a.bars.end()), 0.2) << a.time;
}

// The count has to follow output time, not the arrival of buffers. Sizes run from 64 frames, about
// 1.5 ms, to 100000, over two seconds; 1470 frames are exactly one analysis interval.
TEST(SpectrumAnalysisCore, ThirtyAnalysesASecondAtAnyBufferSize) {
    for (const int frames : {64, 256, 1470, 4096, 16384, 100000}) {
        SpectrumAnalysisCore core;
        const auto analyses = playThrough(core, render(10.0, 44100, sine(440, 0.1)), 44100, frames);
        EXPECT_EQ(analyses.size(), 300u) << frames;
    }
}

TEST(SpectrumAnalysisCore, AShortBurstBetweenTwoAnalysesLiftsTheNext) {
    const int rate = 44100;
    // Silence with a 5 ms burst at 1.010 s, between the analyses at 1.0 and 1.033 s.
    const auto signal = render(2.0, rate, [](double t) { return t >= 1.010 && t < 1.015 ? 0.5 * std::sin(6000 * t) : 0.0; });
    SpectrumAnalysisCore core;
    const auto analyses = playThrough(core, signal, rate, 4096);
    double before = 0;
    double after = 0;
    for (const auto& a : analyses) {
        const double top = *std::max_element(a.bars.begin(), a.bars.end());
        // The limit of 1.06 leaves out the analysis due near 1.067 s, so the lift has to show in
        // the one at 1.033 s, when the burst has been over for 18 ms.
        if (a.time < 1.01)
            before = std::max(before, top);
        else if (a.time < 1.06)
            after = std::max(after, top);
    }
    EXPECT_LT(before, 0.01);
    EXPECT_GT(after, 0.3);
}

TEST(SpectrumAnalysisCore, BadInput) {
    static constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* name;
        std::function<void(SpectrumAnalysisCore&)> feed;
        // Whether at least one advance must report an analysis; where this is false, the core has
        // to ignore the input.
        bool analyses;
    };
    auto tone = std::make_shared<std::vector<float>>(render(1.0, 44100, sine(1000, 0.01)));
    const QList<Case> cases = {
        {"NaN samples", [](SpectrumAnalysisCore& c) {
             // This vector is gone before the core is advanced, so the case relies on feed not
             // keeping the pointer.
             std::vector<float> nan(44100, kNaN);
             c.feed(nan.data(), int(nan.size()), {0, 1, 44100, true});
         }, true},
        {"rate 0", [tone](SpectrumAnalysisCore& c) { c.feed(tone->data(), int(tone->size()), {0, 1, 0, true}); }, false},
        {"no frames", [tone](SpectrumAnalysisCore& c) { c.feed(tone->data(), 0, {0, 1, 44100, true}); }, false},
        {"unknown times", [tone](SpectrumAnalysisCore& c) {
             c.feed(tone->data(), int(tone->size()), {std::nan(""), std::nan(""), 44100, true});
         }, true},
        {"a million frames", [](SpectrumAnalysisCore& c) {
             const auto big = render(1000000.0 / 44100, 44100, sine(1000, 0.01));
             c.feed(big.data(), int(big.size()), {0, double(big.size()) / 44100, 44100, true});
         }, true},
    };
    for (const Case& c : cases) {
        SpectrumAnalysisCore core;
        c.feed(core);
        SpectrumAnalysisCore::Bars bars{};
        bool any = false;
        // Thirty seconds of output time cover the longest case, a million frames or 22.7 s. The
        // call to advance stands left of the || so that it runs on every step; the other way round
        // it would stop after the first analysis.
        for (double t = 0; t < 30; t += 1.0 / 60)
            any = core.advance(t, bars) || any;
        EXPECT_EQ(any, c.analyses) << c.name;
        for (double b : bars)
            ASSERT_TRUE(std::isfinite(b) && b >= 0 && b <= 1) << c.name;
    }
    // Every rate from 8 to 192 kHz, and a change of rate, analyses.
    SpectrumAnalysisCore core;
    double start = 0;
    // One core takes all five rates, with times that run on without a gap. The last field of each
    // chunk stays false, so the core has to notice the new rate by itself.
    for (const int rate : {8000, 22050, 44100, 96000, 192000}) {
        const auto s = render(0.5, rate, sine(1000, 0.01));
        core.feed(s.data(), int(s.size()), {start, start + 0.5, rate, false});
        SpectrumAnalysisCore::Bars bars{};
        bool any = false;
        for (double t = start; t < start + 0.5; t += 1.0 / 60)
            any = core.advance(t, bars) || any;
        EXPECT_TRUE(any) << rate;
        EXPECT_EQ(core.sampleRate(), rate);
        if (rate >= 22050) {
            EXPECT_NEAR(peakBar(bars), expectedBar(1000, rate), 1) << rate;
        }
        start += 0.5;
    }
}

TEST(SpectrumSampleRing, DownmixesDropsAndKeepsTheNewest) {
    SpectrumSampleRing ring;
    struct Case {
        int channels;
        std::vector<float> interleaved;
        float mono;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The mix is a plain mean over the channels. NaN counts as 0 and stays in the divisor, so NaN
    // and 0.6 give 0.3.
    const QList<Case> cases = {
        {1, {0.5f}, 0.5f},
        {2, {0.2f, 0.6f}, 0.4f},
        {2, {nan, 0.6f}, 0.3f},
        {6, {1, 1, 1, 1, 1, 0}, 5.0f / 6},
        {8, {1, 1, 1, 1, 1, 1, 1, 1}, 1.0f},
        {0, {1}, -1},
    };
    for (const Case& c : cases) {
        ring.push(AudioOutputTapBuffer{c.interleaved.data(), 1, c.channels, 44100, 1.0, 1.1, false});
        std::vector<float> got;
        ring.drain([&](const float* mono, const SpectrumSampleRing::Chunk& chunk) { got.assign(mono, mono + chunk.frames); });
        // A negative mono marks input the ring must drop, here the buffer with 0 channels.
        if (c.mono < 0) {
            EXPECT_TRUE(got.empty());
            continue;
        }
        ASSERT_EQ(got.size(), 1u) << c.channels;
        EXPECT_FLOAT_EQ(got[0], c.mono) << c.channels;
    }
    // A buffer larger than the ring keeps its newest frames and says so.
    std::vector<float> big(SpectrumSampleRing::kSampleCapacity + 1000);
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = float(i);
    // The 1000 oldest frames are cut, so sample 1000 comes first and the stream time moves on by
    // 1000 / 44100, about 0.0227 s. The buffer is pushed with a false flag; the ring sets the mark
    // because of the cut.
    ring.push(AudioOutputTapBuffer{big.data(), int(big.size()), 1, 44100, 0.0, double(big.size()) / 44100, false});
    int chunks = 0;
    ring.drain([&](const float* mono, const SpectrumSampleRing::Chunk& chunk) {
        ++chunks;
        EXPECT_EQ(size_t(chunk.frames), SpectrumSampleRing::kSampleCapacity);
        EXPECT_EQ(mono[0], 1000.0f);
        EXPECT_TRUE(chunk.discontinuous);
        EXPECT_NEAR(chunk.streamTime, 1000.0 / 44100, 1e-9);
    });
    EXPECT_EQ(chunks, 1);
    // A full ring drops the buffer; the next one that fits is marked discontinuous.
    std::vector<float> half(SpectrumSampleRing::kSampleCapacity / 2 + 1, 0.25f);
    for (int i = 0; i < 3; ++i)
        ring.push(AudioOutputTapBuffer{half.data(), int(half.size()), 1, 44100, double(i), double(i) + 1, false});
    std::vector<bool> flags;
    ring.drain([&](const float*, const SpectrumSampleRing::Chunk& chunk) { flags.push_back(chunk.discontinuous); });
    EXPECT_EQ(flags, (std::vector<bool>{false}));
    ring.push(AudioOutputTapBuffer{half.data(), 10, 1, 44100, 5, 5.1, false});
    ring.drain([&](const float*, const SpectrumSampleRing::Chunk& chunk) { EXPECT_TRUE(chunk.discontinuous); });
}

// The stage's sense of onsets on analysed audio: the core stepped as the
// analyzer steps it, bars merged as published, the model at 15 fps.
TEST(SpectrumOnsets, ASteadyChordGivesNoneANewToneOneWithinAFrameOrTwo) {
    const int rate = 44100;
    const auto chord = [](double t) {
        double v = 0;
        for (double f : {261.6, 329.6, 392.0})
            v += 0.05 * std::sin(2 * std::numbers::pi * f * t);
        // A bright tone with harmonics enters at 2.0 s.
        if (t >= 2.0)
            for (int h = 1; h <= 9; h += 2)
                v += 0.15 / h * std::sin(2 * std::numbers::pi * 880 * h * t);
        return v;
    };
    const auto signal = render(3.0, rate, chord);
    SpectrumAnalysisCore core;
    StagePerformanceModel model;
    QList<double> bars(96, 0.05);
    size_t fed = 0;
    double output = 0;
    std::vector<double> onsets;
    for (int k = 0; k < 45; ++k) {
        const double t = k / 15.0;
        // Feeding runs about 0.2 s ahead of the model's time, so the core has samples for the
        // output times below. The first pass takes nine blocks of 1024, which is 9216 frames or
        // 0.209 s.
        while (fed < signal.size() && double(fed) / rate < t + 0.2) {
            const int frames = int(std::min<size_t>(1024, signal.size() - fed));
            const double start = double(fed) / rate;
            core.feed(signal.data() + fed, frames, {start, start + double(frames) / rate, rate, fed == 0});
            fed += size_t(frames);
        }
        // Four steps of 1/60 make one frame of 1/15. The 1e-9 absorbs rounding in the running sum,
        // which could otherwise push the fourth step into the next frame.
        while (output + 1.0 / 60 <= t + 1e-9) {
            output += 1.0 / 60;
            SpectrumAnalysisCore::Bars fresh;
            // At 30 analyses a second about every other step yields one, so a frame usually merges
            // two. The contents of fresh count only when advance returns true.
            if (core.advance(output, fresh))
                bars = SpectrumAnalyzer::mergeMagnitudes(bars, QList<double>(fresh.begin(), fresh.end()));
        }
        StageContentContext context;
        context.playbackTime = t;
        model.update({context, StageAudioSnapshot(bars), StageAudioInputMode::analyzed, t});
        const StageCue& cue = model.snapshot()->cue;
        if (cue.onsetStrength > 0)
            onsets.push_back(t);
        // Frame 20 is at 1.33 s, well before the new tone. The absence of onsets means something
        // only once the detector has a history to compare with.
        if (k == 20) {
            EXPECT_TRUE(model.runtime().onsetDetector.fluxHistory.size() >= 8) << "primed";
        }
    }
    // The chord's own start over the flat initial bars is a change too, so onsets in the first
    // second are left out.
    std::vector<double> afterPriming;
    for (double o : onsets)
        if (o >= 1.0)
            afterPriming.push_back(o);
    ASSERT_FALSE(afterPriming.empty());
    // Frames fall at 2.0, 2.067 and 2.133 s, so the two limits admit only the first two.
    EXPECT_GE(afterPriming.front(), 2.0);
    EXPECT_LE(afterPriming.front(), 2.12);
    EXPECT_EQ(std::count_if(afterPriming.begin(), afterPriming.end(), [](double o) { return o < 2.0; }), 0);
}
