/*
 * Checks how dropped or chosen URLs become the list of media files to import. Given URLs are taken
 * one by one, while a folder is replaced by its direct media files in name order. Tests build real
 * files, links and pipes in a temporary folder and compare the resulting names and console lines.
 * A scripted cloud provider stands in for the shared one, so that placeholders and empty cloud
 * folders can be tried without a cloud service. It has to be installed before a scan and taken out
 * again before it is destroyed.
 */
#include "library/MediaFileExpansion.h"
#include "platform/files/CloudItemProvider.h"
#include "support/ConsoleCapture.h"
#include "support/QtPrinters.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace corvanel;
using corvanel::test::ConsoleCapture;

namespace {

// Answers as a cloud provider would for the folders it is told about.
class ScriptedCloudProvider : public CloudItemProvider {
public:
    // Full paths, compared exactly; a subfolder of a listed folder is not a cloud item.
    QSet<QString> cloudFolders;
    CoordinatedListing listing;
    // Records which folders were asked for. It is mutable because the interface makes the reading
    // method const.
    mutable QStringList coordinatedReads;
    bool isCloudItem(const QString& path) const override { return cloudFolders.contains(path); }
    bool needsDownload(const QString&) const override { return false; }
    CoordinatedListing coordinatedListing(const QString& folderPath) const override {
        coordinatedReads << folderPath;
        return listing;
    }
};

// A new temporary folder and provider per test. The folder is deleted with its contents when the
// fixture goes.
class MediaFileExpansionTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    ScriptedCloudProvider cloud;
    // The shared pointer refers to a member of this fixture, so TearDown has to clear it before
    // the member is destroyed.
    void SetUp() override { CloudItemProvider::setShared(&cloud); }
    void TearDown() override { CloudItemProvider::setShared(nullptr); }

    QString path(const QString& relative) const { return dir.path() + QLatin1Char('/') + relative; }
    // Creates missing parent folders and writes one byte. It returns the full path, so it can be
    // used directly inside a list of URLs.
    QString touch(const QString& relative) {
        const QString p = path(relative);
        QDir().mkpath(QFileInfo(p).absolutePath());
        QFile f(p);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("x");
        return p;
    }
    QString folder(const QString& relative) {
        QDir().mkpath(path(relative));
        return path(relative);
    }
    // Reduces the URLs to file names and keeps their order, which the comparisons depend on.
    static QStringList names(const QList<QUrl>& urls) {
        QStringList out;
        for (const QUrl& u : urls)
            out << u.fileName();
        return out;
    }
};

// The order ignores case and reads digits as numbers: "A" comes before "b", "clip" before "Song",
// and "track 2" before "track 10". Of the nine files the hidden one, the text file and the one in
// the subfolder drop out, which leaves 6.
TEST_F(MediaFileExpansionTest, FolderGivesItsDirectMediaFilesInFileNameOrder) {
    for (const char* name : {"b.mp3", "A.m4a", "track 10.flac", "track 2.flac", ".hidden.mp3", "notes.txt",
                             "sub/inner.mp3", "Song.MP3", "clip.mov"})
        touch(QStringLiteral("album/") + QLatin1String(name));
    folder(QStringLiteral("album/folder.mp3"));  // a folder named like media is not a file
    ConsoleCapture console;
    const QList<QUrl> files = MediaFileExpansion::expandToMediaFiles({QUrl::fromLocalFile(path("album"))});
    EXPECT_EQ(names(files), (QStringList{"A.m4a", "b.mp3", "clip.mov", "Song.MP3", "track 2.flac", "track 10.flac"}));
    EXPECT_EQ(console.lines, QStringList{"📂 Expanded folder 'album': found 6 media files"});
}

