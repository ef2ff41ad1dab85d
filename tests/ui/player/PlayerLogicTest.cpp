/*
 * Checks the plain functions behind the player controls: time and speed texts, slider bounds, play
 * mode order, volume bars and wheel steps, status keys and track titles. Each test passes literal
 * values and compares the results, with no window, event loop or state shared between tests, so
 * they can run in any order. Many expectations sit at the edge of a range or use NaN, infinity or
 * a missing value, where a changed formula shows first.
 */
#include "playback/PlaybackState.h"
#include "ui/player/PlayerControlLogic.h"

#include <QImage>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace corvanel {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(ProgressLogicTest, TimeTexts) {
    // Seconds are cut, not rounded (59.99 gives 00:59), and minutes run on past an hour: 3725 s is
    // 62 min 5 s, so 62:05. Negative and non-finite times read 00:00.
    const std::pair<double, const char*> cases[] = {
        {59.99, "00:59"}, {60, "01:00"}, {-1, "00:00"},  {kNaN, "00:00"},    {kInf, "00:00"},
        {-0.0, "00:00"},  {3725, "62:05"}, {6000, "100:00"}, {0.4, "00:00"},
    };
    for (const auto& [seconds, text] : cases)
        EXPECT_EQ(formatPlaybackTime(seconds), QString::fromLatin1(text)) << seconds;
}

TEST(ProgressLogicTest, RateTextsAreLocaleFree) {
    EXPECT_EQ(rateFaceText(1.0), QStringLiteral("1×"));
    EXPECT_EQ(rateFaceText(1.25), QStringLiteral("1.25×"));
    // 0.9f widened to double is slightly off 0.9, so the text has to be rounded or it would show
    // the extra digits.
    EXPECT_EQ(rateFaceText(double(0.9f)), QStringLiteral("0.9×"));
    EXPECT_EQ(rateFaceText(double(2.25f)), QStringLiteral("2.25×"));
    EXPECT_EQ(rateFaceText(kNaN), QStringLiteral("1×"));
    ASSERT_EQ(kPlaybackSpeeds.size(), 11u);
    EXPECT_EQ(kPlaybackSpeeds.front(), 0.5f);
    EXPECT_EQ(kPlaybackSpeeds.back(), 3.0f);
    EXPECT_EQ(std::count(kPlaybackSpeeds.begin(), kPlaybackSpeeds.end(), 1.75f), 0);
    EXPECT_EQ(kPlaybackSpeeds[2], 0.9f);
    // Speeds are compared with a tolerance: 0.005 apart counts as the same speed, 0.25 apart does
    // not.
    EXPECT_TRUE(isCurrentSpeed(2.25, 2.255));
    EXPECT_FALSE(isCurrentSpeed(2.25, 2.5));
}

TEST(ProgressLogicTest, SpeedControlAndSlider) {
    EXPECT_FALSE(showsSpeedControl(false, false, false, false, false));
    EXPECT_FALSE(showsSpeedControl(true, true, false, true, false));
    EXPECT_FALSE(showsSpeedControl(true, false, true, true, false));
    EXPECT_TRUE(showsSpeedControl(true, false, false, false, false));
    EXPECT_FALSE(showsSpeedControl(true, false, false, false, true));
    EXPECT_TRUE(showsSpeedControl(true, false, false, true, true));
    // The upper bound has a floor of 0.1, so the slider keeps a non-empty range while the duration
    // is still zero.
    EXPECT_EQ(sliderUpperBound(0.0), 0.1);
    EXPECT_EQ(sliderUpperBound(0.1), 0.1);
    EXPECT_EQ(sliderUpperBound(200.0), 200.0);
    EXPECT_EQ(sliderValue(42.0, 0.0), 0.0);
    EXPECT_EQ(sliderValue(42.0, 200.0), 42.0);
    EXPECT_EQ(sanitizedDuration(kNaN), 0.0);
    EXPECT_EQ(sanitizedDuration(kInf), 0.0);
}

TEST(PlayModeLogicTest, CyclesInTheButtonsOrder) {
    PlayMode mode = PlayMode::sequential;
    QStringList seen;
    for (int i = 0; i < 5; ++i) {
        // The mode advances before it is recorded, so the list starts with the mode after
        // sequential.
        mode = nextPlayMode(mode);
        seen << playModeSymbol(mode);
    }
    EXPECT_EQ(seen, (QStringList{"repeat", "repeat.1", "shuffle", "1.square", "arrow.forward.to.line"}));
    EXPECT_EQ(playModeIconSize(PlayMode::single), 12.5);
    EXPECT_EQ(playModeIconSize(PlayMode::shuffle), 11.0);
}

