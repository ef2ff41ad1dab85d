/*
 * Checks how the player reacts when the audio output changes while something is loaded. A test
 * starts playback on a chosen route, switches the route through the routes double, and then reads
 * the console lines, the playback state and the flags of the route follower. The fake clock is
 * moved by hand, which makes a resume that is still pending visible before its half second has
 * passed.
 */
#include "player/PlayerFixture.h"
#include "player/PlayerRouteFollower.h"

namespace corvanel::test {
namespace {

class PlayerRouteTest : public PlayerFixture {
protected:
    // A test that needs an external starting route sets it before this call, because the change
    // message later names the route that was left.
    void playLocal() {
        auto list = tracks(1);
        player->setQueue(list, 0, std::nullopt, false, std::nullopt);
        // ASSERT_TRUE returns from the enclosing function, so this helper has to stay void.
        ASSERT_TRUE(playAndWait());
        // Lines from the start of playback would upset the counts and the exact list comparison in
        // the tests.
        console.lines.clear();
    }
    static QString changed(const char* from, const char* to) {
        return QStringLiteral("🎧 [PlayerManager] Audio route changed: ") + QString::fromUtf8(from) +
               QStringLiteral(" → ") + QString::fromUtf8(to);
    }
    const QString pausing = QStringLiteral("   ⏸ Auto-pausing (external device disconnected)");
    const QString reconnected =
        QStringLiteral("   🔌 External device reconnected (not auto-resuming, user must manually play)");
    const QString restarting = QStringLiteral("   🔄 Restarting engine for route change (currently playing)");
};

TEST_F(PlayerRouteTest, UnpluggingHeadphonesPausesAndNothingResumes) {
    routes->route = AudioRoute::headphones;
    playLocal();
    routes->changeRoute(AudioRoute::builtInSpeaker);
    EXPECT_EQ(console.count(changed("Headphones", "Built-in Speaker")), 1);
    EXPECT_EQ(console.count(pausing), 1);
    EXPECT_FALSE(console.contains(restarting));
    EXPECT_EQ(player->playbackState(), PlaybackState::paused());
    EXPECT_TRUE(player->routeFollower().wasPausedByRouteChange());
    // Two seconds are well past the half second after which a resume would run, so one scheduled
    // by mistake would show here.
    clock.advance(2);
    drainEvents();
    EXPECT_EQ(player->playbackState(), PlaybackState::paused());
}

TEST_F(PlayerRouteTest, UnpluggingWhilePausedOnlyLogs) {
    routes->route = AudioRoute::headphones;
    playLocal();
    player->pause();
    // The backend part of a pause runs in a later event turn. Draining before the clear leaves the
    // route change as the source of any line compared below.
    drainEvents();
    console.lines.clear();
    routes->changeRoute(AudioRoute::builtInSpeaker);
    EXPECT_EQ(console.lines, QStringList{changed("Headphones", "Built-in Speaker")});
}

TEST_F(PlayerRouteTest, PluggingInRestartsTheEngineAndResumesAfterHalfASecond) {
    playLocal();
    routes->changeRoute(AudioRoute::headphones);
    EXPECT_TRUE(console.contains(reconnected));
    EXPECT_TRUE(console.contains(restarting));
    EXPECT_EQ(player->playbackState(), PlaybackState::paused());
    EXPECT_TRUE(player->routeFollower().isResumePending());
    // 0.6 is just past the half second. The restart may still need event turns after that, so both
    // the reported state and the engine are polled.
    clock.advance(0.6);
    ASSERT_TRUE(runEventsUntil([&] { return player->playbackState().isPlaying() && engine->playerPlaying; }));
}

TEST_F(PlayerRouteTest, APauseWithinTheHalfSecondCancelsTheResume) {
    playLocal();
    routes->changeRoute(AudioRoute::bluetoothHeadset);
    // The restart has already left the state paused, so what this pause has to achieve is dropping
    // the pending resume.
    player->pause();
    EXPECT_FALSE(player->routeFollower().isResumePending());
    clock.advance(1);
    drainEvents();
    EXPECT_EQ(player->playbackState(), PlaybackState::paused());
}

TEST_F(PlayerRouteTest, ExternalToExternalRestartsWithoutPausingOrReconnecting) {
    routes->route = AudioRoute::headphones;
    playLocal();
    routes->changeRoute(AudioRoute::bluetoothHeadset);
    EXPECT_FALSE(console.contains(pausing));
    EXPECT_FALSE(console.contains(reconnected));
    EXPECT_TRUE(console.contains(restarting));
    // A second change within the half second only logs: the manager is paused.
    routes->changeRoute(AudioRoute::usb);
    EXPECT_EQ(console.count(restarting), 1);
    // The resume scheduled by the first change outlives the second one: a single step past the
    // half second brings playback back.
    clock.advance(0.6);
    ASSERT_TRUE(runEventsUntil([&] { return player->playbackState().isPlaying(); }));
}

TEST_F(PlayerRouteTest, UnpluggingDuringVideoPausesTheVideo) {
    routes->route = AudioRoute::headphones;
    auto clip = track(QStringLiteral("clip.mp4"));
    videoFiles.insert(dir.path() + QStringLiteral("/clip.mp4"));
    // An outcome without an error lets the load succeed inside play(), which is why the state can
    // be asserted with no event turn in between.
    video->immediateLoadOutcome = std::optional<AudioError>();
    player->setQueue({clip}, 0, std::nullopt, false, std::nullopt);
    player->play();
    ASSERT_EQ(player->playbackState(), PlaybackState::playing());
    console.lines.clear();
    routes->changeRoute(AudioRoute::builtInSpeaker);
    EXPECT_TRUE(video->calls.contains(QStringLiteral("pause")));
    EXPECT_EQ(player->playbackState(), PlaybackState::paused());
    EXPECT_FALSE(console.contains(restarting));
    // Plugging in while the video plays again neither restarts the audio engine nor resumes anything.
    player->play();
    drainEvents();
    ASSERT_EQ(player->playbackState(), PlaybackState::playing());
    // Taken once the video plays again, so that the comparison below covers the plug-in alone.
    const int starts = engine->startCount;
    routes->changeRoute(AudioRoute::headphones);
    EXPECT_FALSE(console.contains(restarting));
    EXPECT_EQ(engine->startCount, starts);
    EXPECT_FALSE(player->routeFollower().isResumePending());
}

}  // namespace
}  // namespace corvanel::test
