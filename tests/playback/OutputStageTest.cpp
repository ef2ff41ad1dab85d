/*
 * Checks a stage that scales samples in place by the player, mixer and preamp gains, with ramps on
 * changes and an optional limiter. prepare() sets rate and channel count before process(), which
 * counts frames, not samples.
 */
#include "playback/dsp/OutputStage.h"

#include <gtest/gtest.h>
#include <cmath>
#include <vector>

using namespace corvanel;

TEST(OutputStage, AppliesPlayerMixerAndPreampGainsAlongAShortRamp) {
    OutputStage stage;
    stage.prepare(48000, 1);
    stage.setPlayerVolume(0.5f);
    stage.setMainMixerOutputVolume(1.0f);
    stage.setPreampDB(-6.0206);  // half
    std::vector<float> buffer(4800, 1.0f);
    // The gains multiply: 0.5 x 1.0 x 0.5 = 0.25.
    stage.process(buffer.data(), int(buffer.size()));
    // Reached within the 5 ms ramp.
    EXPECT_NEAR(buffer.back(), 0.25f, 1e-4);

    stage.setPlayerVolume(1.0f);
    std::vector<float> next(4800, 1.0f);
    // The ramp starts from the 0.25 already reached and takes 240 samples, 5 ms at 48000 Hz, to
    // reach 0.5.
    stage.process(next.data(), int(next.size()));
    // Rises monotonically over 5 ms, then holds.
    for (size_t i = 1; i < 240; ++i)
        ASSERT_GE(next[i], next[i - 1]);
    EXPECT_NEAR(next[0], 0.25f, 0.01f);
    EXPECT_NEAR(next[300], 0.5f, 1e-4);
}

TEST(OutputStage, LimiterKeepsBoostedOutputUnderTheCeilingOnlyWhileActive) {
    OutputStage stage;
    stage.prepare(44100, 2);
    stage.setPlayerVolume(3.0f);
    std::vector<float> buffer(8820, 0.9f);
    // 4410 frames of two channels fill the 8820 samples; 0.9 x 3.0 = 2.7.
    stage.process(buffer.data(), 4410);
    EXPECT_NEAR(buffer[8000], 2.7f, 1e-4) << "without the limiter the boost passes";

    stage.setLimiterActive(true);
    EXPECT_GT(stage.latencyFrames(), 0);
    std::vector<float> limited(44100, 0.9f);
    // at counts frames, so the offset doubles for stereo. The last block has 22050 - 21504 = 546
    // frames.
    for (int at = 0; at < 22050; at += 1024)
        stage.process(limited.data() + at * 2, std::min(1024, 22050 - at));
    for (const float s : limited)
        ASSERT_LE(std::fabs(s), stage.limiterCeiling());
}

TEST(OutputStage, NonFiniteGainsAreSilence) {
    OutputStage stage;
    stage.prepare(44100, 1);
    // NaN is replaced by 0, as playerVolume() shows.
    stage.setPlayerVolume(std::nanf(""));
    std::vector<float> buffer(1024, 0.5f);
    stage.process(buffer.data(), 1024);
    EXPECT_EQ(buffer.back(), 0.0f);
    EXPECT_EQ(stage.playerVolume(), 0.0f);
}
