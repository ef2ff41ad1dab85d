/*
 * Checks what the player writes down while listening and how a later launch finds its way back
 * from it. There are three records: a position on the track itself, a startup snapshot in
 * `defaults`, and the ids of the last track and playlist in `settings`. Time reports, pausing,
 * stopping, leaving an item and quitting update them, each record by its own rules, so one may be
 * written while another stays empty. The restorer reads them back and falls back to the recent
 * playlist when the saved ids lead nowhere.
 */
#include "player/PlayerFixture.h"

#include "library/LibraryTrackList.h"
#include "library/PlaylistCatalog.h"
#include "library/PlaylistTrackEditor.h"
#include "playback/PlaybackStateRestorer.h"
#include "playback/StartupPlaybackSnapshot.h"
#include "player/PlayerLaunchRestore.h"
#include "player/PlayerQueueEditor.h"
#include "player/PlayerSessionWriter.h"
#include "player/PlayerState.h"

namespace corvanel::test {
namespace {

class PlayerPersistenceTest : public PlayerFixture {
protected:
    // Refreshes the track first, so that a position set in memory but not saved does not pass as
    // stored.
    double storedPosition(const std::shared_ptr<Track>& t) {
        view().refresh(t);
        return t->lastPlaybackPosition();
    }
};

TEST_F(PlayerPersistenceTest, ShortSongsKeepNoPositionButRewriteTheSnapshotPerBucket) {
    auto song = tracks(1, 180);
    player->setQueue(song, 0, std::nullopt, false, std::nullopt);
    ASSERT_TRUE(playAndWait());
    for (double t : {1.0, 3.0, 6.0, 8.0, 11.0})
        reportTime(t);
    // The two records differ for a song of 180 seconds: the track keeps 0, while the snapshot
    // follows playback up to 11.0.
    EXPECT_DOUBLE_EQ(storedPosition(song[0]), 0);
    const auto snapshot = StartupPlaybackSnapshot::load(*defaults);
    ASSERT_TRUE(snapshot.has_value());
    EXPECT_DOUBLE_EQ(snapshot->lastPosition, 11.0);
    // The stop time is missing because the song is still playing; the snapshot was written by time
    // reports alone.
    EXPECT_FALSE(snapshot->lastUserStoppedAt.has_value());
}

TEST_F(PlayerPersistenceTest, LongItemsSavePositionsByBucketAndThreshold) {
    struct Case {
        std::vector<double> times;
        double stored;
    };
    // 5.0 alone is not past the threshold and stores nothing, while 5.2 is and gets stored as it
    // is. After 5.0, the report of 10.0 is saved.
    for (const Case& c : {Case{{5.0}, 0}, Case{{5.0, 10.0}, 10.0}, Case{{5.2}, 5.2}}) {
        auto book = track(QStringLiteral("book.flac"), 2400);
        player->setQueue({book}, 0, std::nullopt, false, std::nullopt);
        ASSERT_TRUE(playAndWait());
        for (double t : c.times)
            reportTime(t);
        EXPECT_DOUBLE_EQ(storedPosition(book), c.stored) << c.times.back();
        // The queue is emptied before the position is set to 0. Clearing it saves where the item
        // was left, so the other order would write the old position back.
        player->setQueue({}, 0, std::nullopt, false, std::nullopt);
        book->setLastPlaybackPosition(0);
        view().save();
    }
}

TEST_F(PlayerPersistenceTest, PauseSavesTheExactPositionAndTheEndClearsIt) {
    auto book = track(QStringLiteral("book.flac"), 2400);
    player->setQueue({book}, 0, std::nullopt, false, std::nullopt);
    ASSERT_TRUE(playAndWait());
    reportTime(12.3);
    player->pause();
    // A pause stores the clock as it stands, without rounding.
    EXPECT_DOUBLE_EQ(storedPosition(book), 12.3);
    player->seek(2340);  // 97.5 %
    // 2340 of 2400 seconds is near enough to the end for the book to count as finished, so the
    // stop stores 0 and the next listen starts from the beginning.
    player->stop();
    EXPECT_DOUBLE_EQ(storedPosition(book), 0);
}

// Whatever follows, the long item resumes where it was left: a stop keeps
// its position and puts the clock back at the start, so the clock then says
// nothing of where it was, unless a position was asked for since.
TEST_F(PlayerPersistenceTest, ALongItemKeepsItsPositionWhateverFollowsInEveryState) {
    enum class Left { playing, paused, stopped, stoppedThenSought };
    enum class Switch { otherRowPlayed, next, queueReplaced, entryRemoved, queueCleared, stop, pause, quit };
    struct Row {
        Left left;
        double expected;
    };
    // Only the last row expects another value: the seek to 50 after the stop is a new position and
    // replaces 43. In the plain stopped row the clock stands at 0, and that 0 must not be saved
    // over 43.
    const Row rows[] = {{Left::playing, 43}, {Left::paused, 43}, {Left::stopped, 43}, {Left::stoppedThenSought, 50}};
    for (const Row& row : rows) {
        for (Switch change : {Switch::otherRowPlayed, Switch::next, Switch::queueReplaced, Switch::entryRemoved,
                              Switch::queueCleared, Switch::stop, Switch::pause, Switch::quit}) {
            // Both enums print as numbers counted from 0 in the order declared, so "left 2, switch
            // 4" means stopped, then queueCleared.
            SCOPED_TRACE(testing::Message() << "left " << int(row.left) << ", switch " << int(change));
            auto book = track(QStringLiteral("book.flac"), 2400);
            auto other = track(QStringLiteral("other.flac"), 2400);
            player->setQueue({book, other}, 0, std::nullopt, false, std::nullopt);
            ASSERT_TRUE(playAndWait());
            reportTime(40);
            // The second report is the expected one: finding 40 afterwards would mean that leaving
            // the item does not save where it really was.
            reportTime(43);
            if (row.left == Left::paused)
                player->pause();
            if (row.left == Left::stopped || row.left == Left::stoppedThenSought)
                player->stop();
            // Queued reports are delivered before the seek and the change below, so both meet a
            // player that has settled.
            drainEvents();
            if (row.left == Left::stoppedThenSought)
                player->seek(50);
            switch (change) {
            case Switch::otherRowPlayed: player->play(other); break;
            case Switch::next: player->playNext(); break;
            case Switch::queueReplaced: player->setQueue({other}, 0, std::nullopt, false, std::nullopt); break;
            // Entry 0 is the current one, so this removes the book while it is still the item in
            // use.
            case Switch::entryRemoved: player->queueEditor().removeQueueItem(0); break;
            case Switch::queueCleared: player->setQueue({}, 0, std::nullopt, false, std::nullopt); break;
            // For an item already stopped this is a second stop, which must leave the stored
            // position alone even though the clock is at 0.
            case Switch::stop: player->stop(); break;
            case Switch::pause: player->pause(); break;
            case Switch::quit: player->sessionWriter().persistForTermination(); break;
            }
            drainEvents();
            EXPECT_DOUBLE_EQ(storedPosition(book), row.expected);
            // Empties the queue so that the next combination does not begin with this book as the
            // current item.
            player->setQueue({}, 0, std::nullopt, false, std::nullopt);
            drainEvents();
        }
    }
}

TEST_F(PlayerPersistenceTest, StreamedEpisodesRememberPositionsButLeaveNoSnapshot) {
    auto song = tracks(1);
    player->setQueue(song, 0, std::nullopt, false, std::nullopt);
    ASSERT_TRUE(playAndWait());
    // The song's snapshot has to exist first. Its absence further down then proves that the
    // episode removed it, not that none was ever written.
    ASSERT_TRUE(StartupPlaybackSnapshot::load(*defaults).has_value());

    auto ep = track(QStringLiteral("ep"), 300);
    ep->setIsPodcastEpisode(true);
    ep->setFileURLString(QStringLiteral("https://feeds.example/e.mp3"));
    // The outcome holds no error and is given at once, so the load succeeds within play() and
    // nothing below has to wait.
    podcast->immediateLoadOutcome = std::optional<AudioError>();
    player->setQueue({ep}, 0, std::nullopt, false, std::nullopt);
    player->play();
    EXPECT_FALSE(StartupPlaybackSnapshot::load(*defaults).has_value());
    podcast->reportTime(50);
    player->pause();
    // The episode's position is kept on the track itself, even though no snapshot is left to name
    // it at the next launch.
    EXPECT_DOUBLE_EQ(storedPosition(ep), 50);
}

TEST_F(PlayerPersistenceTest, SnapshotPositionsAreLimitedToTheDuration) {
    auto song = tracks(1, 240);
    player->setQueue(song, 0, std::nullopt, false, std::nullopt);
    // The position of 250 is cut to the duration of 240 that is passed in with it.
    player->sessionWriter().persistStartupSnapshot(song[0], 250, 240, clock.now());
    EXPECT_DOUBLE_EQ(StartupPlaybackSnapshot::load(*defaults)->lastPosition, 240);
    // A duration of 0 sets no limit. Cutting to it would lose the position, so 250 is stored as
    // given.
    player->sessionWriter().persistStartupSnapshot(song[0], 250, 0, clock.now());
    EXPECT_DOUBLE_EQ(StartupPlaybackSnapshot::load(*defaults)->lastPosition, 250);
}

TEST_F(PlayerPersistenceTest, ARemoteStreamWithoutBookmarkIsKeptOnlyWhenStopped) {
    auto remote = track(QStringLiteral("remote"));
    remote->setFileURLString(QStringLiteral("https://music.example/song.mp3"));
    player->setQueue({remote}, 0, std::nullopt, false, std::nullopt);
    // Position and duration are 0 and no stop time is given, so there is nothing to come back to
    // and no snapshot is kept.
    player->sessionWriter().persistStartupSnapshot(remote, 0, 0, std::nullopt);
    EXPECT_FALSE(StartupPlaybackSnapshot::load(*defaults).has_value());
    // The stream is the same and still has no bookmark, but quitting records a stop time, and that
    // is enough for the snapshot to be kept.
    player->sessionWriter().persistForTermination();
    const auto stopped = StartupPlaybackSnapshot::load(*defaults);
    ASSERT_TRUE(stopped.has_value());
    EXPECT_EQ(stopped->backend, StartupPlaybackBackend::remote);
    EXPECT_TRUE(stopped->lastUserStoppedAt.has_value());
}

TEST_F(PlayerPersistenceTest, TheStartedTracksListIsRemembered) {
    auto playlist = library->playlistCatalog().createPlaylist(QStringLiteral("Evening"));
    auto list = tracks(3);
    auto extra = track(QStringLiteral("extra.flac"));
    const auto identifier = PlaylistIdentifier::custom(playlist->id());
    player->setQueue(list, 1, identifier, false, std::nullopt);
    ASSERT_TRUE(playAndWait());
    // Starting the track records the playlist in the setting and in the snapshot, and the track on
    // the playlist itself. The next test relies on the snapshot's copy.
    EXPECT_EQ(settings->lastPlayedPlaylistID(), std::optional(identifier.storageString()));
    EXPECT_EQ(library->playlistCatalog().fetchPlaylist(playlist->id())->lastPlayedTrackID(), list[1]->id());
    EXPECT_EQ(StartupPlaybackSnapshot::load(*defaults)->playlistID, std::optional(identifier.storageString()));

    // The extra track is queued after the current one but does not belong to the playlist.
    // Starting it has to clear the saved playlist, or a restore would look for the track in a list
    // that does not hold it.
    player->queueEditor().playNextInQueue(extra);
    player->playNext(true);
    ASSERT_TRUE(waitUntilPlayingCurrent());
    EXPECT_FALSE(settings->lastPlayedPlaylistID().has_value());
    EXPECT_TRUE(console.contains(QStringLiteral("💾 [TASK-71] Cleared lastPlayedPlaylistID for started track")));
}

TEST_F(PlayerPersistenceTest, ASnapshotWrittenByOnePlayerIsRestoredByAFreshOne) {
    auto playlist = library->playlistCatalog().createPlaylist(QStringLiteral("Study"));
    auto list = tracks(4);
    // The tracks must be in the playlist as well as in the queue, because a restore is given only
    // the library and has to rebuild the queue from there.
    for (const auto& t : list)
        library->playlistEditor().addTrack(t, playlist);
    const auto identifier = PlaylistIdentifier::custom(playlist->id());
    player->setQueue(list, 2, identifier, false, std::nullopt);
    ASSERT_TRUE(playAndWait());
    player->sessionWriter().persistForTermination();
    // The setting is lost; the snapshot still names the list.
    settings->setLastPlayedPlaylistID(std::nullopt);

    // The fresh player starts without a queue; what it knows comes from the stored records. The
    // library's tracks are loaded before the restorer looks for the saved one.
    makePlayer();
    library->trackList().loadTracks();
    player->restore().restorer().restorePlaybackState(*library);
    ASSERT_NE(player->currentTrack(), nullptr);
    EXPECT_EQ(player->currentTrack()->id(), list[2]->id());
    EXPECT_EQ(player->state().currentIndex(), 2);
    EXPECT_EQ(player->state().entries().originalIdentifier(), std::optional(identifier));
    EXPECT_TRUE(console.contains(QStringLiteral("💾 [TASK-71] Recovered lastPlayedPlaylistID from startup snapshot: ")));
    // The restored context stays saved for the next launch.
    EXPECT_EQ(settings->lastPlayedPlaylistID(), std::optional(identifier.storageString()));
    // Restoring brings back the entry and its list but does not start playback.
    EXPECT_FALSE(player->playbackState().isPlaying());
}

TEST_F(PlayerPersistenceTest, RestoreFallbacks) {
    // No saved id: nothing.
    player->restore().restorer().restorePlaybackState(*library);
    EXPECT_TRUE(console.contains(QStringLiteral("⚠️ [TASK-71] No lastPlayedTrackID found in settings")));
    EXPECT_EQ(player->currentTrack(), nullptr);

    // A saved id naming no track and no playlist: both ids removed, event recorded.
    settings->setLastPlayedTrackID(QUuid::createUuid());
    settings->setLastPlayedPlaylistID(QStringLiteral("allTracks"));
    player->restore().restorer().restorePlaybackState(*library);
    EXPECT_FALSE(settings->lastPlayedTrackID().has_value());
    EXPECT_FALSE(settings->lastPlayedPlaylistID().has_value());
    EXPECT_EQ(events.count(QStringLiteral("player.restore.empty")), 1);

    // The recent playlist: its last played track comes first.
    auto playlist = library->playlistCatalog().createPlaylist(QStringLiteral("Recent"));
    auto list = tracks(3);
    for (const auto& t : list)
        library->playlistEditor().addTrack(t, playlist);
    // The third track is recorded as last played, so index 2 proves that this record was used and
    // not simply the first entry.
    library->playlistCatalog().updatePlaylistLastPlayedTrack(playlist->id(), list[2]->id());
    // Once more the saved id matches no track, and the previous restore removed the playlist id,
    // so only the recent playlist can give an answer.
    settings->setLastPlayedTrackID(QUuid::createUuid());
    library->trackList().loadTracks();
    player->restore().restorer().restorePlaybackState(*library);
    EXPECT_EQ(player->currentTrack(), list[2]);
    EXPECT_EQ(player->state().currentIndex(), 2);
    EXPECT_EQ(player->state().entries().originalIdentifier(),
              std::optional(PlaylistIdentifier::custom(playlist->id())));

    // A garbage context text: the recent playlist again.
    settings->setLastPlayedTrackID(list[0]->id());
    settings->setLastPlayedPlaylistID(QStringLiteral("custom:not-a-uuid"));
    player->restore().restorer().restorePlaybackState(*library);
    EXPECT_EQ(player->currentTrack(), list[2]);
}

}  // namespace
}  // namespace corvanel::test
