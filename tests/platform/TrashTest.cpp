// The desktop Trash on real folders: the record is made first and holds the
// path percent-encoded, names stay unique and bounded, nothing is lost when
// the Trash cannot be written.
#include "platform/files/Trash.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace corvanel;

namespace {

class TrashTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QByteArray trash;

    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        trash = QFile::encodeName(Trash::homeTrashPath());
        removeTrash();
    }
    void TearDown() override { removeTrash(); }
    // By bytes: some names the tests trash cannot be spelled in a QString.
    void removeTrash() {
        std::error_code ignored;
        std::filesystem::remove_all(std::filesystem::path(trash.toStdString()), ignored);
    }

    // A file with raw bytes as its name; its absolute native path.
    QByteArray makeFile(const QByteArray& name, const QByteArray& content = "audio") {
        const QByteArray path = QFile::encodeName(dir.path()) + '/' + name;
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        EXPECT_GE(fd, 0);
        EXPECT_EQ(::write(fd, content.constData(), size_t(content.size())), content.size());
        ::close(fd);
        return path;
    }
    static bool exists(const QByteArray& path) {
        struct stat st{};
        return ::lstat(path.constData(), &st) == 0;
    }
    static QByteArray read(const QByteArray& path) {
        QByteArray data;
        const int fd = ::open(path.constData(), O_RDONLY);
        if (fd < 0)
            return data;
        char buffer[4096];
        for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
            data.append(buffer, n);
        ::close(fd);
        return data;
    }
    // The "Path=" value of a record, decoded back to bytes.
    static QByteArray recordedPath(const QByteArray& infoPath) {
        for (const QByteArray& line : read(infoPath).split('\n')) {
            if (line.startsWith("Path="))
                return QByteArray::fromPercentEncoding(line.mid(5));
        }
        return {};
    }
};

TEST_F(TrashTest, NamesThatBreakNaiveRecordsRoundTrip) {
    const QByteArray longName = QByteArray(251, 'x') + ".mp3";  // 255 bytes
    const QList<QByteArray> names{"plain.mp3", "100% pure.mp3", "line\nbreak.mp3", "bad \xff\xfe utf8.mp3",
                                  "caf\xc3\xa9 [live] #1.flac", longName};
    for (const QByteArray& name : names) {
        SCOPED_TRACE(name.toStdString());
        const QByteArray path = makeFile(name, "content of " + name);
        QString error;
        const auto item = Trash::moveToTrash(path, &error);
        ASSERT_TRUE(item) << error.toStdString();
        EXPECT_FALSE(exists(path));
        EXPECT_EQ(read(item->trashedPath), "content of " + name);
        EXPECT_TRUE(item->trashedPath.startsWith(trash + "/files/"));
        const QByteArray infoName = item->infoPath.mid(item->infoPath.lastIndexOf('/') + 1);
        EXPECT_LE(infoName.size(), 255);
        EXPECT_TRUE(infoName.endsWith(".trashinfo"));
        EXPECT_EQ(item->trashedPath.mid(item->trashedPath.lastIndexOf('/') + 1) + ".trashinfo", infoName);

        const QList<QByteArray> lines = read(item->infoPath).split('\n');
        ASSERT_GE(lines.size(), 3);
        EXPECT_EQ(lines[0], "[Trash Info]");
        EXPECT_TRUE(lines[1].startsWith("Path=/"));
        EXPECT_FALSE(lines[1].contains(' ')) << "the path is percent-encoded";
        EXPECT_TRUE(lines[2].startsWith("DeletionDate="));
        EXPECT_EQ(lines[2].size(), int(strlen("DeletionDate=2026-01-01T12:00:00")));
        EXPECT_EQ(recordedPath(item->infoPath), path);
    }
}

TEST_F(TrashTest, EqualNamesGetTheirOwnEntriesAndCanBePutBack) {
    QDir().mkpath(dir.path() + QStringLiteral("/a"));
    QDir().mkpath(dir.path() + QStringLiteral("/b"));
    const QByteArray first = makeFile("a/song.mp3", "first");
    const QByteArray second = makeFile("b/song.mp3", "second");
    const auto one = Trash::moveToTrash(first);
    const auto two = Trash::moveToTrash(second);
    ASSERT_TRUE(one && two);
    EXPECT_NE(one->trashedPath, two->trashedPath);
    EXPECT_EQ(read(one->trashedPath), "first");
    EXPECT_EQ(read(two->trashedPath), "second");
    EXPECT_EQ(recordedPath(two->infoPath), second);

    ASSERT_TRUE(Trash::restore(*two));
    EXPECT_EQ(read(second), "second");
    EXPECT_FALSE(exists(two->infoPath));
    // A place taken meanwhile is never overwritten.
    makeFile("a/song.mp3", "newer");
    QString error;
    EXPECT_FALSE(Trash::restore(*one, &error));
    EXPECT_EQ(read(first), "newer");
    EXPECT_EQ(read(one->trashedPath), "first");
}

