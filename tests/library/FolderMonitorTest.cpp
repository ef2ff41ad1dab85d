// Folder monitoring on real inotify in temporary folders, with the fake
// clock driving the 1 s batches, the 2 s stability checks and the scans.
#include "FolderMonitorFixture.h"

#include "library/FolderMonitor.h"
#include "library/FolderArrivalChecks.h"
#include "library/FolderScanner.h"
#include "library/LibraryImporter.h"
#include "library/TrackImporter.h"
#include "model/ToastItem.h"
#include "model/ToastManager.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/files/FolderEventStream.h"
#include "platform/notify/SystemLog.h"
#include "platform/store/Database.h"
#include "support/EventLoopWait.h"
#include "support/FakeClock.h"
#include "support/QtPrinters.h"
#include "support/UnreadableFolder.h"
#include "library/LibraryTrackRemoval.h"
#include "library/PlaylistCatalog.h"

#include <QProcess>
#include <csignal>
#include <sys/stat.h>
#include <utime.h>

using namespace corvanel;
using namespace corvanel::test;

namespace {


TEST_F(FolderMonitorTest, AFileWrittenSlowlyIntoANewNestedFolderJoinsEveryPlaylistOnce) {
    auto first = watchedPlaylist(QStringLiteral("First"), watched);
    auto second = watchedPlaylist(QStringLiteral("Second"), watched);
    // A folder has one record however many playlists it feeds, so the second call adds its
    // playlist to the record the first one made.
    ASSERT_EQ(monitor->folderConfigs().size(), 1);
    NotificationRecorder updates(FolderMonitor::kPlaylistDidUpdate);
    const QByteArray song = songBytes(QStringLiteral("Slow"));
    const QString path = watched + QStringLiteral("/new/deeper/slow.MP3");

    // The song goes out in three parts. For 100 bytes these are 33, 33 and, from offset 66 to the
    // end, 34, so the last part also takes what the division left over.
    writeBytes(path, song.left(song.size() / 3));
    tick(1.0);
    // The two new folders and the file appear together, so the file has to be noticed although its
    // folder had no watch beforehand. The extension in capitals counts as audio too.
    EXPECT_EQ(monitor->arrivals().pendingCheckCount(), 1);
    writeBytes(path, song.mid(song.size() / 3, song.size() / 3), QIODevice::Append);
    tick(FolderArrivalChecks::kStabilityDelaySeconds);
    // The file grew between the two looks, so it is put off for another delay instead of being
    // imported with a third of its bytes missing.
    EXPECT_EQ(journalCount(QStringLiteral("File still changing: ")), 1);
    writeBytes(path, song.mid(2 * (song.size() / 3)), QIODevice::Append);
    tick(FolderArrivalChecks::kStabilityDelaySeconds);
    EXPECT_EQ(journalCount(QStringLiteral("File still changing: ")), 2);
    // A file taken from the queue by a running import would no longer be counted there, so the run
    // is added as one. The sum is zero only if the unfinished file is in neither place.
    EXPECT_EQ(monitor->queuedCount() + (monitor->isImporting() ? 1 : 0), 0);
    // The launch scan (due at 3 s) found the file while it was still being
    // written; it waits for its check all the same.
    EXPECT_EQ(journalCount(QStringLiteral("Performing initial scan")), 1);
    EXPECT_EQ(journalCount(QStringLiteral("Found new file: ")), 1);
    // Nothing was appended since the last check, so this one finds the file unchanged and lets it
    // through.
    tick(FolderArrivalChecks::kStabilityDelaySeconds);
    waitForImports();
    // A cover file next to it is no audio.
    writeBytes(watched + QStringLiteral("/new/cover.jpg"), "jpeg");
    settle();

    const auto tracks = tracksTitled(QStringLiteral("Slow"));
    ASSERT_EQ(tracks.size(), 1u);
    EXPECT_EQ(storedTitles(first->id()), QStringList{"Slow"});
    EXPECT_EQ(storedTitles(second->id()), QStringList{"Slow"});
    ASSERT_FALSE(updates.posted.empty());
    // One update names both playlists, since one imported file joined them together.
    EXPECT_EQ(updates.posted.back().value(FolderMonitor::kPlaylistIDsKey).toList().size(), 2);
    EXPECT_TRUE(UserDefaults::standard().value(FolderMonitor::kPendingMappingKey).toMap().isEmpty())
        << "the durable entry goes once the links are saved";
}

TEST_F(FolderMonitorTest, MusicInFormatsKavioDoesNotPlayIsToldOncePerBatch) {
    auto playlist = watchedPlaylist(QStringLiteral("Watched"), watched);
    // A manager of the test's own starts without toasts, so the list compared below holds just
    // what this batch said. It is taken away again at the end, as it is shared by the whole
    // process.
    ToastManager::setShared(std::make_unique<ToastManager>());
    writeBytes(watched + QStringLiteral("/a.ogg"), "OggS");
    writeBytes(watched + QStringLiteral("/b.OPUS"), "OggS");
    writeBytes(watched + QStringLiteral("/c.ogg"), "OggS");
    writeBytes(watched + QStringLiteral("/cover.jpg"), "jpeg");  // no music: not counted
    settle();
    // Three files but two formats: the extensions are lowered, so b.OPUS gives .opus, and the two
    // .ogg files name theirs once. The cover adds neither to the count nor to the list.
    EXPECT_EQ(journalCount(QStringLiteral("Skipped 3 files in formats Kavio does not play (.ogg, .opus)")), 1);
    QStringList shown;
    for (const auto& t : ToastManager::shared().toasts())
        shown << t.message;
    EXPECT_EQ(shown, QStringList{QStringLiteral("3 skipped: Kavio does not play .ogg, .opus")});
    EXPECT_TRUE(storedTitles(playlist->id()).isEmpty());
    ToastManager::setShared(nullptr);
}

TEST_F(FolderMonitorTest, NestedFoldersAttributeByWholeNames) {
    auto outer = watchedPlaylist(QStringLiteral("Outer"), watched);
    QDir().mkpath(watched + QStringLiteral("/B"));
    QDir().mkpath(watched + QStringLiteral("/Beta"));
    auto inner = watchedPlaylist(QStringLiteral("Inner"), watched + QStringLiteral("/B"));
    // Both Outer and B contain this path, and the deeper folder wins.
    EXPECT_EQ(monitor->monitoredFolderPath(watched + QStringLiteral("/B/x.mp3")), watched + QStringLiteral("/B"));
    // The text of /Beta begins with the text of /B, so a comparison of bare prefixes would hand
    // this file to Inner. Whole folder names have to match.
    EXPECT_EQ(monitor->monitoredFolderPath(watched + QStringLiteral("/Beta/x.mp3")), watched);
    EXPECT_EQ(monitor->monitoredFolderPath(watched + QStringLiteral("/B")), watched + QStringLiteral("/B"));
    // A path under no watched folder has no owner, which is told by an empty optional and not by
    // an empty string.
    EXPECT_EQ(monitor->monitoredFolderPath(dir.path() + QStringLiteral("/elsewhere.mp3")), std::nullopt);

    writeBytes(watched + QStringLiteral("/Beta/beta.mp3"), songBytes(QStringLiteral("Beta")));
    writeBytes(watched + QStringLiteral("/B/b.mp3"), songBytes(QStringLiteral("Bee")));
    settle();
    // The lists are compared whole, so this also shows that Bee, which lies below Outer's folder
    // too, went to the inner playlist alone.
    EXPECT_EQ(storedTitles(outer->id()), QStringList{"Beta"});
    EXPECT_EQ(storedTitles(inner->id()), QStringList{"Bee"});
}

// A folder imported as a playlist of its own files is watched for those:
// what arrives in a subfolder of it belongs elsewhere, on arrival, in the
// scan after a restart, and the record says so across restarts.
TEST_F(FolderMonitorTest, AFolderWatchedWithoutSubfoldersTakesOnlyItsOwnFiles) {
    auto outer = watchedPlaylist(QStringLiteral("Outer"), watched);
    const QString album = watched + QStringLiteral("/Album");
    QDir().mkpath(album + QStringLiteral("/Disc 2"));
    auto own = library->playlistCatalog().createPlaylist(QStringLiteral("Album"));
    // The last argument leaves the subfolders out of this record. The call is made directly
    // because watchedPlaylist() has no such choice, so the wait it does for the first scan has to
    // be repeated here.
    monitor->addMonitoring(QUrl::fromLocalFile(album), own->id(), false);
    EXPECT_TRUE(processEventsUntil([&] { return monitor->scanner().scansInFlight() == 0; }));
    EXPECT_EQ(monitor->monitoredFolderPath(album + QStringLiteral("/a.mp3")), album);
    // Disc 2 lies inside Album, but Album does not take it. The search goes on outwards and ends
    // at the next watched folder that does.
    EXPECT_EQ(monitor->monitoredFolderPath(album + QStringLiteral("/Disc 2/b.mp3")), watched);

    writeBytes(album + QStringLiteral("/a.mp3"), songBytes(QStringLiteral("Own")));
    writeBytes(album + QStringLiteral("/Disc 2/b.mp3"), songBytes(QStringLiteral("Deeper")));
    settle();
    EXPECT_EQ(storedTitles(own->id()), QStringList{"Own"});
    EXPECT_EQ(storedTitles(outer->id()), QStringList{"Deeper"});

    // Arrived while Kavio was closed: the scan sorts them the same way.
    monitor.reset();
    // No monitor is alive while these are written, so no event tells of them and the listing after
    // the start has to find them. Library and store stay open, unlike in relaunch().
    writeBytes(album + QStringLiteral("/c.mp3"), songBytes(QStringLiteral("Own later")));
    writeBytes(album + QStringLiteral("/Disc 2/d.mp3"), songBytes(QStringLiteral("Deeper later")));
    startMonitor();
    // The new monitor knows the folders only from the saved records, so the choice about
    // subfolders must have been stored with them.
    EXPECT_FALSE(monitor->folderConfigs().value(album).includesSubfolders);
    EXPECT_TRUE(monitor->folderConfigs().value(watched).includesSubfolders);
    tick(FolderScanner::kInitialScanDelaySeconds);
    settle();
    QStringList ownTitles = storedTitles(own->id());
    // The order in which a scan's files are imported is not part of the rule tested here, so the
    // titles are sorted before they are compared.
    ownTitles.sort();
    EXPECT_EQ(ownTitles, (QStringList{"Own", "Own later"}));
    QStringList outerTitles = storedTitles(outer->id());
    outerTitles.sort();
    EXPECT_EQ(outerTitles, (QStringList{"Deeper", "Deeper later"}));

    // Tied to a playlist that takes the whole tree too, the folder does.
    auto whole = library->playlistCatalog().createPlaylist(QStringLiteral("Whole"));
    monitor->addMonitoring(QUrl::fromLocalFile(album), whole->id());
    EXPECT_TRUE(monitor->folderConfigs().value(album).includesSubfolders);
}

TEST_F(FolderMonitorTest, ARenameKeepsTheTrackAndARemovalArchivesUntilTheFileComesBack) {
    auto playlist = watchedPlaylist(QStringLiteral("Folder"), watched);
    const QByteArray song = songBytes(QStringLiteral("Keep"));
    writeBytes(watched + QStringLiteral("/a.mp3"), song);
    settle();
    auto tracks = tracksTitled(QStringLiteral("Keep"));
    ASSERT_EQ(tracks.size(), 1u);
    const QUuid id = tracks[0]->id();
    // tracksTitled() returns objects read by a context of its own that is closed by now. The
    // change is made on the view context's object, so that the save below writes it.
    auto track = view().object<Track>(id);
    // The count marks the row: a track made anew from the file would not have it, so finding 5 at
    // the end shows that the old row came back.
    track->setPlayCount(5);
    ASSERT_TRUE(view().save().ok());

    ASSERT_TRUE(QFile::rename(watched + QStringLiteral("/a.mp3"), watched + QStringLiteral("/sub b.mp3")));
    // The old and the new name are reported in the same batch, which lets the pair be taken as a
    // move and not as a deletion with a new song after it.
    settle();
    tracks = tracksTitled(QStringLiteral("Keep"));
    ASSERT_EQ(tracks.size(), 1u);
    EXPECT_EQ(tracks[0]->id(), id);
    EXPECT_EQ(tracks[0]->fileURL()->toLocalFile(), watched + QStringLiteral("/sub b.mp3"));
    EXPECT_EQ(storedTitles(playlist->id()), QStringList{"Keep"});

    // Recording starts after the rename, so the single post expected below belongs to the removal.
    NotificationRecorder deleted(LibraryManager::kTrackWasDeleted);
    ASSERT_TRUE(QFile::remove(watched + QStringLiteral("/sub b.mp3")));
    settle();
    tracks = tracksTitled(QStringLiteral("Keep"));
    ASSERT_EQ(tracks.size(), 1u);
    // Archiving keeps the row in the store, where the title search still finds it, while the
    // playlist and the library let go of it.
    EXPECT_TRUE(tracks[0]->isArchived());
    EXPECT_TRUE(storedTitles(playlist->id()).isEmpty());
    EXPECT_EQ(deleted.posted.size(), 1u);

    // The file comes back under a third name, so the path cannot lead to the archived track; the
    // same bytes do. Without that match a second track would appear and the play count would be
    // lost.
    writeBytes(watched + QStringLiteral("/back.mp3"), song);
    settle();
    tracks = tracksTitled(QStringLiteral("Keep"));
    ASSERT_EQ(tracks.size(), 1u);
    EXPECT_EQ(tracks[0]->id(), id);
    EXPECT_FALSE(tracks[0]->isArchived());
    EXPECT_EQ(tracks[0]->playCount(), 5);
    EXPECT_EQ(storedTitles(playlist->id()), QStringList{"Keep"});
}

TEST_F(FolderMonitorTest, AReplacedFileIsAnArrivalNotADeletion) {
    auto playlist = watchedPlaylist(QStringLiteral("Folder"), watched);
    writeBytes(watched + QStringLiteral("/song.mp3"), songBytes(QStringLiteral("Old")));
    settle();
    // An editor saving by writing a new file and renaming it over the old one.
    writeBytes(watched + QStringLiteral("/.song.mp3.tmp"), songBytes(QStringLiteral("New")));
    // The system call replaces an existing target in one step, whereas QFile::rename refuses when
    // the new name is taken. The target's path is never missing, so a report about the old file
    // must not end in an archived song.
    ASSERT_EQ(::rename(QFile::encodeName(watched + "/.song.mp3.tmp").constData(),
                       QFile::encodeName(watched + "/song.mp3").constData()),
              0);
    settle();
    // Asks only that the playlist still holds a song; whether it shows the old or the new title is
    // left open.
    EXPECT_FALSE(storedTitles(playlist->id()).isEmpty());
}

// ---- copies of one file are one track ----

TEST_F(FolderMonitorTest, ImportedFoldersWithACopyKeepTheSongUntilTheLastCopyGoes) {
    const QString album = watched + QStringLiteral("/Album");
    const QString misc = watched + QStringLiteral("/Misc");
    const QByteArray song = songBytes(QStringLiteral("Twin"));
    writeBytes(album + QStringLiteral("/01.mp3"), song);
    writeBytes(misc + QStringLiteral("/01 (copy).mp3"), song);
    // Import Folder: each folder becomes its playlist and feeds it.
    const auto results = wait(library->importer().importFoldersAsPlaylists(
        {{QUrl::fromLocalFile(album), std::nullopt}, {QUrl::fromLocalFile(misc), std::nullopt}}));
    ASSERT_EQ(results.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        // The identifier is optional and is read without a check in the next line, so a failed
        // import has to end the test here.
        ASSERT_TRUE(results[i].playlistID);
        monitor->addMonitoring(QUrl::fromLocalFile(i == 0 ? album : misc), *results[i].playlistID, false);
    }
    // Both files are already in the library through the import. The scans that the new records
    // start must recognise them and not queue them as further songs.
    settle();
    const QUuid albumList = *results[0].playlistID;
    const QUuid miscList = *results[1].playlistID;
    auto tracks = tracksTitled(QStringLiteral("Twin"));
    ASSERT_EQ(tracks.size(), 1u) << "the copy is the song it copies";
    const QUuid id = tracks[0]->id();
    // Album was the first folder in the import, so its file is the song's own and the one in Misc
    // is recorded as a copy.
    EXPECT_EQ(tracks[0]->fileURL()->toLocalFile(), album + QStringLiteral("/01.mp3"));
    EXPECT_EQ(storedTitles(albumList), QStringList{"Twin"});
    EXPECT_EQ(storedTitles(miscList), QStringList{"Twin"});

    // Moved away from every watched folder: the monitor sees it gone.
    QDir().mkpath(dir.path() + QStringLiteral("/away"));
    NotificationRecorder deleted(LibraryManager::kTrackWasDeleted);
    // The target folder is under no record, so for the monitor this is the same as a deletion. The
    // song has a copy left and takes that file as its own.
    ASSERT_TRUE(QFile::rename(album + QStringLiteral("/01.mp3"), dir.path() + QStringLiteral("/away/01.mp3")));
    settle();
    tracks = tracksTitled(QStringLiteral("Twin"));
    ASSERT_EQ(tracks.size(), 1u);
    EXPECT_EQ(tracks[0]->id(), id);
    EXPECT_FALSE(tracks[0]->isArchived());
    EXPECT_EQ(tracks[0]->fileURL()->toLocalFile(), misc + QStringLiteral("/01 (copy).mp3"));
    EXPECT_EQ(storedTitles(miscList), QStringList{"Twin"});
    // Album holds no file of the song any more, yet its playlist keeps it: when the song's own
    // file goes and a copy takes over, the playlists stay as they are. A copy that goes first is
    // treated otherwise, see ACopyGoingFirst.
    EXPECT_EQ(storedTitles(albumList), QStringList{"Twin"});
    EXPECT_EQ(library->tracks().size(), 1u);
    // The song only changed its file, so nobody is told of a deletion; a listener would otherwise
    // drop a song that still plays.
    EXPECT_TRUE(deleted.posted.empty());

    // The last copy going takes the song out of the library.
    ASSERT_TRUE(QFile::remove(misc + QStringLiteral("/01 (copy).mp3")));
    settle();
    tracks = tracksTitled(QStringLiteral("Twin"));
    ASSERT_EQ(tracks.size(), 1u);
    EXPECT_TRUE(tracks[0]->isArchived());
    EXPECT_TRUE(storedTitles(miscList).isEmpty());
    EXPECT_TRUE(storedTitles(albumList).isEmpty());
    // The recorder has run since before the first move, so the count covers both steps: none for
    // the first file, one for the last.
    EXPECT_EQ(deleted.posted.size(), 1u);
}

TEST_F(FolderMonitorTest, TwoWatchedFoldersWithTheSameFileKeepItWhenOneCopyGoes) {
    const QString other = dir.path() + QStringLiteral("/other");
    QDir().mkpath(other);
    auto first = watchedPlaylist(QStringLiteral("First"), watched);
    auto second = watchedPlaylist(QStringLiteral("Second"), other);
    const QByteArray song = songBytes(QStringLiteral("Shared"));
    writeBytes(watched + QStringLiteral("/shared.mp3"), song);
    // Settling between the two writes fixes the roles: shared.mp3 becomes the song's own file and
    // same.mp3 its copy. Written together, either could have come first.
    settle();
    writeBytes(other + QStringLiteral("/same.mp3"), song);
    settle();
    ASSERT_EQ(tracksTitled(QStringLiteral("Shared")).size(), 1u);
    ASSERT_EQ(storedTitles(second->id()), QStringList{"Shared"});

    NotificationRecorder updated(FolderMonitor::kPlaylistDidUpdate);
    // The song's own file goes, so the copy in the other folder has to take its place.
    ASSERT_TRUE(QFile::remove(watched + QStringLiteral("/shared.mp3")));
    settle();
    const auto tracks = tracksTitled(QStringLiteral("Shared"));
    ASSERT_EQ(tracks.size(), 1u);
    EXPECT_FALSE(tracks[0]->isArchived());
    EXPECT_EQ(tracks[0]->fileURL()->toLocalFile(), other + QStringLiteral("/same.mp3"));
    EXPECT_EQ(storedTitles(second->id()), QStringList{"Shared"});
    EXPECT_EQ(storedTitles(first->id()), QStringList{"Shared"});
    ASSERT_EQ(library->tracks().size(), 1u);
    // The library's list in memory must follow the store, or playing the song would still open the
    // removed path.
    EXPECT_EQ(library->tracks()[0]->fileURL()->toLocalFile(), other + QStringLiteral("/same.mp3"));
    // Neither playlist changed its titles, but the song in them has a new file, so an update is
    // expected all the same.
    EXPECT_FALSE(updated.posted.empty());
}

// A copy that goes before the song's own file is no longer the song's, and
// the song leaves the copy's folder unless another of its files lies there;
// the same whether Kavio sees it go or finds it gone at the next launch.
struct CopyGoingFirst {
    // Used as the test's name by the generator below, so it must be unique and made of letters,
    // digits or underscores.
    const char* name;
    bool importedFolders;  // Import Folder of Album and Misc, or two watched folders
    // When set, the removals run between the shutdown and the new start of relaunch(), so no event
    // reports them and the launch has to notice that the files are missing.
    bool whileClosed;
};

class ACopyGoingFirst : public FolderMonitorTest, public ::testing::WithParamInterface<CopyGoingFirst> {};

TEST_P(ACopyGoingFirst, LeavesTheSongsCopiesAndItsFolderPlaylist) {
    const CopyGoingFirst param = GetParam();
    const QByteArray song = songBytes(QStringLiteral("Twin"));
    const QString album = watched + QStringLiteral("/Album");
    // The folder named watched gets no record of its own in this test, so Album and Misc are two
    // separate watched folders in both variants and neither lies inside the other.
    const QString misc = param.importedFolders ? watched + QStringLiteral("/Misc") : dir.path() + QStringLiteral("/misc");
    const QString own = album + QStringLiteral("/01.mp3");
    const QString copy = misc + QStringLiteral("/01 (copy).mp3");
    const QString copy2 = misc + QStringLiteral("/01 (copy 2).mp3");
    QUuid albumList;
    QUuid miscList;
    // Here the files exist before the import and before any record, so the import merges the
    // copies. In the other branch the folders are watched first and the merging is left to the
    // monitor.
    if (param.importedFolders) {
        writeBytes(own, song);
        writeBytes(copy, song);
        writeBytes(copy2, song);
        const auto results = wait(library->importer().importFoldersAsPlaylists(
            {{QUrl::fromLocalFile(album), std::nullopt}, {QUrl::fromLocalFile(misc), std::nullopt}}));
        ASSERT_EQ(results.size(), 2u);
        ASSERT_TRUE(results[0].playlistID && results[1].playlistID);
        albumList = *results[0].playlistID;
        miscList = *results[1].playlistID;
        monitor->addMonitoring(QUrl::fromLocalFile(album), albumList, false);
        monitor->addMonitoring(QUrl::fromLocalFile(misc), miscList, false);
        settle();
    } else {
        QDir().mkpath(album);
        QDir().mkpath(misc);
        albumList = watchedPlaylist(QStringLiteral("Album"), album)->id();
        miscList = watchedPlaylist(QStringLiteral("Misc"), misc)->id();
        writeBytes(own, song);
        // The first file must be a finished track before the copies arrive; otherwise one of them
        // could become the song's own file and the removals below would test something else.
        settle();
        writeBytes(copy, song);
        writeBytes(copy2, song);
        settle();
    }
    auto tracks = tracksTitled(QStringLiteral("Twin"));
    ASSERT_EQ(tracks.size(), 1u);
    const QUuid id = tracks[0]->id();
    const QString copyLocation = TrackImporter::locationText(QUrl::fromLocalFile(copy));
    const QString copy2Location = TrackImporter::locationText(QUrl::fromLocalFile(copy2));
    const QStringList recorded = tracks[0]->copyLocations();
    // Compared as sets, because the order in which the two copies were recorded does not matter.
    ASSERT_EQ(QSet<QString>(recorded.cbegin(), recorded.cend()), (QSet<QString>{copyLocation, copy2Location}));
    ASSERT_EQ(storedTitles(miscList), QStringList{"Twin"});

    // Both ways end with the imports idle, so the caller can check at once. An ASSERT inside a
    // lambda leaves only the lambda: a failed removal is recorded, but the test goes on.
    auto remove = [&](const QString& path) {
        if (param.whileClosed) {
            relaunch([&] { ASSERT_TRUE(QFile::remove(path)); });
        } else {
            ASSERT_TRUE(QFile::remove(path));
            settle();
        }
    };
    // Looks everything up again by title and identifier, since a relaunch has replaced the library
    // and the store behind the objects read earlier.
    auto expectTwin = [&](const QStringList& copiesLeft, const QStringList& miscTitles) {
        const auto now = tracksTitled(QStringLiteral("Twin"));
        ASSERT_EQ(now.size(), 1u) << "a copy never comes back as a song of its own";
        EXPECT_EQ(now[0]->id(), id);
        EXPECT_FALSE(now[0]->isArchived());
        // The song's own file was never touched, so whatever happens to the copies, it must still
        // play from Album.
        EXPECT_EQ(now[0]->fileURL()->toLocalFile(), own);
        EXPECT_EQ(now[0]->copyLocations(), copiesLeft);
        EXPECT_EQ(storedTitles(albumList), QStringList{"Twin"});
        EXPECT_EQ(storedTitles(miscList), miscTitles);
        EXPECT_EQ(library->tracks().size(), 1u);
    };
    // Another copy still lies in Misc: its playlist keeps the song.
    remove(copy);
    // Two copies were recorded and one is left, so the list shrinks from two entries to copy2
    // alone while the Misc playlist still shows the song.
    expectTwin({copy2Location}, {"Twin"});
    // Starts after the first removal, so that an update from that step cannot satisfy the check
    // below.
    NotificationRecorder updated(FolderMonitor::kPlaylistDidUpdate);
    remove(copy2);
    // No copy is left and no file of the song lies in Misc, so that playlist is empty. Album still
    // has the song, which expectTwin() checks in both calls.
    expectTwin({}, {});
    // An update is required only while the monitor runs; for the removal during a shutdown the
    // test makes no demand either way.
    if (!param.whileClosed) {
        EXPECT_FALSE(updated.posted.empty());
    }
    // The journal belongs to the fixture and lives through the relaunches, so this covers the
    // whole test: a removed copy must be traced to its song and not be reported as an unknown
    // file.
    EXPECT_EQ(journalCount(QStringLiteral("Track not found in library for deleted file")), 0);
}

INSTANTIATE_TEST_SUITE_P(Copies, ACopyGoingFirst,
                         ::testing::Values(CopyGoingFirst{"ImportedFoldersWhileRunning", true, false},
                                           CopyGoingFirst{"ImportedFoldersWhileClosed", true, true},
                                           CopyGoingFirst{"SecondWatchedFolderWhileRunning", false, false},
                                           CopyGoingFirst{"SecondWatchedFolderWhileClosed", false, true}),
                         [](const ::testing::TestParamInfo<CopyGoingFirst>& info) { return std::string(info.param.name); });

// A copy dropped on a playlist of its own stands in for the song's file,
// unless it was changed since (then it is another song, and the song goes).
class CopyDroppedIntoAnotherPlaylist : public FolderMonitorTest, public ::testing::WithParamInterface<bool> {};

TEST_P(CopyDroppedIntoAnotherPlaylist, KeepsTheSongThereWhileItIsTheSameSong) {
    const bool changedSince = GetParam();
    auto folder = watchedPlaylist(QStringLiteral("Folder"), watched);
    const QByteArray song = songBytes(QStringLiteral("Dropped"));
    writeBytes(watched + QStringLiteral("/song.mp3"), song);
    settle();
    auto mix = library->playlistCatalog().createPlaylist(QStringLiteral("Mix"));
    // Lies outside the watched folder, so the monitor gets no events for it and the library knows
    // the copy from the import below.
    const QString loose = dir.path() + QStringLiteral("/downloads/song copy.mp3");
    writeBytes(loose, song);
    const auto added = wait(library->importer().importFilesAndAddToPlaylist({QUrl::fromLocalFile(loose)}, mix));
    // One song was added to Mix although no track was made: the import recognised the copy and put
    // the existing track into the playlist.
    EXPECT_EQ(added.addedCount, 1);
    ASSERT_EQ(tracksTitled(QStringLiteral("Dropped")).size(), 1u);
    ASSERT_EQ(storedTitles(mix->id()), QStringList{"Dropped"});
    if (changedSince)
        writeBytes(loose, songBytes(QStringLiteral("Edited")));

    // The song now depends on the loose copy. A rewrite of that file raised no event, so whether
    // it is still the same song can only be found by looking at the file itself.
    ASSERT_TRUE(QFile::remove(watched + QStringLiteral("/song.mp3")));
    settle();
    const auto tracks = tracksTitled(QStringLiteral("Dropped"));
    ASSERT_EQ(tracks.size(), 1u);
    // Unchanged, the song lives on from the loose copy and both playlists keep it. Changed, the
    // copy no longer counts, no file is left, and the song is archived and leaves both.
    EXPECT_EQ(tracks[0]->isArchived(), changedSince);
    EXPECT_EQ(storedTitles(mix->id()), changedSince ? QStringList{} : QStringList{"Dropped"});
    EXPECT_EQ(storedTitles(folder->id()), changedSince ? QStringList{} : QStringList{"Dropped"});
    if (!changedSince) {
        EXPECT_EQ(tracks[0]->fileURL()->toLocalFile(), loose);
    }
}

INSTANTIATE_TEST_SUITE_P(Copies, CopyDroppedIntoAnotherPlaylist, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? std::string("ChangedSince") : std::string("Unchanged");
                         });

