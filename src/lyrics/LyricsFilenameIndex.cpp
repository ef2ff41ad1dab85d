/*
 * Fills a set of file names on first request and hands out copies under a mutex.
 */
#include "lyrics/LyricsFilenameIndex.h"

#include "platform/files/DirectoryListing.h"

namespace corvanel {

QSet<QString> LyricsFilenameIndex::names() {
    QMutexLocker locker(&lock_);
    if (!names_) {
        QSet<QString> found;
        if (const auto entries = DirectoryListing::list(folder_)) {
            for (const DirectoryEntry& entry : *entries)
                if (entry.kind == DirectoryEntry::Kind::file)
                    found.insert(entry.name);
        }
        // A folder that cannot be listed is remembered as an empty set and not tried again until
        // drop().
        names_ = std::move(found);
    }
    return *names_;
}

void LyricsFilenameIndex::drop() {
    QMutexLocker locker(&lock_);
    names_.reset();
}

}  // namespace corvanel
