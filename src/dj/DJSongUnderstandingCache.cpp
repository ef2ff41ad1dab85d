/*
 * Keeps the folder path and memory budget of the song cache, and counts its entries under the
 * lock.
 */
#include "dj/DJSongUnderstandingCache.h"

namespace corvanel {

DJSongUnderstandingCache::DJSongUnderstandingCache(QString directory, int memoryCost)
    : directory_(std::move(directory)), memory_(memoryCost) {}

int DJSongUnderstandingCache::memoryCount() const {
    std::lock_guard guard(lock_);
    return int(memory_.count());
}

}  // namespace corvanel
