/*
 * Checks how the SQLite store is opened, migrated, replaced when damaged and shared between
 * contexts, using real files in a temporary folder. A test usually prepares the file at path()
 * first, by raw SQL, plain bytes or an earlier stack, and then asks a StoreStack for its
 * container. The outcome is read from three places: loadError(), the captured console lines and
 * the names left in the folder. Later tests save through one context and look at the result in
 * another, or in objects the view context already handed out.
 */
#include "model/StoreStack.h"
#include "model/ModelContext.h"
#include "model/Playlist.h"
#include "model/Track.h"
#include "platform/store/Schema.h"
#include "support/ConsoleCapture.h"
#include "support/FakeClock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sqlite3.h>

using namespace corvanel;
using corvanel::test::ConsoleCapture;

namespace {

// Gives each test its own folder, which QTemporaryDir deletes with the fixture, so store files and
// backups of one test cannot show up in the listing of another.
class StoreTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString path() const { return dir.path() + QStringLiteral("/CorvanelModel.sqlite"); }

    // A failed ASSERT here returns from this helper only, and the calling test carries on with the
    // failure recorded. The file is flushed and closed when f goes out of scope, so the bytes are
    // on disk before a stack opens them.
    void writeFile(const QString& file, const QByteArray& bytes) {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    // Folders are listed as well as files, because some tests put a folder where a store file or a
    // backup would go. Sorting lets the result be compared with a sorted list of expected names.
    QStringList filesInDir() const {
        QStringList names = QDir(dir.path()).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot);
        names.sort();
        return names;
    }
    // Runs raw SQL on a file with the plain SQLite API.
    static void rawExec(const QString& file, const char* sql) {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(QFile::encodeName(file).constData(), &db), SQLITE_OK);
        char* err = nullptr;
        const int rc = sqlite3_exec(db, sql, nullptr, nullptr, &err);
        EXPECT_EQ(rc, SQLITE_OK) << (err ? err : "");
        // sqlite3_free accepts null, so the path without an error needs no check. Closing the
        // connection afterwards drops its hold on the file before the stack opens it.
        sqlite3_free(err);
        sqlite3_close(db);
    }
    // Only inserts the track; the caller has to save the context. The title also becomes part of
    // the file URL, so different titles give different URLs.
    void addTrack(ModelContext& context, const QString& title) {
        auto t = context.insertNew<Track>();
        t->setTitle(title);
        t->setFileURLString(QStringLiteral("file:///music/%1.mp3").arg(title));
        t->setDuration(10);
    }
};

TEST_F(StoreTest, FreshStoreHasSixEntitiesAndOpensOnce) {
    // Capturing starts before the stack exists, so no line of the load can be missed.
    ConsoleCapture console;
    StoreStack stack(path());
    PersistentContainer& first = stack.persistentContainer();
    PersistentContainer& second = stack.persistentContainer();
    EXPECT_EQ(&first, &second);
    EXPECT_TRUE(first.isLoaded());
    EXPECT_FALSE(stack.loadError().has_value());
    // The whole list is compared, not just searched: a second load by the second
    // persistentContainer() call would add a line and fail here.
    EXPECT_EQ(console.lines, QStringList{QStringLiteral("✅ SQLite store loaded: CorvanelModel.sqlite")});
    Database* db = first.viewContext().database();
    for (const char* table :
         {"Track", "Playlist", "LearningSegment", "LearningToken", "ListeningStatsDaily", "VocabCard"})
        EXPECT_TRUE(db->tableExists(QString::fromLatin1(table))) << table;
}

TEST_F(StoreTest, DefaultLocationIsTheDataFolder) {
    // The expected path is built from XDG_DATA_HOME, so the test depends on that variable being
    // set in its environment.
    EXPECT_EQ(StoreStack::defaultStorePath(), QDir::cleanPath(qEnvironmentVariable("XDG_DATA_HOME")) +
                                                  QStringLiteral("/Corvanel/CorvanelModel.sqlite"));
}

