#pragma once

#include "model/SortType.h"

#include <QByteArray>
#include <QString>
#include <memory>
#include <vector>

namespace corvanel {

class Track;

// True when `left` must come before `right` under the sort type. Ties, and
// `customOrder` itself, fall to the ascending custom order (display order,
// added date, id), whatever the direction. A strict weak order: durations
// that are not finite count as absent and come before every number.
bool areTracksInIncreasingOrder(const Track& left, const Track& right, SortType sortType, bool ascending);

// Stable in-place sort in the order of areTracksInIncreasingOrder.
void sortTracks(std::vector<std::shared_ptr<Track>>& tracks, SortType sortType, bool ascending);

// The keys a sort of one list compares, made once per track: a list sorted
// again by the same type (the other way round, or after a return to its own
// order) reuses them.
class TrackSortKeys {
public:
    TrackSortKeys() = default;
    TrackSortKeys(const std::vector<std::shared_ptr<Track>>& tracks, SortType type);
    SortType type() const { return type_; }
    // `tracks` is the list the keys were made from, in that order; the same
    // order as sortTracks.
    std::vector<std::shared_ptr<Track>> sorted(const std::vector<std::shared_ptr<Track>>& tracks,
                                               bool ascending) const;
    // The same order as indices into `tracks`: a caller holding the tracks
    // can rearrange them without copying a pointer per track.
    std::vector<int> order(const std::vector<std::shared_ptr<Track>>& tracks, bool ascending) const;

private:
    struct Key {
        QByteArray text;  // collation key of a text sort
        double number = 0;
        // The track's place under the tie-break (customOrderBefore), ranked
        // once: numbers tie thousands of times in a long list, and reaching
        // into the tracks for each tie costs many times the sort itself.
        qint32 tie = 0;
    };
    SortType type_ = SortType::customOrder;
    bool textual_ = false;
    bool valid_ = false;
    std::vector<Key> keys_;
};

// A playlist's tracks (in its own order) with its stored sort settings
// applied; an unknown sort type or "customOrder" keeps the given order.
std::vector<std::shared_ptr<Track>> sortedPlaylistTracks(const std::vector<std::shared_ptr<Track>>& tracks,
                                                         const QString& storedSortType, bool ascending);

// What a fileName sort compares: the last component of the track's location
// (decoded), or its title when there is none or it is blank.
QString fileNameKey(const Track& track);

// Compares two texts the way a file browser orders names: the current
// locale's collation, case a lesser difference, digit runs by numeric value.
// Negative, zero or positive.
int localizedStandardCompare(const QString& left, const QString& right);

}  // namespace corvanel
