/*
 * Checks queue edits on a real PlayerState while the playback they ask for is written down as
 * short strings instead of carried out. load() puts the state into a known position and attaches a
 * new editor, a test makes one edit, and then the titles, the current index and the recorded calls
 * are compared. Changes of the current track go into the same list as the editor's steps, so their
 * order relative to stop and play is checked too. State changes the editor leaves to the player
 * therefore don't happen here.
 */
#include "PlayerFixture.h"

#include "player/PlayerCurrentEntry.h"
#include "player/PlayerPlaybackModes.h"
#include "player/PlayerQueue.h"
#include "player/PlayerQueueEditor.h"
#include "player/PlayerState.h"

#include <gtest/gtest.h>

namespace corvanel::test {
namespace {

using Tracks = PlayerQueue::Tracks;

// An editor over a player's real state; what the edits ask of playback (and
// each change of the current track) is recorded instead of acted on.
class PlayerQueueEditorTest : public PlayerFixture {
protected:
    // Can be called repeatedly within a test. A count of 0 with index -1 gives an empty queue
    // without a current track; any other index must lie inside the list.
    void load(int count, int currentIndex, bool playing = false) {
        editor.reset();
        calls.clear();
        // Without this a second load() would leave two connections, and one change of track would
        // be recorded twice. It also keeps the resets below out of `calls`.
        QObject::disconnect(watch);
        list.clear();
        for (int i = 0; i < count; ++i)
            list.push_back(track(QStringLiteral("t%1").arg(i)));
        PlayerState& state = player->state();
        state.assignCurrentTrack(nullptr);
        state.entries().clearOriginal();
        state.assignQueue(list);
        state.entries().setCurrentIndex(currentIndex);
        if (currentIndex >= 0)
            state.assignCurrentTrack(list[std::size_t(currentIndex)]);
        state.assignPlaybackState(playing ? PlaybackState::playing() : PlaybackState::paused());
        // Connected after the state is set up, so `calls` starts empty and holds what the edit
        // itself causes.
        watch = QObject::connect(player.get(), &PlayerManager::currentTrackChanged, player.get(),
                                 [this](const std::shared_ptr<Track>& t) {
                                     calls << QStringLiteral("current:") + (t ? t->title() : QStringLiteral("none"));
                                 });
        editor = std::make_unique<PlayerQueueEditor>(player->state(), player->modes(), player->currentEntry(),
                                                     [this](const QueueEditStep& step) { record(step); });
    }
    void record(const QueueEditStep& step) {
        using Kind = QueueEditStep::Kind;
        switch (step.kind) {
        case Kind::stop: calls << QStringLiteral("stop"); break;
        case Kind::playCurrent: calls << QStringLiteral("play"); break;
        case Kind::holdCurrent: calls << QStringLiteral("hold"); break;
        case Kind::playAlone: calls << QStringLiteral("alone:") + step.track->title(); break;
        case Kind::replaceQueue: calls << QStringLiteral("replace"); break;
        case Kind::forgetDeleted: calls << QStringLiteral("forget"); break;
        case Kind::closePlayback: calls << QStringLiteral("close"); break;
        }
    }
    QStringList titles() const {
        QStringList names;
        for (const auto& t : player->state().queue())
            names << t->title();
        return names;
    }
    PlayerQueue& entries() { return player->state().entries(); }

    Tracks list;
    QStringList calls;
    QMetaObject::Connection watch;
    std::unique_ptr<PlayerQueueEditor> editor;
};

TEST_F(PlayerQueueEditorTest, RemovingAnEntryKeepsTheCurrentOneOrMovesToItsNeighbour) {
    struct Case {
        int current;
        int removed;
        bool playing;
        QStringList titles;
        int index;
        QStringList calls;
    };
    // Removing 0 while 2 is current shifts the index to 1 and asks nothing of playback, since t2
    // is still current. Removing the current entry stops first, then changes the track, then plays
    // or holds depending on the earlier state. Indexes 9 and -1 change nothing.
    const Case cases[] = {
        {2, 0, true, {"t1", "t2", "t3"}, 1, {}},
        {1, 3, true, {"t0", "t1", "t2"}, 1, {}},
        {1, 1, true, {"t0", "t2", "t3"}, 1, {"stop", "current:t2", "play"}},
        {1, 1, false, {"t0", "t2", "t3"}, 1, {"stop", "current:t2", "hold"}},
        // The last entry was current: its predecessor takes over.
        {3, 3, false, {"t0", "t1", "t2"}, 2, {"stop", "current:t2", "hold"}},
        {0, 9, true, {"t0", "t1", "t2", "t3"}, 0, {}},
        {0, -1, true, {"t0", "t1", "t2", "t3"}, 0, {}},
    };
    for (const Case& c : cases) {
        load(4, c.current, c.playing);
        editor->removeQueueItem(c.removed);
        EXPECT_EQ(titles(), c.titles) << c.current << " " << c.removed;
        EXPECT_EQ(entries().currentIndex(), c.index) << c.current << " " << c.removed;
        EXPECT_EQ(calls, c.calls) << c.current << " " << c.removed;
    }
    // With no neighbour left, the queue ends empty, at index -1 and without a current track.
    load(1, 0);
    editor->removeQueueItem(0);
    EXPECT_TRUE(entries().tracks().empty());
    EXPECT_EQ(entries().currentIndex(), -1);
    EXPECT_EQ(player->currentTrack(), nullptr);
}

TEST_F(PlayerQueueEditorTest, PlayNextAndPlaylistRemovalAskThePlayerOnlyWhenNeeded) {
    load(0, -1);
    auto lone = std::make_shared<Track>();
    lone->setId(QUuid::createUuid());
    lone->setTitle(QStringLiteral("lone"));
    editor->playNextInQueue(lone);
    // No "current:" entry is recorded: for an empty queue the editor passes the track on and
    // leaves the current track alone.
    EXPECT_EQ(calls, QStringList{"alone:lone"});

    load(4, 0);
    // t3 moves from 3 to 1, directly behind the current entry, and no playback step is expected
    // for it.
    editor->playNextInQueue(list[3]);
    EXPECT_EQ(titles(), (QStringList{"t0", "t3", "t1", "t2"}));
    EXPECT_EQ(entries().currentIndex(), 0);

    load(3, 0);
    // The queue comes from one playlist and a different one is removed, so the call reports false
    // and leaves the queue whole.
    entries().setOriginalIdentifier(PlaylistIdentifier::custom(QUuid::createUuid()));
    EXPECT_FALSE(editor->handlePlaylistSourceRemoved(QUuid::createUuid(), {}, {}));
    EXPECT_TRUE(calls.isEmpty());
    EXPECT_EQ(entries().count(), 3);

    load(3, 1);
    const QUuid playlist = QUuid::createUuid();
    // t2 is in the first set and leaves the queue. The current t1 is in the second set only: it
    // stays queued, but playback is asked to close.
    EXPECT_TRUE(editor->handlePlaylistSourceRemoved(playlist, {list[2]->id()}, {list[1]->id()}));
    EXPECT_EQ(calls, QStringList{"close"});
    EXPECT_EQ(titles(), (QStringList{"t0", "t1"}));
}

}  // namespace
}  // namespace corvanel::test
