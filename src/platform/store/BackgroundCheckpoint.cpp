#include "platform/store/BackgroundCheckpoint.h"

#include "platform/dispatch/SerialQueue.h"
#include "platform/store/Database.h"

#include <QCoreApplication>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <sqlite3.h>
#include <string>

namespace corvanel {
namespace {

// Pages of log after which a checkpoint is queued (SQLite's own automatic
// threshold).
constexpr int kCheckpointPages = 1000;

SerialQueue& checkpointQueue() {
    static SerialQueue* queue = [] {
        auto* made = new SerialQueue(QStringLiteral("com.corvanel.store-checkpoint"));
        qAddPostRoutine([] { waitForBackgroundCheckpoints(); });
        return made;
    }();
    return *queue;
}

// One per store file, for the process's life: the hook's argument must
// outlive every connection it is set on, whoever closes them last.
struct StoreFile {
    QString path;
    std::atomic<bool> queued{false};
};

StoreFile& storeFile(const QString& path) {
    static std::mutex mutex;
    static auto* files = new std::map<QString, std::unique_ptr<StoreFile>>;
    std::lock_guard lock(mutex);
    std::unique_ptr<StoreFile>& file = (*files)[path];
    if (!file) {
        file = std::make_unique<StoreFile>();
        file->path = path;
    }
    return *file;
}

// Called inside a commit on the committing thread: it only queues the work.
int walHook(void* context, sqlite3*, const char*, int pages) {
    auto* file = static_cast<StoreFile*>(context);
    if (pages < kCheckpointPages || file->queued.exchange(true))
        return SQLITE_OK;
    checkpointQueue().async([file] {
        file->queued.store(false);
        StoreError error;
        // Passive: it never waits for readers or writers.
        if (std::unique_ptr<Database> db = Database::open(file->path, &error, Database::OpenMode::ReadWrite))
            sqlite3_wal_checkpoint_v2(db->handle(), nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
    });
    return SQLITE_OK;
}

}  // namespace

void checkpointInBackground(Database& db) {
    if (db.path().isEmpty() || db.path() == QLatin1String(":memory:"))
        return;
    sqlite3_wal_hook(db.handle(), &walHook, &storeFile(db.path()));
}

void waitForBackgroundCheckpoints() { checkpointQueue().sync([] {}); }

}  // namespace corvanel
