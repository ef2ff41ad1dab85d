/*
 * Checks that a seek is limited to the track's length, that one made before loading is held as
 * pending and becomes the start of playback, and that live and HLS streams ignore it.
 */
#include "player/PlayerFixture.h"
#include "player/PlayerTimeline.h"

namespace corvanel::test {
namespace {

class PlayerTimelineTest : public PlayerFixture {};

TEST_F(PlayerTimelineTest, SeekLimitsTimesAndWaitsForTheLoad) {
    auto list = tracks(2, 300);
    player->setQueue(list, 0, std::nullopt, false, std::nullopt);
    struct Case {
        double asked, expected;
    };
    // With a length of 300, 500 becomes 300, while -3 and NaN become 0. The last case leaves 120
    // pending, which the seek to 0 below has to replace.
    for (const Case c : {Case{500, 300}, Case{-3, 0}, Case{std::nan(""), 0}, Case{120, 120}}) {
        player->seek(c.asked);
        EXPECT_DOUBLE_EQ(player->timeline().currentTime(), c.expected) << c.asked;
    }
    ASSERT_TRUE(player->timeline().pendingSeek().has_value());
    player->seek(0);  // a seek to 0 before the load also holds
    ASSERT_TRUE(playAndWait());
    EXPECT_FALSE(player->timeline().pendingSeek().has_value());
    EXPECT_DOUBLE_EQ(player->timeline().currentTime(), 0);
    ASSERT_FALSE(engine->scheduled.empty());
    EXPECT_EQ(engine->scheduled.back().startFrame, 0);

    player->seek(90);
    EXPECT_FALSE(player->timeline().pendingSeek().has_value());
    // Once loaded, a seek reschedules at once from second 90 times kRate frames.
    EXPECT_EQ(engine->scheduled.back().startFrame, std::int64_t(90 * kRate));
}

TEST_F(PlayerTimelineTest, SeekIgnoresLiveAndHLSStreams) {
    auto radio = track(QStringLiteral("radio"));
    radio->setIsLiveStream(true);
    auto hls = track(QStringLiteral("tv"));
    hls->setFileURLString(QStringLiteral("https://tv.example/index.m3u8"));
    // The radio is refused for its live flag, the other for its .m3u8 address, as no live flag is
    // set on it.
    for (const auto& t : {radio, hls}) {
        player->setQueue({t}, 0, std::nullopt, false, std::nullopt);
        player->seek(30);
        EXPECT_DOUBLE_EQ(player->timeline().currentTime(), 0);
        EXPECT_FALSE(player->timeline().pendingSeek().has_value());
    }
}

}  // namespace
}  // namespace corvanel::test
