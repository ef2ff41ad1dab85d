// The library object on a real store: favourites, playlists, the share-import
// snapshot file and playlist membership.
#include "LibraryManagerFixture.h"

#include "model/ShareImportPlaylistSnapshot.h"
#include "platform/dispatch/Clock.h"
#include "platform/text/UuidText.h"
#include "support/QtPrinters.h"

using namespace corvanel;
using namespace corvanel::test;

namespace {

class LibraryManagerTest : public LibraryManagerFixture {
protected:
    std::optional<QList<ShareImportPlaylistSnapshot>> snapshot() {
        QFile file(LibraryManager::shareImportPlaylistSnapshotPath());
        if (!file.open(QIODevice::ReadOnly))
            return std::nullopt;
        return ShareImportPlaylistSnapshot::decode(file.readAll());
    }
    QStringList snapshotNames() {
        QStringList names;
        for (const auto& s : snapshot().value_or(QList<ShareImportPlaylistSnapshot>{}))
            names << s.name;
        return names;
    }
};

// ---- favourites ----

TEST_F(LibraryManagerTest, AnOldFavoritesListBecomesTheFavouritesAtStart) {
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
        library.reset();
        for (auto& p : view().fetch<Playlist>())
            view().deleteObject(p);
        std::vector<QUuid> ids;
        for (const QString& name : c.playlists) {
            auto p = view().insertNew<Playlist>();
            p->setName(name);
            p->setCreatedDate(QDateTime::currentDateTimeUtc().addSecs(int(ids.size())));
            ids.push_back(p->id());
        }
        ASSERT_TRUE(view().save().ok());
        ConsoleCapture console;
        startLibrary();
        for (size_t i = 0; i < ids.size(); ++i)
            EXPECT_EQ(library->fetchPlaylist(ids[i])->isFavoritesPlaylist(), c.flaggedIndex == int(i));
        EXPECT_EQ(console.contains(QStringLiteral("🔁 Migrated legacy Favorites playlist to isFavoritesPlaylist flag")),
                  c.flaggedIndex.has_value());
    }
}

TEST_F(LibraryManagerTest, AddingAFavouriteCreatesTheFavouritesOnce) {
    auto track = insertTrack(QStringLiteral("Song"));
    ASSERT_TRUE(view().save().ok());
    NotificationRecorder changes(LibraryManager::kFavoriteStatusDidChange);
    EXPECT_FALSE(library->isFavorite(*track));
    EXPECT_TRUE(library->fetchPlaylists().empty()) << "asking creates nothing";

    ConsoleCapture console;
    library->addToFavorites(track);
    const auto playlists = library->fetchPlaylists();
    ASSERT_EQ(playlists.size(), 1u);
    EXPECT_EQ(playlists[0]->name(), QStringLiteral("Favorites"));
    EXPECT_TRUE(playlists[0]->isFavoritesPlaylist());
    EXPECT_TRUE(library->isFavorite(*track));
    ASSERT_EQ(changes.posted.size(), 1u);
    EXPECT_EQ(changes.posted[0].value(QStringLiteral("isFavorite")), QVariant(true));
    EXPECT_EQ(changes.posted[0].value(QStringLiteral("trackID")).toUuid(), track->id());
    EXPECT_TRUE(console.contains(QStringLiteral("❤️ Added to Favorites: Song")));

    library->addToFavorites(track);
    EXPECT_EQ(changes.posted.size(), 1u);
    EXPECT_TRUE(console.contains(QStringLiteral("⚠️ Track already in Favorites: Song")));
    EXPECT_EQ(library->fetchPlaylists().size(), 1u);
    EXPECT_EQ(storedTitles(playlists[0]->id()), QStringList{"Song"});
}

TEST_F(LibraryManagerTest, RemovingANonMemberStillPostsTheChange) {
    auto member = insertTrack(QStringLiteral("Member"));
    auto other = insertTrack(QStringLiteral("Other"));
    ASSERT_TRUE(view().save().ok());
    NotificationRecorder changes(LibraryManager::kFavoriteStatusDidChange);
    library->removeFromFavorites(other);
    EXPECT_TRUE(changes.posted.empty()) << "no favourites playlist: nothing happens";

    library->addToFavorites(member);
    ConsoleCapture console;
    library->removeFromFavorites(other);
    ASSERT_EQ(changes.posted.size(), 2u);
    EXPECT_EQ(changes.posted[1].value(QStringLiteral("isFavorite")), QVariant(false));
    EXPECT_TRUE(console.contains(QStringLiteral("💔 Removed from Favorites: Other")));
    EXPECT_TRUE(library->isFavorite(*member));
    library->removeFromFavorites(member);
    EXPECT_FALSE(library->isFavorite(*member));
}

