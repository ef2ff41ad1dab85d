// An import whose store lies on a disk that runs full.
#include "LibraryManagerFixture.h"
#include "model/DiskFull.h"
#include "support/SmallFileSystem.h"
#include "library/LibraryImporter.h"

namespace corvanel::test {
namespace {

class ImportOnAFullDisk : public LibraryManagerFixture {
protected:
    void SetUp() override {
        fs = std::make_unique<SmallFileSystem>(SmallFileSystem::Kind::tmpfs, 1024);
        if (!fs->isMounted())
            GTEST_SKIP() << fs->whyNot().toStdString();
        ASSERT_TRUE(dir.isValid());
        stack = std::make_unique<StoreStack>(fs->path() + QStringLiteral("/CorvanelModel.sqlite"));
        ASSERT_TRUE(stack->persistentContainer().isLoaded());
        startLibrary();
    }
    void TearDown() override {
        LibraryManagerFixture::TearDown();
        fs.reset();
    }
    std::unique_ptr<SmallFileSystem> fs;
};

TEST_F(ImportOnAFullDisk, ReportsDiskFullNeverInvalidObjects) {
    QList<QUrl> urls;
    for (int i = 0; i < 4; ++i)
        urls << fileURL(addMedia(QStringLiteral("song%1.mp3").arg(i), MediaFixture::mp3,
                                 titled(QStringLiteral("Song %1").arg(i))));
    fs->fill();
    ConsoleCapture console;
    const TrackImportResult run = wait(library->importer().importFiles(urls));
    EXPECT_EQ(run.imported, 0);
    ASSERT_TRUE(run.saveError);
    EXPECT_TRUE(isDiskFull(*run.saveError));
    EXPECT_TRUE(run.saveError->localizedDescription().startsWith(QStringLiteral("disk full")));
    EXPECT_FALSE(console.lines.join(u'\n').contains(QStringLiteral("invalid")));
    EXPECT_TRUE(console.contains(QStringLiteral("❌ Failed to batch save: ")));

    // With room again, the same files import.
    QFile::remove(fs->path() + QStringLiteral("/filler"));
    const TrackImportResult again = wait(library->importer().importFiles(urls));
    EXPECT_EQ(again.imported, 4);
    EXPECT_FALSE(again.saveError);
}

}  // namespace
}  // namespace corvanel::test
