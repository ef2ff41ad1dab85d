#pragma once

#include "player/ListeningStatsTrackSnapshot.h"

#include <QDateTime>
#include <QTimeZone>
#include <memory>
#include <optional>

namespace corvanel {

class ModelContext;
class Track;

// Keeps listening per day, item and activity kind in ListeningStatsDaily
// rows of the store's main context. Days are cut in the time zone in force
// when the service was made. Main thread.
class ListeningStatsService {
public:
    // `context`: the store's main context when null.
    explicit ListeningStatsService(ModelContext* context = nullptr, QTimeZone timeZone = QTimeZone::systemTimeZone());
    ~ListeningStatsService();

    static ListeningStatsService& shared();
    // Replaces the process-wide instance (tests); nullptr restores lazy creation.
    static void setShared(std::unique_ptr<ListeningStatsService> service);

    const QTimeZone& timeZone() const { return timeZone_; }
    // The start of the day holding `moment`, in the service's time zone.
    QDateTime dayStart(const QDateTime& moment) const;

    // Adds `seconds` (and one play start when asked) to the snapshot's row of
    // the day of `at`, creating it; one transaction. Returns false (and
    // prints "Failed to save listening stats: ...") when nothing was stored.
    bool recordListening(const ListeningStatsTrackSnapshot& snapshot, double seconds, bool countsPlayStart,
                         const QDateTime& at);
    // Deletes every row; false when the rows could not be read or deleted.
    bool clearAll();

    static ListeningStatsSourceKind sourceKind(const Track& track);
    static std::optional<QString> libraryPersistentID(const Track& track);
    static ListeningStatsActivityKind activityKind(const Track& track);
    // The genre names spoken-word content (podcasts, audiobooks, lessons...).
    static bool isSpokenWordGenre(const std::optional<QString>& genre);

private:
    ModelContext& context() const;

    ModelContext* context_;
    QTimeZone timeZone_;
};

}  // namespace corvanel