TEST(VolumeLogicTest, BarsLightFromTheBottomInFivePercentSteps) {
    // Twenty bars of 0.05 each, with index 0 at the top and 19 at the bottom. Volume 0.5 therefore
    // lights ten bars, and 0.02 does not reach the first.
    const VolumeMeter meter{20};
    auto lit = [&](double v) {
        int count = 0;
        for (int i = 0; i < 20; ++i)
            count += meter.isScaleActive(v, i) ? 1 : 0;
        return count;
    };
    EXPECT_EQ(lit(0.0), 0);
    EXPECT_EQ(lit(0.02), 0);
    EXPECT_EQ(lit(0.05), 1);
    EXPECT_EQ(lit(0.5), 10);
    EXPECT_EQ(lit(1.0), 20);
    EXPECT_EQ(lit(kNaN), 0);
    EXPECT_TRUE(meter.isScaleActive(0.05, 19));   // the bottom bar
    EXPECT_FALSE(meter.isScaleActive(0.05, 18));
    EXPECT_EQ(meter.volumeFromScale(0), 1.0f);
    EXPECT_EQ(meter.volumeFromScale(19), 0.05f);
    // Rising: the bottom bar first; falling: the top bar first.
    EXPECT_EQ(meter.animationDelay(0.5, 0.2, 19), 0.0);
    // Neighbouring bars start 0.025 apart, so the bar at the far end waits 19 × 0.025 = 0.475.
    EXPECT_NEAR(meter.animationDelay(0.5, 0.2, 0), 0.475, 1e-12);
    EXPECT_EQ(meter.animationDelay(0.5, 1.0, 0), 0.0);
    EXPECT_NEAR(meter.animationDelay(0.5, 1.0, 19), 0.475, 1e-12);
}

TEST(VolumeLogicTest, WheelSteps) {
    // A negative dy raises the volume by 0.02 per unit, capped at 0.05 per event: -3 would be 0.06
    // but moves 0.5 only to 0.55. The snap to silence needs a downward step, so 0.03 with no
    // movement stays.
    struct Case {
        double volume, dy, expected;
    };
    const Case cases[] = {
        {0.0, -2.5, 0.05},  // a 0.05 step up from silence
        {0.0, -1.0, 0.02},  // one notch up from silence stays up
        {0.06, 1.0, 0.0},   // lowering to 0.04 snaps to silence
        {0.97, -3.0, 1.0},  // never above 1
        {0.5, -3.0, 0.55},  // a touchpad delta of -30 / 10
        {0.5, -1.0, 0.52},  // a coarse notch
        {0.5, 0.0, 0.5},
        {0.03, 0.0, 0.03},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(volumeAfterScroll(c.volume, c.dy), c.expected, 1e-9) << c.volume << " " << c.dy;
    EXPECT_EQ(scrollStepsFromWheel(120, 0, false), -1.0);  // away from the user raises
    EXPECT_EQ(scrollStepsFromWheel(-240, 0, false), 2.0);
    // With the last argument true the second value is used, divided by ten, and the 120 is
    // ignored.
    EXPECT_EQ(scrollStepsFromWheel(120, 30, true), -3.0);
}

TEST(StatusLogicTest, QualityAndStateTexts) {
    EXPECT_EQ(qualityFromExtension(std::nullopt), AudioQualityKind::none);
    EXPECT_EQ(qualityFromExtension(QStringLiteral("/m/a.FLAC")), AudioQualityKind::lossless);
    EXPECT_EQ(qualityFromExtension(QStringLiteral("/m/a.aif")), AudioQualityKind::lossless);
    // An empty optional means the extension does not settle the quality, which differs from the
    // kind none returned when there is no path.
    EXPECT_EQ(qualityFromExtension(QStringLiteral("/m/a.m4a")), std::nullopt);
    EXPECT_EQ(qualityFromChannelCount(1), AudioQualityKind::mono);
    EXPECT_EQ(qualityFromChannelCount(6), AudioQualityKind::stereo);
    EXPECT_EQ(playbackStatusKey(PlaybackState::loading()), QStringLiteral("common.loading"));
    EXPECT_EQ(playbackStatusKey(PlaybackState::playing()), QStringLiteral("statusInfo.playbackState.playing"));
    EXPECT_EQ(playbackStatusKey(PlaybackState::stopped()), QStringLiteral("statusInfo.playbackState.stopped"));
}

TEST(TrackTitleLogicTest, DisplayTitles) {
    EXPECT_EQ(trackDisplayTitle(false, std::nullopt, std::nullopt), QStringLiteral("KAVIO PLAYER"));
    EXPECT_EQ(trackDisplayTitle(true, std::nullopt, std::nullopt), QStringLiteral("Unknown Track"));
    EXPECT_EQ(trackDisplayTitle(true, std::nullopt, QStringLiteral("Ann")), QStringLiteral("Ann - Unknown Track"));
    EXPECT_EQ(trackDisplayTitle(true, QStringLiteral("Song"), QString()), QStringLiteral("Song"));
    // Each control character becomes one space, so the pair before C leaves two.
    EXPECT_EQ(trackDisplayTitle(true, QStringLiteral("A\nB\r\tC"), QStringLiteral("X")), QStringLiteral("X - A B  C"));
    const QString rtl = QStringLiteral("\u202Eabc<b>x</b>");
    EXPECT_EQ(trackDisplayTitle(true, rtl, std::nullopt), rtl);
    EXPECT_EQ(trackDisplayTitle(true, QString(10000, u'w'), std::nullopt).size(), 4096);
}

}  // namespace
}  // namespace corvanel