TEST_F(StoreTest, StoreOfAnEarlierLayoutOpensByMigration) {
    // An earlier version's Track table, without most of today's columns.
    rawExec(path(),
            "CREATE TABLE Track (id TEXT NOT NULL UNIQUE, title TEXT, fileURLString TEXT, duration REAL);"
            "INSERT INTO Track VALUES ('7D444840-9DC0-11D1-B245-5FFDCE74FAD2', 'Old song', 'file:///a.mp3', 12.5);"
            "PRAGMA user_version=1;");
    ConsoleCapture console;
    StoreStack stack(path());
    ModelContext& context = stack.persistentContainer().viewContext();
    EXPECT_FALSE(stack.loadError().has_value());
    EXPECT_FALSE(console.contains(QStringLiteral("❌")));
    auto tracks = context.fetch<Track>();
    ASSERT_EQ(tracks.size(), 1u);
    EXPECT_EQ(tracks[0]->title(), QStringLiteral("Old song"));
    EXPECT_EQ(tracks[0]->duration(), 12.5);
    // The old table had no such column, so the row reads as false until it is set. The same goes
    // for copyLocations, which starts out empty.
    EXPECT_FALSE(tracks[0]->loudnessAnalyzed());
    tracks[0]->setLoudnessAnalyzed(true);
    EXPECT_TRUE(tracks[0]->copyLocations().isEmpty());
    // The second URL holds an escaped space, to show that %20 comes back as written and is not
    // decoded on the way.
    tracks[0]->setCopyLocations({QStringLiteral("file:///b.mp3"), QStringLiteral("file:///c%20d.mp3")});
    EXPECT_TRUE(context.save().ok());
    EXPECT_EQ(filesInDir().filter(QStringLiteral("backup")).size(), 0);
    // A separate context is used so that the check rests on what was saved, not on the objects
    // changed above.
    auto reread = stack.persistentContainer().newBackgroundContext()->fetch<Track>();
    ASSERT_EQ(reread.size(), 1u);
    EXPECT_EQ(reread[0]->copyLocations(),
              (QStringList{QStringLiteral("file:///b.mp3"), QStringLiteral("file:///c%20d.mp3")}));
}

