#pragma once

#include <QHash>
#include <QImage>
#include <QString>
#include <list>
#include <mutex>
#include <optional>

namespace corvanel {

// The process-wide cache of decoded covers: least recently used first out,
// bounded by 48 entries and 72 MiB of bitmap bytes (bytes per line x height).
// Safe to use from any thread.
class ArtworkImageCache {
public:
    static constexpr qsizetype kCountLimit = 48;
    static constexpr qint64 kCostLimit = 72LL * 1024 * 1024;

    ArtworkImageCache(qsizetype countLimit = kCountLimit, qint64 costLimit = kCostLimit);

    static ArtworkImageCache& shared();

    std::optional<QImage> object(const QString& key);
    // An image larger than the whole budget is not kept.
    void insert(const QString& key, const QImage& image);
    void clear();

    qsizetype count() const;
    qint64 totalCost() const;
    static qint64 cost(const QImage& image) { return qint64(image.bytesPerLine()) * image.height(); }

private:
    struct Entry {
        QString key;
        QImage image;
        qint64 cost;
    };
    void evict();

    mutable std::mutex mutex_;
    std::list<Entry> order_;  // most recent first
    QHash<QString, std::list<Entry>::iterator> index_;
    qsizetype countLimit_;
    qint64 costLimit_;
    qint64 totalCost_ = 0;
};

}  // namespace corvanel
