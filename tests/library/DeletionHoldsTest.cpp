// A permanent deletion holds: whatever object the deletion is asked with, it
// is said only of a row the store no longer holds, and no later save of a
// copy still held in memory (another context's, a detached one) writes the
// song or its place in a playlist back. Each round ends with a relaunch: a
// new store stack and library on the same file.
#include "LibraryManagerFixture.h"

#include "library/LibraryTrackList.h"
#include "library/LibraryTrackRemoval.h"
#include "library/PlaylistBatchUpdate.h"
#include "library/PlaylistCatalog.h"

using namespace corvanel;
using namespace corvanel::test;

namespace {

constexpr int kRounds = 5;

class DeletionHoldsTest : public LibraryManagerFixture {
protected:
    QUuid playlistID;

    void relaunch() {
        library.reset();
        stack.reset();
        openStore();
        startLibrary();
    }
    // A song in a playlist with a neighbour, saved.
    std::pair<std::shared_ptr<Track>, std::shared_ptr<Track>> songAndNeighbour(int round) {
        auto song = insertTrack(QStringLiteral("Song %1").arg(round));
        auto neighbour = insertTrack(QStringLiteral("Neighbour %1").arg(round));
        auto playlist = playlistWithTracks(QStringLiteral("List %1").arg(round), {song, neighbour});
        playlistID = playlist->id();
        library->trackList().loadTracks();
        return {song, neighbour};
    }
    // What a fresh connection reads: the row, and the lists naming the song.
    bool stored(const QUuid& id) {
        return stack->persistentContainer().newBackgroundContext()->object<Track>(id) != nullptr;
    }
    std::vector<QUuid> listsHolding(const QUuid& id) {
        return stack->persistentContainer().newBackgroundContext()->playlistIDsContaining(id);
    }
    bool listed(const QUuid& id) {
        for (const auto& t : library->tracks())
            if (t->id() == id)
                return true;
        return false;
    }
};

// The deletion is asked with the object its caller holds: the list's own, one
// read by another context (still open or closed since), or one a reload left
// behind. Each way deletes the row, and "Permanently deleted" is said only then.
TEST_F(DeletionHoldsTest, EveryHolderOfTheSongDeletesItsRow) {
    struct Way {
        const char* name;
        std::function<std::shared_ptr<Track>(const QUuid&, std::unique_ptr<ModelContext>&)> holder;
    };
    const Way ways[] = {
        {"the library's own object", [&](const QUuid& id, auto&) { return view().object<Track>(id); }},
        {"an object another context read",
         [&](const QUuid& id, std::unique_ptr<ModelContext>& other) {
             other = stack->persistentContainer().newBackgroundContext();
             return other->object<Track>(id);
         }},
        {"an object whose reader has closed",
         [&](const QUuid& id, auto&) {
             auto reader = stack->persistentContainer().newBackgroundContext();
             return reader->object<Track>(id);
         }},
        {"an object whose first deletion a failed save undid",
         [&](const QUuid& id, auto&) {
             auto track = view().object<Track>(id);
             view().insertNew<Playlist>();  // no name: the save fails
             view().deleteObject(track);
             EXPECT_FALSE(view().save().ok());
             return track;
         }},
    };
    for (const Way& way : ways) {
        for (int round = 0; round < kRounds; ++round) {
            SCOPED_TRACE(std::string(way.name) + " round " + std::to_string(round));
            const auto [song, neighbour] = songAndNeighbour(round);
            const QUuid id = song->id();
            std::unique_ptr<ModelContext> other;
            const std::shared_ptr<Track> held = way.holder(id, other);
            ASSERT_TRUE(held);
            ConsoleCapture console;
            library->trackRemoval().permanentlyDeleteTracks({held});
            const bool gone = !stored(id);
            EXPECT_TRUE(gone);
            EXPECT_EQ(console.contains(QStringLiteral("🗑️ Permanently deleted 1 track(s)")), gone);
            EXPECT_FALSE(listed(id));
            other.reset();
            relaunch();
            EXPECT_FALSE(stored(id));
            EXPECT_TRUE(listsHolding(id).empty());
            EXPECT_FALSE(listed(id));
            EXPECT_TRUE(stored(neighbour->id()));
        }
    }
}

// After the deletion, copies of the song or of its playlist read before it are
// saved with changes of their own: the changes land, the song stays gone.
TEST_F(DeletionHoldsTest, NoSaveOfACopyReadBeforeTheDeletionBringsTheSongBack) {
    struct Saver {
        const char* name;
        // Reads its copies before the deletion...
        std::function<void(const QUuid& song, ModelContext& copies)> read;
        // ...and saves after it; the other change it makes, checked after the relaunch.
        std::function<SaveResult(ModelContext& copies, const QUuid& song, const QUuid& extra)> save;
        std::function<bool(const QUuid& song, const QUuid& extra)> landed;
    };
    // What a saver read before the deletion, held as a window or a worker would.
    std::shared_ptr<Playlist> list;
    std::shared_ptr<Track> copy;
    std::shared_ptr<Track> other;
    const auto holdList = [&](const QUuid&, ModelContext& copies) {
        list = copies.object<Playlist>(playlistID);
        list->trackIDs();
    };
    const auto holdTracks = [&](const QUuid& song, ModelContext& copies) {
        copy = copies.object<Track>(song);
        copy->artworkData();
        other = nullptr;
    };
    const auto inList = [&](const QUuid&, const QUuid& extra) {
        const auto lists = listsHolding(extra);
        return std::find(lists.begin(), lists.end(), playlistID) != lists.end();
    };
    const Saver savers[] = {
        {"a playlist that gets another song", holdList,
         [&](ModelContext& copies, const QUuid&, const QUuid& extra) {
             list->addTrack(extra);
             return copies.save();
         },
         inList},
        {"a playlist that is renamed and reordered", holdList,
         [&](ModelContext& copies, const QUuid&, const QUuid&) {
             list->setName(QStringLiteral("Renamed"));
             std::vector<QUuid> order = list->trackIDs();
             std::reverse(order.begin(), order.end());
             list->setTrackIDs(order);
             return copies.save();
         },
         [&](const QUuid&, const QUuid&) {
             return view().object<Playlist>(playlistID)->name() == QStringLiteral("Renamed");
         }},
        {"the song's play count and position", holdTracks,
         [&](ModelContext& copies, const QUuid&, const QUuid& extra) {
             copy->setPlayCount(copy->playCount() + 1);
             copy->setLastPlaybackPosition(42);
             other = copies.object<Track>(extra);
             other->setPlayCount(7);
             return copies.save();
         },
         [&](const QUuid&, const QUuid& extra) { return view().object<Track>(extra)->playCount() == 7; }},
        {"the song's cover", holdTracks,
         [&](ModelContext& copies, const QUuid&, const QUuid& extra) {
             copy->setArtworkData(QByteArrayLiteral("new cover"));
             other = copies.object<Track>(extra);
             other->setArtworkData(QByteArrayLiteral("other cover"));
             return copies.save();
         },
         [&](const QUuid&, const QUuid& extra) {
             return view().object<Track>(extra)->artworkData() == QByteArrayLiteral("other cover");
         }},
        {"a batch that adds the song and another to the playlist", holdList,
         [&](ModelContext& copies, const QUuid& song, const QUuid& extra) {
             // Its check that the tracks exist ran before the deletion.
             std::vector<QUuid> order = list->trackIDs();
             order.push_back(extra);
             if (std::find(order.begin(), order.end(), song) == order.end())
                 order.push_back(song);
             list->setTrackIDs(order);
             return copies.save();
         },
         inList},
    };
    for (const Saver& saver : savers) {
        for (int round = 0; round < kRounds; ++round) {
            SCOPED_TRACE(std::string(saver.name) + " round " + std::to_string(round));
            const auto [song, neighbour] = songAndNeighbour(round);
            const QUuid id = song->id();
            auto extra = insertTrack(QStringLiteral("Extra %1").arg(round));
            ASSERT_TRUE(view().save().ok());
            const QUuid extraID = extra->id();
            auto copies = stack->persistentContainer().newBackgroundContext();
            saver.read(id, *copies);
            library->trackRemoval().permanentlyDeleteTracks({song});
            ASSERT_FALSE(stored(id));
            const SaveResult saved = saver.save(*copies, id, extraID);
            EXPECT_TRUE(saved.ok()) << (saved.error ? saved.error->description().toStdString() : std::string());
            EXPECT_FALSE(stored(id));
            list.reset();
            copy.reset();
            other.reset();
            copies.reset();
            relaunch();
            EXPECT_FALSE(stored(id));
            EXPECT_TRUE(listsHolding(id).empty());
            EXPECT_FALSE(listed(id));
            EXPECT_TRUE(saver.landed(id, extraID));
        }
    }
}

}  // namespace
