#pragma once

#include <QString>
#include <optional>
#include <utility>
#include <vector>

namespace corvanel {

// The arithmetic of the queue view: where a dragged track lands, where "Play
// Next" moves a track, and the footer's total. Pure functions.
namespace NowPlayingQueueLogic {

// The move (from, to) that puts the track dragged from `source` right before
// the row now at `target` (0 = the top); nothing when it would stay put.
std::optional<std::pair<int, int>> dropMove(int source, int target);

// Where "Play Next" moves the row at `index` with `currentIndex` playing (-1:
// nothing playing); nothing when it already is next.
std::optional<int> playNextDestination(int index, int currentIndex);

// "m:ss" below an hour, "h:mm:ss" from one hour on, of the whole seconds of
// the sum. Non-finite and negative durations count as nothing.
QString totalDurationText(const std::vector<double>& durations);

}  // namespace NowPlayingQueueLogic

}  // namespace corvanel