// A placeholder is the file name with a dot in front and ".icloud" behind, so ".song.mp3.icloud"
// stands for "song.mp3". The media check applies to the inner name, which rules out the cover
// image. A file present in both forms is listed once, and "..icloud" has no inner name and is
// ignored.
TEST_F(MediaFileExpansionTest, PlaceholdersStandForTheFilesTheyWillBecome) {
    touch(QStringLiteral("cloud/.song.mp3.icloud"));
    touch(QStringLiteral("cloud/.cover.jpg.icloud"));
    touch(QStringLiteral("cloud/.both.flac.icloud"));
    touch(QStringLiteral("cloud/both.flac"));
    touch(QStringLiteral("cloud/..icloud"));
    ConsoleCapture console;
    const QList<QUrl> files = MediaFileExpansion::scanFolder(path("cloud"));
    EXPECT_EQ(names(files), (QStringList{"both.flac", "song.mp3"}));
    // The URL names the file as it will be after the download, although nothing exists at that
    // path yet.
    EXPECT_EQ(files.last().toLocalFile(), path("cloud/song.mp3"));
    EXPECT_TRUE(console.contains(QStringLiteral("☁️ Found cloud placeholder: song.mp3")));
    EXPECT_FALSE(console.contains(QStringLiteral("☁️ Found cloud placeholder: cover.jpg")));
}

// Unlike a folder scan, this keeps the given order and does not merge repeats. A placeholder given
// directly is dropped, where the same file inside a folder would be translated.
TEST_F(MediaFileExpansionTest, GivenURLsAreTakenOrDroppedOneByOne) {
    const QString fifo = path("pipe.mp3");
    // A pipe with a media name: opening one for reading can wait forever for a writer, so the
    // extension alone must not let it through.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    touch(QStringLiteral("linked/one.mp3"));
    // A link to a folder is followed when given directly, and its contents take its place in the
    // result.
    ASSERT_TRUE(QFile::link(path("linked"), path("link-to-folder")));
    const QString newline = touch(QStringLiteral("two\nlines.mp3"));
    const QList<QUrl> given = {
        QUrl::fromLocalFile(touch(QStringLiteral(".song.mp3.icloud"))),  // placeholder given directly
        QUrl::fromLocalFile(path("missing.mp3")),
        QUrl::fromLocalFile(touch(QStringLiteral("song.MP3"))),
        QUrl::fromLocalFile(fifo),
        QUrl(QStringLiteral("https://example.com/remote.mp3")),
        QUrl::fromLocalFile(touch(QStringLiteral("readme.txt"))),
        QUrl::fromLocalFile(path("link-to-folder")),
        QUrl::fromLocalFile(newline),
        QUrl::fromLocalFile(path("song.MP3")),  // duplicates across given URLs stay
    };
    ConsoleCapture console;
    const QList<QUrl> files = MediaFileExpansion::expandToMediaFiles(given);
    // Five of the nine are dropped: the placeholder, the missing file, the pipe, the web address
    // and the text file. The folder link contributes one.mp3 in its position.
    EXPECT_EQ(names(files), (QStringList{"song.MP3", "one.mp3", "two\nlines.mp3", "song.MP3"}));
    // The message uses the name of the link, not of the folder behind it.
    EXPECT_EQ(console.lines, QStringList{"📂 Expanded folder 'link-to-folder': found 1 media files"});
}

// Inside a folder a link to a file is listed under its own name, while a link to a folder is left
// out and not entered.
TEST_F(MediaFileExpansionTest, SpecialAndBrokenEntriesOfAFolder) {
    touch(QStringLiteral("mixed/real.mp3"));
    touch(QStringLiteral("elsewhere/target.flac"));
    folder(QStringLiteral("elsewhere/sub"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(path("mixed/pipe.mp3")).constData(), 0600), 0);
    ASSERT_TRUE(QFile::link(path("elsewhere/target.flac"), path("mixed/linked.flac")));
    // The target is never created, so the link leads nowhere.
    ASSERT_TRUE(QFile::link(path("mixed/gone.flac.target"), path("mixed/dangling.mp3")));
    // A link to itself, which cannot be resolved at all; the scan must still come to an end.
    ASSERT_TRUE(QFile::link(path("mixed/loop.mp3"), path("mixed/loop.mp3")));
    ASSERT_TRUE(QFile::link(path("elsewhere"), path("mixed/folder-link")));
    // The FIFO is never handed on; the broken links are, so the import counts
    // them as skipped when it cannot read them.
    EXPECT_EQ(names(MediaFileExpansion::scanFolder(path("mixed"))),
              (QStringList{"dangling.mp3", "linked.flac", "loop.mp3", "real.mp3"}));
}

