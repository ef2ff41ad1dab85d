#pragma once

#include <QDateTime>
#include <QList>
#include <QLocale>
#include <QString>
#include <QTimeZone>
#include <QUuid>
#include <optional>

namespace corvanel {

class Database;

struct ListeningStatsSummary {
    double musicSeconds = 0;
    double learningSeconds = 0;
    double total() const { return musicSeconds + learningSeconds; }
    bool operator==(const ListeningStatsSummary&) const = default;
};

struct ListeningStatsRankItem {
    QString id;  // unique within one list
    QString title;
    std::optional<QString> subtitle;
    double seconds = 0;
    bool operator==(const ListeningStatsRankItem&) const = default;
};

struct ListeningStatsDashboard {
    ListeningStatsSummary today;
    ListeningStatsSummary week;
    ListeningStatsSummary month;
    QList<ListeningStatsRankItem> topSongs;
    QList<ListeningStatsRankItem> topAlbums;
    QList<ListeningStatsRankItem> topArtists;
    static ListeningStatsDashboard empty() { return {}; }
    bool operator==(const ListeningStatsDashboard&) const = default;
};

// One stored row as the dashboard reads it. Non-finite or negative durations
// count as nothing.
struct ListeningStatsRow {
    std::optional<QDateTime> dayStart;
    QUuid trackID;
    QString libraryPersistentID;
    QUuid rowID;
    QString title;
    QString artist;
    QString album;
    double durationSeconds = 0;
    QString activityKind;
};

// The read side of the listening statistics: period sums and all-time top
// lists. Pure; runs on whatever thread calls it.
class ListeningStatsDashboardBuilder {
public:
    struct Calendar {
        QTimeZone timeZone = QTimeZone::systemTimeZone();
        Qt::DayOfWeek firstDayOfWeek = QLocale().firstDayOfWeek();
    };

    // `unknownTitle`: the title of a song row without one.
    static ListeningStatsDashboard build(const QList<ListeningStatsRow>& rows, const QDateTime& now, int limit,
                                         const Calendar& calendar, const QString& unknownTitle);
    // Every row of the store's table, largest duration first; nothing and
    // `*error` set when the table cannot be read.
    static QList<ListeningStatsRow> readRows(Database& db, QString* error = nullptr);

    static QDateTime dayStart(const QDateTime& now, const Calendar& calendar);
    static QDateTime weekStart(const QDateTime& now, const Calendar& calendar);
    static QDateTime monthStart(const QDateTime& now, const Calendar& calendar);
    // Case, accent and width folded, for grouping names.
    static QString foldedKey(const QString& name);
};

// "<1m", "45m", "2h 5m" of whole minutes; negative and non-finite read "<1m".
QString formatListeningDuration(double seconds);

}  // namespace corvanel
