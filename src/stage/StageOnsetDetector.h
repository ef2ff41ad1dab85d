#pragma once

#include "stage/StageOnsetResult.h"

#include <QList>
#include <limits>
#include <optional>

namespace corvanel {

// Note and drum onsets by spectral flux (rises only) against an adaptive
// threshold of the last 30 fluxes; at most one onset every 0.13 s.
struct StageOnsetDetector {
    std::optional<QList<double>> previousMagnitudes;
    QList<double> fluxHistory;  // oldest first, at most 30
    double lastOnsetTime = std::numeric_limits<double>::lowest();
    bool operator==(const StageOnsetDetector&) const = default;

    StageOnsetResult process(const QList<double>& magnitudes, double time);
    // Back to a new detector's state, keeping the history's storage.
    void reset();
    // Mean plus 1.5 population standard deviations, at least 0.015.
    static double threshold(const QList<double>& history);
};

}  // namespace corvanel
