/*
 * Checks that FileBookmark turns a path into bytes and back, and tells whether the file there is
 * the same one, a replacement, gone, or merely out of reach. create() records the absolute path
 * with device and inode numbers; resolve() compares them with what is there now and marks a
 * mismatch as stale. Malformed bytes must fail with a reason. availability() also looks at devices
 * and mount points, so those tests need a second file system and skip where none can be had.
 */
#include "platform/files/FileBookmark.h"
#include "support/SmallFileSystem.h"
#include "support/UnreadableFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <array>
#include <cstdio>
#include <functional>
#include <sys/stat.h>

namespace corvanel {
namespace {

// Gives each test a temporary folder of its own, removed with the fixture; a failed ASSERT in
// SetUp() keeps the test body from running.
class FileBookmarkTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir_.isValid()); }
    // An empty name gives the folder itself with a slash at the end, which the test of relative
    // paths uses.
    QString path(const QString& name) const { return dir_.path() + QLatin1Char('/') + name; }
    // Opening for writing empties an existing file but keeps its inode, so a second call rewrites
    // the same file.
    static void write(const QString& file, const QByteArray& contents) {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << file.toStdString();
        ASSERT_EQ(f.write(contents), contents.size());
    }
    // Replaces `target` by a new file the way an editor saves: write aside, rename over.
    static void replaceByRename(const QString& target, const QByteArray& contents) {
        const QString aside = target + QStringLiteral(".new");
        write(aside, contents);
        // Both files exist until the rename, so the new one cannot have been given the inode
        // number of the old. QFile::rename() would refuse an existing target; the C call replaces
        // it.
        ASSERT_EQ(std::rename(QFile::encodeName(aside).constData(), QFile::encodeName(target).constData()), 0);
    }

private:
    QTemporaryDir dir_;
};

TEST_F(FileBookmarkTest, RoundTripIsNotStale) {
    const QString file = path(QStringLiteral("track.mp3"));
    write(file, "audio");
    const auto data = FileBookmark::create(file);
    ASSERT_TRUE(data.has_value());
    QString error;
    const auto resolved = FileBookmark::resolve(*data, &error);
    ASSERT_TRUE(resolved.has_value()) << error.toStdString();
    EXPECT_EQ(resolved->path, file);
    EXPECT_FALSE(resolved->stale);
}

TEST_F(FileBookmarkTest, RewritingTheSameFileInPlaceIsNotStale) {
    const QString file = path(QStringLiteral("notes.txt"));
    write(file, "one");
    const auto data = FileBookmark::create(file);
    ASSERT_TRUE(data.has_value());
    write(file, "two, longer");  // same inode
    // Content and length changed, yet the bookmark must still match: it identifies the file, not
    // what is in it.
    const auto resolved = FileBookmark::resolve(*data);
    ASSERT_TRUE(resolved.has_value());
    EXPECT_FALSE(resolved->stale);
}

TEST_F(FileBookmarkTest, AFileReplacedAtTheSamePathResolvesStaleUntilRenewed) {
    const QString file = path(QStringLiteral("track.flac"));
    write(file, "first");
    const auto old = FileBookmark::create(file);
    ASSERT_TRUE(old.has_value());

    replaceByRename(file, "second");
    const auto stale = FileBookmark::resolve(*old);
    // A replaced file still resolves, so the caller keeps a usable path and can make a new
    // bookmark from it.
    ASSERT_TRUE(stale.has_value());
    EXPECT_EQ(stale->path, file);
    EXPECT_TRUE(stale->stale);

    const auto renewed = FileBookmark::create(file);
    ASSERT_TRUE(renewed.has_value());
    // The path is unchanged, so the difference has to come from the recorded identity.
    EXPECT_NE(*renewed, *old);
    const auto fresh = FileBookmark::resolve(*renewed);
    ASSERT_TRUE(fresh.has_value());
    EXPECT_FALSE(fresh->stale);
}

