#pragma once

#include "stage/StageCue.h"

#include <QList>

namespace corvanel {

// The cassette meter's columns from a spectrum and the cue: the spectrum
// resampled to the column count, lifted by the line's shape, the loudness and
// beats, bent by a power of 0.72. Without a spectrum the cue's band energies
// give the meter its shape.
struct CassetteLEDStageMeter {
    struct Column {
        int id = 0;
        double level = 0;  // 0...1
        bool isPeak = false;
        bool operator==(const Column&) const = default;
    };

    int columnCount = 0;
    bool operator==(const CassetteLEDStageMeter&) const = default;

    // columnCount columns (none for a count below 1).
    QList<Column> columns(const QList<double>& magnitudes, const StageCue& cue) const;
    // The cue's bass/mid/treble shape at x in 0...1.
    static double bandProfile(const StageAudioCue& audio, double x);
    static double sampledLevel(const QList<double>& magnitudes, const StageAudioCue& audio, double x);
};

}  // namespace corvanel
