#pragma once

#include <QByteArray>
#include <QCache>
#include <QString>
#include <mutex>

namespace corvanel {

// The per-song understanding shared by the cloud planner, the candidate
// summaries and the explanation service: small JSON files in one folder and
// an in-memory cache that may drop entries. Its own lock: used from workers.
class DJSongUnderstandingCache {
public:
    explicit DJSongUnderstandingCache(QString directory, int memoryCost = 256);

    const QString& directory() const { return directory_; }
    // Entries kept in memory now.
    int memoryCount() const;

private:
    QString directory_;
    mutable std::mutex lock_;
    QCache<QString, QByteArray> memory_;
};

}  // namespace corvanel
