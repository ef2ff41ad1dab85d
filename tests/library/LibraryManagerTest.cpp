// The library object on a real store: favourites, playlists, the share-import
// snapshot file and the track list.
#include "LibraryManagerFixture.h"

#include "model/ShareImportPlaylistSnapshot.h"
#include "platform/dispatch/Clock.h"
#include "platform/text/UuidText.h"
#include "support/QtPrinters.h"
#include "library/LibraryFavorites.h"
#include "library/LibraryTrackList.h"
#include "library/PlaylistCatalog.h"
#include "library/PlaylistTrackEditor.h"

using namespace corvanel;
using namespace corvanel::test;

namespace {

class LibraryManagerTest : public LibraryManagerFixture {
protected:
    QStringList snapshotNames() {
        QStringList names;
        // A missing snapshot counts as an empty list here, so a test that cares whether the file
        // exists asks snapshot() itself. value_or returns a list of its own, which lives as long
        // as the loop.
        for (const auto& s : snapshot().value_or(QList<ShareImportPlaylistSnapshot>{}))
            names << s.name;
        return names;
    }
};

// ---- favourites ----

TEST_F(LibraryManagerTest, AnOldFavoritesListBecomesTheFavouritesAtStart) {
    // Each case prepares playlists while no library is running and then starts one, because the
    // move from name to flag happens at start. A case without an index expects no flag on any
    // playlist and no message.
    struct Case {
        const char* name;
        QStringList playlists;
        std::optional<int> flaggedIndex;
    };
    const Case cases[] = {
        {"exact name", {"Mix", "Favorites"}, 1},
        {"other case", {"favorites"}, std::nullopt},
        {"trailing blank", {"Favorites "}, std::nullopt},
        {"first of two", {"Favorites", "Favorites"}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // SetUp, or the case before, left a library running; it goes before its playlists are
        // replaced.
        library.reset();
        for (auto& p : view().fetch<Playlist>())
            view().deleteObject(p);
        std::vector<QUuid> ids;
        for (const QString& name : c.playlists) {
            auto p = view().insertNew<Playlist>();
            p->setName(name);
            // The size is read before the id is added, so the dates are 0 and 1 seconds ahead and
            // the first name in the list is the older playlist.
            p->setCreatedDate(QDateTime::currentDateTimeUtc().addSecs(int(ids.size())));
            ids.push_back(p->id());
        }
        ASSERT_TRUE(view().save().ok());
        // The capture has to exist before the library starts, since the message is printed during
        // the start.
        ConsoleCapture console;
        startLibrary();
        // An empty optional never equals an index, so those cases require every flag to be false.
        // For "exact name", index 0 must be unflagged and index 1 flagged.
        for (size_t i = 0; i < ids.size(); ++i)
            EXPECT_EQ(library->playlistCatalog().fetchPlaylist(ids[i])->isFavoritesPlaylist(),
                      c.flaggedIndex == int(i));
        EXPECT_EQ(console.contains(QStringLiteral("🔁 Migrated legacy Favorites playlist to isFavoritesPlaylist flag")),
                  c.flaggedIndex.has_value());
    }
}

TEST_F(LibraryManagerTest, AddingAFavouriteCreatesTheFavouritesOnce) {
    auto track = insertTrack(QStringLiteral("Song"));
    ASSERT_TRUE(view().save().ok());
    NotificationRecorder changes(LibraryManager::kFavoriteStatusDidChange);
    EXPECT_FALSE(library->favorites().isFavorite(*track));
    EXPECT_TRUE(library->playlistCatalog().fetchPlaylists().empty()) << "asking creates nothing";

    ConsoleCapture console;
    library->favorites().addToFavorites(track);
    const auto playlists = library->playlistCatalog().fetchPlaylists();
    ASSERT_EQ(playlists.size(), 1u);
    EXPECT_EQ(playlists[0]->name(), QStringLiteral("Favorites"));
    EXPECT_TRUE(playlists[0]->isFavoritesPlaylist());
    EXPECT_TRUE(library->favorites().isFavorite(*track));
    // Fatal on purpose: the next lines index the first element.
    ASSERT_EQ(changes.posted.size(), 1u);
    EXPECT_EQ(changes.posted[0].value(QStringLiteral("isFavorite")), QVariant(true));
    EXPECT_EQ(changes.posted[0].value(QStringLiteral("trackID")).toUuid(), track->id());
    EXPECT_TRUE(console.contains(QStringLiteral("❤️ Added to Favorites: Song")));

    // The second add takes the path for a track that is already a member: a warning, but no
    // further notification and no second playlist.
    library->favorites().addToFavorites(track);
    EXPECT_EQ(changes.posted.size(), 1u);
    EXPECT_TRUE(console.contains(QStringLiteral("⚠️ Track already in Favorites: Song")));
    EXPECT_EQ(library->playlistCatalog().fetchPlaylists().size(), 1u);
    // Read through another context, this shows that addToFavorites saved by itself and that the
    // track is in the list once.
    EXPECT_EQ(storedTitles(playlists[0]->id()), QStringList{"Song"});
}

TEST_F(LibraryManagerTest, RemovingANonMemberStillPostsTheChange) {
    auto member = insertTrack(QStringLiteral("Member"));
    auto other = insertTrack(QStringLiteral("Other"));
    ASSERT_TRUE(view().save().ok());
    NotificationRecorder changes(LibraryManager::kFavoriteStatusDidChange);
    // No favourites playlist exists yet, and a removal does not create one.
    library->favorites().removeFromFavorites(other);
    EXPECT_TRUE(changes.posted.empty()) << "no favourites playlist: nothing happens";

    library->favorites().addToFavorites(member);
    ConsoleCapture console;
    library->favorites().removeFromFavorites(other);
    // The first notification comes from adding Member, the second from removing Other, which was
    // never in the list.
    ASSERT_EQ(changes.posted.size(), 2u);
    EXPECT_EQ(changes.posted[1].value(QStringLiteral("isFavorite")), QVariant(false));
    EXPECT_TRUE(console.contains(QStringLiteral("💔 Removed from Favorites: Other")));
    EXPECT_TRUE(library->favorites().isFavorite(*member));
    library->favorites().removeFromFavorites(member);
    EXPECT_FALSE(library->favorites().isFavorite(*member));
}

// ---- playlists ----

TEST_F(LibraryManagerTest, PlaylistOrderFollowsPinnedRecentlyUsedAndCreated) {
    const QDateTime t0 = QDateTime::currentDateTimeUtc();
    auto oldest = library->playlistCatalog().createPlaylist(QStringLiteral("Oldest"));
    auto middle = library->playlistCatalog().createPlaylist(QStringLiteral("Middle"));
    auto pinned = library->playlistCatalog().createPlaylist(QStringLiteral("Pinned"));
    auto newest = library->playlistCatalog().createPlaylist(QStringLiteral("Newest"));
    // The dates are set by hand because four playlists created in a row could get times too close
    // together to fix their order.
    oldest->setCreatedDate(t0);
    middle->setCreatedDate(t0.addSecs(1));
    pinned->setCreatedDate(t0.addSecs(2));
    newest->setCreatedDate(t0.addSecs(3));
    pinned->setIsPinned(true);
    ASSERT_TRUE(view().save().ok());
    library->playlistCatalog().markPlaylistUsed(middle, t0.addSecs(10));
    library->playlistCatalog().markPlaylistUsed(newest, t0.addSecs(20));

    // With the setting off, the used dates of 10 and 20 seconds do not count. Pinned leads
    // although it was created third, and the others follow by creation at 0, 1 and 3 seconds.
    EXPECT_EQ(titles(library->playlistCatalog().fetchPlaylists()),
              (QStringList{"Pinned", "Oldest", "Middle", "Newest"}));
    EXPECT_EQ(snapshotNames(), (QStringList{"Pinned", "Oldest", "Middle", "Newest"}));
    SettingsManager::shared().setPlaylistSortByRecentlyUsed(true);
    // With the setting on, the latest use comes first: Newest at 20, Middle at 10, then Oldest,
    // which was never used. Pinned was never used either and still leads.
    EXPECT_EQ(titles(library->playlistCatalog().fetchPlaylists()),
              (QStringList{"Pinned", "Newest", "Middle", "Oldest"}));
    // Use at 30 seconds moves Middle ahead of Newest at 20. The snapshot follows the changed
    // setting too, with no explicit export in this test.
    library->playlistCatalog().markPlaylistUsed(middle, t0.addSecs(30));
    EXPECT_EQ(snapshotNames(), (QStringList{"Pinned", "Middle", "Newest", "Oldest"}));
}

TEST_F(LibraryManagerTest, AFailedSaveLeavesLaterSavesWorking) {
    library->playlistCatalog().createPlaylist(QStringLiteral("First"));
    // Taken after a successful creation, so the comparison below has real content to hold against.
    const auto before = snapshot();
    ConsoleCapture console;
    // An empty name fails validation on save. The caller still gets an object, not null, but it no
    // longer belongs to a context.
    auto unnamed = library->playlistCatalog().createPlaylist(QString());
    ASSERT_TRUE(unnamed);
    EXPECT_EQ(unnamed->managedObjectContext(), nullptr);
    EXPECT_TRUE(console.contains(
        QStringLiteral("❌ Failed to create playlist: Error Domain=Playlist Code=1 \"Playlist name cannot be empty\"")));
    EXPECT_EQ(snapshot(), before) << "a failed change writes no snapshot";

    // If the unnamed playlist were still pending in the view context, this save would fail on it
    // as well.
    auto second = library->playlistCatalog().createPlaylist(QStringLiteral("Second"));
    EXPECT_TRUE(second->managedObjectContext());
    // This time the failure hits an existing playlist. The rename after it and the name read back
    // show that the empty name did not stay behind.
    library->playlistCatalog().renamePlaylist(second->id(), QString());
    EXPECT_TRUE(console.contains(QStringLiteral("❌ Failed to rename playlist: ")));
    library->playlistCatalog().renamePlaylist(second->id(), QStringLiteral("Renamed"));
    EXPECT_EQ(titles(library->playlistCatalog().fetchPlaylists()), (QStringList{"First", "Renamed"}));
    EXPECT_EQ(snapshotNames(), (QStringList{"First", "Renamed"}));

    // Nothing of the failed attempts reached the store.
    auto fresh = stack->persistentContainer().newBackgroundContext();
    EXPECT_EQ(fresh->count<Playlist>(), 2);
}

TEST_F(LibraryManagerTest, DefaultPlaylistOnlyInAnEmptyStore) {
    ConsoleCapture console;
    library->playlistCatalog().createDefaultPlaylistIfNeeded();
    auto playlists = library->playlistCatalog().fetchPlaylists();
    ASSERT_EQ(playlists.size(), 1u);
    EXPECT_EQ(playlists[0]->name(), QStringLiteral("Default"));
    EXPECT_EQ(playlists[0]->sortType(), QStringLiteral("customOrder"));
    EXPECT_TRUE(playlists[0]->sortAscending());
    EXPECT_FALSE(playlists[0]->isPinned());
    EXPECT_FALSE(playlists[0]->lastUsedDate());
    // The playlist made by the first call is enough to stop the second, which is why the message
    // counts 1.
    library->playlistCatalog().createDefaultPlaylistIfNeeded();
    EXPECT_EQ(library->playlistCatalog().fetchPlaylists().size(), 1u);
    EXPECT_TRUE(console.contains(QStringLiteral("ℹ️ Found 1 existing playlist(s), skip creating default")));
}

TEST_F(LibraryManagerTest, MostRecentlyUsedSkipsEmptyPlaylists) {
    auto a = insertTrack(QStringLiteral("A"));
    const QDateTime t0 = QDateTime::currentDateTimeUtc();
    auto emptyRecent = library->playlistCatalog().createPlaylist(QStringLiteral("Empty"));
    auto older = playlistWithTracks(QStringLiteral("Older"), {a});
    auto newer = playlistWithTracks(QStringLiteral("Newer"), {a});
    older->setCreatedDate(t0);
    newer->setCreatedDate(t0.addSecs(5));
    ASSERT_TRUE(view().save().ok());
    // Empty now has the latest use of all, at 100 seconds, yet neither result below may be this
    // playlist because it holds no tracks.
    library->playlistCatalog().markPlaylistUsed(emptyRecent, t0.addSecs(100));
    // Neither playlist with tracks has been used yet, so creation decides: Newer at 5 seconds
    // beats Older at 0.
    EXPECT_EQ(library->playlistCatalog().fetchMostRecentlyUsedPlaylist()->name(), QStringLiteral("Newer"));
    // Once used, at 50 seconds, Older passes Newer, which has only its creation date.
    library->playlistCatalog().markPlaylistUsed(older, t0.addSecs(50));
    EXPECT_EQ(library->playlistCatalog().fetchMostRecentlyUsedPlaylist()->name(), QStringLiteral("Older"));
}

TEST_F(LibraryManagerTest, FindOrCreateMatchesExactNames) {
    // Names need not be unique: the next line creates a second "Mix", and the lookup has to return
    // the earlier one.
    auto first = library->playlistCatalog().createPlaylist(QStringLiteral("Mix"));
    library->playlistCatalog().createPlaylist(QStringLiteral("Mix"));
    EXPECT_EQ(library->playlistCatalog().findOrCreatePlaylist(QStringLiteral("Mix"))->id(), first->id());
    // Matching respects case, so "mix" creates a playlist. That makes three in total: two created
    // directly and this one, while the lookup of "Mix" added none.
    EXPECT_NE(library->playlistCatalog().findOrCreatePlaylist(QStringLiteral("mix"))->id(), first->id());
    EXPECT_EQ(library->playlistCatalog().fetchPlaylists().size(), 3u);
}

TEST_F(LibraryManagerTest, PlaybackSettingsAreStoredOnlyWhenTheyChange) {
    auto playlist = library->playlistCatalog().createPlaylist(QStringLiteral("List"));
    int saves = 0;
    // Connected after the playlist was created, so that save is not counted.
    QObject::connect(&view(), &ModelContext::didSave, &view(), [&saves] { ++saves; });
    library->playlistCatalog().updatePlaylistPlayMode(playlist->id(),
                                                      PlayMode::sequential);  // absent counts as sequential
    // Clearing a track that was never set changes nothing, and neither does writing back the
    // current speed on the next line.
    library->playlistCatalog().updatePlaylistLastPlayedTrack(playlist->id(), std::nullopt);
    library->playlistCatalog().updatePlaylistPlaybackSpeed(playlist->id(), playlist->playbackSpeed());
    // An id that matches no playlist is ignored and causes no save.
    library->playlistCatalog().renamePlaylist(QUuid::createUuid(), QStringLiteral("Nobody"));
    EXPECT_EQ(saves, 0);
    // The id belongs to no track; it is stored as given, without a lookup.
    const QUuid track = QUuid::createUuid();
    library->playlistCatalog().updatePlaylistPlayMode(playlist->id(), PlayMode::shuffle);
    library->playlistCatalog().updatePlaylistPlaybackSpeed(playlist->id(), 1.5);
    library->playlistCatalog().updatePlaylistLastPlayedTrack(playlist->id(), track);
    // Each of the three changed values is saved on its own.
    EXPECT_EQ(saves, 3);
    library->playlistCatalog().updatePlaylistPlayMode(playlist->id(), PlayMode::shuffle);
    EXPECT_EQ(saves, 3);
    // Read through a separate context, so the values compared are the stored ones and not those
    // held in memory by the view.
    auto stored = stack->persistentContainer().newBackgroundContext()->object<Playlist>(playlist->id());
    EXPECT_EQ(stored->playModeRaw(), QStringLiteral("shuffle"));
    EXPECT_EQ(stored->playbackSpeed(), 1.5);
    EXPECT_EQ(stored->lastPlayedTrackID(), track);
    library->playlistCatalog().updatePlaylistLastPlayedTrack(playlist->id(), std::nullopt);
    // A cleared track reads back as a null id.
    EXPECT_TRUE(library->playlistCatalog().fetchPlaylist(playlist->id())->lastPlayedTrackID().isNull());
}

TEST_F(LibraryManagerTest, SnapshotListsEveryPlaylistWithItsTrackCount) {
    // Even with no playlists the export writes a file, which decodes to an empty list; a missing
    // file would give no value at all.
    library->playlistCatalog().exportShareImportPlaylistSnapshot();
    ASSERT_TRUE(snapshot());
    EXPECT_TRUE(snapshot()->isEmpty());
    auto a = insertTrack(QStringLiteral("A"));
    auto b = insertTrack(QStringLiteral("B"));
    auto list = playlistWithTracks(QStringLiteral("Two"), {a, b});
    // Creates the favourites playlist after "Two", so it comes second in the snapshot. Track A is
    // now in both playlists and counts in each.
    library->favorites().addToFavorites(a);
    const auto records = snapshot();
    ASSERT_TRUE(records);
    ASSERT_EQ(records->size(), 2);
    EXPECT_EQ((*records)[0], (ShareImportPlaylistSnapshot{list->id(), QStringLiteral("Two"), 2}));
    EXPECT_EQ((*records)[1].name, QStringLiteral("Favorites"));
    EXPECT_EQ((*records)[1].trackCount, 1);
    QFile file(PlaylistCatalog::shareImportPlaylistSnapshotPath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Searches the raw bytes instead of the decoded records, which ties the file to the text form
    // that uuidText gives.
    EXPECT_TRUE(file.readAll().contains(uuidText(list->id()).toUtf8()));
}

// ---- track list ----

TEST_F(LibraryManagerTest, UpdatingSomeTracksGivesTheListAFullReloadGives) {
    // Equal display orders too, so the id decides as in the store's order.
    std::vector<std::shared_ptr<Track>> made;
    for (int i = 0; i < 8; ++i) {
        auto t = insertTrack(QStringLiteral("T%1").arg(i));
        // Integer division gives the orders 0, 0, 1, 1, 2, 2, 3, 3, so each value is shared by two
        // tracks.
        t->setDisplayOrder(qint32(i / 2));
        made.push_back(t);
    }
    ASSERT_TRUE(view().save().ok());
    library->trackList().loadTracks();
    ASSERT_EQ(library->tracks().size(), 8u);

    // The changes cover the four things that can happen to a named track: it moves, is archived,
    // is deleted or is new. The highest order so far is 3, so 9 is last.
    made[0]->setDisplayOrder(9);  // moves to the end
    made[3]->setIsArchived(true);  // leaves the list
    view().deleteObject(made[5]);
    auto added = insertTrack(QStringLiteral("New"));
    added->setDisplayOrder(1);  // among the others of order 1
    // Saved along with the rest, but its id is not passed to updateTracks, so only the later full
    // reload may bring it in.
    auto untouched = insertTrack(QStringLiteral("Unlisted"));
    ASSERT_TRUE(view().save().ok());
    int published = 0;
    // Connected after the first load, so that one is not counted.
    QObject::connect(library.get(), &LibraryManager::tracksChanged, library.get(), [&published] { ++published; });

    wait(library->trackList().updateTracks({made[0]->id(), made[3]->id(), made[5]->id(), added->id()}));
    // Comparing lists of ids checks membership and order at once, whichever objects the two ways
    // of loading return.
    const auto ids = [](const std::vector<std::shared_ptr<Track>>& tracks) {
        QList<QUuid> out;
        for (const auto& t : tracks)
            out << t->id();
        return out;
    };
    const QList<QUuid> updated = ids(library->tracks());
    EXPECT_EQ(published, 1);
    EXPECT_FALSE(updated.contains(untouched->id())) << "only the named tracks are read";
    library->trackList().loadTracks();
    QList<QUuid> full = ids(library->tracks());
    // The full reload also reads the track that was not named; without it both lists have to match
    // exactly, including the order of tracks that share a display order.
    full.removeAll(untouched->id());
    EXPECT_EQ(updated, full);
    // Eight tracks, less one archived and one deleted, plus the new one.
    EXPECT_EQ(updated.size(), 7);
    EXPECT_EQ(updated.back(), made[0]->id());

    wait(library->trackList().updateTracks({}));
    // The two signals are from the partial update and the full reload; the empty update adds none.
    EXPECT_EQ(published, 2) << "nothing to update publishes nothing";
}

}  // namespace
