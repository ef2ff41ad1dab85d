#pragma once

#include "ai/Explanation.h"
#include "platform/text/JsonDecoding.h"

#include <QByteArray>
#include <QCache>
#include <QString>
#include <memory>
#include <mutex>
#include <optional>

namespace corvanel {

// A bounded memory cache of JSON-encoded replies; any entry may go at any
// time. Safe from any thread.
class AIResponseCache {
public:
    explicit AIResponseCache(int countLimit);

    // The process-wide cache of 500 entries.
    static AIResponseCache& shared();

    // The entry read by `decode`; nothing when absent or unreadable as that type.
    template <class Decode>
    auto value(const QString& key, Decode decode) const -> std::optional<decltype(decode(std::declval<const json::Json&>()))> {
        const std::optional<QByteArray> bytes = raw(key);
        if (!bytes)
            return std::nullopt;
        try {
            return decode(json::parse(*bytes));
        } catch (const DecodingError&) {
            return std::nullopt;
        }
    }
    void store(const json::Json& value, const QString& key);

    std::optional<QByteArray> raw(const QString& key) const;
    void clear();

private:
    mutable std::mutex mutex_;
    QCache<QString, QByteArray> cache_;
};

// Finished explanations, one JSON file per key (named by stableHashKey) in
// the data folder's "AIExplanationCache". Every failure is a silent miss.
class AIExplanationPersistentCache {
public:
    // Files over this size are not read.
    static constexpr qint64 kMaxFileBytes = qint64(1) << 20;

    // The folder, or the default one when empty.
    explicit AIExplanationPersistentCache(QString directory = QString());
    static AIExplanationPersistentCache& shared();
    static QString defaultDirectory();

    std::optional<Explanation> load(const QString& key) const;
    void save(const QString& key, const Explanation& explanation);

    const QString& directory() const { return directory_; }

private:
    QString filePath(const QString& key) const;

    QString directory_;
    mutable std::mutex mutex_;
};

}  // namespace corvanel