// ---- playlists ----

TEST_F(LibraryManagerTest, PlaylistOrderFollowsPinnedRecentlyUsedAndCreated) {
    const QDateTime t0 = QDateTime::currentDateTimeUtc();
    auto oldest = library->createPlaylist(QStringLiteral("Oldest"));
    auto middle = library->createPlaylist(QStringLiteral("Middle"));
    auto pinned = library->createPlaylist(QStringLiteral("Pinned"));
    auto newest = library->createPlaylist(QStringLiteral("Newest"));
    oldest->setCreatedDate(t0);
    middle->setCreatedDate(t0.addSecs(1));
    pinned->setCreatedDate(t0.addSecs(2));
    newest->setCreatedDate(t0.addSecs(3));
    pinned->setIsPinned(true);
    ASSERT_TRUE(view().save().ok());
    library->markPlaylistUsed(middle, t0.addSecs(10));
    library->markPlaylistUsed(newest, t0.addSecs(20));

    EXPECT_EQ(titles(library->fetchPlaylists()), (QStringList{"Pinned", "Oldest", "Middle", "Newest"}));
    EXPECT_EQ(snapshotNames(), (QStringList{"Pinned", "Oldest", "Middle", "Newest"}));
    SettingsManager::shared().setPlaylistSortByRecentlyUsed(true);
    EXPECT_EQ(titles(library->fetchPlaylists()), (QStringList{"Pinned", "Newest", "Middle", "Oldest"}));
    library->markPlaylistUsed(middle, t0.addSecs(30));
    EXPECT_EQ(snapshotNames(), (QStringList{"Pinned", "Middle", "Newest", "Oldest"}));
}

TEST_F(LibraryManagerTest, AFailedSaveLeavesLaterSavesWorking) {
    library->createPlaylist(QStringLiteral("First"));
    const auto before = snapshot();
    ConsoleCapture console;
    auto unnamed = library->createPlaylist(QString());
    ASSERT_TRUE(unnamed);
    EXPECT_EQ(unnamed->managedObjectContext(), nullptr);
    EXPECT_TRUE(console.contains(
        QStringLiteral("❌ Failed to create playlist: Error Domain=Playlist Code=1 \"Playlist name cannot be empty\"")));
    EXPECT_EQ(snapshot(), before) << "a failed change writes no snapshot";

    auto second = library->createPlaylist(QStringLiteral("Second"));
    EXPECT_TRUE(second->managedObjectContext());
    library->renamePlaylist(second->id(), QString());
    EXPECT_TRUE(console.contains(QStringLiteral("❌ Failed to rename playlist: ")));
    library->renamePlaylist(second->id(), QStringLiteral("Renamed"));
    EXPECT_EQ(titles(library->fetchPlaylists()), (QStringList{"First", "Renamed"}));
    EXPECT_EQ(snapshotNames(), (QStringList{"First", "Renamed"}));

    // Nothing of the failed attempts reached the store.
    auto fresh = stack->persistentContainer().newBackgroundContext();
    EXPECT_EQ(fresh->count<Playlist>(), 2);
}

TEST_F(LibraryManagerTest, DefaultPlaylistOnlyInAnEmptyStore) {
    ConsoleCapture console;
    library->createDefaultPlaylistIfNeeded();
    auto playlists = library->fetchPlaylists();
    ASSERT_EQ(playlists.size(), 1u);
    EXPECT_EQ(playlists[0]->name(), QStringLiteral("Default"));
    EXPECT_EQ(playlists[0]->sortType(), QStringLiteral("customOrder"));
    EXPECT_TRUE(playlists[0]->sortAscending());
    EXPECT_FALSE(playlists[0]->isPinned());
    EXPECT_FALSE(playlists[0]->lastUsedDate());
    library->createDefaultPlaylistIfNeeded();
    EXPECT_EQ(library->fetchPlaylists().size(), 1u);
    EXPECT_TRUE(console.contains(QStringLiteral("ℹ️ Found 1 existing playlist(s), skip creating default")));
}

TEST_F(LibraryManagerTest, MostRecentlyUsedSkipsEmptyPlaylists) {
    auto a = insertTrack(QStringLiteral("A"));
    const QDateTime t0 = QDateTime::currentDateTimeUtc();
    auto emptyRecent = library->createPlaylist(QStringLiteral("Empty"));
    auto older = playlistWithTracks(QStringLiteral("Older"), {a});
    auto newer = playlistWithTracks(QStringLiteral("Newer"), {a});
    older->setCreatedDate(t0);
    newer->setCreatedDate(t0.addSecs(5));
    ASSERT_TRUE(view().save().ok());
    library->markPlaylistUsed(emptyRecent, t0.addSecs(100));
    EXPECT_EQ(library->fetchMostRecentlyUsedPlaylist()->name(), QStringLiteral("Newer"));
    library->markPlaylistUsed(older, t0.addSecs(50));
    EXPECT_EQ(library->fetchMostRecentlyUsedPlaylist()->name(), QStringLiteral("Older"));
}

