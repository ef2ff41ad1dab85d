// One test of what is gone, for every file the library knows: a song's own
// file, a copy merged into it, every file of a whole watched folder or of a
// subfolder. Deleted, or moved into another watched folder, it leaves (a
// move keeps the song, now there); on a disk that is unmounted, or in a
// folder that cannot be read, it is away and everything stays. The same
// whether it happens while Kavio runs or while it is closed; each row is
// checked after a relaunch.
#include "FolderMonitorFixture.h"

#include "library/TrackImporter.h"
#include "support/SmallFileSystem.h"
#include "support/UnreadableFolder.h"

#include <QDir>

using namespace corvanel;
using namespace corvanel::test;

namespace {

enum class Subject { ownFile, copy, wholeFolder, subfolder };
enum class Change { deleted, movedToWatched, diskUnmounted, unreadable };

struct GoneCase {
    const char* name;
    Subject subject;
    Change change;
    bool whileClosed;
};

class FileGoneOrAway : public FolderMonitorTest, public ::testing::WithParamInterface<GoneCase> {
protected:
    void TearDown() override {
        unreadable.reset();
        FolderMonitorTest::TearDown();
        disk.reset();
    }
    std::unique_ptr<SmallFileSystem> disk;
    std::unique_ptr<UnreadableFolder> unreadable;
};

TEST_P(FileGoneOrAway, LeavesOnlyWhenGone) {
    const GoneCase c = GetParam();
    const QString a = dir.path() + QStringLiteral("/A");  // the song's folder
    const QString b = dir.path() + QStringLiteral("/B");  // another watched folder
    const QString copies = dir.path() + QStringLiteral("/C");  // the copy's folder
    const QString w = dir.path() + QStringLiteral("/disk/W");  // a whole watched folder
    const QString sub = a + QStringLiteral("/Sub");
    for (const QString& folder : {a, b, copies, w, sub})
        QDir().mkpath(folder);
    if (c.change == Change::diskUnmounted) {
        const QString at = c.subject == Subject::ownFile     ? a
                           : c.subject == Subject::copy      ? copies
                           : c.subject == Subject::subfolder ? sub
                                                             : dir.path() + QStringLiteral("/disk");
        disk = std::make_unique<SmallFileSystem>(SmallFileSystem::Kind::tmpfs, 4096, at);
        if (!disk->isMounted())
            GTEST_SKIP() << "no disk to unmount: " << disk->whyNot().toStdString();
        QDir().mkpath(w);
        QDir().mkpath(sub);
    }
    const QUuid listA = watchedPlaylist(QStringLiteral("A"), a)->id();
    const QUuid listB = watchedPlaylist(QStringLiteral("B"), b)->id();
    const QUuid listC = watchedPlaylist(QStringLiteral("C"), copies)->id();
    const QUuid listW = watchedPlaylist(QStringLiteral("W"), w)->id();

    // The song, where the subject puts it, and one that nothing touches.
    const QString songFolder = c.subject == Subject::wholeFolder ? w : c.subject == Subject::subfolder ? sub : a;
    const QString own = songFolder + QStringLiteral("/Song.mp3");
    const QString copy = copies + QStringLiteral("/Song copy.mp3");
    const QByteArray song = songBytes(QStringLiteral("Song"));
    writeBytes(own, song);
    writeBytes(b + QStringLiteral("/Stay.mp3"), songBytes(QStringLiteral("Stay")));
    settle();
    if (c.subject == Subject::copy) {
        writeBytes(copy, song);
        settle();
    }
    auto tracks = tracksTitled(QStringLiteral("Song"));
    ASSERT_EQ(tracks.size(), 1u);
    const QUuid id = tracks[0]->id();
    const QUuid listOfSong = c.subject == Subject::wholeFolder ? listW : listA;
    ASSERT_EQ(storedTitles(listOfSong), QStringList{"Song"});
    if (c.subject == Subject::copy) {
        ASSERT_EQ(tracks[0]->copyLocations(), QStringList{TrackImporter::locationText(QUrl::fromLocalFile(copy))});
        ASSERT_EQ(storedTitles(listC), QStringList{"Song"});
    }

    // What the change takes: a file, or a folder.
    const QString item = c.subject == Subject::ownFile ? own
                         : c.subject == Subject::copy  ? copy
                         : c.subject == Subject::wholeFolder ? w
                                                             : sub;
    const QString moved = b + QLatin1Char('/') + QFileInfo(item).fileName();
    bool skipped = false;
    auto change = [&] {
        switch (c.change) {
        case Change::deleted:
            if (QFileInfo(item).isDir())
                ASSERT_TRUE(QDir(item).removeRecursively());
            else
                ASSERT_TRUE(QFile::remove(item));
            break;
        case Change::movedToWatched:
            ASSERT_TRUE(QFile::rename(item, moved));
            break;
        case Change::diskUnmounted:
            ASSERT_TRUE(disk->unmount());
            break;
        case Change::unreadable:
            unreadable = std::make_unique<UnreadableFolder>(QFileInfo(item).isDir() ? item : QFileInfo(item).path());
            if (!unreadable->isUnreadable())
                skipped = true;
            break;
        }
    };
    if (c.whileClosed) {
        relaunch(change);
    } else {
        change();
        settle();
        relaunch();
    }
    if (skipped)
        GTEST_SKIP() << "no folder out of reach: " << unreadable->whyNot().toStdString();

    tracks = tracksTitled(QStringLiteral("Song"));
    ASSERT_EQ(tracks.size(), 1u) << "a song is never made twice";
    const auto& now = tracks[0];
    EXPECT_EQ(now->id(), id);
    EXPECT_EQ(storedTitles(listB).contains(QStringLiteral("Stay")), true);
    const bool gone = c.change == Change::deleted || c.change == Change::movedToWatched;
    if (!gone) {
        // Away: nothing changes, nothing is removed.
        EXPECT_FALSE(now->isArchived());
        EXPECT_EQ(now->fileURL()->toLocalFile(), own);
        EXPECT_EQ(storedTitles(listOfSong), QStringList{"Song"});
        if (c.subject == Subject::copy) {
            EXPECT_EQ(now->copyLocations(), QStringList{TrackImporter::locationText(QUrl::fromLocalFile(copy))});
            EXPECT_EQ(storedTitles(listC), QStringList{"Song"});
        }
        EXPECT_EQ(library->tracks().size(), 2u);
        return;
    }
    if (c.subject == Subject::copy) {
        // The song keeps its own file; the copy is no longer its where it went.
        EXPECT_FALSE(now->isArchived());
        EXPECT_EQ(now->fileURL()->toLocalFile(), own);
        EXPECT_EQ(storedTitles(listA), QStringList{"Song"});
        EXPECT_TRUE(storedTitles(listC).isEmpty());
        if (c.change == Change::deleted) {
            EXPECT_TRUE(now->copyLocations().isEmpty());
            EXPECT_FALSE(storedTitles(listB).contains(QStringLiteral("Song")));
        } else {
            EXPECT_EQ(now->copyLocations(), QStringList{TrackImporter::locationText(QUrl::fromLocalFile(moved))});
            EXPECT_TRUE(storedTitles(listB).contains(QStringLiteral("Song")));
        }
        EXPECT_EQ(library->tracks().size(), 2u);
        return;
    }
    EXPECT_FALSE(storedTitles(listOfSong).contains(QStringLiteral("Song")));
    if (c.change == Change::deleted) {
        EXPECT_TRUE(now->isArchived());
        EXPECT_FALSE(storedTitles(listB).contains(QStringLiteral("Song")));
        EXPECT_EQ(library->tracks().size(), 1u);
    } else {
        // Moved into another watched folder: the same song, there.
        EXPECT_FALSE(now->isArchived());
        const QString there = c.subject == Subject::ownFile ? moved : moved + QStringLiteral("/Song.mp3");
        EXPECT_EQ(now->fileURL()->toLocalFile(), there);
        EXPECT_TRUE(storedTitles(listB).contains(QStringLiteral("Song")));
        EXPECT_EQ(library->tracks().size(), 2u);
    }
    if (c.subject == Subject::wholeFolder) {
        // A watched folder that went keeps its record: put back, it is watched again.
        EXPECT_TRUE(monitor->folderConfigs().contains(w));
        EXPECT_FALSE(monitor->isStreaming(w));
    }
}

std::vector<GoneCase> allCases() {
    static const std::pair<Subject, const char*> subjects[] = {{Subject::ownFile, "OwnFile"},
                                                              {Subject::copy, "Copy"},
                                                              {Subject::wholeFolder, "WholeWatchedFolder"},
                                                              {Subject::subfolder, "Subfolder"}};
    static const std::pair<Change, const char*> changes[] = {{Change::deleted, "Deleted"},
                                                            {Change::movedToWatched, "MovedToAnotherWatchedFolder"},
                                                            {Change::diskUnmounted, "DiskUnmounted"},
                                                            {Change::unreadable, "FolderUnreadable"}};
    static std::vector<std::string> names;
    std::vector<GoneCase> cases;
    names.reserve(32);
    for (const auto& [subject, subjectName] : subjects) {
        for (const auto& [change, changeName] : changes) {
            for (const bool closed : {false, true}) {
                names.push_back(std::string(subjectName) + changeName + (closed ? "WhileClosed" : "WhileRunning"));
                cases.push_back(GoneCase{names.back().c_str(), subject, change, closed});
            }
        }
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Table, FileGoneOrAway, ::testing::ValuesIn(allCases()),
                         [](const ::testing::TestParamInfo<GoneCase>& info) { return std::string(info.param.name); });

// A watched disk unmounted while Kavio runs and mounted again is watched
// again at once: a file put on it arrives, and a song whose file the disk no
// longer holds leaves (the disk is there, the file is not).
TEST_F(FolderMonitorTest, AWatchedDiskMountedAgainWhileRunningIsWatchedAgain) {
    const QString mountPoint = dir.path() + QStringLiteral("/usb");
    QDir().mkpath(mountPoint);
    SmallFileSystem disk(SmallFileSystem::Kind::tmpfs, 4096, mountPoint);
    if (!disk.isMounted())
        GTEST_SKIP() << "no disk to unmount: " << disk.whyNot().toStdString();
    const QUuid list = watchedPlaylist(QStringLiteral("USB"), mountPoint)->id();
    writeBytes(mountPoint + QStringLiteral("/Old.mp3"), songBytes(QStringLiteral("Old")));
    settle();
    ASSERT_EQ(storedTitles(list), QStringList{"Old"});

    ASSERT_TRUE(disk.unmount());
    ASSERT_TRUE(processEventsUntil([&] { return !monitor->isStreaming(mountPoint); }));
    settle();
    EXPECT_EQ(storedTitles(list), QStringList{"Old"}) << "away, not gone";

    // Plugged in again: an empty disk with a new device number.
    ASSERT_TRUE(disk.mountAgain());
    ASSERT_TRUE(processEventsUntil([&] { return monitor->isStreaming(mountPoint); }))
        << "the mount table's change sets the watch again";
    settle();
    writeBytes(mountPoint + QStringLiteral("/New.mp3"), songBytes(QStringLiteral("New")));
    settle();
    EXPECT_EQ(storedTitles(list), QStringList{"New"});
    const auto old = tracksTitled(QStringLiteral("Old"));
    ASSERT_EQ(old.size(), 1u);
    EXPECT_TRUE(old[0]->isArchived());
}

}  // namespace
