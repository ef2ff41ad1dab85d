/*
 * Checks that a bookmark made for a local file resolves back to its path, that an address no
 * bookmark can be made for gives one console line, and that a stale bookmark is replaced and saved
 * in one call. The tests work on real files in the fixture's temporary directory and catch the
 * console to compare its messages. The second test also opens a store in that directory, so that
 * the new bookmark can be read back from the saved row through another context.
 */
#include "library/FileBookmarks.h"
#include "model/StoreStack.h"
#include "model/ModelContext.h"
#include "model/Track.h"
#include "platform/files/FileBookmark.h"
#include "support/ConsoleCapture.h"
#include "support/QtPrinters.h"

#include <QFile>
#include <QTemporaryDir>
#include <cstdio>
#include <gtest/gtest.h>

using namespace corvanel;
using corvanel::test::ConsoleCapture;

namespace {

class FileBookmarksTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    // Closes the file on return, so its bytes are written before a bookmark is made. Writing an
    // existing name again would truncate the same inode; a stale bookmark therefore needs a second
    // file.
    QString write(const QString& name) {
        const QString path = dir.path() + QLatin1Char('/') + name;
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("audio");
        return path;
    }
};

TEST_F(FileBookmarksTest, MadeForFilesReportedOnceOtherwise) {
    const QString path = write(QStringLiteral("song.mp3"));
    const auto data = FileBookmarks::make(QUrl::fromLocalFile(path), QStringLiteral("Song"));
    ASSERT_TRUE(data);
    EXPECT_EQ(FileBookmark::resolve(*data)->path, path);

    ConsoleCapture console;
    EXPECT_FALSE(
        FileBookmarks::make(QUrl::fromLocalFile(dir.path() + QStringLiteral("/gone.mp3")), QStringLiteral("Gone")));
    EXPECT_FALSE(FileBookmarks::make(QUrl(QStringLiteral("https://example.com/a.mp3")), QStringLiteral("Web")));
    // Two refusals, two lines, in the order of the calls; the successful call above ran before the
    // capture began.
    ASSERT_EQ(console.lines.size(), 2);
    EXPECT_TRUE(console.lines[0].startsWith(QStringLiteral("⚠️ Failed to create bookmark for Gone: ")));
    EXPECT_TRUE(console.lines[1].startsWith(QStringLiteral("⚠️ Failed to create bookmark for Web: ")));
}

TEST_F(FileBookmarksTest, AStaleBookmarkIsReplacedAndSaved) {
    StoreStack stack(dir.path() + QStringLiteral("/CorvanelModel.sqlite"));
    ModelContext& context = stack.persistentContainer().viewContext();
    const QString path = write(QStringLiteral("song.mp3"));
    auto track = context.insertNew<Track>();
    track->setTitle(QStringLiteral("Song"));
    track->setFileURL(QUrl::fromLocalFile(path));
    track->setDuration(3);
    track->setBookmarkData(*FileBookmark::create(path));
    ASSERT_TRUE(context.save().ok());

    // Replaced by another file under the same name: the bookmark is stale.
    write(QStringLiteral("other.mp3"));  // made while the old one exists: another inode
    ASSERT_EQ(::rename(QFile::encodeName(dir.path() + QStringLiteral("/other.mp3")).constData(),
                       QFile::encodeName(path).constData()),
              0);
    ASSERT_TRUE(FileBookmark::resolve(track->bookmarkData())->stale);

    ConsoleCapture console;
    FileBookmarks::regenerateStaleBookmark(*track, QUrl::fromLocalFile(path));
    EXPECT_EQ(console.lines, QStringList{"♻️ Regenerated stale bookmark for: Song"});
    // The test itself calls no save after the regeneration, so a clean context means the call has
    // saved the track.
    EXPECT_FALSE(context.hasChanges());
    // A new context reads the stored row, not the track object changed in memory.
    auto stored = stack.persistentContainer().newBackgroundContext()->object<Track>(track->id());
    EXPECT_FALSE(FileBookmark::resolve(stored->bookmarkData())->stale);

    // Nothing to make: the old bookmark stays and nothing is said.
    QFile::remove(path);
    ConsoleCapture quiet;
    const QByteArray before = track->bookmarkData();
    FileBookmarks::regenerateStaleBookmark(*track, QUrl::fromLocalFile(path));
    EXPECT_EQ(track->bookmarkData(), before);
    EXPECT_EQ(quiet.count(QStringLiteral("♻️")), 0);
}

}  // namespace