TEST_F(FileBookmarkTest, ARemovedFileFailsWithAReason) {
    const QString file = path(QStringLiteral("gone.mp3"));
    write(file, "audio");
    const auto data = FileBookmark::create(file);
    ASSERT_TRUE(data.has_value());
    ASSERT_TRUE(QFile::remove(file));
    QString error;
    EXPECT_FALSE(FileBookmark::resolve(*data, &error).has_value());
    // The reason must name the path, so that a message tells which file is missing.
    EXPECT_TRUE(error.contains(file)) << error.toStdString();
}

TEST_F(FileBookmarkTest, CreateFailsForMissingEmptyAndNulPaths) {
    const QString existing = path(QStringLiteral("here"));
    write(existing, "x");
    const QString cases[] = {
        QString(),
        path(QStringLiteral("missing")),
        path(QStringLiteral("missing/below")),
        existing + QChar(u'\0') + QStringLiteral("/ignored"),  // the C call would stop at the NUL
    };
    for (const QString& c : cases) {
        // A fresh string for each path, so the reason left by an earlier one cannot pass for this
        // one.
        QString error;
        EXPECT_FALSE(FileBookmark::create(c, &error).has_value()) << c.toStdString();
        EXPECT_FALSE(error.isEmpty()) << c.toStdString();
    }
    EXPECT_FALSE(FileBookmark::create(QString()).has_value());  // no error slot is fine
}

