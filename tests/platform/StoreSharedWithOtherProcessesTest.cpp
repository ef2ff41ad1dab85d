// The store while another process opens it too (a second tool reading the
// library, a checkpoint) and this one opens and closes connections of its
// own: every commit made here stays where a relaunch, or any other process,
// finds it.
#include "platform/store/Database.h"

#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>

namespace corvanel {
namespace {

// What the sqlite3 client prints for `sql` on the store; it opens, runs and
// closes, as any other process would.
QString otherProcess(const QString& client, const QString& store, const QString& sql) {
    QProcess process;
    process.start(client, {store, sql});
    EXPECT_TRUE(process.waitForFinished(30000));
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

void insert(Database& db, int value) {
    Transaction tx(db);
    db.prepare(QStringLiteral("INSERT INTO t VALUES (?1)")).bind(1, std::int64_t(value)).run();
    tx.commit();
}

TEST(StoreSharedWithOtherProcesses, CommitsMadeAfterAnotherProcessClosedTheStoreAreWhereOthersFindThem) {
    const QString client = QStandardPaths::findExecutable(QStringLiteral("sqlite3"));
    if (client.isEmpty())
        GTEST_SKIP() << "no sqlite3 client";
    const struct {
        const char* name;
        const char* sql;
    } others[] = {
        {"a reader", "SELECT count(*) FROM t;"},
        {"a writer", "INSERT INTO t VALUES (-1); SELECT count(*) FROM t;"},
        {"a checkpoint", "PRAGMA wal_checkpoint(TRUNCATE);"},
    };
    for (const auto& other : others) {
        SCOPED_TRACE(other.name);
        QTemporaryDir dir;
        const QString path = dir.path() + QStringLiteral("/CorvanelModel.sqlite");
        StoreError error;
        std::unique_ptr<Database> db = Database::open(path, &error);
        ASSERT_TRUE(db) << error.description().toStdString();
        db->exec(QStringLiteral("CREATE TABLE t (v INTEGER)"));
        for (int round = 1; round <= 3; ++round) {
            insert(*db, round);
            // A connection of this process opens and closes, as a background
            // context of the library does.
            ASSERT_TRUE(Database::open(path, &error, Database::OpenMode::ReadWrite)) << error.description().toStdString();
            otherProcess(client, path, QString::fromLatin1(other.sql));
            // Its log stays while this connection is open...
            EXPECT_TRUE(QFileInfo::exists(path + QStringLiteral("-wal"))) << "round " << round;
            insert(*db, 100 + round);
            // ...and holds what is committed here after the other closed.
            EXPECT_EQ(otherProcess(client, path, QStringLiteral("SELECT count(*) FROM t WHERE v = %1;").arg(100 + round)),
                      QStringLiteral("1"))
                << "round " << round;
        }
    }
}

}  // namespace
}  // namespace corvanel
