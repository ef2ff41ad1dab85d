/*
 * Checks how a change made through one part of the player shows up in the others: in the stored
 * settings, in the audio, video and podcast backends, and in the signals sent to listeners. The
 * tests act on the fixture's `player` and read the results from the objects around it, such as
 * `settings`, `video`, `library` and `events`. None of them calls play, so the states they see
 * come from setters, from setQueue and from backend reports handed in directly. Where a test
 * counts signals, the order matters: the counter is attached, or its total noted, after the setup
 * whose own signals must not be counted.
 */
#include "player/PlayerFixture.h"

#include "library/PlaylistCatalog.h"
#include "playback/PlaybackViewStatePublisher.h"
#include "player/PlaybackBackends.h"
#include "player/PlayerAudioSettings.h"
#include "player/PlayerBackendEvents.h"
#include "player/PlayerEventRecorder.h"
#include "player/PlayerPlaybackModes.h"
#include "player/PlayerQueueEditor.h"
#include "player/PlayerRouteFollower.h"
#include "player/PlayerStageScenePreferenceTitles.h"
#include "player/PlayerState.h"

#include <cmath>

namespace corvanel::test {
namespace {

class PlayerManagerTest : public PlayerFixture {};

TEST_F(PlayerManagerTest, StartsIdleWithAnEmptyQueue) {
    EXPECT_EQ(player->playbackState(), PlaybackState::idle());
    // -1 stands for no current entry; 0 would already name the first one.
    EXPECT_EQ(player->state().currentIndex(), -1);
    EXPECT_TRUE(player->state().queue().empty());
    EXPECT_EQ(player->state().playbackViewState(), PlaybackViewState::initial());
    EXPECT_EQ(player->backends().active(), PlaybackBackend::audio);
    // Route monitoring runs before any queue is set, and its reports go to the player's own
    // follower: the delegate is compared by address, so a second follower object would fail.
    EXPECT_TRUE(routes->monitoring);
    EXPECT_EQ(routes->delegate, &player->routeFollower());
}

// One call leaves two values behind. The setting and the three backends get the rate limited to
// 0.5 to 3.0, while modes().playbackRate() returns what was assigned: after 5.0 the backends run
// at 3.0 and the getter still says 5.0.
TEST_F(PlayerManagerTest, RatesAreStoredClampedWhileTheAssignedValueIsKept) {
    struct Case {
        float assigned;
        double stored;
    };
    // NaN ends at the lower bound, 0.5, and not at normal speed.
    for (const Case c : {Case{0.25f, 0.5}, Case{5.0f, 3.0}, Case{std::nanf(""), 0.5}, Case{1.5f, 1.5}}) {
        player->modes().setPlaybackRate(c.assigned);
        EXPECT_DOUBLE_EQ(settings->playbackRate(), c.stored) << c.assigned;
        EXPECT_FLOAT_EQ(player->backends().audio().playbackRate(), float(c.stored)) << c.assigned;
        EXPECT_FLOAT_EQ(video->rate, float(c.stored));
        EXPECT_FLOAT_EQ(podcast->rate, float(c.stored));
        // NaN equals nothing, not even itself, so the kept value cannot be compared in that row.
        if (!std::isnan(c.assigned)) {
            EXPECT_FLOAT_EQ(player->modes().playbackRate(), c.assigned);
        }
    }
}

// The lock only masks the chosen 2.0 and does not replace it. Switching companion mode on brings
// 2.0 back without another setPlaybackRate, so setCompanionMode has to hand the new effective rate
// to the backend itself, in both directions.
TEST_F(PlayerManagerTest, ALockedPageRatePlaysAtOneUnlessCompanionModeIsOn) {
    settings->setPlayerPageRateLocked(true);
    player->modes().setPlaybackRate(2.0f);
    EXPECT_FLOAT_EQ(player->backends().audio().playbackRate(), 1.0f);
    player->modes().setCompanionMode(true);
    EXPECT_FLOAT_EQ(player->backends().audio().playbackRate(), 2.0f);
    player->modes().setCompanionMode(false);
    EXPECT_FLOAT_EQ(player->backends().audio().playbackRate(), 1.0f);
}

TEST_F(PlayerManagerTest, ALiveStreamAlwaysPlaysAtOne) {
    player->modes().setPlaybackRate(2.0f);
    auto radio = track(QStringLiteral("radio"));
    radio->setIsLiveStream(true);
    radio->setFileURLString(QStringLiteral("https://radio.example/stream"));
    player->setQueue({radio}, 0, std::nullopt, false, std::nullopt);
    EXPECT_FLOAT_EQ(player->modes().effectiveVideoPlaybackRate(), 1.0f);
    EXPECT_DOUBLE_EQ(player->modes().nowPlayingPlaybackRate(), 1.0);
    // The live stream rule does not reach this value: it keeps the chosen 2.0 while the two rates
    // above report 1.
    EXPECT_FLOAT_EQ(player->modes().effectivePlaybackRate(), 2.0f);
}

TEST_F(PlayerManagerTest, RepublishingTheCurrentTrackAnnouncesTheSameObjectWithoutReloadingIt) {
    std::vector<std::shared_ptr<Track>> announced;
    QObject::connect(player.get(), &PlayerManager::currentTrackChanged, player.get(),
                     [&](const std::shared_ptr<Track>& t) { announced.push_back(t); });
    player->state().republishCurrentTrack();  // nothing current: nothing to announce
    EXPECT_TRUE(announced.empty());
    auto radio = track(QStringLiteral("radio"));
    radio->setIsLiveStream(true);
    radio->setFileURLString(QStringLiteral("https://radio.example/stream"));
    player->setQueue({radio}, 0, std::nullopt, false, std::nullopt);
    // Setting the queue can announce and load the track by itself. The list is emptied and the
    // load count taken only now, so that the checks below see nothing but the republish.
    announced.clear();
    const size_t loadsBefore = video->loadedTracks.size();
    // The artwork changes inside the same Track object, and listeners must be handed that object
    // again. A reload would show as one more entry in video->loadedTracks.
    radio->setArtworkData(QByteArray("logo"));
    player->state().republishCurrentTrack();
    ASSERT_EQ(announced.size(), 1u);
    EXPECT_EQ(announced.front(), radio);
    EXPECT_EQ(player->currentTrack(), radio);
    EXPECT_EQ(video->loadedTracks.size(), loadsBefore);
}

// Unlike the playback rate, the limited value replaces the assigned one: after 5 the getter
// returns 3. NaN becomes 1, the lower bound, just as 0.5 does.
TEST_F(PlayerManagerTest, BaseVolumeBoostIsKeptWithinOneToThree) {
    struct Case {
        double assigned;
        double kept;
    };
    for (const Case c : {Case{5, 3}, Case{0.5, 1}, Case{std::nan(""), 1}, Case{2.2, 2.2}}) {
        player->audioSettings().setBaseVolumeBoost(c.assigned);
        EXPECT_DOUBLE_EQ(player->audioSettings().baseVolumeBoost(), c.kept);
        // Compared after narrowing to float, because 2.2 as a float and 2.2 as a double are
        // different numbers.
        EXPECT_FLOAT_EQ(player->backends().audio().baseVolumeBoost(), float(c.kept));
    }
}

TEST_F(PlayerManagerTest, NavigationFlagsFollowTheModeAndPosition) {
    auto list = tracks(3);
    player->setQueue(list, 2, std::nullopt, false, PlayMode::sequential);
    EXPECT_TRUE(player->state().hasPrevious());
    // hasNext says whether the mode itself leads on from here, not whether the user can move:
    // playNext on request still wraps from the last entry to 0 in sequential mode, as the
    // navigation tests show.
    EXPECT_FALSE(player->state().hasNext());
    player->modes().setPlayMode(PlayMode::single);
    EXPECT_FALSE(player->state().hasNext());
    player->modes().setPlayMode(PlayMode::repeatAll);
    EXPECT_TRUE(player->state().hasNext());

    player->setQueue({list[0]}, 0, std::nullopt, false, PlayMode::repeatAll);
    // The two flags are not mirror images: a lone entry under repeatAll is followed by itself, yet
    // it has no previous one.
    EXPECT_TRUE(player->state().hasNext());
    EXPECT_FALSE(player->state().hasPrevious());

    // Index 0 points at nothing in an empty queue; it is accepted, and both flags go false.
    player->setQueue({}, 0, std::nullopt, false, std::nullopt);
    EXPECT_FALSE(player->state().hasNext());
    EXPECT_FALSE(player->state().hasPrevious());
}

TEST_F(PlayerManagerTest, PlayModeLivesInTheCustomPlaylistOrInTheSetting) {
    // Shuffle here and the rate of 2.0 below differ from the sequential and 1.0 that a playlist
    // without stored values yields, so each check shows which source gave the answer.
    settings->setPlayerPlayMode(QStringLiteral("shuffle"));
    auto playlist = library->playlistCatalog().createPlaylist(QStringLiteral("Mix"));
    auto list = tracks(3);
    const auto identifier = PlaylistIdentifier::custom(playlist->id());
    settings->setPlaybackRate(2.0);
    player->setQueue(list, 0, identifier, false, std::nullopt);
    EXPECT_EQ(player->modes().playMode(), PlayMode::sequential);       // the playlist has none stored
    EXPECT_FLOAT_EQ(player->backends().audio().playbackRate(), 1.0f);  // nor a speed

    // With a custom playlist as context the new mode is written to the playlist, and the setting
    // stays at shuffle for queues that have no such context.
    player->modes().setPlayMode(PlayMode::repeatAll);
    EXPECT_EQ(library->playlistCatalog().fetchPlaylist(playlist->id())->playModeRaw(), QStringLiteral("repeatAll"));
    EXPECT_EQ(settings->playerPlayMode(), QStringLiteral("shuffle"));

    // The playlist is gone: the setting rules and storing changes only it.
    view().deleteObject(playlist);
    ASSERT_TRUE(view().save().ok());
    // No setQueue happens after the deletion, so the mode is looked up when asked for and not
    // remembered from the time the queue was set.
    EXPECT_EQ(player->modes().playMode(), PlayMode::shuffle);
    // Reading the mode falls back to the setting, but writing a rate does not: the queue still
    // carries the identifier of the deleted playlist, so 1.25 is not written to the setting, which
    // keeps 2.0.
    player->modes().setPlaybackRate(1.25f);
    EXPECT_DOUBLE_EQ(settings->playbackRate(), 2.0);  // stored nowhere
}

TEST_F(PlayerManagerTest, TheSameStateOrTrackIdentityPublishesOnce) {
    SignalCounter states(player.get(), &PlayerManager::playbackStateChanged);
    SignalCounter views(&player->state().playbackViewStatePublisher(),
                        &PlaybackViewStatePublisher::playbackViewStateChanged);
    player->backendEvents().handleBackendStateChange(PlaybackState::paused(), PlaybackBackend::audio);
    // The first report moves the state from idle to paused; this second one brings no change and
    // must stay silent for both counters.
    player->backendEvents().handleBackendStateChange(PlaybackState::paused(), PlaybackBackend::audio);
    EXPECT_EQ(states.count(), 1);
    EXPECT_EQ(views.count(), 1);

    auto list = tracks(2);
    player->setQueue(list, 0, std::nullopt, false, std::nullopt);
    SignalCounter visual(&player->state(), &PlayerState::visualContentStateChanged);
    // The view counter has been running since the top of the test, so its total is noted here
    // instead of being compared with zero.
    const int before = int(views.count());
    player->queueEditor().updateQueue(list);  // same current track object, same identity
    EXPECT_EQ(visual.count(), 0);
    EXPECT_EQ(views.count(), before);
}

TEST_F(PlayerManagerTest, NestedDeferralsPublishOnceAndNotWhenNothingChanged) {
    SignalCounter views(&player->state().playbackViewStatePublisher(),
                        &PlaybackViewStatePublisher::playbackViewStateChanged);
    {
        PlaybackViewStatePublisher::DeferralScope outer(player->state().playbackViewStatePublisher());
        {
            PlaybackViewStatePublisher::DeferralScope inner(player->state().playbackViewStatePublisher());
            // The end of the inner scope must not publish, because the outer one is still open.
            // This change and the paused report below then go out together, as one publication,
            // when the outer scope closes.
            player->modes().setCompanionMode(true);
        }
        player->backendEvents().handleBackendStateChange(PlaybackState::paused(), PlaybackBackend::audio);
        EXPECT_EQ(views.count(), 0);
    }
    EXPECT_EQ(views.count(), 1);
    {
        PlaybackViewStatePublisher::DeferralScope outer(player->state().playbackViewStatePublisher());
        // Even an explicit request is dropped if the state at the end of the scope equals the one
        // last published, so the total stays at 1.
        player->state().publishPlaybackViewState();
    }
    EXPECT_EQ(views.count(), 1);
}

TEST_F(PlayerManagerTest, MeasuredLoudnessReachesOnlyTheCurrentAudioTrack) {
    auto list = tracks(2);
    player->setQueue(list, 0, std::nullopt, false, std::nullopt);
    list[1]->setLoudnessAnalyzed(true);
    list[1]->setLoudnessLUFS(-20);
    // list[1] is queued but not current, so its measurement must not change the loudness used for
    // list[0]. Both tracks get the same -20, which leaves the track as the only thing that
    // decides.
    player->state().applyAnalyzedLoudness(list[1]);
    EXPECT_FALSE(player->backends().audio().measuredLoudnessLUFS().has_value());
    list[0]->setLoudnessAnalyzed(true);
    list[0]->setLoudnessLUFS(-20);
    player->state().applyAnalyzedLoudness(list[0]);
    EXPECT_EQ(player->backends().audio().measuredLoudnessLUFS(), std::optional<double>(-20));
}

TEST_F(PlayerManagerTest, StageScenePreferenceTitlesAndScenes) {
    // The title key does not follow the name of the case: subtitleSpotlight looks up a key ending
    // in subtitleGlow. Building keys from case names would miss this text.
    EXPECT_EQ(localizedTitleKey(PlayerStageScenePreference::subtitleSpotlight),
              QStringLiteral("ios.stageScene.subtitleGlow"));
    EXPECT_EQ(localizedTitleKey(PlayerStageScenePreference::auroraFlow), QStringLiteral("ios.stageScene.auroraFlow"));
    EXPECT_FALSE(stageSceneID(PlayerStageScenePreference::automatic).has_value());
    EXPECT_FALSE(stageSceneID(PlayerStageScenePreference::off).has_value());
    // Automatic and off have no scene of their own, so the preview falls back to lyricStage to
    // have something to show.
    EXPECT_EQ(previewSceneID(PlayerStageScenePreference::off), StageSceneID::lyricStage);
    EXPECT_EQ(previewSceneID(PlayerStageScenePreference::automatic), StageSceneID::lyricStage);
    EXPECT_EQ(stageSceneID(PlayerStageScenePreference::subtitleSpotlight), StageSceneID::subtitleSpotlight);
    EXPECT_EQ(stageSceneID(PlayerStageScenePreference::aiComposed), StageSceneID::aiComposed);
    // A preference added later is picked up by this loop. It then needs a scene with the same raw
    // value as its own, because the optional is read without a check.
    for (const auto preference : allCases<PlayerStageScenePreference>()) {
        if (preference != PlayerStageScenePreference::automatic && preference != PlayerStageScenePreference::off) {
            EXPECT_EQ(rawValue(*stageSceneID(preference)), rawValue(preference));
        }
    }
    EXPECT_EQ(localizedTitle(PlayerStageScenePreference::aiComposed), QStringLiteral("AI Show"));
}

TEST_F(PlayerManagerTest, FacadeCommandsNameTheirSource) {
    player->eventRecorder().recordFacadeCommand(QStringLiteral("next.remote"), PlaybackCommandSource::nowPlaying);
    // The reason is the source, a dot and the command: "now.playing" and "next.remote" give
    // "now.playing.next.remote".
    EXPECT_EQ(events.field(events.last(QStringLiteral("facade.command")), QStringLiteral("reason")),
              QStringLiteral("now.playing.next.remote"));
}

}  // namespace
}  // namespace corvanel::test
