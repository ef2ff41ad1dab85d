// The store on a disk that runs full: a clear error, never a crash.
#include "platform/store/Database.h"
#include "support/SmallFileSystem.h"

#include <QFile>
#include <gtest/gtest.h>
#include <csignal>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

namespace corvanel {
namespace {

using test::SmallFileSystem;

std::unique_ptr<Database> openStore(const QString& path) {
    StoreError error;
    auto db = Database::open(path, &error);
    EXPECT_TRUE(db) << error.description().toStdString();
    return db;
}

TEST(StoreFullDisk, ASaveOnAFullDiskFailsWithDiskFull) {
    SmallFileSystem fs(SmallFileSystem::Kind::tmpfs, 512);
    if (!fs.isMounted())
        GTEST_SKIP() << fs.whyNot().toStdString();
    auto db = openStore(fs.path() + QStringLiteral("/store.sqlite"));
    ASSERT_TRUE(db);
    db->exec(QStringLiteral("CREATE TABLE t (v BLOB)"));
    fs.fill();
    std::optional<StoreError> failure;
    const QByteArray blob(16 * 1024, 'x');
    for (int i = 0; i < 200 && !failure; ++i) {
        try {
            Transaction tx(*db);
            db->prepare(QStringLiteral("INSERT INTO t VALUES (?)")).bind(1, blob).run();
            tx.commit();
        } catch (const StoreException& e) {
            failure = e.error();
        }
    }
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->primaryCode(), SQLITE_FULL) << failure->description().toStdString();
    // Space again: the same connection saves.
    QFile::remove(fs.path() + QStringLiteral("/filler"));
    Transaction tx(*db);
    db->prepare(QStringLiteral("INSERT INTO t VALUES (?)")).bind(1, QByteArray("ok")).run();
    EXPECT_NO_THROW(tx.commit());
}

// In a child process, so that a SIGBUS shows as the child's death: writes
// that grow the WAL index on a full disk of 1 KiB blocks. Exit 0 when every
// write either worked or failed with an error.
int walIndexOnAFullDisk(const QString& folder) {
    StoreError error;
    auto db = Database::open(folder + QStringLiteral("/store.sqlite"), &error);
    if (!db)
        return 3;
    try {
        db->exec(QStringLiteral("CREATE TABLE t (k INTEGER PRIMARY KEY, v BLOB)"));
        // Frames in the WAL, then a checkpoint: later writes reuse the WAL's
        // blocks, so only the index needs new ones.
        const QByteArray blob(900, 'x');
        for (int i = 0; i < 60; ++i)
            db->prepare(QStringLiteral("INSERT INTO t (v) VALUES (?)")).bind(1, blob).run();
        db->exec(QStringLiteral("PRAGMA wal_checkpoint(PASSIVE)"));
    } catch (const StoreException&) {
        return 4;
    }
    // Fill what is left.
    {
        QFile f(folder + QStringLiteral("/filler"));
        if (f.open(QIODevice::WriteOnly)) {
            const QByteArray chunk(1024, 'f');
            while (f.write(chunk) == chunk.size() && f.flush()) {
            }
        }
    }
    for (int i = 0; i < 400; ++i) {
        try {
            Transaction tx(*db);
            db->prepare(QStringLiteral("INSERT INTO t (k, v) VALUES (?, ?)"))
                .bind(1, std::int64_t(100000 + i * 37))
                .bind(2, QByteArray(600, 'y'))
                .run();
            tx.commit();
        } catch (const StoreException&) {
            // A clear error is what we want; go on trying.
        }
    }
    return 0;
}

TEST(StoreFullDisk, TheWalIndexNeverCrashesTheProcessOnAFullSmallBlockDisk) {
    SmallFileSystem fs(SmallFileSystem::Kind::ext4SmallBlocks, 1024);
    if (!fs.isMounted())
        GTEST_SKIP() << fs.whyNot().toStdString();
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0)
        ::_exit(walIndexOnAFullDisk(fs.path()));
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_FALSE(WIFSIGNALED(status)) << "killed by signal " << WTERMSIG(status);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace corvanel
