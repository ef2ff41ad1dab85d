#pragma once

#include <QList>

namespace corvanel {

// One frame's spectrum, lowest bar first, each value finite in 0...1.
struct StageAudioSnapshot {
    StageAudioSnapshot() = default;
    // Clamps finite values to 0...1; NaN and infinities become 0.
    explicit StageAudioSnapshot(const QList<double>& magnitudes);

    QList<double> magnitudes;
    bool operator==(const StageAudioSnapshot&) const = default;
};

}  // namespace corvanel
