#include "library/LibraryImportStatus.h"

#include "support/EventLoopWait.h"

#include <gtest/gtest.h>
#include <thread>

namespace corvanel::test {
namespace {

TEST(LibraryImportStatus, OverlappingRunsEndWithTheLastOne) {
    LibraryImportStatus status;
    int changes = 0;
    QObject::connect(&status, &LibraryImportStatus::isImportingChanged, [&changes] { ++changes; });
    status.beginRun();
    status.beginRun();
    EXPECT_TRUE(status.isImporting());
    status.setProgress(0.5);
    status.endRun();
    EXPECT_TRUE(status.isImporting()) << "another run is still going";
    EXPECT_DOUBLE_EQ(status.progress(), 0.5);
    status.endRun();
    EXPECT_FALSE(status.isImporting());
    EXPECT_DOUBLE_EQ(status.progress(), 0);
    EXPECT_EQ(changes, 2);
}

TEST(LibraryImportStatus, ARunWhoseFilesWaitForDownloadsLeavesTheStateToTheCloudSide) {
    LibraryImportStatus status;
    status.beginRun();
    status.setCurrentFile(QStringLiteral("song.mp3"));
    status.endRun(false);
    EXPECT_TRUE(status.isImporting());
    status.reset();
    EXPECT_FALSE(status.isImporting());
    EXPECT_TRUE(status.currentFile().isEmpty());
}

TEST(LibraryImportStatus, ReportsFromTheRunsThreadArriveAsTheNewest) {
    LibraryImportStatus status;
    status.beginRun();
    const auto expanded = status.expandedReporter();
    const auto progress = status.progressReporter();
    std::thread run([&] {
        expanded(4);
        progress(ImportProgress{1, 0, 4, QStringLiteral("b.mp3")});
        progress(ImportProgress{3, 1, 4, QStringLiteral("d.mp3")});
    });
    run.join();
    ASSERT_TRUE(runEventsUntil([&] { return status.totalCount() == 4 && status.currentFile() == "d.mp3"; }));
    EXPECT_DOUBLE_EQ(status.progress(), 0.5) << "placeholders waiting for a download do not count";
}

TEST(LibraryImportStatus, AReportAfterTheStatusIsGoneIsDropped) {
    std::function<void(int)> expanded;
    {
        LibraryImportStatus status;
        expanded = status.expandedReporter();
    }
    expanded(3);
    drainEvents();
}

}  // namespace
}  // namespace corvanel::test