// Each distinct picture is stored once; the last reference going (a deleted
// track or playlist, a changed or cleared picture) takes it along.
TEST_F(StoreTest, PicturesAreStoredOncePerContent) {
    StoreStack stack(path());
    ModelContext& context = stack.persistentContainer().viewContext();
    // The two sizes differ, so the byte total tells which picture is left: 90000 for both, 50000
    // for A alone, 40000 for B alone.
    const QByteArray coverA(50000, 'a');
    const QByteArray coverB(40000, 'b');
    std::vector<std::shared_ptr<Track>> album;
    for (int i = 0; i < 3; ++i) {
        auto t = context.insertNew<Track>();
        t->setTitle(QStringLiteral("A%1").arg(i));
        t->setFileURLString(QStringLiteral("file:///music/A%1.mp3").arg(i));
        t->setDuration(10);
        t->setArtworkData(coverA);
        album.push_back(t);
    }
    auto single = context.insertNew<Track>();
    single->setTitle(QStringLiteral("B"));
    single->setFileURLString(QStringLiteral("file:///music/B.mp3"));
    single->setDuration(10);
    single->setArtworkData(coverB);
    auto playlist = context.insertNew<Playlist>();
    playlist->setName(QStringLiteral("Mix"));
    playlist->setArtworkData(coverA);
    ASSERT_TRUE(context.save().ok());

    // Returns the number of stored pictures and their summed length. SQL total() gives 0.0 for an
    // empty table where sum() would give NULL, and it is a floating-point value, hence the double.
    const auto pictures = [&] {
        Statement count =
            context.database()->prepare(QStringLiteral("SELECT count(*), total(length(data)) FROM Artwork"));
        EXPECT_TRUE(count.step());
        return std::pair<int, double>(int(count.int64At(0)), count.doubleAt(1));
    };
    // Five owners, four tracks and one playlist, share two rows: 50000 + 40000 = 90000 bytes.
    EXPECT_EQ(pictures(), (std::pair<int, double>(2, 90000)));
    {
        auto fresh = stack.persistentContainer().newBackgroundContext();
        for (const auto& t : album)
            EXPECT_EQ(fresh->object<Track>(t->id())->artworkData(), coverA);
        EXPECT_EQ(fresh->object<Track>(single->id())->artworkData(), coverB);
        EXPECT_EQ(fresh->object<Playlist>(playlist->id())->artworkData(), coverA);
    }

    // Two tracks drop A by being deleted and the third by switching to B. That leaves the playlist
    // as the one owner of A, while B now has two.
    context.deleteObject(album[0]);
    context.deleteObject(album[1]);
    album[2]->setArtworkData(coverB);
    ASSERT_TRUE(context.save().ok());
    EXPECT_EQ(pictures().first, 2);  // the playlist still shows A
    context.deleteObject(playlist);
    ASSERT_TRUE(context.save().ok());
    EXPECT_EQ(pictures(), (std::pair<int, double>(1, 40000)));
    // Clearing one of the two owners of B must keep the row, since album[2] still refers to it;
    // clearing that one too removes the last row.
    single->setArtworkData(QByteArray());
    ASSERT_TRUE(context.save().ok());
    EXPECT_EQ(pictures().first, 1);
    album[2]->setArtworkData(QByteArray());
    ASSERT_TRUE(context.save().ok());
    EXPECT_EQ(pictures().first, 0);
    auto fresh = stack.persistentContainer().newBackgroundContext();
    EXPECT_TRUE(fresh->object<Track>(single->id())->artworkData().isEmpty());
}

// A store of the first layout kept a copy of the picture per track: opening
// it keeps every track's picture, stores each once and compacts the file.
TEST_F(StoreTest, PicturesOfTheFirstLayoutMoveToTheSharedTable) {
    // One and Two carry the same 300000 zero bytes and Three carries four other bytes, so three
    // old rows should become two shared pictures.
    rawExec(path(),
            "CREATE TABLE Track (id TEXT NOT NULL UNIQUE, title TEXT, fileURLString TEXT, duration REAL);"
            "CREATE TABLE Track_artworkData (id TEXT PRIMARY KEY REFERENCES Track(id) ON DELETE CASCADE "
            "DEFERRABLE INITIALLY DEFERRED, value BLOB);"
            "INSERT INTO Track VALUES ('7D444840-9DC0-11D1-B245-5FFDCE74FAD1', 'One', 'file:///1.mp3', 1);"
            "INSERT INTO Track VALUES ('7D444840-9DC0-11D1-B245-5FFDCE74FAD2', 'Two', 'file:///2.mp3', 1);"
            "INSERT INTO Track VALUES ('7D444840-9DC0-11D1-B245-5FFDCE74FAD3', 'Three', 'file:///3.mp3', 1);"
            "INSERT INTO Track_artworkData VALUES ('7D444840-9DC0-11D1-B245-5FFDCE74FAD1', zeroblob(300000));"
            "INSERT INTO Track_artworkData VALUES ('7D444840-9DC0-11D1-B245-5FFDCE74FAD2', zeroblob(300000));"
            "INSERT INTO Track_artworkData VALUES ('7D444840-9DC0-11D1-B245-5FFDCE74FAD3', x'01020304');"
            "PRAGMA user_version=1;");
    // Proves that both large copies really are in the file beforehand; without this the size check
    // at the end could pass for the wrong reason.
    ASSERT_GT(QFileInfo(path()).size(), 600000);
    {
        // The stack lives in an inner scope so that the file is measured only after the stack is
        // gone.
        StoreStack stack(path());
        ModelContext& context = stack.persistentContainer().viewContext();
        ASSERT_FALSE(stack.loadError().has_value());
        QHash<QString, QByteArray> pictures;
        for (const auto& t : context.fetch<Track>())
            pictures.insert(t->title(), t->artworkData());
        EXPECT_EQ(pictures.value(QStringLiteral("One")), QByteArray(300000, '\0'));
        EXPECT_EQ(pictures.value(QStringLiteral("Two")), QByteArray(300000, '\0'));
        EXPECT_EQ(pictures.value(QStringLiteral("Three")), QByteArray::fromHex("01020304"));
        // The second count looks for leftover values, not rows: the old table must still exist for
        // this query, but may hold no picture any more.
        Statement rows = context.database()->prepare(QStringLiteral(
            "SELECT (SELECT count(*) FROM Artwork), (SELECT count(*) FROM Track_artworkData WHERE value IS NOT NULL)"));
        ASSERT_TRUE(rows.step());
        EXPECT_EQ(rows.int64At(0), 2);
        EXPECT_EQ(rows.int64At(1), 0);
        EXPECT_EQ(context.database()->userVersion(), 2);
    }
    // One copy left, and the pages of the other given back.
    EXPECT_LT(QFileInfo(path()).size(), 600000);
}

