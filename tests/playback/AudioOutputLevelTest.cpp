/*
 * Checks how user volume, loudness gain and base boost combine into the volume given to the
 * player. The three are multiplied, with the gain turned from decibels into a factor and left out
 * while normalization is off. Out-of-range, infinite and NaN inputs are clamped, replaced or
 * ignored before they can reach that product.
 */
#include "playback/AudioOutputLevel.h"

#include "playback/dsp/OutputStage.h"
#include "support/ConsoleCapture.h"

#include <gtest/gtest.h>
#include <limits>

using namespace corvanel;
using namespace corvanel::test;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

}  // namespace

TEST(AudioOutputLevel, VolumeAndLoudnessGainMakeThePlayerVolume) {
    ConsoleCapture console;
    AudioOutputLevel level(std::make_shared<OutputStage>());
    level.setVolume(1.5f);
    EXPECT_EQ(level.userVolume(), 1.0f);
    EXPECT_EQ(level.playerNodeVolume(), 1.0f);
    level.setVolume(-0.2f);
    EXPECT_EQ(level.playerNodeVolume(), 0.0f);
    level.setVolume(1.0f);

    level.setLoudnessNormalizationEnabled(true);
    level.setTargetLoudnessLUFS(-14.0);
    level.applyTrackLoudness(true, -8.0);
    // The gain is target minus measured loudness: -14 - (-8) = -6 dB, which as a factor is
    // 10^(-6/20), about 0.501.
    EXPECT_DOUBLE_EQ(level.loudnessGainDB(), -6.0);
    EXPECT_NEAR(level.playerNodeVolume(), 0.501f, 1e-3);
    EXPECT_TRUE(console.contains(QStringLiteral("📊 [AudioService] Loaded loudness gain from track: -6.00 dB")));
    level.setBaseVolumeBoost(2.0f);
    // The boost multiplies the gain factor: 2.0 * 0.501 = 1.002.
    EXPECT_NEAR(level.normalizationGainFactor(), 1.002f, 1e-3);

    level.setLoudnessNormalizationEnabled(false);
    level.refreshOutputVolume();
    EXPECT_DOUBLE_EQ(level.loudnessGainDB(), -6.0) << "kept, but not applied";
    // Without the gain, volume 1.0 times boost 2.0 remains.
    EXPECT_NEAR(level.playerNodeVolume(), 2.0f, 1e-6);

    level.setTargetLoudnessLUFS(kNaN);
    EXPECT_DOUBLE_EQ(level.targetLoudnessLUFS(), -14.0);
    level.applyTrackLoudness(true, -std::numeric_limits<double>::infinity());
    EXPECT_FALSE(level.measuredLoudnessLUFS());
    EXPECT_TRUE(console.contains(QStringLiteral("📊 [AudioService] No loudness data for track, using 0 dB gain")));
}

TEST(AudioOutputLevel, TheBoostIsLimitedToOneToThree) {
    AudioOutputLevel level(std::make_shared<OutputStage>());
    struct Row {
        float written;
        float stored;
    };
    // NaN compares false with both limits, so a plain clamp would let it through; it has to end up
    // as 1.0.
    for (const Row r : {Row{0.5f, 1.0f}, Row{7.0f, 3.0f}, Row{float(kNaN), 1.0f}, Row{2.5f, 2.5f},
                        Row{-std::numeric_limits<float>::infinity(), 1.0f}}) {
        level.setBaseVolumeBoost(r.written);
        EXPECT_EQ(level.baseVolumeBoost(), r.stored) << r.written;
    }
}
