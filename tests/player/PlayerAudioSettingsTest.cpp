/*
 * Checks the limits that PlayerAudioSettings puts on values before they reach the audio service,
 * which runs here on a fake engine. The two static rules are tested with plain numbers. The
 * fixture tests then set values through the settings and read them back from the service.
 */
#include "model/Track.h"
#include "playback/AudioService.h"
#include "player/PlayerAudioSettings.h"
#include "support/FakeAudioEngine.h"
#include "support/FakeOutputDeviceMonitor.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace corvanel::test {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(PlayerAudioSettingsRules, FadesAndBoostsStayUsable) {
    struct Row {
        double in, fade, boost;
    };
    // A boost is held between 1 and 3, so 0.2 becomes 1 and 7 becomes 3, while a fade of 7 stays
    // as it is. Infinity does not become the maximum: like NaN it falls back to 0 for a fade and 1
    // for a boost.
    const Row rows[] = {{0, 0, 1}, {2.5, 2.5, 2.5}, {0.2, 0.2, 1}, {7, 7, 3}, {kNaN, 0, 1}, {kInf, 0, 1}};
    for (const Row& r : rows) {
        EXPECT_EQ(PlayerAudioSettings::fadeSeconds(r.in), r.fade) << r.in;
        EXPECT_EQ(PlayerAudioSettings::clampedBoost(r.in), r.boost) << r.in;
    }
}

class PlayerAudioSettingsTest : public ::testing::Test {
protected:
    FakeOutputDeviceMonitor monitor;
    AudioService audio{std::make_unique<FakeAudioEngine>(), &monitor,
                       [](const QUrl&) { return AudioFileOpenResult{nullptr, QStringLiteral("no file")}; }};
    PlayerAudioSettings settings{audio};
};

TEST_F(PlayerAudioSettingsTest, EachSettingReachesTheAudioEngine) {
    settings.setTargetLoudness(-18);
    settings.setPeakLimiterEnabled(false);
    settings.setBaseVolumeBoost(9);
    EXPECT_EQ(audio.targetLoudnessLUFS(), -18);
    EXPECT_FALSE(audio.peakLimiterEnabled());
    EXPECT_EQ(audio.baseVolumeBoost(), 3.0f);
    EXPECT_EQ(settings.baseVolumeBoost(), 3.0);
    settings.setFadeDuration(kNaN);
    EXPECT_EQ(settings.fadeDuration(), 0);
}

TEST_F(PlayerAudioSettingsTest, OnlyAMeasuredFiniteLoudnessIsApplied) {
    struct Row {
        bool analyzed;
        double lufs;
        std::optional<double> applied;
    };
    const Row rows[] = {{true, -9, -9.0}, {false, -9, std::nullopt}, {true, kNaN, std::nullopt}};
    for (const Row& r : rows) {
        Track t;
        t.setLoudnessAnalyzed(r.analyzed);
        t.setLoudnessLUFS(r.lufs);
        // Starts from a known value, so that an empty result shows the old loudness was cleared
        // and not just left alone.
        audio.setMeasuredLoudnessLUFS(-30);
        settings.applyMeasuredLoudness(t);
        EXPECT_EQ(audio.measuredLoudnessLUFS(), r.applied) << r.analyzed << " " << r.lufs;
    }
}

}  // namespace
}  // namespace corvanel::test
