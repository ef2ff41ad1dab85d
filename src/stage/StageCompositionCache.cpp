/*
 * Keeps compositions as JSON files, one per key, and does the file work on a serial queue that the
 * cache objects share. lookup and store copy what the work needs and post it to that queue, where
 * read and write do the rest. The common order means that a lookup posted after a store of the
 * same key reads what that store left on disk.
 */
#include "stage/StageCompositionCache.h"

#include "platform/dispatch/QueueFuture.h"
#include "platform/dispatch/SerialQueue.h"
#include "platform/files/AppPaths.h"
#include "stage/StageCompositionCoding.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QCoro/QCoroFuture>
#include <mutex>

namespace corvanel {
namespace {

// The weak pointer lets the queue end with its last owner, and a later cache makes a new one. The
// mutex stops two threads from creating separate queues, which would lose the common order.
std::shared_ptr<SerialQueue> cacheQueue() {
    static std::weak_ptr<SerialQueue> shared;
    static std::mutex lock;
    std::lock_guard<std::mutex> guard(lock);
    if (auto queue = shared.lock())
        return queue;
    auto queue = std::make_shared<SerialQueue>(QStringLiteral("com.corvanel.stage-composition-cache"));
    shared = queue;
    return queue;
}

}  // namespace

StageCompositionCache::StageCompositionCache(const std::optional<QString>& directory)
    : directory_(directory ? *directory : AppPaths::dataDir() + QStringLiteral("/StageCompositions")),
      queue_(cacheQueue()) {}

QString StageCompositionCache::filePath(const QString& key) const {
    return directory_ + QLatin1Char('/') + key + QStringLiteral(".json");
}

std::optional<StageComposition> StageCompositionCache::read(const QString& path, double duration) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxFileSize)
        return std::nullopt;
    // Asking for one byte more than the limit also catches a file that has grown since its size
    // was checked.
    const QByteArray bytes = file.read(kMaxFileSize + 1);
    if (bytes.size() > kMaxFileSize)
        return std::nullopt;
    try {
        const StageComposition stored = decodeStageComposition(json::parse(bytes));
        if (stored.sections.isEmpty())
            return std::nullopt;
        // A damaged or planted file reaches the scenes only in playable shape.
        return StageComposition::normalized(stored.version, stored.styleID, stored.sections, duration);
    } catch (const DecodingError&) {
        // Content that cannot be decoded counts as a miss, just like a file that does not exist.
        return std::nullopt;
    }
}

bool StageCompositionCache::write(const QString& directory, const QString& path, const QByteArray& bytes) {
    if (!QDir().mkpath(directory))
        return false;
    // QSaveFile writes to a temporary file and replaces the target on commit, so a failed write
    // leaves the earlier file intact.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    if (file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

QCoro::Task<std::optional<StageComposition>> StageCompositionCache::lookup(QString key, double duration) const {
    const QString path = filePath(key);
    // The task captures copies and not this, so it does not depend on the cache object while it
    // runs.
    QFuture<std::optional<StageComposition>> reading =
        runOnQueue<std::optional<StageComposition>>(*queue_, [path, duration] { return read(path, duration); });
    std::optional<StageComposition> result = co_await reading;
    co_return result;
}

void StageCompositionCache::store(const StageComposition& composition, const QString& key) const {
    const QString directory = directory_;
    const QString path = filePath(key);
    // The JSON is built on the queue too, which keeps that work off the caller's thread. The
    // result of write is not reported to the caller.
    queue_->async([directory, path, composition] { write(directory, path, stageCompositionJSON(composition)); });
}

// An empty task run synchronously returns only after the work queued before it, including that of
// other caches on the same queue.
void StageCompositionCache::waitUntilIdle() const { queue_->sync([] {}); }

}  // namespace corvanel