TEST_F(FileBookmarkTest, NonAsciiNamesWithSpacesWork) {
    // Folder and file name both carry such characters, since both are part of the stored path.
    const QString folder = path(QStringLiteral("Müsik Ördner ♫ 日本語"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString file = folder + QStringLiteral("/01 – Çà et là (live).mp3");
    write(file, "audio");
    const auto data = FileBookmark::create(file);
    ASSERT_TRUE(data.has_value());
    const auto resolved = FileBookmark::resolve(*data);
    ASSERT_TRUE(resolved.has_value());
    EXPECT_EQ(resolved->path, file);
    EXPECT_FALSE(resolved->stale);
}

TEST_F(FileBookmarkTest, ARelativePathIsStoredAbsolute) {
    write(path(QStringLiteral("relative.mp3")), "audio");
    // The working directory belongs to the whole process. It is put back before the next ASSERT,
    // which on failure would leave the test and strand later ones in a deleted folder.
    const QString saved = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(path(QString())));
    const auto data = FileBookmark::create(QStringLiteral("relative.mp3"));
    QDir::setCurrent(saved);
    ASSERT_TRUE(data.has_value());
    // Resolved from another working directory, so only a path stored as absolute can still lead to
    // the file.
    const auto resolved = FileBookmark::resolve(*data);
    ASSERT_TRUE(resolved.has_value());
    EXPECT_TRUE(QFile::exists(resolved->path));
    EXPECT_TRUE(resolved->path.startsWith(QLatin1Char('/')));
    // Only the end is compared, because the system may report the temporary folder with its
    // symbolic links resolved.
    EXPECT_TRUE(resolved->path.endsWith(QStringLiteral("/relative.mp3")));
    EXPECT_FALSE(resolved->stale);
}

TEST_F(FileBookmarkTest, EveryTruncationOfValidDataFails) {
    const QString file = path(QStringLiteral("track.mp3"));
    write(file, "audio");
    const auto data = FileBookmark::create(file);
    ASSERT_TRUE(data.has_value());
    // Runs from empty data up to one byte short of the whole, so losing just the last byte must be
    // noticed too.
    for (qsizetype n = 0; n < data->size(); ++n) {
        QString error;
        EXPECT_FALSE(FileBookmark::resolve(data->left(n), &error).has_value()) << n;
        EXPECT_FALSE(error.isEmpty()) << n;
    }
}

struct BadData {
    const char* name;
    QByteArray data;
};
// Shows the row's name in failure messages in place of its bytes, some of which run to megabytes.
void PrintTo(const BadData& c, std::ostream* os) { *os << c.name; }

// Puts the marker in front that resolve() expects, so that the body itself gets examined.
QByteArray withMagic(const QByteArray& body) { return QByteArray("CVBM1\n") + body; }

// Bytes that look random but repeat for a given seed, so a failure can be reproduced. The unsigned
// arithmetic wraps around by definition, and the top byte is taken because the low bits of such a
// generator vary least.
QByteArray garbage(int size, int seed) {
    QByteArray bytes(size, Qt::Uninitialized);
    quint32 x = quint32(seed) * 2654435761u + 1u;
    for (int i = 0; i < size; ++i) {
        x = x * 1664525u + 1013904223u;
        bytes[i] = char(x >> 24);
    }
    return bytes;
}

// Balanced brackets, so the depth is the difficulty: a parser that recurses without a limit would
// run out of stack.
QByteArray deepNesting(int depth) { return QByteArray(depth, '[') + QByteArray(depth, ']'); }

QByteArray hugeButValid() {
    // A well-formed bookmark padded past any sensible size.
    return withMagic(R"({"path":"/","dev":1,"ino":1,"pad":")" + QByteArray(2 * 1024 * 1024, 'x') + R"("})");
}

// Rows with one bad field keep the others valid, and their path is usually "/", which exists, so a
// missing file cannot be the cause of the failure. 1e999 is beyond the range of a double, the byte
// 0xff does not occur in UTF-8, and the escaped zero becomes a real NUL within the path.
const BadData kBadData[] = {
    {"empty", QByteArray()},
    {"garbage bytes", garbage(512, 1)},
    {"garbage after the marker", withMagic(garbage(512, 2))},
    {"marker only", withMagic("")},
    {"older marker", QByteArray("CVBM0\n") + R"({"path":"/","dev":1,"ino":1})"},
    {"not an object", withMagic(R"(["/",1,1])")},
    {"null", withMagic("null")},
    {"deep nesting", withMagic(deepNesting(30000))},
    {"trailing junk", withMagic(R"({"path":"/","dev":1,"ino":1} junk)")},
    {"path missing", withMagic(R"({"dev":1,"ino":1})")},
    {"path a number", withMagic(R"({"path":5,"dev":1,"ino":1})")},
    {"path null", withMagic(R"({"path":null,"dev":1,"ino":1})")},
    {"path empty", withMagic(R"({"path":"","dev":1,"ino":1})")},
    {"path relative", withMagic(R"({"path":"tmp","dev":1,"ino":1})")},
    {"path with NUL", withMagic(R"({"path":"/\u0000/x","dev":1,"ino":1})")},
    {"path invalid UTF-8", withMagic("{\"path\":\"/\xff\",\"dev\":1,\"ino\":1}")},
    {"dev a string", withMagic(R"({"path":"/","dev":"1","ino":1})")},
    {"dev negative", withMagic(R"({"path":"/","dev":-1,"ino":1})")},
    {"dev fractional", withMagic(R"({"path":"/","dev":1.5,"ino":1})")},
    {"dev overflowing", withMagic(R"({"path":"/","dev":1e999,"ino":1})")},
    {"ino missing", withMagic(R"({"path":"/","dev":1})")},
    {"ino a bool", withMagic(R"({"path":"/","dev":1,"ino":true})")},
    {"ino an object", withMagic(R"({"path":"/","dev":1,"ino":{}})")},
    {"huge", hugeButValid()},
};

class FileBookmarkBadData : public ::testing::TestWithParam<BadData> {};

TEST_P(FileBookmarkBadData, FailsCleanlyWithAReason) {
    QString error;
    EXPECT_FALSE(FileBookmark::resolve(GetParam().data, &error).has_value());
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(FileBookmark::resolve(GetParam().data).has_value());  // no error slot is fine
}

INSTANTIATE_TEST_SUITE_P(Table, FileBookmarkBadData, ::testing::ValuesIn(kBadData));

TEST(FileBookmark, WellFormedDataForAnExistingFolderResolves) {
    // The same shape as the failing cases above, to show they fail for their defect only.
    const auto resolved = FileBookmark::resolve(withMagic(R"({"path":"/","dev":1,"ino":1})"));
    ASSERT_TRUE(resolved.has_value());
    EXPECT_EQ(resolved->path, QStringLiteral("/"));
    // Device 1 and inode 1 are made-up numbers that the real root folder is not expected to have,
    // so the path resolves but counts as replaced.
    EXPECT_TRUE(resolved->stale);
}

TEST(FileAccessLease, StartAndStopPair) {
    // The test creates no such file: starting a lease is expected to succeed all the same, and the
    // path stays readable after it stops.
    FileAccessLease lease(QStringLiteral("/music/a.mp3"));
    EXPECT_FALSE(lease.isActive());
    EXPECT_TRUE(lease.start());
    EXPECT_TRUE(lease.isActive());
    lease.stop();
    EXPECT_FALSE(lease.isActive());
    EXPECT_EQ(lease.path(), QStringLiteral("/music/a.mp3"));
}

// A file is gone when nothing is at its path; not when the folder on the way
// cannot be looked into, nor when the disk it lay on is not mounted (what is
// left at the path is the bare mount point, on another device).
TEST_F(FileBookmarkTest, AFileIsGoneOnlyWhereItsDiskIsStillMounted) {
    // Folds present and away into one answer, "not gone"; without a second argument the bookmark
    // is empty.
    const auto isGone = [](const QString& at, const QByteArray& bookmark = {}) {
        return FileBookmark::availability(at, bookmark) == FileBookmark::Availability::gone;
    };
    const QString file = path(QStringLiteral("song.mp3"));
    write(file, "audio");
    const auto here = FileBookmark::create(file);
    ASSERT_TRUE(here);
    EXPECT_FALSE(isGone(file, *here));
    ASSERT_TRUE(QFile::remove(file));
    EXPECT_TRUE(isGone(file, *here));
    EXPECT_TRUE(isGone(file));
    // Two folders are missing as well; the nearest one that exists is the fixture's, on the same
    // device as the bookmark, so the file counts as gone.
    EXPECT_TRUE(isGone(path(QStringLiteral("gone/folder/song.mp3")), *here));
    // A relative path names no fixed place, so its absence proves nothing.
    EXPECT_FALSE(isGone(QStringLiteral("relative/song.mp3")));

    // On Linux this folder is normally a memory file system, and so a device apart from the usual
    // temporary folder.
    QTemporaryDir otherDisk(QStringLiteral("/dev/shm/corvanel-bookmark-XXXXXX"));
    ASSERT_TRUE(otherDisk.isValid());
    const QString there = otherDisk.path() + QStringLiteral("/song.mp3");
    write(there, "audio");
    const auto elsewhere = FileBookmark::create(there);
    ASSERT_TRUE(elsewhere);
    struct stat a {}, b {};
    ASSERT_EQ(::stat(QFile::encodeName(otherDisk.path()).constData(), &a), 0);
    ASSERT_EQ(::stat(QFile::encodeName(QFileInfo(file).path()).constData(), &b), 0);
    // The check below needs two device numbers; with one, the file would rightly count as gone.
    if (a.st_dev == b.st_dev)
        GTEST_SKIP() << "one device holds both folders";
    // The file of the other disk, looked for where that disk is not mounted.
    EXPECT_FALSE(isGone(file, *elsewhere));
}


// One test for files on a disk: gone where the disk is mounted and the
// nearest folder still there lies on it; away while the disk is out (what
// remains is its bare mount point) or a folder on the way cannot be read.
// A disk plugged in again (here with a new device number) is the same disk.
TEST_F(FileBookmarkTest, AvailabilityTellsGoneFromAway) {
    using A = FileBookmark::Availability;
    const QString mountPoint = path(QStringLiteral("disk"));
    QDir().mkpath(mountPoint);
    test::SmallFileSystem disk(test::SmallFileSystem::Kind::tmpfs, 1024, mountPoint);
    // Mounting may not be permitted where the test runs, so it skips with the reason.
    if (!disk.isMounted())
        GTEST_SKIP() << "no disk to unmount: " << disk.whyNot().toStdString();
    const QString album = mountPoint + QStringLiteral("/Album");
    const QString song = album + QStringLiteral("/song.mp3");
    const QString other = album + QStringLiteral("/other.mp3");
    // Creates the album and both songs and returns bookmarks for song, album and mount point. The
    // last row of the table calls it again just to put the files back.
    auto made = [&] {
        QDir().mkpath(album);
        write(song, "audio");
        write(other, "audio");
        return std::array<QByteArray, 3>{*FileBookmark::create(song), *FileBookmark::create(album),
                                         *FileBookmark::create(mountPoint)};
    };
    const auto [songMark, albumMark, diskMark] = made();
    // A bookmark made before the mount point was recorded.
    QByteArray olderDiskMark = diskMark;
    // Cuts the JSON before the mount key and closes the object, which turns {"ino":5,"mount":"/x"}
    // into {"ino":5}. If the key were not found, the index would be -1 and nothing would be cut,
    // hence the ASSERT.
    const qsizetype mountKey = olderDiskMark.indexOf(",\"mount\"");
    ASSERT_GT(mountKey, 0);
    olderDiskMark = olderDiskMark.left(mountKey) + "}";
    ASSERT_FALSE(FileBookmark::recordsMountPoint(olderDiskMark));
    ASSERT_TRUE(FileBookmark::recordsMountPoint(diskMark));
    // A change to the disk and the four answers expected after it. songByAlbum asks about the song
    // with the album's bookmark, as a bookmark of a folder must also serve for files below it.
    struct Row {
        const char* what;
        std::function<void()> change;
        A song, songByAlbum, album, disk;
    };
    // The changes build on each other, so the order of rows matters. While unmounted, the mount
    // point is still a folder but lies on the parent's device, hence away. Mounted again it is
    // empty, so the disk is present and its files gone. The last row makes new files, and the old
    // bookmarks must still say present: availability does not ask for the same inode.
    const Row rows[] = {
        {"as made", [] {}, A::present, A::present, A::present, A::present},
        {"song deleted", [&] { QFile::remove(song); }, A::gone, A::gone, A::present, A::present},
        {"album deleted", [&] { QDir(album).removeRecursively(); }, A::gone, A::gone, A::gone, A::present},
        {"disk unmounted", [&] { ASSERT_TRUE(disk.unmount()); }, A::away, A::away, A::away, A::away},
        {"mounted again, empty", [&] { ASSERT_TRUE(disk.mountAgain()); }, A::gone, A::gone, A::gone, A::present},
        {"album back", [&] { made(); }, A::present, A::present, A::present, A::present},
    };
    for (const Row& row : rows) {
        row.change();
        EXPECT_EQ(FileBookmark::availability(song, songMark), row.song) << row.what;
        EXPECT_EQ(FileBookmark::availability(song, albumMark), row.songByAlbum) << row.what;
        EXPECT_EQ(FileBookmark::availability(album, albumMark), row.album) << row.what;
        EXPECT_EQ(FileBookmark::availability(mountPoint, diskMark), row.disk) << row.what;
        EXPECT_EQ(FileBookmark::availability(mountPoint, olderDiskMark), row.disk) << row.what << ", older bookmark";
    }
    // The song is really deleted now, but while its folder is locked nobody can tell, so the
    // answer must be away.
    QFile::remove(song);
    {
        test::UnreadableFolder locked(album);
        // Permissions do not stop a root user, so the folder may stay readable and the check would
        // mean nothing.
        if (!locked.isUnreadable())
            GTEST_SKIP() << locked.whyNot().toStdString();
        EXPECT_EQ(FileBookmark::availability(song, songMark), A::away) << "unreadable folder on the way";
        EXPECT_EQ(FileBookmark::availability(other, albumMark), A::away);
    }
    // With the folder readable again, the same question gets a definite answer.
    EXPECT_EQ(FileBookmark::availability(song, songMark), A::gone);
}

}  // namespace
}  // namespace corvanel