TEST_F(LibraryManagerTest, FindOrCreateMatchesExactNames) {
    auto first = library->createPlaylist(QStringLiteral("Mix"));
    library->createPlaylist(QStringLiteral("Mix"));
    EXPECT_EQ(library->findOrCreatePlaylist(QStringLiteral("Mix"))->id(), first->id());
    EXPECT_NE(library->findOrCreatePlaylist(QStringLiteral("mix"))->id(), first->id());
    EXPECT_EQ(library->fetchPlaylists().size(), 3u);
}

TEST_F(LibraryManagerTest, PlaybackSettingsAreStoredOnlyWhenTheyChange) {
    auto playlist = library->createPlaylist(QStringLiteral("List"));
    int saves = 0;
    QObject::connect(&view(), &ModelContext::didSave, &view(), [&saves] { ++saves; });
    library->updatePlaylistPlayMode(playlist->id(), PlayMode::sequential);  // absent counts as sequential
    library->updatePlaylistLastPlayedTrack(playlist->id(), std::nullopt);
    library->updatePlaylistPlaybackSpeed(playlist->id(), playlist->playbackSpeed());
    library->renamePlaylist(QUuid::createUuid(), QStringLiteral("Nobody"));
    EXPECT_EQ(saves, 0);
    const QUuid track = QUuid::createUuid();
    library->updatePlaylistPlayMode(playlist->id(), PlayMode::shuffle);
    library->updatePlaylistPlaybackSpeed(playlist->id(), 1.5);
    library->updatePlaylistLastPlayedTrack(playlist->id(), track);
    EXPECT_EQ(saves, 3);
    library->updatePlaylistPlayMode(playlist->id(), PlayMode::shuffle);
    EXPECT_EQ(saves, 3);
    auto stored = stack->persistentContainer().newBackgroundContext()->object<Playlist>(playlist->id());
    EXPECT_EQ(stored->playModeRaw(), QStringLiteral("shuffle"));
    EXPECT_EQ(stored->playbackSpeed(), 1.5);
    EXPECT_EQ(stored->lastPlayedTrackID(), track);
    library->updatePlaylistLastPlayedTrack(playlist->id(), std::nullopt);
    EXPECT_TRUE(library->fetchPlaylist(playlist->id())->lastPlayedTrackID().isNull());
}

TEST_F(LibraryManagerTest, SnapshotListsEveryPlaylistWithItsTrackCount) {
    library->exportShareImportPlaylistSnapshot();
    ASSERT_TRUE(snapshot());
    EXPECT_TRUE(snapshot()->isEmpty());
    auto a = insertTrack(QStringLiteral("A"));
    auto b = insertTrack(QStringLiteral("B"));
    auto list = playlistWithTracks(QStringLiteral("Two"), {a, b});
    library->addToFavorites(a);
    const auto records = snapshot();
    ASSERT_TRUE(records);
    ASSERT_EQ(records->size(), 2);
    EXPECT_EQ((*records)[0], (ShareImportPlaylistSnapshot{list->id(), QStringLiteral("Two"), 2}));
    EXPECT_EQ((*records)[1].name, QStringLiteral("Favorites"));
    EXPECT_EQ((*records)[1].trackCount, 1);
    QFile file(LibraryManager::shareImportPlaylistSnapshotPath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll().contains(uuidText(list->id()).toUtf8()));
}

// ---- membership ----

