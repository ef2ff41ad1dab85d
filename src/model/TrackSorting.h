#pragma once

#include "model/SortType.h"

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

// A playlist's tracks (in its own order) with its stored sort settings
// applied; an unknown sort type or "customOrder" keeps the given order.
std::vector<std::shared_ptr<Track>> sortedPlaylistTracks(const std::vector<std::shared_ptr<Track>>& tracks,
                                                         const QString& storedSortType, bool ascending);

// Compares two texts the way a file browser orders names: the current
// locale's collation, case a lesser difference, digit runs by numeric value.
// Negative, zero or positive.
int localizedStandardCompare(const QString& left, const QString& right);

}  // namespace corvanel
