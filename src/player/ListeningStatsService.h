#pragma once

#include "player/ListeningStatsDashboard.h"
#include "player/ListeningStatsTrackSnapshot.h"

#include <QCoro/QCoroTask>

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

    // Period sums and the top lists (`limit` entries each) as of `now`, read
    // on a worker thread over a connection of its own, so the main thread
    // never waits for the all-time scan. Nothing (and a console line) when
    // the rows could not be read.
    QCoro::Task<std::optional<ListeningStatsDashboard>> dashboardAsync(QDateTime now, int limit);
    // The week's first day (the user's locale unless a test sets another).
    void setFirstDayOfWeek(Qt::DayOfWeek day) { firstDayOfWeek_ = day; }
    Qt::DayOfWeek firstDayOfWeek() const { return firstDayOfWeek_; }

    static ListeningStatsSourceKind sourceKind(const Track& track);
    static std::optional<QString> libraryPersistentID(const Track& track);
    static ListeningStatsActivityKind activityKind(const Track& track);
    // The genre names spoken-word content (podcasts, audiobooks, lessons...).
    static bool isSpokenWordGenre(const std::optional<QString>& genre);

private:
    ModelContext& context() const;

    ModelContext* context_;
    QTimeZone timeZone_;
    Qt::DayOfWeek firstDayOfWeek_ = QLocale().firstDayOfWeek();
};

}  // namespace corvanel