TEST_F(TrashTest, ALinkIsTrashedItselfNeverItsTarget) {
    const QByteArray target = makeFile("target.mp3", "keep me");
    const QByteArray link = QFile::encodeName(dir.path()) + "/link.mp3";
    ASSERT_EQ(::symlink(target.constData(), link.constData()), 0);
    const auto item = Trash::moveToTrash(link);
    ASSERT_TRUE(item);
    EXPECT_EQ(read(target), "keep me");
    EXPECT_FALSE(exists(link));
}

TEST_F(TrashTest, AnUnwritableTrashFailsAndTheFileStays) {
    const QByteArray path = makeFile("song.mp3");
    ASSERT_TRUE(QDir().mkpath(Trash::homeTrashPath() + QStringLiteral("/files")));
    // A plain file where the records belong cannot be written to, whoever runs the test.
    QFile blocker(Trash::homeTrashPath() + QStringLiteral("/info"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    QString error;
    EXPECT_FALSE(Trash::moveToTrash(path, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_TRUE(exists(path));
    if (::geteuid() != 0) {
        QFile::remove(Trash::homeTrashPath() + QStringLiteral("/info"));
        QDir().mkpath(Trash::homeTrashPath() + QStringLiteral("/info"));
        ::chmod(QFile::encodeName(Trash::homeTrashPath() + QStringLiteral("/info")).constData(), 0500);
        EXPECT_FALSE(Trash::moveToTrash(path, &error));
        EXPECT_TRUE(exists(path));
    }
}

// Makes a folder refuse changes to its entries: read-only for a plain user,
// immutable for root (whom permissions do not stop). False where neither works.
bool lockFolder(const QByteArray& folder, bool lock) {
    if (::geteuid() != 0)
        return ::chmod(folder.constData(), lock ? 0555 : 0755) == 0;
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY);
    if (fd < 0)
        return false;
    int flags = 0;
    bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (done) {
        flags = lock ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return done;
}

// A failure says what stood in the way, so that the person can be told.
TEST_F(TrashTest, EachFailureSaysWhatStoodInTheWay) {
    const QByteArray song = makeFile("song.mp3");
    QString error;
    Trash::Problem problem = Trash::Problem::other;

    // The Trash cannot be made: a plain file stands where its records go.
    ASSERT_TRUE(QDir().mkpath(Trash::homeTrashPath()));
    QFile blocker(Trash::homeTrashPath() + QStringLiteral("/info"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    EXPECT_FALSE(Trash::moveToTrash(song, &error, &problem));
    EXPECT_EQ(problem, Trash::Problem::trashUnusable);
    EXPECT_TRUE(error.startsWith(QStringLiteral("Cannot use the Trash folder"))) << error.toStdString();
    EXPECT_TRUE(exists(song));
    ASSERT_TRUE(blocker.remove());

    // The file went before it could be moved.
    problem = Trash::Problem::trashUnusable;
    EXPECT_FALSE(Trash::moveToTrash(QFile::encodeName(dir.path()) + "/gone.mp3", &error, &problem));
    EXPECT_EQ(problem, Trash::Problem::other);

    // The file's folder may not be changed.
    const QByteArray folder = QFile::encodeName(dir.path()) + "/locked";
    ASSERT_EQ(::mkdir(folder.constData(), 0755), 0);
    const QByteArray held = makeFile("locked/held.mp3");
    if (!lockFolder(folder, true))
        GTEST_SKIP() << "this file system cannot lock a folder";
    problem = Trash::Problem::other;
    const auto moved = Trash::moveToTrash(held, &error, &problem);
    lockFolder(folder, false);
    EXPECT_FALSE(moved);
    EXPECT_EQ(problem, Trash::Problem::permissionDenied);
    EXPECT_TRUE(exists(held));
    // Its record does not stay behind in the Trash.
    EXPECT_FALSE(exists(trash + "/info/held.mp3.trashinfo"));
}

TEST_F(TrashTest, PathEncodingKeepsSlashesAndUnreservedBytes) {
    EXPECT_EQ(Trash::encodeInfoPath("/a b/100%/x\ny-_.~"), "/a%20b/100%25/x%0Ay-_.~");
    EXPECT_EQ(Trash::encodeInfoPath("/\xff"), "/%FF");
}

}  // namespace