// A plain file is passed as the folder, so listing must fail. The caller gets an empty list and
// the reason goes to the console, with the label that tells which step asked.
TEST_F(MediaFileExpansionTest, AFolderThatCannotBeListedGivesNothingAndSaysWhy) {
    const QString file = touch(QStringLiteral("plain.mp3"));
    ConsoleCapture console;
    EXPECT_TRUE(MediaFileExpansion::listFolderContents(file, QStringLiteral("scanFolder")).isEmpty());
    ASSERT_EQ(console.lines.size(), 1);
    // Compares just the beginning, since the reason after the colon is the system's own wording.
    EXPECT_TRUE(console.lines[0].startsWith(QStringLiteral("❌ [FolderImport] Failed to scan folder 'plain.mp3' "
                                                           "(scanFolder): ")))
        << console.lines[0].toStdString();
}

TEST_F(MediaFileExpansionTest, AFolderWithoutReadPermissionGivesNothing) {
    if (::geteuid() == 0)
        GTEST_SKIP() << "permissions do not stop the superuser";
    const QString locked = folder(QStringLiteral("locked"));
    touch(QStringLiteral("locked/song.mp3"));
    QFile::setPermissions(locked, QFileDevice::Permissions());
    EXPECT_TRUE(MediaFileExpansion::scanFolder(locked).isEmpty());
    // Without its permissions back, the folder could not be emptied when the temporary folder is
    // deleted.
    QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

// An empty listing of a cloud folder may only mean that its contents are not known locally yet, so
// the provider is asked. An empty local folder is taken at its word.
TEST_F(MediaFileExpansionTest, AnEmptyCloudFolderIsListedAgainThroughTheProvider) {
    const QString local = folder(QStringLiteral("local-empty"));
    const QString remote = folder(QStringLiteral("remote"));
    cloud.cloudFolders = {remote};
    // Neither path exists on disk. The entries are used as the provider reports them, and the
    // placeholder is translated as in a normal scan.
    cloud.listing.entryPaths = {remote + QStringLiteral("/.a.mp3.icloud"), remote + QStringLiteral("/b.m4a")};
    ConsoleCapture console;
    EXPECT_TRUE(MediaFileExpansion::scanFolder(local).isEmpty());
    EXPECT_TRUE(cloud.coordinatedReads.isEmpty());
    EXPECT_EQ(names(MediaFileExpansion::scanFolder(remote)), (QStringList{"a.mp3", "b.m4a"}));
    EXPECT_EQ(cloud.coordinatedReads, QStringList{remote});
    EXPECT_TRUE(console.contains(QStringLiteral("☁️ [FolderImport] Coordinated folder read exposed 2 item(s): remote")));

    struct Case {
        CloudItemProvider::CoordinatedListing listing;
        QString line;
    };
    // The first field holds an error from the read itself and the second one from going through
    // the entries. Each has its own message, and both give an empty list.
    const Case cases[] = {
        {{QStringLiteral("denied"), std::nullopt, {}},
         QStringLiteral("⚠️ [FolderImport] Coordinated folder read failed for 'remote' (folderCandidate): denied")},
        {{std::nullopt, QStringLiteral("gone"), {}},
         QStringLiteral("⚠️ [FolderImport] Coordinated folder enumeration failed for 'remote' (folderCandidate): gone")},
    };
    for (const Case& c : cases) {
        cloud.listing = c.listing;
        // A new capture per case, so that exactly one line is expected each time.
        ConsoleCapture lines;
        EXPECT_TRUE(MediaFileExpansion::listFolderContents(remote, QStringLiteral("folderCandidate")).isEmpty());
        EXPECT_EQ(lines.lines, QStringList{c.line});
    }
}

}  // namespace