// An album folder moved in from elsewhere arrives whole: its files settle
// together and are queued with one durable write and imported in one run.
TEST_F(FolderMonitorTest, AFolderMovedInIsQueuedAndImportedAsOneBatch) {
    auto playlist = watchedPlaylist(QStringLiteral("Folder"), watched);
    const QString album = dir.path() + QStringLiteral("/elsewhere/Album");
    QStringList titles;
    // Six files keep the numbers to one digit, so the titles are in sorted order as they are made.
    // With ten, Song 10 would sort before Song 2 and the comparison below would need a sort on
    // both sides.
    for (int i = 1; i <= 6; ++i) {
        titles << QStringLiteral("Song %1").arg(i);
        writeBytes(album + QStringLiteral("/%1.mp3").arg(i), songBytes(titles.last()));
    }
    int runs = 0;
    QObject::connect(monitor.get(), &FolderMonitor::importRunFinished, [&runs] { ++runs; });
    // Source and target are in the same temporary directory, so this is one rename of the folder.
    // The kernel reports the folder and not the files in it, which the monitor has to list for
    // itself.
    ASSERT_TRUE(QDir().rename(album, watched + QStringLiteral("/Album")));
    settle();
    QStringList stored = storedTitles(playlist->id());
    stored.sort();
    EXPECT_EQ(stored, titles);
    // The launch scan, due meanwhile, found the same files in the run: queued once.
    EXPECT_EQ(journalCount(QStringLiteral("Batch queued 6 files for import")), 1);
    // Each queued file must still have its playlist when its turn in the run comes; an entry lost
    // from the shared mapping would show up here.
    EXPECT_EQ(journalCount(QStringLiteral("No playlist IDs found")), 0);
    // Six files in one finished run: importing them one by one would give six.
    EXPECT_EQ(runs, 1);
}

