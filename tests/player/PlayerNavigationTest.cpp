/*
 * Checks which entry the player moves to when the user asks, when an item ends and when a load or
 * a backend fails, and how shuffling reorders the queue. A failure goes through the loader, which
 * counts failures in a row and chooses between moving on and stopping; the player's loading part
 * then carries that choice out. `start` only sets the queue, so tests that need a loaded item call
 * playAndWait before they act. Backend reports are either handed to backendEvents() directly or
 * raised by the fixture's fake backends, and those that arrive through the event loop have to be
 * waited for.
 */
#include "player/PlayerFixture.h"

#include "model/FileAvailabilityService.h"
#include "player/PlayerBackendEvents.h"
#include "player/PlayerLoading.h"
#include "player/PlayerNavigator.h"
#include "player/PlayerPlaybackModes.h"
#include "player/PlayerState.h"
#include "player/PlayerTimeline.h"

namespace corvanel::test {
namespace {

class PlayerNavigationTest : public PlayerFixture {
protected:
    // The tracks in their original order. The player's queue may be shuffled or shortened, so
    // expectations index into this list to name a track.
    std::vector<std::shared_ptr<Track>> list;
    // Replaces both `list` and the player's queue and does not start playback, so a test can call
    // it again for each case.
    void start(int count, int index, PlayMode mode) {
        list = tracks(count);
        player->setQueue(list, index, std::nullopt, false, mode);
    }
    // A failed load of `trackID` (not marked, advancing), decided by the loader and acted on by the
    // player's loading part; true when playback stopped.
    bool failLoad(const QUuid& trackID) {
        // A stop is recognised by a growing event count and not by the playback state, because the
        // player may not have been playing to begin with.
        const int stops = events.count(QStringLiteral("player.stop.request"));
        LoadOutcome failed;
        failed.kind = LoadOutcome::Kind::failed;
        failed.track = player->currentTrack();
        failed.reason = AudioError::loadFailed(QStringLiteral("failed"));
        // The choice has to be made before apply, which acts on `failed.next`. Each call of
        // failLoad counts as one failure in a row, which FailureLimits relies on.
        failed.next = player->loading().loader().decideAfterFailure(trackID, false, true);
        player->loading().apply(failed);
        return events.count(QStringLiteral("player.stop.request")) > stops;
    }
};

// On the user's request the modes hardly differ: sequential and single wrap at the end just like
// repeatAll (from 2 to 0), and repeatOne leaves its track (from 1 to 2). The limits of a mode show
// only when the advance is automatic, as in the next test.
TEST_F(PlayerNavigationTest, NextAndPreviousInEveryMode) {
    struct Case {
        PlayMode mode;
        int from;
        std::optional<int> userNext;  // none: playNext returns false
        int previous;
    };
    const Case cases[] = {
        {PlayMode::sequential, 2, 0, 1}, {PlayMode::sequential, 0, 1, 2}, {PlayMode::repeatOne, 1, 2, 0},
        {PlayMode::repeatAll, 2, 0, 1},  {PlayMode::single, 0, 1, 2},     {PlayMode::single, 2, 0, 1},
    };
    for (const Case& c : cases) {
        start(3, c.from, c.mode);
        const auto current = player->currentTrack();
        const bool moved = player->playNext();
        ASSERT_EQ(moved, c.userNext.has_value()) << rawValue(c.mode).toStdString();
        EXPECT_EQ(player->state().currentIndex(), *c.userNext) << rawValue(c.mode).toStdString() << " from " << c.from;
        EXPECT_EQ(player->state().lastTrackChangeDirection(), TrackChangeDirection::next);
        EXPECT_TRUE(player->loading().loader().needsReload());  // not playing: not loaded
        // Goes back to the starting entry, so that previous is measured from c.from and not from
        // where next ended: from 0 the step back must give 2, whereas from 1 it would give 0.
        player->setCurrentTrack(player->state().queue(), c.from, std::nullopt, false);
        EXPECT_EQ(player->currentTrack(), current);
        player->playPrevious();
        EXPECT_EQ(player->state().currentIndex(), c.previous) << rawValue(c.mode).toStdString();
        EXPECT_EQ(player->state().lastTrackChangeDirection(), TrackChangeDirection::previous);
    }
}

TEST_F(PlayerNavigationTest, AutomaticAdvanceStopsWhereTheModeSays) {
    struct Case {
        PlayMode mode;
        int from;
        std::optional<int> next;
    };
    for (const Case c : {Case{PlayMode::sequential, 2, std::nullopt}, Case{PlayMode::single, 0, std::nullopt},
                         Case{PlayMode::repeatAll, 2, 0}, Case{PlayMode::sequential, 0, 1}}) {
        start(3, c.from, c.mode);
        // The trigger makes the difference: sequential at entry 2 has no next one here, while the
        // same queue wraps to 0 when the user asks.
        const bool moved = player->playNext(false, QueueAdvanceTrigger::automatic);
        EXPECT_EQ(moved, c.next.has_value()) << rawValue(c.mode).toStdString();
        // When nothing follows, the index stays on the entry that was playing and does not become
        // -1.
        EXPECT_EQ(player->state().currentIndex(), c.next.value_or(c.from));
    }
}

TEST_F(PlayerNavigationTest, AShuffledQueueReshufflesWhenItWraps) {
    start(5, 0, PlayMode::shuffle);
    // Four steps lead from entry 0 to entry 4, the last of five, so the next call is the one that
    // wraps.
    for (int i = 0; i < 4; ++i)
        player->playNext();
    ASSERT_EQ(player->state().currentIndex(), 4);
    const auto heard = player->currentTrack();
    console.lines.clear();
    ASSERT_TRUE(player->playNext());
    EXPECT_EQ(player->state().currentIndex(), 0);
    // The new order must not begin with the track just heard, or it would play twice in a row.
    EXPECT_NE(player->currentTrack(), heard);
    EXPECT_TRUE(console.contains(QStringLiteral("🔀 [PlayerManager] Shuffle cycle wrapped — reshuffled queue")));
    // Only the play order is drawn again. The original list stays as it was, which is what lets
    // the player restore it on leaving shuffle.
    EXPECT_EQ(player->state().entries().originalTracks(), list);

    start(1, 0, PlayMode::shuffle);
    console.lines.clear();
    // A single entry wraps to itself and playNext still succeeds, but there is nothing to reorder
    // and so no message.
    ASSERT_TRUE(player->playNext());
    EXPECT_FALSE(console.contains(QStringLiteral("🔀 [PlayerManager] Shuffle cycle wrapped")));
}

TEST_F(PlayerNavigationTest, LeavingShuffleRestoresTheListOrder) {
    start(10, 4, PlayMode::shuffle);
    // Shuffling moves the chosen track to the front, so its index becomes 0 although it was
    // started at 4.
    EXPECT_EQ(player->state().queue().front(), list[4]);
    player->modes().setPlayMode(PlayMode::sequential);
    // Sequential keeps only the current track and what follows it: list[4] to list[9] are 10 - 4 =
    // 6 entries, with the current one at 0.
    ASSERT_EQ(player->state().queue().size(), 6u);
    EXPECT_EQ(player->state().currentIndex(), 0);
    EXPECT_EQ(player->currentTrack(), list[4]);
    EXPECT_EQ(player->state().queue().back(), list[9]);

    player->modes().setPlayMode(PlayMode::shuffle);
    EXPECT_EQ(player->state().currentIndex(), 0);
    EXPECT_EQ(player->currentTrack(), list[4]);
    player->modes().setPlayMode(PlayMode::repeatAll);
    // Repeat all comes round to the earlier tracks as well, so it needs the whole list: 10 entries
    // again, with the current track back at its own place, 4. The four entries dropped by
    // sequential return, so they must come from the original list and not from the shortened
    // queue.
    ASSERT_EQ(player->state().queue().size(), 10u);
    EXPECT_EQ(player->state().currentIndex(), 4);
    EXPECT_EQ(player->state().queue(), list);
}

TEST_F(PlayerNavigationTest, PreviousRestartsAfterThirtySeconds) {
    start(3, 1, PlayMode::sequential);
    list[1]->setDuration(200);
    // Past 30 seconds, previous rewinds the track and keeps the entry. The limit itself is
    // excluded: at 30.5 the index stays 1, at exactly 30.0 it goes back to 0.
    player->seek(30.5);
    player->playPrevious();
    EXPECT_EQ(player->state().currentIndex(), 1);
    EXPECT_DOUBLE_EQ(player->timeline().currentTime(), 0);
    player->seek(30.0);
    player->playPrevious();
    EXPECT_EQ(player->state().currentIndex(), 0);
    player->playPrevious();
    EXPECT_EQ(player->state().currentIndex(), 2);  // wraps in every mode
    // This only asks for the index and moves nothing: 1 from entry 2, and -1 for an empty queue.
    EXPECT_EQ(player->navigator().previousQueueIndex(), 1);
    player->setQueue({}, 0, std::nullopt, false, std::nullopt);
    EXPECT_EQ(player->navigator().previousQueueIndex(), -1);
}

TEST_F(PlayerNavigationTest, NextWhilePausedShowsTheEntryAndLoadsItOnPlay) {
    start(3, 0, PlayMode::sequential);
    ASSERT_TRUE(playAndWait());
    player->pause();
    // Whatever pausing left in the event queue is delivered before the move, so that it is not
    // taken for a result of playNext.
    drainEvents();
    player->playNext();
    EXPECT_EQ(player->state().currentIndex(), 1);
    ASSERT_TRUE(nowPlaying->entry.has_value());
    EXPECT_EQ(nowPlaying->entry->track, list[1]);
    EXPECT_DOUBLE_EQ(nowPlaying->entry->elapsed, 0);
    // Display and loader part here: now playing already shows list[1] at 0, but that track is not
    // loaded. The next play has to notice this and load it instead of resuming list[0].
    EXPECT_NE(player->loading().loader().loadedTrackID(), std::optional<QUuid>(list[1]->id()));
    ASSERT_TRUE(playAndWait());
    EXPECT_EQ(player->loading().loader().loadedTrackID(), std::optional<QUuid>(list[1]->id()));
}

TEST_F(PlayerNavigationTest, ReportsOfAnInactiveBackendAreDropped) {
    start(2, 0, PlayMode::sequential);
    const int before = events.count(QStringLiteral("player.backend.state"));
    // Audio is the active backend, so neither this state nor the time of 33 may leave a trace, not
    // even a recorded event. Otherwise a backend that has been switched away from could overwrite
    // the state of the one in use.
    video->setState(PlaybackState::playing());
    video->reportTime(33);
    EXPECT_EQ(player->playbackState(), PlaybackState::idle());
    EXPECT_DOUBLE_EQ(player->timeline().currentTime(), 0);
    EXPECT_EQ(events.count(QStringLiteral("player.backend.state")), before);
}

TEST_F(PlayerNavigationTest, TimeUpdatesReachNowPlayingOncePerSecond) {
    start(1, 0, PlayMode::sequential);
    ASSERT_TRUE(playAndWait());
    nowPlaying->elapsedUpdates.clear();
    int times = 0;
    SignalCounter sent(player.get(), &PlayerManager::timeUpdated);
    for (double t : {11.7, 12.2, 12.9})
        reportTime(t);
    times = sent.count();
    EXPECT_EQ(times, 3);
    // An update is sent when the whole second changes: 11.7 falls in second 11 and 12.2 in second
    // 12, while 12.9 is still in second 12 and is held back. The player's own timeUpdated signal
    // is not thinned out and fires three times.
    EXPECT_EQ(nowPlaying->elapsedUpdates, (std::vector<double>{11.7, 12.2}));
    // A time that is not a number, or is negative, puts the clock at 0 and is not passed on as it
    // came.
    reportTime(std::nan(""));
    EXPECT_DOUBLE_EQ(player->timeline().currentTime(), 0);
    reportTime(-3);
    EXPECT_DOUBLE_EQ(player->timeline().currentTime(), 0);
}

TEST_F(PlayerNavigationTest, TheEndOfAnItemFollowsTheMode) {
    // Repeat one: the same track again from 0.
    start(3, 1, PlayMode::repeatOne);
    ASSERT_TRUE(playAndWait());
    player->backendEvents().handleBackendPlaybackFinished(PlaybackBackend::audio);
    EXPECT_EQ(player->state().currentIndex(), 1);
    EXPECT_DOUBLE_EQ(player->timeline().currentTime(), 0);

    // Single: stopped.
    start(3, 0, PlayMode::single);
    ASSERT_TRUE(playAndWait());
    player->backendEvents().handleBackendPlaybackFinished(PlaybackBackend::audio);
    EXPECT_EQ(player->playbackState(), PlaybackState::stopped());

    // Sequential at the last entry: nothing further.
    start(2, 1, PlayMode::sequential);
    ASSERT_TRUE(playAndWait());
    player->backendEvents().handleBackendPlaybackFinished(PlaybackBackend::audio);
    EXPECT_EQ(player->state().currentIndex(), 1);

    // While loading: ignored.
    start(2, 0, PlayMode::sequential);
    player->backendEvents().handleBackendStateChange(PlaybackState::loading(), PlaybackBackend::audio);
    // A finish that arrives during loading cannot be about the item still being loaded. Acting on
    // it would skip entry 0 before it was heard.
    player->backendEvents().handleBackendPlaybackFinished(PlaybackBackend::audio);
    EXPECT_EQ(player->state().currentIndex(), 0);
}

TEST_F(PlayerNavigationTest, TheEndOfAFileAdvancesToTheNext) {
    start(2, 0, PlayMode::sequential);
    ASSERT_TRUE(playAndWait());
    // Here the end comes from the engine and not from a direct call: the clock moves on by 180
    // seconds, the segment completes, and the advance follows through the event loop. That is why
    // both the index and the start of the new entry are waited for.
    clock.advance(180);
    engine->completeSegment();
    ASSERT_TRUE(runEventsUntil([&] { return player->state().currentIndex() == 1; }));
    ASSERT_TRUE(waitUntilPlayingCurrent());
}

// Files stop after five failures in a row, however long the queue. Live streams get one try per
// entry but at least five: 12 streams allow 12 tries, 3 streams still allow 5.
TEST_F(PlayerNavigationTest, FailureLimits) {
    struct Case {
        int queueSize;
        bool live;
        int limit;
    };
    for (const Case c : {Case{8, false, 5}, Case{12, true, 12}, Case{3, true, 5}}) {
        // Repeat all does not run out of entries, so only the limit can end the loop; three
        // streams reach five failures by going round.
        start(c.queueSize, 0, PlayMode::repeatAll);
        for (auto& t : list)
            t->setIsLiveStream(c.live);
        console.lines.clear();
        bool stopped = false;
        int failures = 0;
        // The cap of 20 lies above the largest limit, 12, and ends the loop if no stop ever comes.
        while (!stopped && failures < 20) {
            ++failures;
            stopped = failLoad(player->currentTrack()->id());
        }
        EXPECT_EQ(failures, c.limit) << c.queueSize;
        // QString::arg replaces each %1 with the same argument, so a limit of 5 reads "5/5".
        EXPECT_TRUE(console.contains(QStringLiteral("   ⚠️ Consecutive failures: %1/%1").arg(c.limit)));
        EXPECT_EQ(player->loading().loader().consecutiveFailures(), 0);
    }
}

TEST_F(PlayerNavigationTest, FailureClassesDecideMarkingAndAdvancing) {
    start(4, 0, PlayMode::repeatOne);
    // The availability service is reached through shared() and not through the player, so a mark
    // set elsewhere is cleared before the checks rely on it.
    FileAvailabilityService::shared().markAvailable(list[0]->id());
    // An unsupported format is counted, but it neither marks the file nor moves on, so the entry
    // stays at 0.
    player->loading().loader().handlePlaybackFailure(AudioError::unsupportedFormat(), PlaybackBackend::audio,
                                                     QStringLiteral("AudioService"));
    EXPECT_EQ(player->state().currentIndex(), 0);
    EXPECT_EQ(player->loading().loader().consecutiveFailures(), 1);
    EXPECT_FALSE(FileAvailabilityService::shared().isUnavailable(list[0]->id()));

    player->loading().loader().handlePlaybackFailure(AudioError::decodeFailed(), PlaybackBackend::audio,
                                                     QStringLiteral("AudioService"));
    EXPECT_EQ(player->state().currentIndex(), 1);  // repeat one still moves on after a failure
    EXPECT_FALSE(FileAvailabilityService::shared().isUnavailable(list[0]->id()));

    // The entry is 1 by now, so the mark must land on list[1], the track that failed. Of the three
    // errors tried here, only a missing file marks its track unavailable.
    player->loading().loader().handlePlaybackFailure(AudioError::fileNotFound(), PlaybackBackend::audio,
                                                     QStringLiteral("AudioService"));
    EXPECT_TRUE(FileAvailabilityService::shared().isUnavailable(list[1]->id()));
    EXPECT_TRUE(console.contains(QStringLiteral("AudioService error: fileNotFound")));

    // A failure of a backend that is not active is dropped.
    const int count = player->loading().loader().consecutiveFailures();
    player->loading().loader().handlePlaybackFailure(AudioError::fileNotFound(), PlaybackBackend::video,
                                                     QStringLiteral("VideoPlaybackService"));
    EXPECT_EQ(player->loading().loader().consecutiveFailures(), count);

    // The last entry of a sequential queue.
    start(2, 1, PlayMode::sequential);
    console.lines.clear();
    // After a failure a sequential queue does not wrap as it does for the user: at the last entry
    // the first failure already stops, well below five, and the count starts over.
    EXPECT_TRUE(failLoad(list[1]->id()));
    EXPECT_TRUE(console.contains(QStringLiteral("   🛑 No further track to try, stopping playback")));
    EXPECT_EQ(player->loading().loader().consecutiveFailures(), 0);
}

TEST_F(PlayerNavigationTest, BrokenFilesAreSkippedUntilFiveInARow) {
    start(7, 0, PlayMode::sequential);
    // The files are made unreadable by name before play, so the names have to match those of the
    // tracks in `list`.
    for (int i = 0; i < 7; ++i)
        broken.insert(QStringLiteral("t%1.flac").arg(i));
    player->play();
    // One play sets off the whole chain: each failed load moves on by itself, and the test runs
    // events until the limit is reported.
    ASSERT_TRUE(runEventsUntil(
        [&] { return console.contains(QStringLiteral("   🛑 Max consecutive failures reached, stopping playback")); }));
    for (int i = 1; i <= 5; ++i)
        EXPECT_TRUE(console.contains(QStringLiteral("   ⚠️ Consecutive failures: %1/5").arg(i))) << i;
    // Entries 0 to 4 fail, and the fifth failure stops without moving on. The index therefore
    // stays at 4 although entries 5 and 6 were not tried.
    EXPECT_EQ(player->state().currentIndex(), 4);
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE(FileAvailabilityService::shared().isUnavailable(list[std::size_t(i)]->id())) << i;
    EXPECT_EQ(player->loading().loader().consecutiveFailures(), 0);
    EXPECT_FALSE(player->playbackState().isPlaying());
}

}  // namespace
}  // namespace corvanel::test
