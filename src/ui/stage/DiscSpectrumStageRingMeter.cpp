/*
 * Turns spectrum magnitudes and a stage cue into the bars around the disc. bars() walks evenly
 * spaced places t from 0 to 1 and asks sampleLevel() for each; that blends the magnitudes with
 * syntheticLevel(), or uses the latter alone when there are none. Levels are kept within 0 to 1 by
 * unit(), which also turns NaN into 0.
 */
#include "ui/stage/DiscSpectrumStageRingMeter.h"

#include <algorithm>
#include <cmath>

namespace corvanel {

namespace {

constexpr double kPi = 3.141592653589793;
double unit(double v) { return std::isfinite(v) ? std::clamp(v, 0.0, 1.0) : 0.0; }

}  // namespace

double DiscSpectrumStageRingMeter::syntheticLevel(const StageCue& cue, double t) {
    const StageAudioCue& a = cue.audio;
    // Three triangular weights share the ring between bass, middle and treble; at t = 0.12 the
    // bass counts in full and the others not at all.
    const double wb = std::max(0.0, 1 - std::abs(t - 0.12) / 0.2);
    const double wm = std::max(0.0, 1 - std::abs(t - 0.48) / 0.34);
    const double wt = std::max(0.0, 1 - std::abs(t - 0.82) / 0.22);
    // The ripple's phase wraps so long playback keeps its precision.
    const double time = std::isfinite(cue.playbackTime) ? std::fmod(cue.playbackTime, 2 * kPi / 2.2 * 1e4) : 0.0;
    const double r = (std::sin(6 * kPi * t + 2.2 * time) + 1) / 2;
    return unit(0.08 * r + 0.22 * a.fullEnergy + wb * a.bassEnergy + wm * a.midEnergy + wt * a.trebleEnergy);
}

double DiscSpectrumStageRingMeter::sampleLevel(const QList<double>& m, const StageCue& cue, double t) {
    const qsizetype k = m.size();
    if (k == 0)
        return syntheticLevel(cue, t);
    if (k == 1)
        return unit(m[0]);
    const double x = (std::isfinite(t) ? std::clamp(t, 0.0, 1.0) : 0.0) * double(k - 1);
    const qsizetype i0 = std::clamp<qsizetype>(qsizetype(std::floor(x)), 0, k - 1);
    const qsizetype i1 = std::max(std::min(i0 + 1, k - 1), i0);
    // Linear between neighbours: four magnitudes at t = 0.5 give x = 1.5, the mean of the second
    // and third.
    const double s = m[i0] + (x - double(i0)) * (m[i1] - m[i0]);
    return unit(0.9 * s + 0.18 * syntheticLevel(cue, t));
}

QList<DiscSpectrumStageRingMeter::Bar> DiscSpectrumStageRingMeter::bars(const QList<double>& magnitudes,
                                                                       const StageCue& cue) const {
    QList<Bar> result;
    const int n = barCount;
    if (n < 1)
        return result;
    result.reserve(n);
    const double boost = (cue.triggers.contains(StageCue::Trigger::beatHit) ? 0.1 : 0.0) +
                         (cue.triggers.contains(StageCue::Trigger::phraseEnding) ? 0.05 : 0.0);
    const bool hit = cue.beatIntensity == StageCue::BeatIntensity::hit;
    for (int i = 0; i < n; ++i) {
        const double t = n == 1 ? 0.0 : double(i) / double(n - 1);
        const double v = unit(sampleLevel(magnitudes, cue, t) + boost);
        // The power lifts quiet bars: 0.5 becomes about 0.59. A peak therefore starts at v ≈ 0.70,
        // and a beat hit marks each sixth bar besides.
        const double level = std::pow(v, 0.76);
        result.append(Bar{i, level, 360 * t, level >= 0.76 || (hit && i % 6 == 0)});
    }
    return result;
}

}  // namespace corvanel