// One kind of damage: the bytes written as the main file, and whether -wal and -shm files stand
// beside it.
struct DamagedCase {
    // Also serves as the suffix of the test name, so it must be unique among the cases and made of
    // letters and digits.
    const char* name;
    QByteArray mainBytes;
    bool withCompanions;
};
// Google Test finds this by argument-dependent lookup and prints the short name in failure
// messages instead of a dump of the struct.
void PrintTo(const DamagedCase& c, std::ostream* os) { *os << c.name; }

class DamagedStoreTest : public StoreTest, public ::testing::WithParamInterface<DamagedCase> {};

TEST_P(DamagedStoreTest, IsMovedAsideAndAFreshStoreOpens) {
    const DamagedCase& c = GetParam();
    writeFile(path(), c.mainBytes);
    if (c.withCompanions) {
        writeFile(path() + QStringLiteral("-wal"), "wal");
        writeFile(path() + QStringLiteral("-shm"), "shm");
    }
    corvanel::test::FakeClock clock;
    // The time is fixed before the stack loads, because backup names end in the clock's seconds
    // and are compared exactly below.
    clock.setWallClock(QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC));
    ConsoleCapture console;
    StoreStack stack(path());
    PersistentContainer& container = stack.persistentContainer();

    EXPECT_TRUE(container.isLoaded());
    EXPECT_FALSE(stack.loadError().has_value());
    EXPECT_TRUE(console.contains(QStringLiteral("❌ SQLite store failed to load: ")));
    EXPECT_TRUE(console.contains(
        QStringLiteral("⚠️ SQLite store rebuilt after load failure; previous data kept as .backup")));
    // Every moved file carries the one time value.
    const QString t = QString::number(clock.now().toSecsSinceEpoch());
    QStringList expectedBackups{QStringLiteral("CorvanelModel.sqlite.backup-") + t};
    if (c.withCompanions)
        expectedBackups << QStringLiteral("CorvanelModel.sqlite-wal.backup-") + t
                        << QStringLiteral("CorvanelModel.sqlite-shm.backup-") + t;
    // Both lists must be in the same order. As '-' sorts before '.', the -shm and -wal backups
    // come ahead of the main file's.
    expectedBackups.sort();
    EXPECT_EQ(filesInDir().filter(QStringLiteral(".backup-")), expectedBackups);
    QFile old(path() + QStringLiteral(".backup-") + t);
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    // The damaged bytes must survive unchanged, so that the user's old data can still be recovered
    // from the backup.
    EXPECT_EQ(old.readAll(), c.mainBytes);
    // The fresh store works.
    addTrack(container.viewContext(), QStringLiteral("after"));
    EXPECT_TRUE(container.viewContext().save().ok());
}

