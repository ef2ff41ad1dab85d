/*
 * Orders tracks in two ways that must agree: a pairwise comparison that reads the tracks each
 * time, and a keyed sort that extracts comparable values once and then sorts small items. Both
 * compare the chosen field first, with the direction applied, and settle ties by ascending display
 * order, added date and id. The keyed path turns texts into ICU sort keys and the tie-break into
 * an integer rank. It needs this thread's collator; without one, order() falls back to the
 * pairwise comparison. A change to either path's ordering has to be repeated in the other.
 */
#include "model/TrackSorting.h"

#include "model/Track.h"
#include "platform/text/UuidText.h"

#include <QLocale>
#include <QUuid>
#include <algorithm>
#include <cmath>
#include <limits>
#include <unicode/coll.h>

namespace corvanel {
namespace {

// Builds a collator for the default locale. Null on failure, which callers answer with a plainer
// comparison.
std::unique_ptr<icu::Collator> makeCollator() {
    UErrorCode status = U_ZERO_ERROR;
    const QByteArray name = QLocale().name().toLatin1();
    std::unique_ptr<icu::Collator> collator(icu::Collator::createInstance(icu::Locale(name.constData()), status));
    if (U_FAILURE(status))
        return nullptr;
    // Tertiary strength: case and width only matter when nothing else differs.
    collator->setStrength(icu::Collator::TERTIARY);
    // Digit runs compare as numbers, so "Track 2" comes before "Track 10".
    collator->setAttribute(UCOL_NUMERIC_COLLATION, UCOL_ON, status);
    // Makes an accented letter compare equal whether it is stored as one code point or as a base
    // letter plus a combining mark.
    collator->setAttribute(UCOL_NORMALIZATION_MODE, UCOL_ON, status);
    // ICU calls do nothing once status holds a failure, so this one check covers both attributes.
    return U_FAILURE(status) ? nullptr : std::move(collator);
}

enum class Outcome { before, same, after };

// Needs only operator<. For bool, false comes before true, which compareDurations relies on.
template <class T>
Outcome compareValues(const T& a, const T& b) {
    if (a < b)
        return Outcome::before;
    if (b < a)
        return Outcome::after;
    return Outcome::same;
}

Outcome compareTexts(const QString& a, const QString& b) {
    const int c = localizedStandardCompare(a, b);
    return c < 0 ? Outcome::before : (c > 0 ? Outcome::after : Outcome::same);
}

// Absent (or unusable) dates count as the distant past.
qint64 dateKey(const std::optional<QDateTime>& date) {
    // The lowest qint64 puts a missing date ahead of real ones in ascending order.
    return date && date->isValid() ? date->toMSecsSinceEpoch() : std::numeric_limits<qint64>::min();
}

// The last component of a location that reads the same parsed or not: a
// plain absolute path or a file URL without escapes, query or fragment.
// Null when the location needs the URL parser.
QString plainLastComponent(const QString& location) {
    // In URL syntax a leading double slash introduces a host, so such a location is left to the
    // parser.
    const bool plainPath = location.startsWith(QLatin1Char('/')) && !location.startsWith(QLatin1String("//"));
    if (!plainPath && !location.startsWith(QLatin1String("file:///")))
        return QString();
    for (const QChar c : location)
        if (c == QLatin1Char('%') || c == QLatin1Char('?') || c == QLatin1Char('#'))
            return QString();
    const QStringView path = plainPath ? QStringView(location) : QStringView(location).mid(7);
    // Trailing slashes are not part of the name. For "/music/album/" end goes from 13 to 12, the
    // last slash before it is at 6, and the five characters from 7 give "album". For "/" alone the
    // result is empty.
    qsizetype end = path.size();
    while (end > 1 && path[end - 1] == QLatin1Char('/'))
        --end;
    const qsizetype slash = path.first(end).lastIndexOf(QLatin1Char('/'));
    return path.mid(slash + 1, end - slash - 1).toString();
}

}  // namespace

QString fileNameKey(const Track& track) {
    // Parsing a URL costs more than the rest of a sort key: most locations
    // are plain paths and skip it.
    if (const QString component = plainLastComponent(track.fileURLString());
        !component.isNull() && !track.fileURLString().isNull()) {
        // A blank component still settles the matter: the title is used and the parser is not
        // tried.
        if (!component.trimmed().isEmpty())
            return component;
        return track.title();
    }
    if (const std::optional<QUrl> url = track.fileURL()) {
        // Decoding makes an escaped name sort by what it spells: "a%20b.mp3" compares as "a
        // b.mp3".
        QString path = url->path(QUrl::FullyDecoded);
        while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
            path.chop(1);
        // Without a slash lastIndexOf gives -1, so the whole path is taken.
        const QString component = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
        if (!component.trimmed().isEmpty())
            return component;
    }
    return track.title();
}

namespace {

// Non-finite durations are absent; absent sorts before every number, so the
// relation stays a strict weak order.
Outcome compareDurations(double a, double b) {
    const bool hasA = std::isfinite(a);
    const bool hasB = std::isfinite(b);
    // With one duration absent the absent one comes first, as false sorts before true; with both
    // absent they tie. NaN must not reach the comparison below, where it would tie with every
    // number.
    if (!hasA || !hasB)
        return compareValues(hasA, hasB);
    return compareValues(a, b);
}

// Compares display order, then added date, then id text, each only when the earlier ones are
// equal. The Tie struct in TrackSortKeys repeats this order with integers, so the two must change
// together.
bool customOrderBefore(const Track& left, const Track& right) {
    if (left.displayOrder() != right.displayOrder())
        return left.displayOrder() < right.displayOrder();
    const qint64 leftDate = dateKey(left.addedDate());
    const qint64 rightDate = dateKey(right.addedDate());
    if (leftDate != rightDate)
        return leftDate < rightDate;
    const QString leftID = left.id().isNull() ? QString() : uuidText(left.id());
    const QString rightID = right.id().isNull() ? QString() : uuidText(right.id());
    return leftID < rightID;
}

// The collator of this thread; null when ICU could not make one.
icu::Collator* threadCollator() {
    // Made on the thread's first call and kept until the thread ends. A later change of the
    // default locale does not reach it, and a failed creation is not tried again.
    thread_local std::unique_ptr<icu::Collator> collator = makeCollator();
    return collator.get();
}

// Orders texts as the collator compares them, byte for byte.
QByteArray collationKey(icu::Collator& collator, const QString& text) {
    const icu::UnicodeString u(reinterpret_cast<const UChar*>(text.utf16()), int32_t(text.size()));
    // Tries 64 bytes first. getSortKey returns the length it needs even when the buffer is too
    // small, so a 90-byte key costs a second call with a buffer of exactly 90.
    QByteArray key(64, Qt::Uninitialized);
    int32_t size = collator.getSortKey(u, reinterpret_cast<uint8_t*>(key.data()), int32_t(key.size()));
    if (size > key.size()) {
        key.resize(size);
        size = collator.getSortKey(u, reinterpret_cast<uint8_t*>(key.data()), int32_t(key.size()));
    }
    // Cuts off the unused, uninitialized tail, which would otherwise take part in comparisons.
    key.resize(std::max(0, size));
    return key;
}

}  // namespace

int localizedStandardCompare(const QString& left, const QString& right) {
    icu::Collator* collator = threadCollator();
    if (!collator) {
        // Without a collator, case decides only between texts that are otherwise equal. Digit runs
        // are not read as numbers here.
        const int c = left.compare(right, Qt::CaseInsensitive);
        return c != 0 ? c : left.compare(right);
    }
    UErrorCode status = U_ZERO_ERROR;
    const UCollationResult r =
        collator->compare(reinterpret_cast<const UChar*>(left.utf16()), int32_t(left.size()),
                          reinterpret_cast<const UChar*>(right.utf16()), int32_t(right.size()), status);
    if (U_FAILURE(status))
        return left.compare(right);
    return r == UCOL_LESS ? -1 : (r == UCOL_GREATER ? 1 : 0);
}

bool areTracksInIncreasingOrder(const Track& left, const Track& right, SortType sortType, bool ascending) {
    Outcome outcome = Outcome::same;
    switch (sortType) {
        case SortType::title:
            outcome = compareTexts(left.title(), right.title());
            break;
        case SortType::fileName:
            outcome = compareTexts(fileNameKey(left), fileNameKey(right));
            break;
        case SortType::artist:
            outcome = compareTexts(left.artist(), right.artist());
            break;
        case SortType::album:
            outcome = compareTexts(left.album(), right.album());
            break;
        case SortType::duration:
            outcome = compareDurations(left.duration(), right.duration());
            break;
        case SortType::dateAdded:
            outcome = compareValues(dateKey(left.addedDate()), dateKey(right.addedDate()));
            break;
        // Leaves the outcome at same, so the custom order below decides.
        case SortType::customOrder:
            break;
    }
    // Descending order asks for after instead of negating before; equal values never get here.
    if (outcome != Outcome::same)
        return ascending ? outcome == Outcome::before : outcome == Outcome::after;
    return customOrderBefore(left, right);
}

// Makes one key per track, at the same index as the track. Returning early leaves valid_ false,
// and order() then compares the tracks directly.
TrackSortKeys::TrackSortKeys(const std::vector<std::shared_ptr<Track>>& tracks, SortType type) : type_(type) {
    icu::Collator* collator = threadCollator();
    if (!collator || type == SortType::customOrder)
        return;
    textual_ =
        type == SortType::title || type == SortType::fileName || type == SortType::artist || type == SortType::album;
    keys_.reserve(tracks.size());
    for (const auto& track : tracks) {
        const Track& t = *track;
        Key k;
        switch (type) {
            case SortType::title: k.text = collationKey(*collator, t.title()); break;
            case SortType::fileName: k.text = collationKey(*collator, fileNameKey(t)); break;
            case SortType::artist: k.text = collationKey(*collator, t.artist()); break;
            case SortType::album: k.text = collationKey(*collator, t.album()); break;
            case SortType::duration:
                // Absent (non-finite) durations come before every number.
                k.number = std::isfinite(t.duration()) ? t.duration() : -std::numeric_limits<double>::infinity();
                break;
            case SortType::dateAdded: {
                const auto& d = t.addedDate();
                // Negative infinity plays the part that the lowest qint64 has in dateKey.
                // Millisecond counts fit a double exactly up to 2^53.
                k.number =
                    d && d->isValid() ? double(d->toMSecsSinceEpoch()) : -std::numeric_limits<double>::infinity();
                break;
            }
            case SortType::customOrder: break;
        }
        keys_.push_back(std::move(k));
    }
    // The tie-break's keys taken out, sorted once; equal keys share a rank.
    struct Tie {
        qint32 order;
        qint64 date;
        // The id as its upper-case text compares: fixed-length hexadecimal
        // of these fields in turn; the null id (empty text) is all zero.
        quint64 idHigh;
        quint64 idLow;
        int index;
    };
    std::vector<Tie> ties;
    ties.reserve(tracks.size());
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        const Track& t = *tracks[i];
        const QUuid id = t.id();
        // Packs the eight bytes with the first one highest, so comparing the integers gives the
        // same result as comparing the hexadecimal digits from left to right.
        quint64 low = 0;
        for (const uchar byte : id.data4)
            low = (low << 8) | byte;
        ties.push_back({t.displayOrder(), dateKey(t.addedDate()),
                        (quint64(id.data1) << 32) | (quint64(id.data2) << 16) | quint64(id.data3), low, int(i)});
    }
    auto before = [](const Tie& a, const Tie& b) {
        if (a.order != b.order)
            return a.order < b.order;
        if (a.date != b.date)
            return a.date < b.date;
        if (a.idHigh != b.idHigh)
            return a.idHigh < b.idHigh;
        return a.idLow < b.idLow;
    };
    // An unstable sort is enough, since entries that compare equal receive the same rank.
    std::sort(ties.begin(), ties.end(), before);
    qint32 rank = 0;
    for (std::size_t i = 0; i < ties.size(); ++i) {
        // In sorted neighbours, not before means equal, so the rank stays. Display orders 5, 2, 2
        // with equal dates and ids give ranks 1, 0, 0 in list order.
        if (i > 0 && before(ties[i - 1], ties[i]))
            ++rank;
        keys_[std::size_t(ties[i].index)].tie = rank;
    }
    valid_ = true;
}

