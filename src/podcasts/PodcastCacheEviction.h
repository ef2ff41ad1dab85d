#pragma once

#include <QDateTime>
#include <QUuid>
#include <vector>

namespace corvanel {

// One downloaded episode file the pruning pass may remove.
struct PodcastCacheCandidate {
    QUuid trackID;
    qint64 byteCount = 0;
    QDateTime lastAccessDate;
    bool operator==(const PodcastCacheCandidate&) const = default;
};

// The files to remove, in the order chosen: every one unused for `maxAge`
// seconds or longer, oldest first, then the least recently used while the
// rest exceed `maxBytes`. Equal dates go by the upper-case UUID text. Pure.
std::vector<QUuid> selectPodcastCacheEvictions(const std::vector<PodcastCacheCandidate>& candidates,
                                               const QDateTime& now, qint64 maxBytes, double maxAge);

// The date that stands for "never": before every real one.
QDateTime podcastCacheDistantPast();

}  // namespace corvanel
