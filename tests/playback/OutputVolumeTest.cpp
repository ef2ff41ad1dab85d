/*
 * Checks the arithmetic that turns volume, gain in decibels and boost into one output level, picks
 * the normalization gain, and bounds the playback rate, with NaN and infinite inputs among the
 * cases.
 */
#include "playback/OutputVolume.h"

#include <gtest/gtest.h>
#include <cmath>
#include <limits>

using namespace corvanel;

namespace {
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
}  // namespace

TEST(OutputVolume, EffectiveOutputVolumeCombinesVolumeGainAndBoost) {
    struct Row {
        float volume;
        double gain;
        float boost;
        float expected;
    };
    // A gain of -6 dB is a factor of 10^(-6/20) = 0.5012, while +4 dB leaves 1.0 as it is. Boost
    // is held to 1 through 3, so 5.0 gives 3.0, but an infinite boost counts as 1.
    const Row rows[] = {
        {1.0f, -6.0, 1.0f, 0.5012f},    {1.0f, 4.0, 1.0f, 1.0f},   {0.8f, 0.0, 2.5f, 2.0f},
        {1.0f, 0.0, 5.0f, 3.0f},        {1.0f, 0.0, 0.5f, 1.0f},   {-0.2f, 0.0, 1.0f, 0.0f},
        {float(kNaN), 0.0, 1.0f, 0.0f}, {1.0f, kNaN, 1.0f, 1.0f},  {1.0f, 0.0, float(kNaN), 1.0f},
        {1.0f, 0.0, float(kInf), 1.0f}, {1.0f, -kInf, 1.0f, 0.0f}, {float(kInf), -kInf, 1.0f, 0.0f},
    };
    for (const Row& r : rows)
        EXPECT_NEAR(effectiveOutputVolume(r.volume, r.gain, r.boost), r.expected, 1e-3)
            << r.volume << ", " << r.gain << ", " << r.boost;
}

TEST(OutputVolume, NormalizationOnlyTurnsDownByAtMostTenDecibels) {
    EXPECT_DOUBLE_EQ(normalizationGainDB(-8.0, -14.0), -6.0);
    EXPECT_DOUBLE_EQ(normalizationGainDB(-30.0, -14.0), 0.0);
    // -14 - 5 = -19 dB of reduction, which the limit turns into -10.
    EXPECT_DOUBLE_EQ(normalizationGainDB(5.0, -14.0), -10.0);
    EXPECT_DOUBLE_EQ(normalizationGainDB(std::nullopt, -14.0), 0.0);
    EXPECT_DOUBLE_EQ(normalizationGainDB(-kInf, -14.0), 0.0);
    EXPECT_DOUBLE_EQ(normalizationGainDB(-8.0, kNaN), 0.0);
}

TEST(OutputVolume, PlaybackRateIsClampedToHalfToThree) {
    EXPECT_EQ(clampedPlaybackRate(0.25f), 0.5f);
    EXPECT_EQ(clampedPlaybackRate(4.0f), 3.0f);
    EXPECT_EQ(clampedPlaybackRate(float(kNaN)), 0.5f);
    EXPECT_EQ(clampedPlaybackRate(1.5f), 1.5f);
    EXPECT_EQ(clampedPlaybackRate(float(kInf)), 3.0f);
}
