// Playlist membership on a real store: batches, removing a track (the last
// membership archives it and sends its app-managed copy to the Trash) and
// clearing a playlist.
#include "LibraryManagerFixture.h"
#include "library/PlaylistCatalog.h"

#include "library/LibraryFavorites.h"
#include "library/LibraryTrackList.h"
#include "library/PlaylistTrackEditor.h"
#include "model/ShareImportPlaylistSnapshot.h"
#include "platform/files/Trash.h"
#include "support/QtPrinters.h"

using namespace corvanel;
using namespace corvanel::test;

namespace {

// Removing a track can move files to the Trash and tests write into the media folder, so both are
// cleaned up outside the store. The base setup runs first and the base teardown last.
class PlaylistTrackEditorTest : public LibraryManagerFixture {
protected:
    void SetUp() override {
        LibraryManagerFixture::SetUp();
        QDir(Trash::homeTrashPath()).removeRecursively();
    }
    void TearDown() override {
        QDir(Trash::homeTrashPath()).removeRecursively();
        QDir(AppPaths::mediaDir()).removeRecursively();
        LibraryManagerFixture::TearDown();
    }
};

// Inserts X, C and Y into a playlist of five that already holds C. The position is limited to the
// range 0 to 5, so 99 appends and -4 goes to the front.
TEST_F(PlaylistTrackEditorTest, BatchInsertClampsThePositionAndKeepsDuplicatesInPlace) {
    // The position asked for, the resulting order, and the log line, which shows the position
    // after limiting.
    struct Case {
        int position;
        QStringList expected;
        QString line;
    };
    // Each line says 3 tracks because it counts the ids given, while the playlist grows by two: 5
    // + 2 = 7.
    const Case cases[] = {
        {3, {"A", "B", "C", "X", "Y", "D", "E"}, "➕ Batch added 3 tracks to playlist at position 3"},
        {99, {"A", "B", "C", "D", "E", "X", "Y"}, "➕ Batch added 3 tracks to playlist at position 5"},
        {-4, {"X", "Y", "A", "B", "C", "D", "E"}, "➕ Batch added 3 tracks to playlist at position 0"},
    };
    // Each round adds new tracks with the same titles and its own playlist, P3, P99 or P-4, so the
    // rounds do not affect each other.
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
            library->playlistEditor().batchInsertTracks({x->id(), tracks[2]->id(), y->id()}, playlist->id(), c.position,
                                                        done);
        });
        EXPECT_EQ(storedTitles(playlist->id()), c.expected);
        EXPECT_TRUE(console.contains(c.line)) << console.lines.join(u'\n').toStdString();
        // The view context sees the batch's save, and so does the snapshot file.
        EXPECT_EQ(playlist->trackCount(), 7);
        const auto records = snapshot();
        // Stops here if there is no snapshot, since the loop below reads through the optional.
        ASSERT_TRUE(records);
        for (const auto& s : *records) {
            // The playlists of earlier rounds are in the snapshot too, so the right one is found
            // by id.
            if (s.id == playlist->id()) {
                EXPECT_EQ(s.trackCount, 7);
            }
        }
    }
}

// Unknown ids and tracks already in the list are passed over without stopping the batch, and an
// unknown playlist ends it with a message.
TEST_F(PlaylistTrackEditorTest, BatchAddSkipsUnknownIdsAndSurvivesAMissingPlaylist) {
    auto a = insertTrack(QStringLiteral("A"));
    auto b = insertTrack(QStringLiteral("B"));
    auto c = insertTrack(QStringLiteral("C"));
    auto playlist = playlistWithTracks(QStringLiteral("List"), {b});
    ConsoleCapture console;
    runBatch([&](auto done) {
        library->playlistEditor().batchAddTracks({a->id(), QUuid::createUuid(), b->id(), c->id(), QUuid::createUuid()},
                                                 playlist->id(), done);
    });
    // B keeps its place at the front, and A and C follow in the order given.
    EXPECT_EQ(storedTitles(playlist->id()), (QStringList{"B", "A", "C"}));
    // Counts the five ids given, of which two were added, one was already there and two are
    // unknown.
    EXPECT_TRUE(console.contains(QStringLiteral("➕ Batch added 5 tracks to playlist")));

    runBatch([&](auto done) { library->playlistEditor().batchAddTracks({a->id()}, QUuid::createUuid(), done); });
    EXPECT_TRUE(console.contains(QStringLiteral("❌ Failed to get playlist in background context")));

    bool called = false;
    library->playlistEditor().batchAddTracks(std::vector<QUuid>{}, playlist->id(), [&called] { called = true; });
    // Checked without running the event loop, so the callback must have been called before
    // batchAddTracks returned.
    EXPECT_TRUE(called) << "an empty batch completes at once";
}