TEST_F(LibraryManagerTest, BatchInsertClampsThePositionAndKeepsDuplicatesInPlace) {
    struct Case {
        int position;
        QStringList expected;
        QString line;
    };
    const Case cases[] = {
        {3, {"A", "B", "C", "X", "Y", "D", "E"}, "➕ Batch added 3 tracks to playlist at position 3"},
        {99, {"A", "B", "C", "D", "E", "X", "Y"}, "➕ Batch added 3 tracks to playlist at position 5"},
        {-4, {"X", "Y", "A", "B", "C", "D", "E"}, "➕ Batch added 3 tracks to playlist at position 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.position);
        std::vector<std::shared_ptr<Track>> tracks;
        for (const char* t : {"A", "B", "C", "D", "E"})
            tracks.push_back(insertTrack(QLatin1String(t)));
        auto x = insertTrack(QStringLiteral("X"));
        auto y = insertTrack(QStringLiteral("Y"));
        auto playlist = playlistWithTracks(QStringLiteral("P%1").arg(c.position), tracks);
        ConsoleCapture console;
        // C is already in the list: it stays where it is.
        runBatch([&](auto done) {
            library->batchInsertTracks({x->id(), tracks[2]->id(), y->id()}, playlist->id(), c.position, done);
        });
        EXPECT_EQ(storedTitles(playlist->id()), c.expected);
        EXPECT_TRUE(console.contains(c.line)) << console.lines.join(u'\n').toStdString();
        // The view context sees the batch's save, and so does the snapshot file.
        EXPECT_EQ(playlist->trackCount(), 7);
        const auto records = snapshot();
        ASSERT_TRUE(records);
        for (const auto& s : *records) {
            if (s.id == playlist->id()) {
                EXPECT_EQ(s.trackCount, 7);
            }
        }
    }
}

TEST_F(LibraryManagerTest, BatchAddSkipsUnknownIdsAndSurvivesAMissingPlaylist) {
    auto a = insertTrack(QStringLiteral("A"));
    auto b = insertTrack(QStringLiteral("B"));
    auto c = insertTrack(QStringLiteral("C"));
    auto playlist = playlistWithTracks(QStringLiteral("List"), {b});
    ConsoleCapture console;
    runBatch([&](auto done) {
        library->batchAddTracks({a->id(), QUuid::createUuid(), b->id(), c->id(), QUuid::createUuid()}, playlist->id(),
                                done);
    });
    EXPECT_EQ(storedTitles(playlist->id()), (QStringList{"B", "A", "C"}));
    EXPECT_TRUE(console.contains(QStringLiteral("➕ Batch added 5 tracks to playlist")));

    runBatch([&](auto done) { library->batchAddTracks({a->id()}, QUuid::createUuid(), done); });
    EXPECT_TRUE(console.contains(QStringLiteral("❌ Failed to get playlist in background context")));

    bool called = false;
    library->batchAddTracks(std::vector<QUuid>{}, playlist->id(), [&called] { called = true; });
    EXPECT_TRUE(called) << "an empty batch completes at once";
}

TEST_F(LibraryManagerTest, RemovingTheLastMembershipArchivesAndTellsThePlayer) {
    auto only = insertTrack(QStringLiteral("Only"));
    auto shared = insertTrack(QStringLiteral("Shared"));
    auto current = insertTrack(QStringLiteral("Current"));
    auto list = playlistWithTracks(QStringLiteral("List"), {only, shared, current});
    library->addToFavorites(shared);
    library->loadTracks();
    library->setCurrentTrackIDProvider([id = current->id()] { return id; });
    NotificationRecorder deleted(LibraryManager::kTrackWasDeleted);
    ConsoleCapture console;

    library->removeTrack(shared, list);
    EXPECT_FALSE(shared->isArchived());
    EXPECT_TRUE(deleted.posted.empty());

    library->removeTrack(only, list);
    EXPECT_TRUE(only->isArchived());
    EXPECT_TRUE(only->archivedAt());
    EXPECT_TRUE(console.contains(QStringLiteral("⚠️ Removing non-current track from playlist: Only")));
    EXPECT_TRUE(console.contains(QStringLiteral("🗄️ Auto-archived orphaned track and reclaimed app-managed file: Only")));
    // A queued but not current track must leave the queue too.
    ASSERT_EQ(deleted.posted.size(), 1u);
    EXPECT_EQ(deleted.posted[0].value(QStringLiteral("trackID")).toUuid(), only->id());

    library->removeTrack(current, list);
    EXPECT_TRUE(console.contains(QStringLiteral("⚠️ Removing current track from playlist: Current")));
    ASSERT_EQ(deleted.posted.size(), 2u);
    QStringList listed;
    for (const auto& t : library->tracks())
        listed << t->title();
    EXPECT_EQ(listed, QStringList{"Shared"});
}

TEST_F(LibraryManagerTest, OnlyAppManagedFilesAreReclaimedAndOnlyAfterTheSave) {
    QDir().mkpath(AppPaths::mediaDir());
    const QString managedPath = AppPaths::mediaDir() + QStringLiteral("/managed.mp3");
    const QString externalPath = mediaDir() + QStringLiteral("/external.mp3");
    QDir().mkpath(mediaDir());
    for (const QString& p : {managedPath, externalPath}) {
        QFile f(p);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    auto managed = insertTrack(QStringLiteral("Managed"), QUrl::fromLocalFile(managedPath).toString());
    auto external = insertTrack(QStringLiteral("External"), QUrl::fromLocalFile(externalPath).toString());
    auto list = playlistWithTracks(QStringLiteral("List"), {managed, external});

    // A save that fails (the list's name was emptied meanwhile) keeps the file.
    list->setName(QString());
    library->removeTrack(managed, list);
    EXPECT_TRUE(QFileInfo::exists(managedPath));
    EXPECT_FALSE(stack->persistentContainer().newBackgroundContext()->object<Track>(managed->id())->isArchived());

    library->removeTrack(managed, list);
    library->removeTrack(external, list);
    EXPECT_FALSE(QFileInfo::exists(managedPath));
    EXPECT_TRUE(QFileInfo::exists(externalPath));
}

TEST_F(LibraryManagerTest, ClearingAPlaylistDeletesTheTracksLeftInNone) {
    auto kept = insertTrack(QStringLiteral("Kept"));
    auto dropped = insertTrack(QStringLiteral("Dropped"));
    auto archived = insertTrack(QStringLiteral("Archived"));
    archived->setIsArchived(true);
    auto other = playlistWithTracks(QStringLiteral("Other"), {kept});
    auto list = playlistWithTracks(QStringLiteral("List"), {kept, dropped});
    QList<QUuid> unmonitored;
    library->setFolderMonitoringRemover([&unmonitored](const QUuid& id) { unmonitored << id; });
    NotificationRecorder deleted(LibraryManager::kTrackWasDeleted);
    ConsoleCapture console;

    library->clearPlaylist(QUuid::createUuid());
    EXPECT_EQ(console.lines, QStringList{"❌ Playlist not found"});

    library->clearPlaylist(list->id());
    EXPECT_TRUE(console.contains(QStringLiteral("🗑️ Clearing 2 tracks from playlist: List")));
    EXPECT_TRUE(console.contains(QStringLiteral("✅ Playlist cleared successfully")));
    EXPECT_EQ(unmonitored, QList<QUuid>{list->id()});
    ASSERT_TRUE(processEventsUntil([&] { return deleted.posted.size() == 1; }));
    auto fresh = stack->persistentContainer().newBackgroundContext();
    EXPECT_TRUE(fresh->object<Track>(kept->id()));
    EXPECT_FALSE(fresh->object<Track>(dropped->id()));
    EXPECT_TRUE(fresh->object<Track>(archived->id())) << "only what the clear orphaned goes";
    EXPECT_TRUE(storedTitles(list->id()).isEmpty());
    EXPECT_EQ(storedTitles(other->id()), QStringList{"Kept"});
}

// ---- track list ----

TEST_F(LibraryManagerTest, UpdatingSomeTracksGivesTheListAFullReloadGives) {
    // Equal display orders too, so the id decides as in the store's order.
    std::vector<std::shared_ptr<Track>> made;
    for (int i = 0; i < 8; ++i) {
        auto t = insertTrack(QStringLiteral("T%1").arg(i));
        t->setDisplayOrder(qint32(i / 2));
        made.push_back(t);
    }
    ASSERT_TRUE(view().save().ok());
    library->loadTracks();
    ASSERT_EQ(library->tracks().size(), 8u);

    made[0]->setDisplayOrder(9);  // moves to the end
    made[3]->setIsArchived(true);  // leaves the list
    view().deleteObject(made[5]);
    auto added = insertTrack(QStringLiteral("New"));
    added->setDisplayOrder(1);  // among the others of order 1
    auto untouched = insertTrack(QStringLiteral("Unlisted"));
    ASSERT_TRUE(view().save().ok());
    int published = 0;
    QObject::connect(library.get(), &LibraryManager::tracksChanged, library.get(), [&published] { ++published; });

    wait(library->updateTracks({made[0]->id(), made[3]->id(), made[5]->id(), added->id()}));
    const auto ids = [](const std::vector<std::shared_ptr<Track>>& tracks) {
        QList<QUuid> out;
        for (const auto& t : tracks)
            out << t->id();
        return out;
    };
    const QList<QUuid> updated = ids(library->tracks());
    EXPECT_EQ(published, 1);
    EXPECT_FALSE(updated.contains(untouched->id())) << "only the named tracks are read";
    library->loadTracks();
    QList<QUuid> full = ids(library->tracks());
    full.removeAll(untouched->id());
    EXPECT_EQ(updated, full);
    EXPECT_EQ(updated.size(), 7);
    EXPECT_EQ(updated.back(), made[0]->id());

    wait(library->updateTracks({}));
    EXPECT_EQ(published, 2) << "nothing to update publishes nothing";
}

}  // namespace
