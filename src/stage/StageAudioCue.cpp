/*
 * Reduces a spectrum to average energies for the whole range and three bands. fromMagnitudes hands
 * fractions to bandEnergy, which turns them into bar indexes for meanEnergy to average. The
 * snapshot's constructor does the cleaning of values; the averages do not repeat it, so a NaN in a
 * list passed directly ends up in the mean.
 */
#include "stage/StageAudioCue.h"

#include "stage/StageAudioSnapshot.h"

#include <algorithm>
#include <cmath>

namespace corvanel {

StageAudioSnapshot::StageAudioSnapshot(const QList<double>& values) {
    magnitudes.reserve(values.size());
    for (double v : values)
        magnitudes.append(std::isfinite(v) ? std::clamp(v, 0.0, 1.0) : 0.0);
}

double StageAudioCue::meanEnergy(const QList<double>& m, qsizetype from, qsizetype to) {
    const qsizetype n = m.size();
    if (n == 0 || from == to)
        return 0;
    from = std::max<qsizetype>(from, 0);
    to = std::min(to, n);
    if (from >= to)
        return 0;
    double sum = 0;
    for (qsizetype i = from; i < to; ++i)
        sum += m[i];
    return sum / double(to - from);
}

double StageAudioCue::bandEnergy(const QList<double>& m, double low, double high) {
    const qsizetype n = m.size();
    if (n == 0)
        return 0;
    // Rounding outwards lets neighbouring bands share a bar: with 10 bars bass ends before 3 and
    // mid starts at 2, so bar 2 counts in both.
    const double lowIndex = std::floor(low * double(n));
    qsizetype lower = std::isfinite(lowIndex) ? qsizetype(std::clamp(lowIndex, 0.0, double(n - 1))) : 0;
    const double highIndex = std::ceil(high * double(n));
    qsizetype upper = std::isfinite(highIndex) ? qsizetype(std::clamp(highIndex, 0.0, double(n))) : n;
    // Keeps at least one bar in the band, even when low equals high.
    upper = std::max(upper, lower + 1);
    return meanEnergy(m, lower, upper);
}

StageAudioCue StageAudioCue::fromMagnitudes(const QList<double>& m) {
    return StageAudioCue{meanEnergy(m, 0, m.size()), bandEnergy(m, 0, 0.22), bandEnergy(m, 0.22, 0.65),
                         bandEnergy(m, 0.65, 1.0)};
}

}  // namespace corvanel