TEST_F(FolderMonitorTest, TogglingEnabledAddsNoWatch) {
    watchedPlaylist(QStringLiteral("Folder"), watched);
    QDir().mkpath(watched + QStringLiteral("/a/b"));
    QDir().mkpath(watched + QStringLiteral("/c"));
    // The watches for the new folders are set when the events about their creation are read, so
    // the count is taken after a tick.
    tick(1.0);
    ASSERT_NE(monitor->stream(watched), nullptr);
    const int watches = monitor->stream(watched)->watchCount();
    // One watch per folder: the watched one, a, a/b and c.
    EXPECT_EQ(watches, 4);
    monitor->setEnabled(false);
    // Switching off drops the stream itself, so its watches go with it and are not merely ignored.
    EXPECT_EQ(monitor->stream(watched), nullptr);
    EXPECT_EQ(journalCount(QStringLiteral("Disabled, stopping all monitoring")), 1);
    writeBytes(watched + QStringLiteral("/while-off.mp3"), songBytes(QStringLiteral("Off")));
    monitor->setEnabled(true);
    // The repeated call must do nothing. A second stream would show as a third start message
    // below.
    monitor->setEnabled(true);
    ASSERT_NE(monitor->stream(watched), nullptr);
    EXPECT_EQ(monitor->stream(watched)->watchCount(), watches);
    // One start came from watchedPlaylist() and one from the first switching on; the second
    // switching on adds none.
    EXPECT_EQ(journalCount(QStringLiteral("Started monitoring: ")), 2);
    // The scan after the restore finds what arrived while monitoring was off.
    tick(FolderScanner::kInitialScanDelaySeconds);
    ASSERT_TRUE(processEventsUntil([&] { return monitor->scanner().finishedScanCount() >= 1; }));
    waitForImports();
    EXPECT_EQ(tracksTitled(QStringLiteral("Off")).size(), 1u);
}

