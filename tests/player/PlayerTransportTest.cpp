/*
 * Drives play, pause, stop, volume and mute, and compares what the player reports with what the
 * backend doubles do. The two can differ for a while: pause() changes the state at once, but the
 * engine may follow in a later event turn or after a fade, so tests drain events or move the fake
 * clock before reading the engine. Likewise the volume in the settings is the chosen one, while
 * the backend's volume moves with a fade. The last test covers a play requested during the startup
 * restore.
 */
#include "player/PlayerFixture.h"

#include "playback/StartupPlaybackSnapshot.h"
#include "player/PlaybackBackends.h"
#include "player/PlayerAudioSettings.h"
#include "player/PlayerLaunchRestore.h"
#include "player/PlayerLoading.h"
#include "player/PlayerQueueEditor.h"
#include "player/PlayerState.h"

#include <limits>

namespace corvanel::test {
namespace {

class PlayerTransportTest : public PlayerFixture {};

TEST_F(PlayerTransportTest, PlayResumesPausesAndReloadsAfterStop) {
    auto list = tracks(2);
    player->setQueue(list, 0, std::nullopt, false, std::nullopt);
    ASSERT_TRUE(playAndWait());
    EXPECT_EQ(list[0]->playCount(), 1);
    EXPECT_TRUE(list[0]->lastPlayedDate().has_value());
    view().refresh(list[0]);
    EXPECT_EQ(list[0]->playCount(), 1);  // saved in the store

    player->play();
    EXPECT_TRUE(console.contains(QStringLiteral("▶️ [PlayerManager] play() ignored — already playing current track")));

    player->pause();
    EXPECT_EQ(player->playbackState(), PlaybackState::paused());
    EXPECT_TRUE(engine->playerPlaying);  // the backend pauses at the next turn
    drainEvents();
    EXPECT_FALSE(engine->playerPlaying);

    // Taken after the first load, so that the resume must leave it as it is and the play after
    // stop() must add exactly one.
    const int loads = events.count(QStringLiteral("player.load.track"));
    player->play();
    ASSERT_TRUE(runEventsUntil([&] { return engine->playerPlaying; }));
    EXPECT_EQ(events.count(QStringLiteral("player.load.track")), loads);  // resumed, not loaded
    EXPECT_EQ(list[0]->playCount(), 1);

    player->stop();
    // A paused track resumes, but a stopped one has no loaded track identifier any more, which
    // makes the next play() load it again.
    EXPECT_FALSE(player->loading().loader().loadedTrackID().has_value());
    ASSERT_TRUE(playAndWait());
    EXPECT_EQ(events.count(QStringLiteral("player.load.track")), loads + 1);
}

TEST_F(PlayerTransportTest, PlayWithoutCurrentTrackStartsTheFirstEntry) {
    auto list = tracks(2);
    player->play();  // empty queue: nothing
    EXPECT_EQ(player->playbackState(), PlaybackState::idle());
    player->setQueue(list, 1, std::nullopt, false, std::nullopt);
    // The empty list takes the current track away, and updateQueue then fills the queue without
    // choosing an entry. That leaves play() to pick entry 0, although index 1 was current before.
    player->setCurrentTrack({}, 0, std::nullopt, false);
    player->queueEditor().updateQueue(list);
    player->play();
    EXPECT_EQ(player->currentTrack(), list[0]);
    ASSERT_TRUE(waitUntilPlayingCurrent());
}

TEST_F(PlayerTransportTest, AFadedPauseIsUndoneByPlayBeforeTheFadeEnds) {
    player->audioSettings().setFadeDuration(2);
    settings->setPlayerVolume(0.8);
    auto list = tracks(1);
    player->setQueue(list, 0, std::nullopt, false, std::nullopt);
    ASSERT_TRUE(playAndWait());
    player->pause();
    EXPECT_EQ(player->playbackState(), PlaybackState::paused());
    player->play();  // the fade-out is cancelled before it completes
    drainEvents();
    // Five seconds exceed the two-second fade. If its completion had survived the play(), it would
    // pause the engine here.
    clock.advance(5);
    drainEvents();
    EXPECT_TRUE(engine->playerPlaying);
    EXPECT_EQ(player->playbackState(), PlaybackState::playing());
}

TEST_F(PlayerTransportTest, PauseWithFadesAtSilenceActsWithinTheCommand) {
    player->audioSettings().setFadeDuration(2);
    settings->setPlayerVolume(0);
    auto list = tracks(1);
    player->setQueue(list, 0, std::nullopt, false, std::nullopt);
    ASSERT_TRUE(playAndWait());
    // The backend's volume is set to 0 as well as the stored one, leaving nothing to fade. The
    // engine must then be paused when pause() returns, without a drain.
    player->backends().audio().setVolume(0);
    player->pause();
    EXPECT_FALSE(engine->playerPlaying);
}

TEST_F(PlayerTransportTest, ResumingWithoutFadesRestoresTheVolumeAFadeTookAway) {
    player->audioSettings().setFadeDuration(0.5);
    settings->setPlayerVolume(0.6);
    auto list = tracks(1);
    player->setQueue(list, 0, std::nullopt, false, std::nullopt);
    ASSERT_TRUE(playAndWait());
    player->pause();
    // The fade-out runs to its end.
    ASSERT_TRUE(runEventsUntil([&] {
        // The condition moves the clock itself, so the half-second fade advances in steps of 0.1
        // with event turns between them.
        clock.advance(0.1);
        return !engine->playerPlaying;
    }));
    // The fade leaves the backend at 0 while the settings keep 0.6. With fades switched off no
    // fade-in would raise it again, so play() has to restore the stored volume.
    EXPECT_FLOAT_EQ(player->backends().audio().userVolume(), 0.0f);
    player->audioSettings().setFadeDuration(0);
    player->play();
    ASSERT_TRUE(runEventsUntil([&] { return engine->playerPlaying; }));
    EXPECT_FLOAT_EQ(player->backends().audio().userVolume(), 0.6f);
}

TEST_F(PlayerTransportTest, StopWritesTheSnapshotAsStoppedNow) {
    player->audioSettings().setFadeDuration(3);
    auto list = tracks(1);
    player->setQueue(list, 0, std::nullopt, false, std::nullopt);
    ASSERT_TRUE(playAndWait());
    player->stop();  // the fade is still running
    // No event turn or clock step comes before this load, so the snapshot has to be written inside
    // stop() and not at the end of the fade.
    const auto snapshot = StartupPlaybackSnapshot::load(*defaults);
    ASSERT_TRUE(snapshot.has_value());
    EXPECT_EQ(snapshot->trackID, list[0]->id());
    EXPECT_EQ(snapshot->lastUserStoppedAt, std::optional(clock.now()));
}

TEST_F(PlayerTransportTest, VolumeAndMute) {
    // Values above 1 are limited to 1, and the result has to reach all three backends.
    player->setVolume(1.5f);
    EXPECT_DOUBLE_EQ(settings->playerVolume(), 1.0);
    EXPECT_FLOAT_EQ(player->backends().audio().userVolume(), 1.0f);
    EXPECT_FLOAT_EQ(video->volume, 1.0f);
    EXPECT_FLOAT_EQ(podcast->volume, 1.0f);

    player->setVolume(std::nanf(""));  // not stored
    EXPECT_DOUBLE_EQ(settings->playerVolume(), 1.0);

    player->setVolume(0.4f);
    player->toggleMute();
    // The volume passes through a float, and 0.4f is about 0.400000006 as a double, hence the
    // tolerance.
    EXPECT_NEAR(player->state().volumeBeforeMute(), 0.4, 1e-6);
    EXPECT_DOUBLE_EQ(settings->playerVolume(), 0.0);
    player->toggleMute();
    EXPECT_NEAR(settings->playerVolume(), 0.4, 1e-6);

    // A new player does not carry over the 0.4 remembered above. At volume 0 the toggle counts as
    // unmuting and uses the initial value.
    makePlayer();
    settings->setPlayerVolume(0);
    player->toggleMute();  // volumeBeforeMute 0.7 at creation
    EXPECT_NEAR(settings->playerVolume(), 0.7, 1e-6);
}

TEST_F(PlayerTransportTest, ANonFiniteVolumeIsIgnoredAndTheVolumeStays) {
    player->setVolume(0.3);
    // Limiting alone would turn infinity into 1 and minus infinity into 0, so these values have to
    // be refused before any limit is applied.
    for (const double volume : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                                -std::numeric_limits<double>::infinity()}) {
        player->setVolume(volume);
        EXPECT_NEAR(settings->playerVolume(), 0.3, 1e-6) << volume;
        EXPECT_FLOAT_EQ(player->backends().audio().userVolume(), 0.3f) << volume;
        EXPECT_FLOAT_EQ(video->volume, 0.3f) << volume;
        EXPECT_FLOAT_EQ(podcast->volume, 0.3f) << volume;
    }
}

TEST_F(PlayerTransportTest, APlayDuringTheRestoreWaitsForIt) {
    auto list = tracks(2);
    player->restore().setPlaybackStateRestoreInProgress(true);
    player->play();
    EXPECT_TRUE(console.contains(
        QStringLiteral("▶️ [PlayerManager] Queued startup play until playback state restore completes")));
    EXPECT_EQ(events.count(QStringLiteral("player.play.deferred")), 1);
    player->setCurrentTrack(list, 1, std::nullopt, false);  // what the restore does
    // Ending the restore releases the held play. It starts whatever is current by then, which is
    // why list[1] plays and not the first entry.
    player->restore().setPlaybackStateRestoreInProgress(false);
    ASSERT_TRUE(waitUntilPlayingCurrent());
    EXPECT_EQ(player->currentTrack(), list[1]);
}

}  // namespace
}  // namespace corvanel::test
