#pragma once

#include <QList>
#include <optional>

namespace corvanel {

// Recent onset times and the steady beat they suggest.
struct BeatGridEstimator {
    struct Estimate {
        double period = 0;      // seconds per beat, 0.3...1.0
        double anchor = 0;      // the latest onset: beats at anchor + k × period
        double confidence = 0;  // share of intervals within 12 % of the period
        bool operator==(const Estimate&) const = default;
    };

    QList<double> onsetTimes;  // strictly rising, at most 24
    bool operator==(const BeatGridEstimator&) const = default;

    void addOnset(double time);
    std::optional<Estimate> estimate() const;
};

}  // namespace corvanel
