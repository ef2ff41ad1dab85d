#pragma once

#include "stage/StageComposition.h"

#include <QString>
#include <QCoro/QCoroTask>
#include <memory>
#include <optional>

namespace corvanel {

class SerialQueue;

// Composed shows on disk, one JSON file per key in a folder
// ("StageCompositions" in the data folder unless given). Files are read,
// checked and normalised, and written, on a queue of the cache's own, in
// the order asked.
class StageCompositionCache {
public:
    static constexpr qint64 kMaxFileSize = 1 << 20;

    explicit StageCompositionCache(const std::optional<QString>& directory = std::nullopt);

    const QString& directory() const { return directory_; }
    QString filePath(const QString& key) const;

    // The stored show, normalised for `duration`; none for a missing,
    // unreadable, oversized, undecodable or section-less file.
    QCoro::Task<std::optional<StageComposition>> lookup(QString key, double duration) const;
    // Writes atomically; failures are dropped (the next call composes again).
    void store(const StageComposition& composition, const QString& key) const;
    // Waits until everything asked of the queue so far is done (tests).
    void waitUntilIdle() const;

    // The lookup's work, on any thread.
    static std::optional<StageComposition> read(const QString& path, double duration);
    static bool write(const QString& directory, const QString& path, const QByteArray& bytes);

private:
    QString directory_;
    std::shared_ptr<SerialQueue> queue_;
};

}  // namespace corvanel
