/*
 * Collects spectra in time order, drops the oldest beyond the capacity, and blends linearly
 * between the two neighbours of a requested time. Times outside the stored span get the nearest
 * end frame.
 */
#include "stage/StageSpectrumHistory.h"

#include <cmath>

namespace corvanel {

void StageSpectrumHistory::append(double time, const QList<double>& m) {
    if (!std::isfinite(time) || m.isEmpty())
        return;
    // Drops duplicate and backward times, which keeps the order that magnitudes() searches by.
    if (!frames.isEmpty() && !(frames.last().time < time))
        return;
    frames.append(Frame{time, m});
    // A negative capacity counts as 0, so the loop ends with an empty list.
    while (frames.size() > std::max<qsizetype>(capacity, 0))
        frames.removeFirst();
}

std::optional<QList<double>> StageSpectrumHistory::magnitudes(double t) const {
    if (frames.isEmpty())
        return std::nullopt;
    if (t <= frames.first().time)
        return frames.first().magnitudes;
    if (t >= frames.last().time)
        return frames.last().magnitudes;
    for (qsizetype i = 1; i < frames.size(); ++i) {
        const Frame& later = frames[i];
        if (later.time < t)
            continue;
        const Frame& earlier = frames[i - 1];
        // Spectra with different band counts cannot be blended index by index.
        if (earlier.magnitudes.size() != later.magnitudes.size())
            return std::nullopt;
        // `frames` can be written directly, so equal times are caught here before they divide by
        // zero.
        if (!(later.time > earlier.time))
            return later.magnitudes;
        // Between 0.2 at 1.0 s and 0.6 at 2.0 s, t = 1.25 gives f = 0.25 and a value of 0.3.
        const double f = (t - earlier.time) / (later.time - earlier.time);
        QList<double> result(later.magnitudes.size());
        for (qsizetype k = 0; k < result.size(); ++k)
            result[k] = earlier.magnitudes[k] + f * (later.magnitudes[k] - earlier.magnitudes[k]);
        return result;
    }
    return std::nullopt;  // t is NaN
}

}  // namespace corvanel
