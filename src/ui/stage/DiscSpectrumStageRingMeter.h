#pragma once

#include "stage/StageCue.h"

#include <QList>

namespace corvanel {

// The ring of bars around the disc: the spectrum sampled round the ring (0°
// at the top, clockwise; the first and the last bar both at the top), a
// little of a shape made from the cue's band energies mixed in, and that
// shape alone when there is no spectrum.
struct DiscSpectrumStageRingMeter {
    struct Bar {
        int id = 0;
        double level = 0;    // 0...1
        double degrees = 0;  // 0...360
        bool isPeak = false;
        bool operator==(const Bar&) const = default;
    };

    int barCount = 0;
    bool operator==(const DiscSpectrumStageRingMeter&) const = default;

    QList<Bar> bars(const QList<double>& magnitudes, const StageCue& cue) const;
    static double sampleLevel(const QList<double>& magnitudes, const StageCue& cue, double position);
    static double syntheticLevel(const StageCue& cue, double position);
};

}  // namespace corvanel
