/*
 * Picks which cached files to drop, by age first and by total size second, and touches no file
 * itself. Candidates are sorted once, oldest first; one pass takes those that reached the age
 * limit, then a second walks the same order while the running total is above the budget. Both
 * passes share that total and the set of chosen ids.
 */
#include "podcasts/PodcastCacheEviction.h"

#include <QSet>
#include <algorithm>
#include <limits>

namespace corvanel {

QDateTime podcastCacheDistantPast() { return QDateTime(QDate(1, 1, 1), QTime(0, 0), Qt::UTC); }

std::vector<QUuid> selectPodcastCacheEvictions(const std::vector<PodcastCacheCandidate>& candidates,
                                               const QDateTime& now, qint64 maxBytes, double maxAge) {
    struct Entry {
        const PodcastCacheCandidate* candidate;
        // Built once per entry, so the comparator need not format UUIDs at each comparison.
        QString idText;
    };
    std::vector<Entry> ordered;
    ordered.reserve(candidates.size());
    for (const auto& c : candidates)
        ordered.push_back({&c, c.trackID.toString(QUuid::WithoutBraces).toUpper()});
    std::sort(ordered.begin(), ordered.end(), [](const Entry& a, const Entry& b) {
        const QDateTime& da = a.candidate->lastAccessDate;
        const QDateTime& db = b.candidate->lastAccessDate;
        if (da != db)
            return da < db;
        return a.idText < b.idText;
    });
    qint64 total = 0;
    for (const auto& c : candidates) {
        // Compares by subtraction because signed overflow is undefined; a sum that would not fit
        // stays at the largest value.
        if (c.byteCount > 0 && total > std::numeric_limits<qint64>::max() - c.byteCount) {
            total = std::numeric_limits<qint64>::max();
            break;
        }
        total += c.byteCount;
    }
    const auto lower = [&total](qint64 bytes) { total = std::max<qint64>(total - bytes, 0); };
    std::vector<QUuid> result;
    QSet<QUuid> chosen;
    for (const Entry& e : ordered) {
        const double age = double(e.candidate->lastAccessDate.msecsTo(now)) / 1000.0;
        // An age equal to the limit counts: 60000 ms gives 60.0, which is taken when maxAge is 60.
        if (age >= maxAge) {
            result.push_back(e.candidate->trackID);
            chosen.insert(e.candidate->trackID);
            lower(e.candidate->byteCount);
        }
    }
    if (total > maxBytes) {
        for (const Entry& e : ordered) {
            if (total <= maxBytes)
                break;
            if (chosen.contains(e.candidate->trackID))
                continue;
            result.push_back(e.candidate->trackID);
            chosen.insert(e.candidate->trackID);
            lower(e.candidate->byteCount);
        }
    }
    return result;
}

}  // namespace corvanel
