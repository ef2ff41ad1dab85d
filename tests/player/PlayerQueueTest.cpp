/*
 * Runs queue operations through a complete PlayerManager, so the effects on the current track,
 * loader, settings, playlists and now playing entry can be seen together. A test usually fills the
 * queue with setQueue(), edits it through the queue editor, the navigator or a deletion notice,
 * and then reads the player's state or the captured console lines. Loading finishes on the event
 * loop, so tests that expect playback wait with runEventsUntil(). setQueue() by itself selects a
 * track without playing it, which is why many tests work on a player that isn't playing.
 */
#include "player/PlayerFixture.h"

#include "library/PlaylistCatalog.h"
#include "platform/notify/NotificationCenter.h"
#include "player/PlayerLoading.h"
#include "player/PlayerNavigator.h"
#include "player/PlayerQueueEditor.h"
#include "player/PlayerState.h"
#include "player/PlayerTimeline.h"

namespace corvanel::test {
namespace {

class PlayerQueueTest : public PlayerFixture {
protected:
    QStringList titles() const {
        QStringList out;
        for (const auto& t : player->state().queue())
            out << t->title();
        return out;
    }
    // Builds the expected titles for the tracks of tracks(), where index 3 is t3.flac, so that
    // they can be compared with titles().
    QStringList names(std::initializer_list<int> indexes) const {
        QStringList out;
        for (int i : indexes)
            out << QStringLiteral("t%1.flac").arg(i);
        return out;
    }
};

TEST_F(PlayerQueueTest, StartIndexIsLimitedToTheList) {
    auto list = tracks(4);
    // Out of range starts are clamped at both ends: -3 becomes 0, and 4 in a list of four becomes
    // 3.
    player->setQueue(list, -3, std::nullopt, false, PlayMode::sequential);
    EXPECT_EQ(player->state().currentIndex(), 0);
    EXPECT_EQ(player->currentTrack(), list[0]);
    player->setQueue(list, 4, std::nullopt, false, PlayMode::sequential);
    EXPECT_EQ(player->state().currentIndex(), 3);
    EXPECT_EQ(player->currentTrack(), list[3]);
    EXPECT_EQ(settings->lastPlayedTrackID(), std::optional<QUuid>(list[3]->id()));
    // No identifier was passed with the list, so no playlist is remembered for it.
    EXPECT_FALSE(settings->lastPlayedPlaylistID().has_value());
}

TEST_F(PlayerQueueTest, AnEmptyListClearsEverything) {
    auto list = tracks(3);
    // Filled with an identifier and a current entry first, so that the empty list has something to
    // clear in each place checked below.
    player->setQueue(list, 1, PlaylistIdentifier::allTracks(), false, std::nullopt);
    player->setQueue({}, 0, std::nullopt, false, std::nullopt);
    EXPECT_TRUE(player->state().queue().empty());
    EXPECT_EQ(player->state().currentIndex(), -1);
    EXPECT_EQ(player->currentTrack(), nullptr);
    EXPECT_TRUE(player->state().entries().originalTracks().empty());
    EXPECT_FALSE(player->state().entries().originalIdentifier().has_value());
    EXPECT_FALSE(player->state().hasNext());
    EXPECT_FALSE(player->state().hasPrevious());
}

TEST_F(PlayerQueueTest, ShufflePutsTheChosenTrackFirstAndKeepsTheListOrder) {
    auto list = tracks(10);
    player->setQueue(list, 6, std::nullopt, false, PlayMode::shuffle);
    EXPECT_EQ(player->state().queue().front(), list[6]);
    EXPECT_EQ(player->state().currentIndex(), 0);
    // The queue is shuffled while the original order is kept beside it, which is what leaving
    // shuffle mode falls back on.
    EXPECT_EQ(player->state().entries().originalTracks(), list);
    EXPECT_TRUE(console.contains(QStringLiteral("   🔀 Shuffled queue, selected track first: 't6.flac'")));

    // Out of range: a random first entry.
    player->setQueue(list, 99, std::nullopt, false, PlayMode::shuffle);
    // Shuffle doesn't clamp the index as sequential mode does: 99 means that no particular track
    // was chosen.
    EXPECT_TRUE(console.contains(QStringLiteral("   🔀 Shuffled queue for shuffle mode, starting from random first track")));

    // Preserving the playing track when it is in the new list.
    const auto playing = player->currentTrack();
    // The fourth argument asks for the current track to be kept, and it takes precedence over the
    // start index 2. The track only has to be current; play() isn't called in this test.
    player->setQueue(list, 2, std::nullopt, true, PlayMode::shuffle);
    EXPECT_EQ(player->state().queue().front(), playing);
    // Not in the new list: the track at startIndex comes first.
    std::vector<std::shared_ptr<Track>> others(list.begin(), list.begin() + 3);
    // Two or three tracks remain, depending on whether the kept one was among the first three.
    // Index 1 is valid either way.
    others.erase(std::remove(others.begin(), others.end(), playing), others.end());
    player->setQueue(others, 1, std::nullopt, true, PlayMode::shuffle);
    EXPECT_EQ(player->state().queue().front(), others[1]);
}

TEST_F(PlayerQueueTest, SeededShufflesRepeat) {
    auto list = tracks(8);
    player->setQueue(list, 0, std::nullopt, false, PlayMode::shuffle);
    const QStringList first = titles();
    // A new player starts its random sequence again. On the old one the second shuffle would
    // continue the sequence and could give another order.
    makePlayer();  // the same seed
    player->setQueue(list, 0, std::nullopt, false, PlayMode::shuffle);
    EXPECT_EQ(titles(), first);
}

TEST_F(PlayerQueueTest, APlayModeForACustomPlaylistIsStoredBeforeTheShuffleDecision) {
    auto playlist = library->playlistCatalog().createPlaylist(QStringLiteral("Road"));
    auto list = tracks(5);
    // The mode is passed along with the playlist's identifier and has to reach two places: the
    // stored playlist, and this very call, whose queue must already come out shuffled with the
    // chosen track in front.
    player->setQueue(list, 3, PlaylistIdentifier::custom(playlist->id()), false, PlayMode::shuffle);
    EXPECT_EQ(library->playlistCatalog().fetchPlaylist(playlist->id())->playModeRaw(), QStringLiteral("shuffle"));
    EXPECT_EQ(player->state().queue().front(), list[3]);
    // The settings hold the playlist as its storage string, not as a bare ID.
    EXPECT_EQ(settings->lastPlayedPlaylistID(), std::optional(PlaylistIdentifier::custom(playlist->id()).storageString()));
    EXPECT_TRUE(library->playlistCatalog().fetchPlaylist(playlist->id())->lastUsedDate().has_value());
}

TEST_F(PlayerQueueTest, TheSameTrackIdentityKeepsPositionAndPendingSeek) {
    auto list = tracks(3);
    player->setQueue(list, 1, std::nullopt, false, std::nullopt);
    player->seek(42);  // not loaded: remembered
    ASSERT_TRUE(player->timeline().pendingSeek().has_value());
    // Counting starts after the seek, so a time update sent by seek() itself isn't included.
    SignalCounter times(player.get(), &PlayerManager::timeUpdated);
    // Selecting the track that is already current must not reset the timeline: the remembered seek
    // survives and no time update goes out.
    player->setCurrentTrack(list, 1, std::nullopt, false);
    EXPECT_TRUE(player->timeline().pendingSeek().has_value());
    EXPECT_EQ(times.count(), 0);
}

TEST_F(PlayerQueueTest, PlayNextInQueueCases) {
    auto list = tracks(5);
    auto extra = track(QStringLiteral("extra.flac"));
    player->setQueue(list, 1, std::nullopt, false, std::nullopt);

    player->queueEditor().playNextInQueue(extra);
    EXPECT_EQ(titles(), names({0, 1}) + QStringList{QStringLiteral("extra.flac")} + names({2, 3, 4}));

    // Clearing the captured lines makes sure that the message comes from the second request.
    console.lines.clear();
    player->queueEditor().playNextInQueue(extra);
    EXPECT_TRUE(console.contains(QStringLiteral("⏭ Track is already next, no move needed")));

    // The queue is t0, t1, extra, t2, t3, t4 at this point. t4 leaves index 5 and lands at 2,
    // behind the current t1, whose index stays 1.
    player->queueEditor().playNextInQueue(list[4]);  // from 5 to 2
    EXPECT_EQ(player->state().queue()[2], list[4]);
    EXPECT_EQ(player->state().currentIndex(), 1);

    player->queueEditor().playNextInQueue(list[1]);  // the current entry itself: moved onto its own index
    EXPECT_EQ(player->state().currentIndex(), 1);
    EXPECT_EQ(player->state().queue()[1], list[1]);

    // The current entry is the last: an earlier entry goes to the end.
    player->navigator().playQueueItem(5);
    // playQueueItem() was needed for its position only, so the playback is stopped before the
    // queue is edited.
    player->stop();
    console.lines.clear();
    const auto first = player->state().queue()[0];
    player->queueEditor().playNextInQueue(first);
    // Taking the first entry from in front of the current one lowers its index from 5 to 4, and
    // the moved track ends up behind it at 5.
    EXPECT_EQ(player->state().currentIndex(), 4);
    EXPECT_EQ(player->state().queue().back(), first);
    // Now the moved track is itself current and last, so asking for it again finds nothing to do.
    player->navigator().playQueueItem(5);
    player->stop();
    player->queueEditor().playNextInQueue(first);
    EXPECT_TRUE(console.contains(QStringLiteral("⏭ Track is already at the end, no move needed")));
}

TEST_F(PlayerQueueTest, PlayNextInAnEmptyQueueStartsIt) {
    auto one = track(QStringLiteral("one.flac"));
    // Here the player carries out what the editor asks for on an empty queue: the track becomes
    // the whole queue, is made current and starts without a call to play().
    player->queueEditor().playNextInQueue(one);
    EXPECT_EQ(player->state().queue().size(), 1u);
    EXPECT_EQ(player->currentTrack(), one);
    ASSERT_TRUE(runEventsUntil([&] { return player->playbackState().isPlaying(); }));
}

TEST_F(PlayerQueueTest, UpdateQueueFollowsTheCurrentTrack) {
    auto list = tracks(4);
    player->setQueue(list, 1, std::nullopt, false, std::nullopt);
    // In the reversed list the current track goes from index 1 to 2, and the index has to follow
    // it.
    std::vector<std::shared_ptr<Track>> resorted{list[3], list[2], list[1], list[0]};
    player->queueEditor().updateQueue(resorted);
    EXPECT_EQ(player->state().currentIndex(), 2);
    EXPECT_EQ(player->currentTrack(), list[1]);
    // The current track is missing from this list, so the update is refused as a whole and the
    // four entries stay.
    player->queueEditor().updateQueue({list[0], list[2]});
    EXPECT_EQ(player->state().queue().size(), 4u);
    EXPECT_TRUE(console.contains(QStringLiteral("⚠️ Current track not found in new queue, keeping existing queue")));
}

TEST_F(PlayerQueueTest, MovesKeepTheCurrentIndexOnTheCurrentTrack) {
    struct Case {
        int from, to, expected;
    };
    auto list = tracks(6);
    // With 2 current, moving 2 to 5 takes the index along to 5. The moves from -1 and to 6, one
    // past the last index, are ignored, and 3 to 3 changes nothing.
    for (const Case c : {Case{0, 3, 1}, Case{4, 1, 3}, Case{2, 5, 5}, Case{-1, 2, 2}, Case{1, 6, 2}, Case{3, 3, 2}}) {
        // The queue is set anew for each case, so the moves don't build on one another.
        player->setQueue(list, 2, std::nullopt, false, PlayMode::sequential);
        player->queueEditor().moveQueueItem(c.from, c.to);
        EXPECT_EQ(player->state().currentIndex(), c.expected) << c.from << "->" << c.to;
        EXPECT_EQ(player->state().queue()[std::size_t(player->state().currentIndex())], list[2]);
    }
}

TEST_F(PlayerQueueTest, RemovingTheCurrentEntryWhilePausedMarksTheNextForReload) {
    auto list = tracks(3);
    player->setQueue(list, 0, std::nullopt, false, std::nullopt);
    player->queueEditor().removeQueueItem(0);
    EXPECT_EQ(player->currentTrack(), list[1]);
    // The successor is selected but not opened: the loader has no track and is marked, so a later
    // play has to load the file. The now playing entry already shows the new track.
    EXPECT_TRUE(player->loading().loader().needsReload());
    EXPECT_FALSE(player->loading().loader().loadedTrackID().has_value());
    ASSERT_TRUE(nowPlaying->entry.has_value());
    EXPECT_EQ(nowPlaying->entry->track, list[1]);

    player->queueEditor().removeQueueItem(5);  // out of range: nothing
    EXPECT_EQ(player->state().queue().size(), 2u);
    // t1 and t2 are left with t1 current at 0. Removing t2 first makes t1 the only entry, and
    // removing that empties the queue.
    player->queueEditor().removeQueueItem(1);  // not current
    player->queueEditor().removeQueueItem(0);  // the only entry
    EXPECT_TRUE(player->state().queue().empty());
    EXPECT_EQ(player->currentTrack(), nullptr);
    EXPECT_EQ(player->state().currentIndex(), -1);
}

TEST_F(PlayerQueueTest, RemovingThePlayingEntryStartsTheNext) {
    auto list = tracks(3);
    player->setQueue(list, 0, std::nullopt, false, std::nullopt);
    player->play();
    ASSERT_TRUE(runEventsUntil([&] { return player->playbackState().isPlaying(); }));
    player->queueEditor().removeQueueItem(0);
    EXPECT_EQ(player->currentTrack(), list[1]);
    // The state may still be that of the removed track, so the wait also asks for the loaded ID of
    // its successor.
    ASSERT_TRUE(runEventsUntil([&] {
        return player->playbackState().isPlaying() && player->loading().loader().loadedTrackID() == list[1]->id();
    }));
}

TEST_F(PlayerQueueTest, DeletionNoticesTrimTheQueue) {
    auto list = tracks(4);
    player->setQueue(list, 2, std::nullopt, false, std::nullopt);
    // Garbage notices change nothing.
    NotificationCenter::defaultCenter().post(QStringLiteral("TrackWasDeleted"), nullptr, {});
    NotificationCenter::defaultCenter().post(QStringLiteral("TrackWasDeleted"), nullptr,
                                             {{QStringLiteral("trackID"), QStringLiteral("not a uuid")}});
    // Neither a notice without a track ID nor one whose ID isn't a UUID may remove an entry.
    EXPECT_EQ(player->state().queue().size(), 4u);

    NotificationCenter::defaultCenter().post(QStringLiteral("TrackWasDeleted"), nullptr,
                                             {{QStringLiteral("trackID"), list[0]->id()}});
    // t0 stood in front of the current t2, so the index drops from 2 to 1 while the track stays
    // the same.
    EXPECT_EQ(player->state().queue().size(), 3u);
    EXPECT_EQ(player->currentTrack(), list[2]);
    EXPECT_EQ(player->state().currentIndex(), 1);

    NotificationCenter::defaultCenter().post(QStringLiteral("TrackWasDeleted"), nullptr,
                                             {{QStringLiteral("trackID"), list[2]->id()}});
    // Deleting the current track doesn't move on to a neighbour as removeQueueItem() does: nothing
    // is current, the index is -1 and the two other entries stay queued.
    EXPECT_EQ(player->currentTrack(), nullptr);
    EXPECT_EQ(player->state().currentIndex(), -1);
    EXPECT_EQ(player->state().queue().size(), 2u);
}

TEST_F(PlayerQueueTest, ADeletedCurrentTrackIsSkippedWhenPlaying) {
    auto list = tracks(3);
    player->setQueue(list, 2, std::nullopt, false, std::nullopt);
    // The current track and the one before it are both deleted, so a single step back isn't
    // enough. Skipping has to continue until t0, the one entry that can still be played.
    view().deleteObject(list[1]);
    view().deleteObject(list[2]);
    ASSERT_TRUE(view().save().ok());
    player->loading().playCurrentTrack();
    EXPECT_TRUE(console.contains(QStringLiteral("⚠️ [PlayerManager] playCurrentTrack: track is deleted or invalid, skipping")));
    EXPECT_EQ(player->state().queue().size(), 1u);
    EXPECT_EQ(player->currentTrack(), list[0]);
    ASSERT_TRUE(runEventsUntil([&] { return player->playbackState().isPlaying(); }));
}

TEST_F(PlayerQueueTest, RemovingTheSourcePlaylistClosesPlayback) {
    auto playlist = library->playlistCatalog().createPlaylist(QStringLiteral("Gone"));
    auto list = tracks(3);
    player->setQueue(list, 0, PlaylistIdentifier::custom(playlist->id()), false, std::nullopt);
    // The ID of some other playlist is answered with false and leaves the queue alone.
    EXPECT_FALSE(player->queueEditor().handlePlaylistSourceRemoved(QUuid::createUuid(), {}, {}));
    EXPECT_EQ(player->state().queue().size(), 3u);
    // The call names just the first track as removed, yet the queue is emptied completely, because
    // the playlist it came from is gone.
    EXPECT_TRUE(player->queueEditor().handlePlaylistSourceRemoved(playlist->id(), {list[0]->id()}, {}));
    EXPECT_TRUE(player->state().queue().empty());
    EXPECT_EQ(player->playbackState(), PlaybackState::stopped());
    EXPECT_FALSE(player->state().entries().originalIdentifier().has_value());
    // Closing reaches the video and podcast backends as well, although the queue was filled with
    // ordinary tracks and never played.
    EXPECT_TRUE(video->calls.contains(QStringLiteral("stop")));
    EXPECT_TRUE(podcast->calls.contains(QStringLiteral("stop")));
}

}  // namespace
}  // namespace corvanel::test
