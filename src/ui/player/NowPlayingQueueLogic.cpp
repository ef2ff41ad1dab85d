/*
 * Index and time arithmetic without state; move destinations count rows as they stand after the
 * moved track is taken out.
 */
#include "ui/player/NowPlayingQueueLogic.h"

#include <cmath>

namespace corvanel::NowPlayingQueueLogic {

std::optional<std::pair<int, int>> dropMove(int source, int target) {
    if (source < 0 || target < 0 || target == source || target == source + 1)
        return std::nullopt;
    // Dragging down: removing the track shifts the later rows up by one.
    return std::pair{source, source < target ? target - 1 : target};
}

// With row 3 playing, next is 4. Row 6 moves to 4, but row 1 moves to 3, because taking it out
// shifts the playing row up to 2.
std::optional<int> playNextDestination(int index, int currentIndex) {
    const int next = currentIndex + 1;
    if (index == next)
        return std::nullopt;
    return index < next ? next - 1 : next;
}

QString totalDurationText(const std::vector<double>& durations) {
    double sum = 0;
    for (double d : durations)
        if (std::isfinite(d) && d > 0)
            sum += d;
    // The cap keeps the cast within long long; 3661.9 becomes 3661, shown as 1:01:01.
    const long long total = std::isfinite(sum) ? static_cast<long long>(std::trunc(std::min(sum, 9.0e15))) : 0;
    const long long hours = total / 3600, minutes = (total % 3600) / 60, seconds = total % 60;
    if (total < 3600)
        return QString::asprintf("%lld:%02lld", minutes, seconds);
    return QString::asprintf("%lld:%02lld:%02lld", hours, minutes, seconds);
}

}  // namespace corvanel::NowPlayingQueueLogic