TEST_F(FolderMonitorTest, LostEventsAndAFullWatchTableStillImportEveryFile) {
    auto playlist = watchedPlaylist(QStringLiteral("Folder"), watched);
    // Overflow: the kernel dropped the events of a whole burst.
    for (int i = 0; i < 3; ++i)
        writeBytes(watched + QStringLiteral("/burst/%1/song.mp3").arg(i), songBytes(QStringLiteral("Burst %1").arg(i)));
    // Called before any tick has read the events of the burst. What follows has to come from a
    // listing of the folder, because after an overflow the events cannot tell which files are new.
    monitor->stream(watched)->simulateOverflow();
    settle();
    EXPECT_EQ(storedTitles(playlist->id()).size(), 3);

    // A full watch table: new folders cannot be watched, files in them are
    // found by the listing now and by the retry later.
    FolderEventStream::setWatchLimitForTesting(monitor->stream(watched)->watchCount());
    // The limit equals the number of watches in use, so the folder made here gets none. The file
    // is written along with its folder and is found when the new folder is listed, which makes 3 +
    // 1 = 4 songs.
    writeBytes(watched + QStringLiteral("/full/one.mp3"), songBytes(QStringLiteral("Full 1")));
    settle();
    EXPECT_EQ(storedTitles(playlist->id()).size(), 4);
    // These come after that listing and in a folder without a watch, so nothing reports them and
    // the count stays at 4.
    writeBytes(watched + QStringLiteral("/full/two.mp3"), songBytes(QStringLiteral("Full 2")));
    writeBytes(watched + QStringLiteral("/full/three.mp3"), songBytes(QStringLiteral("Full 3")));
    settle();
    EXPECT_EQ(storedTitles(playlist->id()).size(), 4) << "no watch there yet";
    FolderEventStream::setWatchLimitForTesting(-1);
    // With the limit lifted, the retry falls due: it watches the folder and lists it again, which
    // brings the two files missed so far, 4 + 2 = 6.
    tick(FolderEventStream::kWatchRetrySeconds);
    settle();
    waitForImports();
    EXPECT_EQ(storedTitles(playlist->id()).size(), 6);
    // Stays at one although the retry came later, so the journal is not filled while the table is
    // full.
    EXPECT_EQ(journalCount(QStringLiteral("Watch limit reached")), 1);
}