// Removes three tracks in turn from their playlist. What happens to each depends on whether
// something else still holds it, and the player is told in both archiving cases, whether or not
// the track is the current one.
TEST_F(PlaylistTrackEditorTest, RemovingTheLastMembershipArchivesAndTellsThePlayer) {
    auto only = insertTrack(QStringLiteral("Only"));
    auto shared = insertTrack(QStringLiteral("Shared"));
    auto current = insertTrack(QStringLiteral("Current"));
    auto list = playlistWithTracks(QStringLiteral("List"), {only, shared, current});
    // Being a favourite counts as a remaining membership, which keeps this track from being
    // archived.
    library->favorites().addToFavorites(shared);
    library->trackList().loadTracks();
    // The id is copied into the callback, so the answer stays the same even after the track has
    // been removed.
    library->setCurrentTrackIDProvider([id = current->id()] { return id; });
    NotificationRecorder deleted(LibraryManager::kTrackWasDeleted);
    ConsoleCapture console;

    library->playlistEditor().removeTrack(shared, list);
    EXPECT_FALSE(shared->isArchived());
    // A track that is still held elsewhere is not announced as deleted, as the player may go on
    // using it.
    EXPECT_TRUE(deleted.posted.empty());

    library->playlistEditor().removeTrack(only, list);
    EXPECT_TRUE(only->isArchived());
    EXPECT_TRUE(only->archivedAt());
    EXPECT_TRUE(console.contains(QStringLiteral("⚠️ Removing non-current track from playlist: Only")));
    EXPECT_TRUE(
        console.contains(QStringLiteral("🗄️ Auto-archived orphaned track and reclaimed app-managed file: Only")));
    // A queued but not current track must leave the queue too.
    ASSERT_EQ(deleted.posted.size(), 1u);
    EXPECT_EQ(deleted.posted[0].value(QStringLiteral("trackID")).toUuid(), only->id());

    library->playlistEditor().removeTrack(current, list);
    EXPECT_TRUE(console.contains(QStringLiteral("⚠️ Removing current track from playlist: Current")));
    // One notification for each archived track; the count includes the earlier one for Only.
    ASSERT_EQ(deleted.posted.size(), 2u);
    QStringList listed;
    for (const auto& t : library->tracks())
        listed << t->title();
    // Both archived tracks have left the in-memory list without another loadTracks.
    EXPECT_EQ(listed, QStringList{"Shared"});
}

// The file leaves the media folder only if it is app-managed and the archiving has been saved.
// Otherwise a failed save would leave a track in the playlist without its file.
TEST_F(PlaylistTrackEditorTest, OnlyAppManagedFilesAreReclaimedAndOnlyAfterTheSave) {
    QDir().mkpath(AppPaths::mediaDir());
    const QString managedPath = AppPaths::mediaDir() + QStringLiteral("/managed.mp3");
    // This folder comes from the fixture and is not the app's own media folder, so a file in it
    // counts as the user's.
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
    library->playlistEditor().removeTrack(managed, list);
    EXPECT_TRUE(QFileInfo::exists(managedPath));
    // Read through a new context, which shows the stored state: the archive mark was not written.
    EXPECT_FALSE(stack->persistentContainer().newBackgroundContext()->object<Track>(managed->id())->isArchived());

    // Succeeds although the test never restores the name, so the failed save must have rolled the
    // list back to its stored state.
    library->playlistEditor().removeTrack(managed, list);
    library->playlistEditor().removeTrack(external, list);
    EXPECT_FALSE(QFileInfo::exists(managedPath));
    EXPECT_TRUE(QFileInfo::exists(externalPath));
}

