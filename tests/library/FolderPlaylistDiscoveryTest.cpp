#include "library/FolderPlaylistDiscovery.h"
#include "support/ConsoleCapture.h"
#include "support/QtPrinters.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace corvanel;
using corvanel::test::ConsoleCapture;

namespace {

class FolderPlaylistDiscoveryTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString root() const { return dir.path() + QStringLiteral("/Root"); }
    void touch(const QString& relative) {
        const QString p = root() + QLatin1Char('/') + relative;
        QDir().mkpath(QFileInfo(p).absolutePath());
        QFile f(p);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    QList<FolderPlaylistCandidate> discover(const QSet<QString>& existing = {}) {
        return FolderPlaylistDiscovery::folderPlaylistCandidates(root(), existing);
    }
    struct Offered {
        QString relativeFolder;
        QString name;
        int count;
        bool isRoot;
        bool alreadyImported;
        bool operator==(const Offered&) const = default;
        friend void PrintTo(const Offered& o, std::ostream* os) {
            *os << o.relativeFolder.toStdString() << " as \"" << o.name.toStdString() << "\" (" << o.count
                << (o.isRoot ? ", root" : "") << (o.alreadyImported ? ", imported" : "") << ")";
        }
    };
    std::vector<Offered> offered(const QList<FolderPlaylistCandidate>& candidates) {
        std::vector<Offered> out;
        for (const auto& c : candidates)
            out.push_back({QDir(root()).relativeFilePath(c.url.toLocalFile()), c.playlistName, c.directMediaCount,
                           c.isRoot, c.alreadyImported});
        return out;
    }
};

TEST_F(FolderPlaylistDiscoveryTest, OffersEachFolderHoldingMediaInWalkOrder) {
    for (const char* f : {"a.mp3", "b.flac", "c.m4a", "notes.txt", "B-Sides/x.mp3", "B-Sides/y.mp3",
                          "Album A/Disc 1/1.mp3", "Album B/Disc 1/1.mp3", "Other/Album A/Disc 1/1.mp3",
                          "Hidden Only/.secret.mp3", "Hidden Only/Inner/z.mp3", ".git/objects/q.mp3",
                          "Cloud/.song.mp3.icloud", "Cloud/.cover.jpg.icloud", "Discs/Disc 10/1.mp3",
                          "Discs/Disc 2/1.mp3", "Existing/e.mp3"})
        touch(QLatin1String(f));
    ConsoleCapture console;
    const auto candidates = discover({QStringLiteral("Existing")});
    const std::vector<Offered> expected = {
        {".", "Root", 3, true, false},
        {"Album A/Disc 1", "Album A - Disc 1", 1, false, false},
        {"Album B/Disc 1", "Album B - Disc 1", 1, false, false},
        {"B-Sides", "B-Sides", 2, false, false},
        {"Cloud", "Cloud", 1, false, false},
        {"Discs/Disc 2", "Disc 2", 1, false, false},
        {"Discs/Disc 10", "Disc 10", 1, false, false},
        {"Existing", "Existing", 1, false, true},
        {"Hidden Only/Inner", "Inner", 1, false, false},
        {"Other/Album A/Disc 1", "Album A - Disc 1 (2)", 1, false, false},
    };
    EXPECT_EQ(offered(candidates), expected);
    EXPECT_TRUE(console.lines.isEmpty());
}

TEST_F(FolderPlaylistDiscoveryTest, DeepTreesStopAtDepthFour) {
    touch(QStringLiteral("1/2/3/4/5/6/deep.mp3"));
    touch(QStringLiteral("1/2/3/4/four.mp3"));
    ConsoleCapture console;
    const auto candidates = discover();
    ASSERT_EQ(candidates.size(), 1);
    EXPECT_EQ(candidates[0].playlistName, QStringLiteral("4"));
    EXPECT_EQ(console.lines, QStringList{"⚠️ [FolderImport] Stopped early at 1 candidates (limit 300, depth 4); "
                                         "deeper or later folders were not offered."});
}

TEST_F(FolderPlaylistDiscoveryTest, AtMostThreeHundredFolders) {
    for (int i = 0; i < 320; ++i)
        touch(QStringLiteral("f%1/song.mp3").arg(i, 3, 10, QLatin1Char('0')));
    ConsoleCapture console;
    const auto candidates = discover();
    ASSERT_EQ(candidates.size(), 300);
    EXPECT_EQ(candidates.front().playlistName, QStringLiteral("f000"));
    EXPECT_EQ(candidates.back().playlistName, QStringLiteral("f299"));
    EXPECT_EQ(console.count(QStringLiteral("⚠️ [FolderImport] Stopped early at 300 candidates")), 1);
}

TEST_F(FolderPlaylistDiscoveryTest, SymbolicLinkLoopsAreNotWalked) {
    touch(QStringLiteral("Music/song.mp3"));
    ASSERT_TRUE(QFile::link(root(), root() + QStringLiteral("/Music/back-to-root")));
    ASSERT_TRUE(QFile::link(root() + QStringLiteral("/Music"), root() + QStringLiteral("/Music/self")));
    const auto candidates = discover();
    ASSERT_EQ(candidates.size(), 1);
    EXPECT_EQ(candidates[0].playlistName, QStringLiteral("Music"));
}

TEST(FolderPlaylistCandidateTest, ListsIdentifyByFolderEqualityTakesEveryField) {
    const FolderPlaylistCandidate a{QUrl::fromLocalFile(QStringLiteral("/m/a")), QStringLiteral("a"), 2, true, false};
    FolderPlaylistCandidate b = a;
    EXPECT_EQ(a, b);
    EXPECT_EQ(qHash(a), qHash(b));
    b.alreadyImported = true;
    EXPECT_NE(a, b);
    EXPECT_EQ(a.id(), b.id());
}

}  // namespace