TEST_F(FolderMonitorTest, TheScanFindsFilesMovedInWithOldDatesAndSkipsKnownOnes) {
    auto playlist = watchedPlaylist(QStringLiteral("Folder"), watched);
    // With monitoring off no event can import the files, so whatever arrives below was found by
    // the scans the test starts itself.
    monitor->setEnabled(false);
    const QString moved = watched + QStringLiteral("/moved.mp3");
    writeBytes(moved, songBytes(QStringLiteral("Moved")));
    writeBytes(watched + QStringLiteral("/.hidden.mp3"), songBytes(QStringLiteral("Hidden")));
    writeBytes(watched + QStringLiteral("/notes.txt"), "text");
    // Modified a year ago, as a file keeps its date when moved in.
    struct utimbuf old{};
    old.actime = old.modtime = time(nullptr) - 365 * 24 * 3600;
    ASSERT_EQ(::utime(QFile::encodeName(moved).constData(), &old), 0);
    // The file's modification date is a year back and this bound only an hour, so a scan that
    // compared that date alone would pass the file over. Setting the date leaves the inode's
    // change time at the present.
    const QDateTime since = QDateTime::currentDateTimeUtc().addSecs(-3600);

    wait(monitor->scanner().scanFolder(watched, {playlist->id()}, since));
    waitForImports();
    // The hidden file holds a real song, so it is its name that keeps it out; the text file is no
    // audio.
    EXPECT_EQ(storedTitles(playlist->id()), QStringList{"Moved"});

    // Without a date bound each file in the folder is a candidate, so the known song must be
    // recognised and left alone.
    wait(monitor->scanner().scanFolder(watched, {playlist->id()}, std::nullopt));
    // Looked at before the wait, which would empty the queue and hide a file wrongly put into it.
    EXPECT_EQ(monitor->queuedCount(), 0);
    waitForImports();
    EXPECT_EQ(tracksTitled(QStringLiteral("Moved")).size(), 1u);
}

