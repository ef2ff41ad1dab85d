/*
 * Keeps AI replies as JSON in two separate stores, one bounded in memory and one in a folder of
 * files. Both encode on the way in and guard their work with a mutex of their own. A failed write
 * is dropped without a word, so callers must be ready for an entry that is not there.
 */
#include "ai/AIResponseCache.h"

#include "platform/files/AppPaths.h"
#include "platform/text/StableHashKey.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

namespace corvanel {

AIResponseCache::AIResponseCache(int countLimit) : cache_(countLimit) {}

AIResponseCache& AIResponseCache::shared() {
    static AIResponseCache* cache = new AIResponseCache(500);  // lives until the process ends
    return *cache;
}

void AIResponseCache::store(const json::Json& value, const QString& key) {
    QByteArray bytes;
    try {
        bytes = QByteArray::fromStdString(value.dump());
    } catch (const json::Json::exception&) {
        return;  // nothing changes
    }
    // Encoding is done before the lock, which then covers only the insertion.
    std::lock_guard lock(mutex_);
    // The cache takes ownership of the array. Each entry has the default cost of 1, so the limit
    // counts entries, not bytes; an old entry under the same key is replaced.
    cache_.insert(key, new QByteArray(std::move(bytes)));
}

std::optional<QByteArray> AIResponseCache::raw(const QString& key) const {
    // Even a lookup needs the lock, since it marks the entry as recently used. The bytes are
    // copied before the lock goes, as a later insertion may delete the entry.
    std::lock_guard lock(mutex_);
    const QByteArray* bytes = cache_.object(key);
    if (!bytes)
        return std::nullopt;
    return *bytes;
}

void AIResponseCache::clear() {
    std::lock_guard lock(mutex_);
    cache_.clear();
}

AIExplanationPersistentCache::AIExplanationPersistentCache(QString directory)
    : directory_(directory.isEmpty() ? defaultDirectory() : std::move(directory)) {}

AIExplanationPersistentCache& AIExplanationPersistentCache::shared() {
    static AIExplanationPersistentCache* cache = new AIExplanationPersistentCache();
    return *cache;
}

QString AIExplanationPersistentCache::defaultDirectory() {
    return AppPaths::dataDir() + QStringLiteral("/AIExplanationCache");
}

QString AIExplanationPersistentCache::filePath(const QString& key) const {
    return directory_ + u'/' + stableHashKey(key) + QStringLiteral(".json");
}

std::optional<Explanation> AIExplanationPersistentCache::load(const QString& key) const {
    std::lock_guard lock(mutex_);
    QFile file(filePath(key));
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxFileBytes)
        return std::nullopt;
    // The file can grow after the size check, so one byte more than the limit is asked for;
    // getting it means the file is too large.
    const QByteArray bytes = file.read(kMaxFileBytes + 1);
    if (bytes.size() > kMaxFileBytes)
        return std::nullopt;
    try {
        return decodeExplanation(json::parse(bytes));
    } catch (const DecodingError&) {
        return std::nullopt;
    }
}

void AIExplanationPersistentCache::save(const QString& key, const Explanation& explanation) {
    std::lock_guard lock(mutex_);
    if (!QDir().mkpath(directory_))
        return;
    QByteArray bytes;
    try {
        bytes = QByteArray::fromStdString(encodeExplanation(explanation).dump());
    } catch (const json::Json::exception&) {
        return;
    }
    // The bytes go to a temporary file that takes the final name only on commit, so a broken write
    // leaves the former entry in place.
    QSaveFile file(filePath(key));
    if (!file.open(QIODevice::WriteOnly))
        return;
    if (file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        return;
    }
    file.commit();
}

}  // namespace corvanel
