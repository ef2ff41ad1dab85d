#include "model/Track.h"
#include "playback/PlaybackViewStatePublisher.h"
#include "player/PlayerQueue.h"
#include "player/PlayerQueueEditor.h"

#include <gtest/gtest.h>

namespace corvanel::test {
namespace {

using Tracks = PlayerQueue::Tracks;

// Records what the editor asks of the player; the queue is a real PlayerQueue.
class RecordingHost : public PlayerQueueEditorHost {
public:
    explicit RecordingHost(PlayerQueue& entries) : entries_(entries) {}

    std::shared_ptr<Track> current;
    bool playing = false;
    std::optional<QUuid> customPlaylist;
    QStringList calls;

    std::shared_ptr<Track> editedCurrentTrack() const override { return current; }
    bool editedQueueIsPlaying() const override { return playing; }
    PlayMode editedPlayMode() const override { return PlayMode::sequential; }
    std::optional<QUuid> editedCustomPlaylistID() const override { return customPlaylist; }
    void editorAssignQueue(Tracks queue) override { entries_.setTracks(std::move(queue)); }
    void editorAssignCurrentTrack(std::shared_ptr<Track> track) override {
        current = std::move(track);
        calls << QStringLiteral("current:") + (current ? current->title() : QStringLiteral("none"));
    }
    void editorNavigationChanged() override {}
    void editorStop() override {
        playing = false;
        calls << QStringLiteral("stop");
    }
    void editorPlayCurrentTrack() override { calls << QStringLiteral("play"); }
    void editorHoldCurrentTrack() override { calls << QStringLiteral("hold"); }
    void editorReplaceQueue(const Tracks& tracks, int index, const std::optional<PlaylistIdentifier>&) override {
        entries_.setTracks(tracks);
        entries_.setCurrentIndex(index);
        current = tracks[std::size_t(index)];
        calls << QStringLiteral("replace");
    }
    void editorPlayAlone(const std::shared_ptr<Track>& track) override {
        calls << QStringLiteral("alone:") + track->title();
    }
    void editorForgetDeletedTrack(const QUuid&) override { calls << QStringLiteral("forget"); }
    void editorClosePlayback() override { calls << QStringLiteral("close"); }

private:
    PlayerQueue& entries_;
};

struct EditorFixture {
    explicit EditorFixture(int count, int currentIndex) : entries(7), host(entries), editor(host, entries, publisher) {
        for (int i = 0; i < count; ++i) {
            auto t = std::make_shared<Track>();
            t->setId(QUuid::createUuid());
            t->setTitle(QStringLiteral("t%1").arg(i));
            tracks.push_back(t);
        }
        entries.setTracks(tracks);
        entries.setCurrentIndex(currentIndex);
        if (currentIndex >= 0)
            host.current = tracks[std::size_t(currentIndex)];
    }
    QStringList titles() const {
        QStringList list;
        for (const auto& t : entries.tracks())
            list << t->title();
        return list;
    }

    Tracks tracks;
    PlaybackViewStatePublisher publisher;
    PlayerQueue entries;
    RecordingHost host;
    PlayerQueueEditor editor;
};

TEST(PlayerQueueEditor, RemovingAnEntryKeepsTheCurrentOneOrMovesToItsNeighbour) {
    struct Case {
        int current;
        int removed;
        bool playing;
        QStringList titles;
        int index;
        QStringList calls;
    };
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
        EditorFixture f(4, c.current);
        f.host.playing = c.playing;
        f.editor.removeQueueItem(c.removed);
        EXPECT_EQ(f.titles(), c.titles) << c.current << " " << c.removed;
        EXPECT_EQ(f.entries.currentIndex(), c.index) << c.current << " " << c.removed;
        EXPECT_EQ(f.host.calls, c.calls) << c.current << " " << c.removed;
    }
    EditorFixture single(1, 0);
    single.editor.removeQueueItem(0);
    EXPECT_TRUE(single.entries.tracks().empty());
    EXPECT_EQ(single.entries.currentIndex(), -1);
    EXPECT_EQ(single.host.current, nullptr);
}

TEST(PlayerQueueEditor, PlayNextAndPlaylistRemovalAskThePlayerOnlyWhenNeeded) {
    EditorFixture empty(0, -1);
    auto lone = std::make_shared<Track>();
    lone->setId(QUuid::createUuid());
    lone->setTitle(QStringLiteral("lone"));
    empty.editor.playNextInQueue(lone);
    EXPECT_EQ(empty.host.calls, QStringList{"alone:lone"});

    EditorFixture moved(4, 0);
    moved.editor.playNextInQueue(moved.tracks[3]);
    EXPECT_EQ(moved.titles(), (QStringList{"t0", "t3", "t1", "t2"}));
    EXPECT_EQ(moved.entries.currentIndex(), 0);

    EditorFixture unrelated(3, 0);
    unrelated.host.customPlaylist = QUuid::createUuid();
    EXPECT_FALSE(unrelated.editor.handlePlaylistSourceRemoved(QUuid::createUuid(), {}, {}));
    EXPECT_TRUE(unrelated.host.calls.isEmpty());
    EXPECT_EQ(unrelated.entries.count(), 3);

    EditorFixture orphan(3, 1);
    const QUuid playlist = QUuid::createUuid();
    EXPECT_TRUE(orphan.editor.handlePlaylistSourceRemoved(playlist, {orphan.tracks[2]->id()}, {orphan.tracks[1]->id()}));
    EXPECT_EQ(orphan.host.calls, QStringList{"close"});
    EXPECT_EQ(orphan.titles(), (QStringList{"t0", "t1"}));
}

}  // namespace
}  // namespace corvanel::test
