// The player's queue kept in step with the list it was started from, on a
// real store and a real player on fake backends.
#include "ui/library/PlaylistViewState.h"
#include "library/LibraryTrackList.h"

#include "player/PlayerPlaybackModes.h"
#include "player/PlayerQueueEditor.h"
#include "player/PlayerState.h"
#include "ui/library/PlaylistViewStateFixture.h"

namespace corvanel::test {
namespace {

using PlaylistQueueSyncTest = PlaylistViewStateFixture;

TEST_F(PlaylistQueueSyncTest, QueueFollowsTheListItWasStartedFrom) {
    auto p = lettered(4);
    p->setSortType(QStringLiteral("title"));
    p->setSortAscending(false);
    ASSERT_TRUE(view().save().ok());
    PlaylistViewState& s = makeState();
    s.loadPlaylistsAndRestoreSelection();
    s.setSearchText(QStringLiteral("b"));
    ASSERT_EQ(s.listing().filteredTracks().size(), 1u);
    s.queueSync().playTrack(0);
    ASSERT_TRUE(waitUntilPlayingCurrent());
    EXPECT_EQ(titles(player->state().queue()).join(QLatin1Char(' ')), QStringLiteral("B"));
    // A later sort does not change the recorded order; a library change
    // hands the whole list in that order.
    s.orderEditor().selectSortType(SortType::artist);
    EXPECT_EQ(titles(player->state().queue()).join(QLatin1Char(' ')), QStringLiteral("D C B A"));
    EXPECT_EQ(player->currentTrack()->id(), byTitle("B")->id());
    // A new track joins at the end, a removed one leaves, the order stays.
    player->queueEditor().moveQueueItem(0, 3);
    ASSERT_EQ(titles(player->state().queue()).join(QLatin1Char(' ')), QStringLiteral("C B A D"));
    auto e = track(QStringLiteral("E.flac"));
    library->trackList().loadTracks();
    p->addTrack(e->id());
    p->removeTrack(byTitle("A")->id());
    ASSERT_TRUE(view().save().ok());
    s.reload();
    EXPECT_EQ(titles(player->state().queue()).join(QLatin1Char(' ')), QStringLiteral("C B D E"));
}

TEST_F(PlaylistQueueSyncTest, ShuffledQueueKeepsItsOrderOnLibraryChanges) {
    auto p = lettered(6);
    PlaylistViewState& s = makeState();
    s.loadPlaylistsAndRestoreSelection();
    s.queueSync().playTrack(2);
    ASSERT_TRUE(waitUntilPlayingCurrent());
    player->modes().setPlayMode(PlayMode::shuffle);
    const QStringList shuffled = titles(player->state().queue());
    ASSERT_NE(shuffled.join(QLatin1Char(' ')), QStringLiteral("A B C D E F"));
    library->trackList().loadTracks();
    s.libraryTracksChanged();
    EXPECT_EQ(titles(player->state().queue()), shuffled);
}

}  // namespace
}  // namespace corvanel::test
