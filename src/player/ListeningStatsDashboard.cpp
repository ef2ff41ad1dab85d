/*
 * Turns stored daily listening rows into period sums and ranked top lists. readRows loads the rows
 * and build walks them once, adding each duration to the periods it falls in and to a song, album
 * and artist Grouping. Albums and artists are grouped under foldedKey, songs under an id. The
 * lists are sorted and cut only after the last row, because ranking needs the complete totals.
 */
#include "player/ListeningStatsDashboard.h"

#include "platform/store/Database.h"

#include <QHash>
#include <algorithm>
#include <cmath>
#include <memory>
#include <unicode/translit.h>
#include <unicode/unistr.h>

namespace corvanel {
namespace {

// A single NaN or infinity would spoil every sum it enters, so such values become 0 here, as do
// negative ones.
double usableSeconds(double seconds) { return std::isfinite(seconds) && seconds > 0 ? seconds : 0.0; }

QString upperUuid(const QUuid& id) { return id.toString(QUuid::WithoutBraces).toUpper(); }

// Creation runs once per thread and its result is kept, so after a failure this returns null for
// the rest of that thread's life.
const icu::Transliterator* folder() {
    // Transliterators are not safe to share between threads: one per thread.
    thread_local std::unique_ptr<icu::Transliterator> instance = [] {
        UErrorCode status = U_ZERO_ERROR;
        // NFD splits an accented letter into base and mark, the Mn filter drops the mark, NFC
        // recomposes what is left, and the last step narrows full-width forms. The order matters:
        // without NFD first, a precomposed "é" holds no separate mark to remove.
        std::unique_ptr<icu::Transliterator> t(icu::Transliterator::createInstance(
            icu::UnicodeString::fromUTF8("NFD; [:Mn:] Remove; NFC; Fullwidth-Halfwidth"), UTRANS_FORWARD, status));
        return U_SUCCESS(status) ? std::move(t) : nullptr;
    }();
    return instance.get();
}

struct Entry {
    QString key;
    QString title;
    std::optional<QString> subtitle;
    double seconds = 0;
    int order = 0;  // first visit
};

// index_ maps a key to its position in entries_, which keeps the entries in order of first visit
// until ranked sorts them.
class Grouping {
public:
    // The reference points into a vector, so it holds only until the next visit that adds a key.
    Entry& visit(const QString& key) {
        auto it = index_.find(key);
        if (it == index_.end()) {
            it = index_.insert(key, int(entries_.size()));
            entries_.push_back(Entry{key, {}, {}, 0, int(entries_.size())});
        }
        return entries_[*it];
    }
    // Sorts entries_ in place, which leaves the positions in index_ stale: call it last, with no
    // visit afterwards.
    QList<ListeningStatsRankItem> ranked(const QString& prefix, int limit) {
        // Largest first; equal totals by title, then id, so the order is stable.
        std::stable_sort(entries_.begin(), entries_.end(), [](const Entry& a, const Entry& b) {
            // Exact comparison gives a valid ordering because the totals are sums of finite
            // values; a NaN here would break the sort's contract.
            if (a.seconds != b.seconds)
                return a.seconds > b.seconds;
            if (const int c = QString::compare(a.title, b.title); c != 0)
                return c < 0;
            return a.key < b.key;
        });
        QList<ListeningStatsRankItem> out;
        // A negative limit gives an empty list, and a limit of 10 over 3 entries gives 3.
        const int count = std::min<int>(std::max(limit, 0), int(entries_.size()));
        out.reserve(count);
        for (int i = 0; i < count; ++i) {
            const Entry& e = entries_[i];
            out.push_back({prefix + e.key, e.title, e.subtitle, e.seconds});
        }
        return out;
    }

private:
    QHash<QString, int> index_;
    std::vector<Entry> entries_;
};

std::optional<QString> nonEmpty(const QString& text) {
    const QString t = text.trimmed();
    return t.isEmpty() ? std::nullopt : std::optional<QString>(t);
}

}  // namespace

// Without a transliterator only case is folded, so names still group, but accents and width then
// tell them apart. Normally "CAFÉ" and "cafe" both become "cafe".
QString ListeningStatsDashboardBuilder::foldedKey(const QString& name) {
    // QChar and UChar are both 16-bit UTF-16 units, so the cast only changes the type. The
    // constructor copies the text, which leaves `name` untouched by the edits below.
    icu::UnicodeString text(reinterpret_cast<const UChar*>(name.utf16()), int32_t(name.size()));
    if (const icu::Transliterator* t = folder())
        t->transliterate(text);
    text.foldCase();
    return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

// startOfDay yields the first moment that exists on that date, which is later than 00:00 where a
// clock change skips midnight.
QDateTime ListeningStatsDashboardBuilder::dayStart(const QDateTime& now, const Calendar& calendar) {
    return now.toTimeZone(calendar.timeZone).date().startOfDay(calendar.timeZone);
}

QDateTime ListeningStatsDashboardBuilder::weekStart(const QDateTime& now, const Calendar& calendar) {
    const QDate day = now.toTimeZone(calendar.timeZone).date();
    // Qt numbers Monday 1 to Sunday 7, and adding 7 keeps the difference from going negative. With
    // weeks starting on Sunday, a Wednesday gives (3 - 7 + 7) % 7 = 3 days back.
    const int back = (day.dayOfWeek() - int(calendar.firstDayOfWeek) + 7) % 7;
    // Steps back in calendar days, not in 24-hour units, so a clock change within the week does
    // not shift the result.
    return day.addDays(-back).startOfDay(calendar.timeZone);
}

QDateTime ListeningStatsDashboardBuilder::monthStart(const QDateTime& now, const Calendar& calendar) {
    const QDate day = now.toTimeZone(calendar.timeZone).date();
    return QDate(day.year(), day.month(), 1).startOfDay(calendar.timeZone);
}

ListeningStatsDashboard ListeningStatsDashboardBuilder::build(const QList<ListeningStatsRow>& rows,
                                                              const QDateTime& now, int limit,
                                                              const Calendar& calendar, const QString& unknownTitle) {
    ListeningStatsDashboard d;
    const qint64 today = dayStart(now, calendar).toMSecsSinceEpoch();
    const qint64 week = weekStart(now, calendar).toMSecsSinceEpoch();
    const qint64 month = monthStart(now, calendar).toMSecsSinceEpoch();
    // Any kind other than "learning" counts as music, including an empty one.
    const auto add = [](ListeningStatsSummary& s, const ListeningStatsRow& row, double seconds) {
        if (row.activityKind == QLatin1String("learning"))
            s.learningSeconds += seconds;
        else
            s.musicSeconds += seconds;
    };

    Grouping songs, albums, artists;
    // Each distinct name is folded once.
    QHash<QString, QString> folded;
    // The returned reference points into the hash, so use it before the next call, which may
    // insert.
    const auto fold = [&folded](const QString& name) -> const QString& {
        auto it = folded.find(name);
        if (it == folded.end())
            it = folded.insert(name, foldedKey(name));
        return *it;
    };
    for (const ListeningStatsRow& row : rows) {
        const double seconds = usableSeconds(row.durationSeconds);
        // A row without a day is left out of the period sums but still counts in the all-time
        // lists below.
        if (row.dayStart) {
            const qint64 at = row.dayStart->toMSecsSinceEpoch();
            // The three tests are independent because a week can begin in the previous month: on
            // Wednesday the 1st, with weeks starting on Monday, a row from that Monday counts for
            // the week but not the month.
            if (at >= month)
                add(d.month, row, seconds);
            if (at >= week)
                add(d.week, row, seconds);
            if (at >= today)
                add(d.today, row, seconds);
        }
        const std::optional<QString> title = nonEmpty(row.title);
        const std::optional<QString> artist = nonEmpty(row.artist);
        const std::optional<QString> album = nonEmpty(row.album);

        // The key falls back from track id to library id to row id. A row with none of them gets a
        // random UUID, so it stands alone instead of merging with other unidentified rows.
        QString songKey;
        if (!row.trackID.isNull())
            songKey = upperUuid(row.trackID);
        else if (!row.libraryPersistentID.isEmpty())
            songKey = row.libraryPersistentID;
        else
            songKey = upperUuid(row.rowID.isNull() ? QUuid::createUuid() : row.rowID);
        Entry& song = songs.visit(songKey);
        song.seconds += seconds;
        // Seconds add up, but title and subtitle are overwritten, so the group's last row in input
        // order decides what is shown.
        song.title = title.value_or(unknownTitle);
        QStringList parts;
        if (artist)
            parts << *artist;
        if (album)
            parts << *album;
        song.subtitle = parts.isEmpty() ? std::nullopt : std::optional<QString>(parts.join(QStringLiteral(" · ")));

        if (album) {
            // Albums group by folded name alone; the artist only supplies the subtitle.
            Entry& e = albums.visit(fold(*album));
            e.seconds += seconds;
            e.title = *album;
            e.subtitle = artist;
        }
        if (artist) {
            Entry& e = artists.visit(fold(*artist));
            e.seconds += seconds;
            e.title = *artist;
            e.subtitle = std::nullopt;
        }
    }
    // The prefixes keep ids distinct across lists, for instance when an album is named after its
    // artist.
    d.topSongs = songs.ranked(QStringLiteral("song-"), limit);
    d.topAlbums = albums.ranked(QStringLiteral("album-"), limit);
    d.topArtists = artists.ranked(QStringLiteral("artist-"), limit);
    return d;
}

QList<ListeningStatsRow> ListeningStatsDashboardBuilder::readRows(Database& db, QString* error) {
    QList<ListeningStatsRow> rows;
    try {
        // The column order here must match the indexes used in the loop.
        Statement s = db.prepare(QStringLiteral(
            "SELECT dayStart, trackID, libraryPersistentID, id, titleSnapshot, artistSnapshot, albumSnapshot, "
            "durationSeconds, activityKind FROM ListeningStatsDaily ORDER BY durationSeconds DESC"));
        while (s.step()) {
            ListeningStatsRow row;
            if (!s.isNull(0)) {
                const double seconds = s.doubleAt(0);
                // The bound keeps the conversion in range: 1e12 seconds is 1e15 milliseconds, well
                // inside a qint64. A value beyond it leaves the day unset and the row is still
                // returned.
                if (std::isfinite(seconds) && std::fabs(seconds) <= 1.0e12)
                    row.dayStart = QDateTime::fromMSecsSinceEpoch(qint64(std::llround(seconds * 1000.0)), Qt::UTC);
            }
            // Null or unparsable text leaves a null QUuid, which build takes as the cue to try the
            // next identity.
            if (!s.isNull(1))
                row.trackID = QUuid::fromString(s.textAt(1));
            row.libraryPersistentID = s.textAt(2);
            if (!s.isNull(3))
                row.rowID = QUuid::fromString(s.textAt(3));
            row.title = s.textAt(4);
            row.artist = s.textAt(5);
            row.album = s.textAt(6);
            row.durationSeconds = usableSeconds(s.doubleAt(7));
            row.activityKind = s.textAt(8);
            rows.push_back(std::move(row));
        }
    } catch (const StoreException& e) {
        if (error)
            *error = e.error().description();
        // Rows read before the failure are dropped, so a caller never gets a partial table.
        return {};
    }
    return rows;
}

QString formatListeningDuration(double seconds) {
    const double s = std::isfinite(seconds) && seconds > 0 ? std::floor(seconds) : 0.0;
    // Whole minutes, rounded down: 7500 seconds is 125 minutes and reads "2h 5m", 3600 reads "1h
    // 0m", and 59.9 gives 0 minutes and reads "<1m".
    const qint64 minutes = qint64(s) / 60;
    if (minutes < 60)
        return minutes == 0 ? QStringLiteral("<1m") : QStringLiteral("%1m").arg(minutes);
    return QStringLiteral("%1h %2m").arg(minutes / 60).arg(minutes % 60);
}

}  // namespace corvanel