// Returns positions in the given list, first to last in sorted order. Only the list's length is
// checked against the keys, so the caller must keep the order they were made from.
std::vector<int> TrackSortKeys::order(const std::vector<std::shared_ptr<Track>>& tracks, bool ascending) const {
    std::vector<int> out;
    out.reserve(tracks.size());
    if (!valid_ || keys_.size() != tracks.size()) {
        for (int i = 0; i < int(tracks.size()); ++i)
            out.push_back(i);
        std::stable_sort(out.begin(), out.end(), [&](int a, int b) {
            return areTracksInIncreasingOrder(*tracks[std::size_t(a)], *tracks[std::size_t(b)], type_, ascending);
        });
        return out;
    }
    // Sorted as one contiguous array of small items, the way a plain sort of
    // extracted keys runs; the tie-break's rank sits beside the sort key.
    struct Item {
        double number;
        // Points into keys_, which this const method leaves unchanged, so the sort moves a pointer
        // and not a byte array.
        const QByteArray* text;
        qint32 tie;
        int index;
    };
    std::vector<Item> items;
    items.reserve(keys_.size());
    for (std::size_t i = 0; i < keys_.size(); ++i)
        items.push_back({keys_[i].number, &keys_[i].text, keys_[i].tie, int(i)});
    std::stable_sort(items.begin(), items.end(), [&](const Item& a, const Item& b) {
        int c = 0;
        if (textual_)
            c = *a.text < *b.text ? -1 : (*b.text < *a.text ? 1 : 0);
        else
            c = a.number < b.number ? -1 : (b.number < a.number ? 1 : 0);
        // Direction applies to the sort key alone; the rank below stays ascending. Durations 200,
        // 100, 200 with ranks 1, 2, 0 sort descending to indices 2, 0, 1.
        if (c != 0)
            return ascending ? c < 0 : c > 0;
        return a.tie < b.tie;
    });
    for (const Item& item : items)
        out.push_back(item.index);
    return out;
}

