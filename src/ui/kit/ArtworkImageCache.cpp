/*
 * Keeps images in a list ordered by use, with a hash from key to list position, so lookup, refresh
 * and removal need no search of the list. The two structures and the cost total change together
 * under one mutex.
 */
#include "ui/kit/ArtworkImageCache.h"

namespace corvanel {

ArtworkImageCache::ArtworkImageCache(qsizetype countLimit, qint64 costLimit)
    : countLimit_(countLimit), costLimit_(costLimit) {}

ArtworkImageCache& ArtworkImageCache::shared() {
    static ArtworkImageCache cache;
    return cache;
}

std::optional<QImage> ArtworkImageCache::object(const QString& key) {
    std::lock_guard lock(mutex_);
    const auto found = index_.constFind(key);
    if (found == index_.constEnd())
        return std::nullopt;
    // Splicing moves the node without copying it, so the iterator held in the index stays valid.
    order_.splice(order_.begin(), order_, *found);
    return (*found)->image;
}

void ArtworkImageCache::insert(const QString& key, const QImage& image) {
    const qint64 entryCost = cost(image);
    std::lock_guard lock(mutex_);
    if (const auto found = index_.find(key); found != index_.end()) {
        totalCost_ -= (*found)->cost;
        order_.erase(*found);
        index_.erase(found);
    }
    // The old entry is already gone here, so a null or oversized image leaves nothing under the
    // key.
    if (image.isNull() || entryCost > costLimit_)
        return;
    order_.push_front(Entry{key, image, entryCost});
    index_.insert(key, order_.begin());
    totalCost_ += entryCost;
    evict();
}

// Called with the mutex held, which it must not lock again; drops from the back, where the least
// recently used entry is.
void ArtworkImageCache::evict() {
    while (!order_.empty() && (qsizetype(order_.size()) > countLimit_ || totalCost_ > costLimit_)) {
        totalCost_ -= order_.back().cost;
        index_.remove(order_.back().key);
        order_.pop_back();
    }
}

void ArtworkImageCache::clear() {
    std::lock_guard lock(mutex_);
    order_.clear();
    index_.clear();
    totalCost_ = 0;
}

qsizetype ArtworkImageCache::count() const {
    std::lock_guard lock(mutex_);
    return qsizetype(order_.size());
}

qint64 ArtworkImageCache::totalCost() const {
    std::lock_guard lock(mutex_);
    return totalCost_;
}

}  // namespace corvanel