// BadHeader starts with the 16 bytes that mark a SQLite file, including the zero byte appended by
// hand, followed by 4080 bytes of 0xff: 4096 in all. It looks like a database at first and fails
// only further in. Zeros replaces five bytes with five others, so its length stays 8192.
INSTANTIATE_TEST_SUITE_P(
    Files, DamagedStoreTest,
    ::testing::Values(DamagedCase{"Text", QByteArray("this is not a database, just some notes\n").repeated(200), true},
                      DamagedCase{"TextAlone", QByteArray("hello").repeated(1000), false},
                      DamagedCase{"BadHeader",
                                  QByteArray("SQLite format 3").append('\0').append(QByteArray(4080, '\xff')), false},
                      DamagedCase{"Zeros", QByteArray(8192, '\0').replace(0, 5, "junk!"), false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(StoreTest, TruncatedStoreIsMovedAside) {
    {
        StoreStack stack(path());
        ModelContext& context = stack.persistentContainer().viewContext();
        for (int i = 0; i < 200; ++i)
            addTrack(context, QStringLiteral("song %1").arg(i));
        ASSERT_TRUE(context.save().ok());
        // Moves the content of the write-ahead log into the main file and empties the log, so the
        // cut below hits the real data and the log cannot make up for it.
        context.database()->exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
    }
    QFile f(path());
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    // 60 bytes is less than SQLite's 100-byte header, yet keeps the 16-byte signature at its
    // start.
    ASSERT_TRUE(f.resize(60));
    f.close();
    ConsoleCapture console;
    StoreStack stack(path());
    EXPECT_TRUE(stack.persistentContainer().isLoaded());
    EXPECT_FALSE(stack.loadError().has_value());
    EXPECT_EQ(filesInDir().filter(QStringLiteral(".backup-")).size(), 1);
}

TEST_F(StoreTest, StoreOfANewerVersionIsLeftUntouched) {
    rawExec(path(), "CREATE TABLE Future (x); PRAGMA user_version=99;");
    const QStringList before = filesInDir();
    ConsoleCapture console;
    StoreStack stack(path());
    PersistentContainer& container = stack.persistentContainer();
    EXPECT_FALSE(container.isLoaded());
    ASSERT_TRUE(stack.loadError().has_value());
    // The error has its own code, which sets a newer store apart from a damaged one: the file is
    // not moved aside and no fresh store takes its place.
    EXPECT_EQ(stack.loadError()->code, kStoreNewerVersionCode);
    EXPECT_EQ(filesInDir().filter(QStringLiteral("backup")).size(), 0);
    // The library is not replaced by an empty one: saving fails, nothing is written.
    addTrack(container.viewContext(), QStringLiteral("x"));
    EXPECT_FALSE(container.viewContext().save().ok());
    // Fetching from a container that is not loaded gives an empty result, even though a track was
    // just inserted.
    EXPECT_TRUE(container.viewContext().fetch<Track>().empty());
}

TEST_F(StoreTest, UnopenableStoreIsNotTreatedAsDamaged) {
    // A folder where the file should be: SQLite cannot open it, nothing is moved.
    ASSERT_TRUE(QDir().mkpath(path()));
    ConsoleCapture console;
    StoreStack stack(path());
    EXPECT_FALSE(stack.persistentContainer().isLoaded());
    EXPECT_TRUE(stack.loadError().has_value());
    EXPECT_TRUE(QFileInfo(path()).isDir());
    EXPECT_EQ(filesInDir().filter(QStringLiteral("backup")).size(), 0);
    // The warning sign opens the message about a rebuilt store, so its absence shows that no
    // rebuild was reported.
    EXPECT_FALSE(console.contains(QStringLiteral("⚠️")));
}

TEST_F(StoreTest, FailedMoveOfTheWalLeavesLoadErrorAndMakesNoSecondLoad) {
    writeFile(path(), QByteArray("garbage").repeated(600));
    writeFile(path() + QStringLiteral("-wal"), "wal");
    corvanel::test::FakeClock clock;
    clock.setWallClock(QDateTime::fromSecsSinceEpoch(1800000000, Qt::UTC));
    // Taken after the clock is set and before the stack loads, so that the blocking folder gets
    // exactly the name the stack will try to use.
    const QString t = QString::number(clock.now().toSecsSinceEpoch());
    // A non-empty folder already stands at the -wal destination: rename fails.
    const QString blocked = path() + QStringLiteral("-wal.backup-") + t;
    ASSERT_TRUE(QDir().mkpath(blocked + QStringLiteral("/inside")));
    ConsoleCapture console;
    StoreStack stack(path());
    PersistentContainer& container = stack.persistentContainer();
    EXPECT_FALSE(container.isLoaded());
    ASSERT_TRUE(stack.loadError().has_value());
    // The corruption error that set off the move is what the caller sees; the failed move itself
    // shows up on the console.
    EXPECT_TRUE(stack.loadError()->isCorruption());
    EXPECT_TRUE(console.contains(QStringLiteral("❌ Failed to move store aside: ")));
    EXPECT_FALSE(console.contains(QStringLiteral("⚠️")));
    // The main file stays under its backup name; no new store was created.
    EXPECT_TRUE(QFileInfo::exists(path() + QStringLiteral(".backup-") + t));
    // A second load attempt would have created a new file here. The main file is moved before its
    // companions and is not moved back when a later move fails.
    EXPECT_FALSE(QFileInfo::exists(path()));
    EXPECT_TRUE(QFileInfo::exists(path() + QStringLiteral("-wal")));
}

TEST_F(StoreTest, BackgroundSavesReachTheViewContext) {
    StoreStack stack(path());
    PersistentContainer& container = stack.persistentContainer();
    ModelContext& view = container.viewContext();
    addTrack(view, QStringLiteral("one"));
    ASSERT_TRUE(view.save().ok());
    // This object is held across the background save, to show that the merge updates objects
    // already handed out and not just later fetches.
    auto track = view.fetch<Track>().front();

    auto background = container.newBackgroundContext();
    // Contexts share ids, not objects: the track is looked up again by id and changed through the
    // background context's own copy.
    auto same = background->object<Track>(track->id());
    ASSERT_TRUE(same);
    same->setTitle(QStringLiteral("renamed"));
    addTrack(*background, QStringLiteral("two"));
    ASSERT_TRUE(background->save().ok());

    EXPECT_EQ(track->title(), QStringLiteral("renamed"));  // merged (same thread: direct)
    EXPECT_EQ(view.fetch<Track>().size(), 2u);
}

// A playlist with an unsaved change of its own fields (the player marks the
// track it plays) still shows the tracks a background save put in it.
TEST_F(StoreTest, BackgroundMembershipReachesAPlaylistWithOtherUnsavedChanges) {
    StoreStack stack(path());
    PersistentContainer& container = stack.persistentContainer();
    ModelContext& view = container.viewContext();
    addTrack(view, QStringLiteral("one"));
    auto playlist = view.insertNew<Playlist>();
    playlist->setName(QStringLiteral("Folder"));
    ASSERT_TRUE(view.save().ok());
    // Reads the membership before the background save, so the later value must come from the merge
    // and cannot be a first read.
    ASSERT_TRUE(playlist->trackIDs().empty());
    playlist->setName(QStringLiteral("Folder, renamed"));  // not saved
    ASSERT_TRUE(playlist->hasChanges());

    auto background = container.newBackgroundContext();
    const QUuid trackID = view.fetch<Track>().front()->id();
    background->object<Playlist>(playlist->id())->addTrack(trackID);
    ASSERT_TRUE(background->save().ok());

    // The merge works field by field: the track list comes from the background save, while the
    // name keeps its unsaved value and does not fall back to the stored "Folder".
    EXPECT_EQ(playlist->trackIDs(), std::vector<QUuid>{trackID});
    EXPECT_EQ(playlist->name(), QStringLiteral("Folder, renamed"));
}

}  // namespace
