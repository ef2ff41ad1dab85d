#pragma once

#include <QList>

namespace corvanel {

// Band energies of one frame's spectrum.
struct StageAudioCue {
    double fullEnergy = 0;
    double bassEnergy = 0;
    double midEnergy = 0;
    double trebleEnergy = 0;
    bool operator==(const StageAudioCue&) const = default;

    // Full (all bars), bass (0–0.22), mid (0.22–0.65), treble (0.65–1).
    static StageAudioCue fromMagnitudes(const QList<double>& magnitudes);
    // Mean over [from, to) after clamping to the bars; 0 when empty.
    static double meanEnergy(const QList<double>& magnitudes, qsizetype from, qsizetype to);
    // Mean over the bars between two fractions of the bar count.
    static double bandEnergy(const QList<double>& magnitudes, double low, double high);
};

}  // namespace corvanel