// ---- what changed while Kavio was closed ----

// The song's own file went while Kavio was closed; the copy merged into it in
// another watched folder is where it plays from, and is not a second song.
TEST_F(FolderMonitorTest, ASongWhoseFileWentWhileClosedMovesToItsCopyInAnotherFolder) {
    const QString two = dir.path() + QStringLiteral("/w2");
    QDir().mkpath(two);
    const QUuid one = watchedPlaylist(QStringLiteral("One"), watched)->id();
    const QUuid second = watchedPlaylist(QStringLiteral("Two"), two)->id();
    const QByteArray song = songBytes(QStringLiteral("Only In Two"));
    // Settled first in the second folder, so this becomes the song's own file and the one written
    // next to the first folder is merged as its copy.
    writeBytes(two + QStringLiteral("/OnlyTwo.mp3"), song);
    settle();
    writeBytes(watched + QStringLiteral("/OnlyTwo.mp3"), song);
    settle();
    auto tracks = tracksTitled(QStringLiteral("Only In Two"));
    ASSERT_EQ(tracks.size(), 1u);
    const QUuid id = tracks[0]->id();
    ASSERT_EQ(storedTitles(one), QStringList{"Only In Two"});
    auto track = view().object<Track>(id);
    // Marks the row, as a song made anew from the copy would start without this count.
    track->setPlayCount(3);
    ASSERT_TRUE(view().save().ok());

    relaunch([&] { ASSERT_TRUE(QFile::remove(two + QStringLiteral("/OnlyTwo.mp3"))); });
    tracks = tracksTitled(QStringLiteral("Only In Two"));
    ASSERT_EQ(tracks.size(), 1u) << "the copy is the song it copies";
    EXPECT_EQ(tracks[0]->id(), id);
    EXPECT_FALSE(tracks[0]->isArchived());
    EXPECT_EQ(tracks[0]->playCount(), 3);
    EXPECT_EQ(tracks[0]->fileURL()->toLocalFile(), watched + QStringLiteral("/OnlyTwo.mp3"));
    // The copy has become the song's own file and must leave the list of copies, or the same path
    // would stand for both.
    EXPECT_TRUE(tracks[0]->copyLocations().isEmpty());
    EXPECT_EQ(storedTitles(one), QStringList{"Only In Two"});
    // The second folder holds no file of the song now, but the playlist keeps it, as it does when
    // an own file goes while the monitor runs.
    EXPECT_EQ(storedTitles(second), QStringList{"Only In Two"});
    ASSERT_EQ(library->tracks().size(), 1u);

    // Its last file going while closed takes it out of the library.
    relaunch([&] { ASSERT_TRUE(QFile::remove(watched + QStringLiteral("/OnlyTwo.mp3"))); });
    tracks = tracksTitled(QStringLiteral("Only In Two"));
    ASSERT_EQ(tracks.size(), 1u);
    EXPECT_TRUE(tracks[0]->isArchived());
    EXPECT_TRUE(storedTitles(one).isEmpty());
    EXPECT_TRUE(storedTitles(second).isEmpty());
    EXPECT_TRUE(library->tracks().empty());
}