// Clearing empties the list and deletes the tracks that are then in no playlist. It is stricter
// than removing a single track, which archives.
TEST_F(PlaylistTrackEditorTest, ClearingAPlaylistDeletesTheTracksLeftInNone) {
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

    library->playlistEditor().clearPlaylist(QUuid::createUuid());
    // An unknown id produces this one line and no other, so nothing was cleared.
    EXPECT_EQ(console.lines, QStringList{"❌ Playlist not found"});

    library->playlistEditor().clearPlaylist(list->id());
    // Counts the members of the list, including the one that survives in another playlist.
    EXPECT_TRUE(console.contains(QStringLiteral("🗑️ Clearing 2 tracks from playlist: List")));
    EXPECT_TRUE(console.contains(QStringLiteral("✅ Playlist cleared successfully")));
    // The playlist itself remains, but its folder must stop feeding it, or the cleared tracks
    // could be imported again.
    EXPECT_EQ(unmonitored, QList<QUuid>{list->id()});
    // The deletion of the leftover track may come later than the return of clearPlaylist, so the
    // checks below have to wait for its notification.
    ASSERT_TRUE(processEventsUntil([&] { return deleted.posted.size() == 1; }));
    // Opened after the wait, so it reads the store as the finished cleanup left it.
    auto fresh = stack->persistentContainer().newBackgroundContext();
    EXPECT_TRUE(fresh->object<Track>(kept->id()));
    EXPECT_FALSE(fresh->object<Track>(dropped->id()));
    EXPECT_TRUE(fresh->object<Track>(archived->id())) << "only what the clear orphaned goes";
    EXPECT_TRUE(storedTitles(list->id()).isEmpty());
    EXPECT_EQ(storedTitles(other->id()), QStringList{"Kept"});
}

// Shows that the copy is moved and not destroyed: its content can be read in the Trash, next to a
// record of where it was.
TEST_F(PlaylistTrackEditorTest, TheLastMembershipSendsTheAppManagedCopyToTheTrash) {
    QDir().mkpath(AppPaths::mediaDir());
    const QString path = AppPaths::mediaDir() + QStringLiteral("/copy.mp3");
    {
        // The inner block closes the file, so the content is fully written before the file is
        // moved.
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("audio");
    }
    // Has to be worked out while the file still exists, because Qt returns an empty canonical path
    // for a missing file.
    const QByteArray recorded = Trash::encodeInfoPath(QFile::encodeName(QFileInfo(path).canonicalFilePath()));
    auto copy = insertTrack(QStringLiteral("Copy"), QUrl::fromLocalFile(path).toString());
    auto list = playlistWithTracks(QStringLiteral("List"), {copy});
    ConsoleCapture console;

    library->playlistEditor().removeTrack(copy, list);
    EXPECT_TRUE(copy->isArchived());
    EXPECT_FALSE(QFileInfo::exists(path));
    QFile trashed(Trash::homeTrashPath() + QStringLiteral("/files/copy.mp3"));
    ASSERT_TRUE(trashed.open(QIODevice::ReadOnly)) << "the copy is in the Trash, not deleted";
    EXPECT_EQ(trashed.readAll(), QByteArray("audio"));
    QFile info(Trash::homeTrashPath() + QStringLiteral("/info/copy.mp3.trashinfo"));
    ASSERT_TRUE(info.open(QIODevice::ReadOnly));
    // The record holds the path with links resolved and special characters escaped, in the same
    // form as computed before the removal.
    EXPECT_TRUE(info.readAll().contains("Path=" + recorded));
}

}  // namespace
