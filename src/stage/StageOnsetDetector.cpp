/*
 * Compares each spectrum with the one before and reports an onset when the mean rise stands out
 * from recent ones. Frames must arrive in time order, since the baseline, the history and the last
 * onset time carry over between calls.
 */
#include "stage/StageOnsetDetector.h"

#include <algorithm>
#include <cmath>

namespace corvanel {
namespace {

constexpr qsizetype kPrimedCount = 8;
constexpr qsizetype kHistoryLimit = 30;
constexpr double kMinimumSpacing = 0.13;

}  // namespace

double StageOnsetDetector::threshold(const QList<double>& h) {
    if (h.isEmpty())
        return 0.015;
    double mean = 0;
    for (double v : h)
        mean += v;
    mean /= double(h.size());
    double variance = 0;
    for (double v : h)
        variance += (v - mean) * (v - mean);
    variance /= double(h.size());
    return std::max(mean + 1.5 * std::sqrt(variance), 0.015);
}

void StageOnsetDetector::reset() {
    previousMagnitudes.reset();
    fluxHistory.clear();  // keeps its capacity
    lastOnsetTime = std::numeric_limits<double>::lowest();
}

StageOnsetResult StageOnsetDetector::process(const QList<double>& m, double t) {
    // Drops the baseline but keeps the history, so the next usable frame only sets a new baseline.
    if (m.isEmpty() || !std::isfinite(t)) {
        previousMagnitudes.reset();
        return {};
    }
    if (!previousMagnitudes || previousMagnitudes->size() != m.size()) {
        previousMagnitudes = m;
        return {};
    }
    // A repeated spectrum adds no zero to the history, which would pull the threshold down.
    if (*previousMagnitudes == m)
        return {false, fluxHistory.size() >= kPrimedCount, 0};
    double flux = 0;
    const QList<double>& previous = *previousMagnitudes;
    for (qsizetype i = 0; i < m.size(); ++i) {
        const double rise = m[i] - previous[i];
        if (rise > 0)
            flux += rise;
    }
    flux /= double(m.size());
    previousMagnitudes = m;
    const bool primed = fluxHistory.size() >= kPrimedCount;
    StageOnsetResult result{false, primed, 0};
    if (primed && std::isfinite(flux)) {
        // Taken before this flux joins the history, so that a peak doesn't raise its own limit.
        const double limit = threshold(fluxHistory);
        if (limit < flux && t - lastOnsetTime >= kMinimumSpacing) {
            lastOnsetTime = t;
            // With a limit of 0.02 and a flux of 0.05, the strength is 0.03 / 0.05 = 0.6. The
            // floor of 0.05 keeps tiny limits from inflating it.
            const double scale = limit <= 0.05 ? 0.05 : limit;
            result.isOnset = true;
            result.strength = std::clamp((flux - limit) / scale, 0.2, 1.0);
        }
    }
    if (std::isfinite(flux)) {
        fluxHistory.append(flux);
        while (fluxHistory.size() > kHistoryLimit)
            fluxHistory.removeFirst();
    }
    return result;
}

}  // namespace corvanel