// Files deleted or moved out of a watched folder while Kavio was closed leave
// the library at the next launch; one moved into another watched folder
// keeps its song there. A folder that cannot be read gives nothing up.
TEST_F(FolderMonitorTest, FilesThatLeftWhileClosedLeaveTheLibraryUnlessTheFolderCannotBeRead) {
    const QString other = dir.path() + QStringLiteral("/other");
    QDir().mkpath(other);
    const QUuid first = watchedPlaylist(QStringLiteral("First"), watched)->id();
    const QUuid second = watchedPlaylist(QStringLiteral("Second"), other)->id();
    for (const char* name : {"Deleted", "Moved Away", "Moved Over", "Stays"})
        writeBytes(watched + QStringLiteral("/sub/") + QLatin1String(name) + QStringLiteral(".mp3"),
                   songBytes(QLatin1String(name)));
    settle();
    ASSERT_EQ(storedTitles(first).size(), 4);
    // The identifier is kept because the move must lead to this very row; the object itself
    // belongs to the stack that the relaunch closes.
    const QUuid movedOver = tracksTitled(QStringLiteral("Moved Over")).at(0)->id();
    view().object<Track>(movedOver)->setPlayCount(7);
    ASSERT_TRUE(view().save().ok());

    NotificationRecorder deleted(LibraryManager::kTrackWasDeleted);
    relaunch([&] {
        ASSERT_TRUE(QFile::remove(watched + QStringLiteral("/sub/Deleted.mp3")));
        QDir().mkpath(dir.path() + QStringLiteral("/away"));
        // No record covers this folder, so the song ends like the deleted one, although its file
        // still exists.
        ASSERT_TRUE(QFile::rename(watched + QStringLiteral("/sub/Moved Away.mp3"),
                                  dir.path() + QStringLiteral("/away/Moved Away.mp3")));
        ASSERT_TRUE(QFile::rename(watched + QStringLiteral("/sub/Moved Over.mp3"),
                                  other + QStringLiteral("/Moved Over.mp3")));
    });
    EXPECT_EQ(storedTitles(first), QStringList{"Stays"});
    EXPECT_EQ(storedTitles(second), QStringList{"Moved Over"});
    for (const char* name : {"Deleted", "Moved Away"}) {
        const auto gone = tracksTitled(QLatin1String(name));
        ASSERT_EQ(gone.size(), 1u) << name;
        EXPECT_TRUE(gone[0]->isArchived()) << name;
    }
    const auto over = tracksTitled(QStringLiteral("Moved Over"));
    ASSERT_EQ(over.size(), 1u);
    EXPECT_EQ(over[0]->id(), movedOver);
    EXPECT_EQ(over[0]->playCount(), 7);
    EXPECT_FALSE(over[0]->isArchived());
    // Stays and Moved Over are left; the two archived songs keep their rows but are not in the
    // library's list.
    EXPECT_EQ(library->tracks().size(), 2u);
    // At least one post each for Deleted and Moved Away. The bound is open upwards, so further
    // posts do not fail the test.
    EXPECT_GE(deleted.posted.size(), 2u);

    // The folder out of reach at launch (it cannot be read): its songs stay.
    std::unique_ptr<UnreadableFolder> locked;
    // Locked between shutdown and start, so the launch scan already meets the unreadable folder.
    // The lock is held outside the lambda, since it has to last until the checks below are done.
    relaunch([&] { locked = std::make_unique<UnreadableFolder>(watched); });
    EXPECT_TRUE(locked->isUnreadable()) << locked->whyNot().toStdString();
    EXPECT_EQ(storedTitles(first), QStringList{"Stays"});
    EXPECT_EQ(library->tracks().size(), 2u);
    // Readable again, the folder shows its file to a new scan, which must match it to the song
    // that stayed and not import it a second time.
    relaunch([&] { locked.reset(); });
    EXPECT_EQ(storedTitles(first), QStringList{"Stays"});
    EXPECT_EQ(tracksTitled(QStringLiteral("Stays")).size(), 1u);
}

TEST_F(FolderMonitorTest, RecordsSurviveARestartAndOrphansGo) {
    auto kept = watchedPlaylist(QStringLiteral("Kept"), watched);
    const QString other = dir.path() + QStringLiteral("/other");
    QDir().mkpath(other);
    auto dropped = watchedPlaylist(QStringLiteral("Dropped"), other);
    ASSERT_EQ(library->trackRemoval().deletePlaylist(dropped->id()).deletedPlaylist, true);
    EXPECT_EQ(monitor->folderConfigs().size(), 1) << "deleting the playlist stopped its folder";
    // A record whose playlist vanished while the program was not running.
    monitor->addMonitoring(QUrl::fromLocalFile(other), QUuid::createUuid());
    // Corrupt data beside it is skipped.
    const QByteArray stored = UserDefaults::standard().value(FolderMonitor::kConfigKey).toByteArray();
    // Makes valid JSON with one bad record: the closing brace is cut off, a further member is
    // appended and the object is closed again. The new record has a path and nothing else, so it
    // alone cannot be read.
    QByteArray broken = stored;
    broken.chop(1);
    broken += R"(,"/bad":{"folderPath":"/bad"}})";
    UserDefaults::standard().setValue(FolderMonitor::kConfigKey, broken);
    // Decoded from the saved bytes, so that the dates compared below have both been through the
    // same encoding.
    const auto before = MonitoredFolderConfig::decode(stored);
    ASSERT_TRUE(before);

    monitor.reset();
    startMonitor();
    // Three records were stored: the kept one, one with an unknown playlist and the bad one. A
    // reader that gave up at the bad record would lose the first as well.
    EXPECT_EQ(monitor->folderConfigs().keys(), QStringList{watched});
    EXPECT_EQ(monitor->folderConfigs().value(watched).playlistIDs, QSet<QUuid>{kept->id()});
    // The old date shows that the record was carried over and not made afresh at the start.
    EXPECT_EQ(monitor->folderConfigs().value(watched).createdDate, before->value(watched).createdDate);
    EXPECT_TRUE(monitor->isStreaming(watched));
    EXPECT_EQ(journalCount(QStringLiteral("Removed orphaned folder config: ")), 1);
    EXPECT_EQ(journalCount(QStringLiteral("Skipped unreadable folder record: ")), 1);
}