std::vector<std::shared_ptr<Track>> TrackSortKeys::sorted(const std::vector<std::shared_ptr<Track>>& tracks,
                                                          bool ascending) const {
    std::vector<std::shared_ptr<Track>> out;
    out.reserve(tracks.size());
    for (const int i : order(tracks, ascending))
        out.push_back(tracks[std::size_t(i)]);
    return out;
}

void sortTracks(std::vector<std::shared_ptr<Track>>& tracks, SortType sortType, bool ascending) {
    // The custom order has no extracted keys, and a list of fewer than two tracks does not repay
    // making them.
    if (sortType == SortType::customOrder || tracks.size() < 2) {
        std::stable_sort(tracks.begin(), tracks.end(),
                         [sortType, ascending](const std::shared_ptr<Track>& a, const std::shared_ptr<Track>& b) {
                             return areTracksInIncreasingOrder(*a, *b, sortType, ascending);
                         });
        return;
    }
    // sorted() fills a new vector from the old one before the assignment replaces it.
    tracks = TrackSortKeys(tracks, sortType).sorted(tracks, ascending);
}

std::vector<std::shared_ptr<Track>> sortedPlaylistTracks(const std::vector<std::shared_ptr<Track>>& tracks,
                                                         const QString& storedSortType, bool ascending) {
    const std::optional<SortType> type = fromRawValue<SortType>(storedSortType);
    if (!type || *type == SortType::customOrder)
        return tracks;
    // Copies the pointers, not the tracks, so the playlist's own order is left as it was.
    std::vector<std::shared_ptr<Track>> sorted = tracks;
    sortTracks(sorted, *type, ascending);
    return sorted;
}

}  // namespace corvanel
