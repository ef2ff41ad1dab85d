/*
 * Keeps a short run of onset times and takes the median of the gaps between them, folded into one
 * range, as the beat period. Confidence is measured on the same folded gaps.
 */
#include "stage/BeatGridEstimator.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace corvanel {

void BeatGridEstimator::addOnset(double t) {
    if (!std::isfinite(t))
        return;
    if (!onsetTimes.isEmpty() && t <= onsetTimes.last()) {
        // With a last onset of 10.0, times from 9.0 to 10.0 are dropped as repeats, while 8.9
        // starts a new run.
        if (t >= onsetTimes.last() - 1.0)
            return;
        onsetTimes.clear();  // a jump back
    }
    onsetTimes.append(t);
    while (onsetTimes.size() > 24)
        onsetTimes.removeFirst();
}

std::optional<BeatGridEstimator::Estimate> BeatGridEstimator::estimate() const {
    if (onsetTimes.size() < 6)
        return std::nullopt;
    std::vector<double> folded;
    for (qsizetype i = 1; i < onsetTimes.size(); ++i) {
        double d = onsetTimes[i] - onsetTimes[i - 1];
        if (!(d >= 0.12 && d <= 2.0))
            continue;
        // Folding by octaves: 0.2 becomes 0.4 and 1.6 becomes 0.8. Neither loop can undo the
        // other.
        while (d < 0.3)
            d *= 2;
        while (d > 1.0)
            d /= 2;
        folded.push_back(d);
    }
    if (folded.size() < 4)
        return std::nullopt;
    std::vector<double> sorted = folded;
    std::sort(sorted.begin(), sorted.end());
    // For an even count this is the upper of the two middle values.
    const double period = sorted[sorted.size() / 2];
    if (!(period > 0))
        return std::nullopt;
    const auto agreeing = std::count_if(folded.begin(), folded.end(),
                                        [period](double d) { return std::fabs(d - period) / period <= 0.12; });
    return Estimate{period, onsetTimes.last(), double(agreeing) / double(folded.size())};
}

}  // namespace corvanel