TEST_F(FolderMonitorTest, QueuedFilesWaitingInTheDefaultsAreImportedAfterARestart) {
    auto playlist = watchedPlaylist(QStringLiteral("Folder"), watched);
    const QString waiting = watched + QStringLiteral("/waiting.mp3");
    writeBytes(waiting, songBytes(QStringLiteral("Waiting")));
    // The clock has not moved since the file was written, so its batch never ran and the monitor
    // goes without having queued it.
    monitor.reset();
    QVariantMap mapping;
    // The identifier is written in capitals and without braces here and in the usual form below;
    // both must be understood. The junk beside it must not cost the file its valid playlist.
    mapping.insert(waiting, QStringList{playlist->id().toString(QUuid::WithoutBraces).toUpper(), QStringLiteral("junk")});
    mapping.insert(watched + QStringLiteral("/gone.mp3"), QStringList{playlist->id().toString()});
    UserDefaults::standard().setValue(FolderMonitor::kPendingMappingKey, mapping);
    startMonitor();
    // This wait does not move the fake clock, so no scan that waits for its delay can help: the
    // file is imported from the saved mapping by the launch step.
    waitForImports();
    EXPECT_EQ(storedTitles(playlist->id()), QStringList{"Waiting"});
    // The entry of the file that no longer exists has to go too, or it would be tried again at
    // each start.
    EXPECT_TRUE(UserDefaults::standard().value(FolderMonitor::kPendingMappingKey).toMap().isEmpty());
}

// ---- a process killed in the middle of an import ----

// Runs in a child process started by the test below (skipped otherwise):
// queues the files and kills itself at the requested step.
TEST(FolderMonitorCrashChild, QueueAndDie) {
    const QByteArray root = qgetenv("CORVANEL_CRASH_ROOT");
    const QByteArray at = qgetenv("CORVANEL_CRASH_STEP");
    if (root.isEmpty() || at.isEmpty())
        GTEST_SKIP() << "runs only as the child of the crash test";
    // The same settings file the parent filled, so this process finds the folder's record and
    // leaves its own queue entries there for the restart.
    UserDefaults::setStandard(std::make_unique<UserDefaults>(QString::fromUtf8(root) + QStringLiteral("/defaults.conf")));
    StoreStack stack(QString::fromUtf8(root) + QStringLiteral("/store.sqlite"));
    LibraryManager library(nullptr, &stack);
    FolderMonitor monitor(stack, library);
    // The signal cannot be caught, so no destructor runs and nothing is flushed or tidied up: what
    // the restart finds is what had reached the disk by this step.
    monitor.setStepHook([at](const char* step) {
        if (at == step)
            ::raise(SIGKILL);
    });
    drainEvents();
    const QString folder = QString::fromUtf8(root) + QStringLiteral("/watched");
    // Read from the record the parent saved, so the identifier need not be handed over. Without a
    // record this would be a null identifier.
    const QUuid playlistID = monitor.folderConfigs().value(folder).playlistIDs.values().value(0);
    QList<QUrl> files;
    for (const QString& name : QDir(folder).entryList(QDir::Files))
        files << QUrl::fromLocalFile(folder + QLatin1Char('/') + name);
    // Queued directly, so the child does not depend on a scan or on the stability checks, which
    // would run on real time here.
    monitor.scanner().batchQueueImports(files, {playlistID});
    // The condition is never true, so this runs the event loop until the hook kills the process,
    // or for 60 seconds at most. After that the exit below is a normal one, which the parent tells
    // apart from a kill.
    processEventsUntil([] { return false; }, 60000);
    ::_exit(3);  // the step never came
}

TEST_F(FolderMonitorTest, AKilledImportLosesNothing) {
    for (const char* step : {"queued", "tracksSaved", "linksSaved"}) {
        SCOPED_TRACE(step);
        // A root for each step keeps the rounds apart: store, settings and files left by one kill
        // are not seen by the next.
        const QString root = dir.path() + QStringLiteral("/crash-") + QLatin1String(step);
        QDir().mkpath(root + QStringLiteral("/watched"));
        for (int i = 0; i < 3; ++i)
            writeBytes(root + QStringLiteral("/watched/%1.mp3").arg(i), songBytes(QStringLiteral("%1 %2").arg(step).arg(i)));
        // The parent sets up the store, the playlist and the record.
        UserDefaults::setStandard(std::make_unique<UserDefaults>(root + QStringLiteral("/defaults.conf")));
        QUuid playlistID;
        {
            // The block closes the monitor, the library and the store, in that order, before the
            // child opens the same database file.
            StoreStack store(root + QStringLiteral("/store.sqlite"));
            LibraryManager lib(nullptr, &store);
            FolderMonitor setup(store, lib);
            drainEvents();
            auto playlist = lib.playlistCatalog().createPlaylist(QStringLiteral("Folder"));
            playlistID = playlist->id();
            setup.addMonitoring(QUrl::fromLocalFile(root + QStringLiteral("/watched")), playlistID);
        }

        // Another process is about to read the settings from the file, so they must be written out
        // now.
        UserDefaults::standard().sync();
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("CORVANEL_CRASH_ROOT"), root);
        env.insert(QStringLiteral("CORVANEL_CRASH_STEP"), QLatin1String(step));
        child.setProcessEnvironment(env);
        // Starts this same test program again, limited to the child test; the two variables set
        // above are what keeps that test from skipping itself.
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=FolderMonitorCrashChild.*")});
        // Longer than the 60 seconds the child waits for its step, so a child that never reaches
        // it ends by itself and fails the next check with its output.
        ASSERT_TRUE(child.waitForFinished(90000));
        EXPECT_EQ(child.exitStatus(), QProcess::CrashExit) << child.readAllStandardOutput().toStdString();

        // The restart reads the settings the child left anew, as a new process would:
        // every file is one track in the folder's playlist.
        UserDefaults::setStandard(std::make_unique<UserDefaults>(root + QStringLiteral("/defaults.conf")));
        {
            StoreStack store(root + QStringLiteral("/store.sqlite"));
            LibraryManager lib(nullptr, &store);
            FolderMonitor restarted(store, lib);
            drainEvents();
            // Nothing is queued by hand: the restarted monitor must carry on from what the child
            // left. A new context is opened for each look so that it reads the saved rows, and
            // both import flags must be down so that no late duplicate is missed.
            ASSERT_TRUE(processEventsUntil([&] {
                auto context = store.persistentContainer().newBackgroundContext();
                auto playlist = context->object<Playlist>(playlistID);
                return playlist && playlist->trackCount() == 3 && !restarted.isImporting() && !lib.isImporting();
            }));
            auto context = store.persistentContainer().newBackgroundContext();
            // After a kill at tracksSaved the rows exist without their links. Importing those
            // files again must find the rows, or there would be more than three.
            EXPECT_EQ(context->count<Track>(), 3);
            // SQLite answers with a single row reading ok when the database file is sound.
            Statement check = context->database()->prepare(QStringLiteral("PRAGMA integrity_check"));
            ASSERT_TRUE(check.step());
            EXPECT_EQ(check.textAt(0), QStringLiteral("ok"));
        }
        UserDefaults::setStandard(nullptr);
    }
}

}  // namespace
