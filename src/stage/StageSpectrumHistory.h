/*
 * A short buffer of recent spectra that can be read at times between the stored ones.
 */
#pragma once

#include <QList>
#include <optional>

namespace corvanel {

// Time-stamped spectra, times strictly rising, interpolated between.
struct StageSpectrumHistory {
    struct Frame {
        double time = 0;
        QList<double> magnitudes;
        bool operator==(const Frame&) const = default;
    };

    QList<Frame> frames;
    qsizetype capacity = 8;
    bool operator==(const StageSpectrumHistory&) const = default;

    void append(double time, const QList<double>& magnitudes);
    // Empty when there are no frames, the time is NaN, or the two neighbours differ in size.
    std::optional<QList<double>> magnitudes(double time) const;
};

}  // namespace corvanel
