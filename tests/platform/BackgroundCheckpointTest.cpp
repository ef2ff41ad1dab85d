// The main connection's write-ahead log is checkpointed by a worker: the log
// stays bounded and every row reaches the store file.
#include "platform/store/BackgroundCheckpoint.h"
#include "platform/store/Database.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace corvanel {
namespace {

TEST(BackgroundCheckpoint, TheLogStaysBoundedAndEveryRowIsKept) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("store.sqlite"));
    StoreError error;
    auto db = Database::open(path, &error);
    ASSERT_TRUE(db) << error.description().toStdString();
    db->exec(QStringLiteral("CREATE TABLE t (v BLOB)"));
    checkpointInBackground(*db);
    // A reader on another connection, as the workers have.
    auto reader = Database::open(path, &error, Database::OpenMode::ReadWrite);
    ASSERT_TRUE(reader);

    const QByteArray blob(4000, 'x');
    const int commits = 30, rowsPerCommit = 100;  // about 12 MB in all
    qint64 largestLog = 0;
    for (int c = 0; c < commits; ++c) {
        Transaction tx(*db);
        for (int r = 0; r < rowsPerCommit; ++r)
            db->cached(QStringLiteral("INSERT INTO t VALUES (?1)")).bind(1, blob).run();
        tx.commit();
        waitForBackgroundCheckpoints();
        largestLog = std::max(largestLog, QFileInfo(path + QStringLiteral("-wal")).size());
    }
    // Without checkpoints the log would hold all 12 MB.
    EXPECT_LT(largestLog, 8 * 1024 * 1024);
    Statement count = reader->prepare(QStringLiteral("SELECT count(*) FROM t"));
    ASSERT_TRUE(count.step());
    EXPECT_EQ(count.int64At(0), commits * rowsPerCommit);

    // Closed and opened again: everything is there.
    reader.reset();
    db.reset();
    auto again = Database::open(path, &error);
    ASSERT_TRUE(again);
    Statement recount = again->prepare(QStringLiteral("SELECT count(*) FROM t"));
    ASSERT_TRUE(recount.step());
    EXPECT_EQ(recount.int64At(0), commits * rowsPerCommit);
}

// A store in memory has no log to checkpoint: nothing is queued.
TEST(BackgroundCheckpoint, AStoreInMemoryIsLeftAlone) {
    StoreError error;
    auto db = Database::open(QStringLiteral(":memory:"), &error);
    ASSERT_TRUE(db);
    checkpointInBackground(*db);
    db->exec(QStringLiteral("CREATE TABLE t (v)"));
    db->exec(QStringLiteral("INSERT INTO t VALUES (1)"));
    waitForBackgroundCheckpoints();
}

}  // namespace
}  // namespace corvanel
