/*
 * Checks that marking a file missing or present again prints a console line only when the mark
 * really changes, while the change signal goes out on each write. The bulk clear is held to two
 * things: the number it prints and the marks it leaves alone.
 */
#include "model/FileAvailabilityService.h"
#include "platform/text/UuidText.h"
#include "support/ConsoleCapture.h"

#include <gtest/gtest.h>

namespace corvanel {
namespace {

using test::ConsoleCapture;

TEST(FileAvailabilityService, MarksPrintOncePerChange) {
    FileAvailabilityService service;
    ConsoleCapture console;
    int changes = 0;
    QObject::connect(&service, &FileAvailabilityService::unavailableTrackIDsChanged, [&] { ++changes; });
    const QUuid id = QUuid::createUuid();

    service.markUnavailable(id);
    service.markUnavailable(id);
    EXPECT_TRUE(service.isUnavailable(id));
    EXPECT_EQ(console.lines, QStringList({QStringLiteral("⚠️ 标记文件缺失：") + uuidText(id)}));

    service.markAvailable(id);
    service.markAvailable(id);
    EXPECT_FALSE(service.isUnavailable(id));
    EXPECT_EQ(console.count(QStringLiteral("✅ 恢复文件可用：") + uuidText(id)), 1);
    EXPECT_EQ(console.lines.size(), 2);
    // Observers hear of every write, also those that changed nothing.
    EXPECT_EQ(changes, 4);
}

TEST(FileAvailabilityService, ClearingCountsTheGivenIDs) {
    FileAvailabilityService service;
    const QUuid marked = QUuid::createUuid();
    const QUuid kept = QUuid::createUuid();
    service.markUnavailable(marked);
    service.markUnavailable(kept);
    // Capturing starts after both marks are set, so their two lines stay out of the expected
    // output.
    ConsoleCapture console;
    // Three IDs go in and just one of them was marked, yet the line says 3: it counts the IDs
    // given, not the marks removed.
    service.clearUnavailableMarks({marked, QUuid::createUuid(), QUuid::createUuid()});
    EXPECT_EQ(console.lines, QStringList({QStringLiteral("🗑️ 已清除 3 个文件可用性标记")}));
    EXPECT_EQ(service.unavailableTrackIDs(), QSet<QUuid>({kept}));
}

}  // namespace
}  // namespace corvanel
