/*
 * Turns a spectrum and a cue into column levels: columns() spreads its columns evenly over 0...1,
 * sampledLevel() reads the spectrum there and mixes in bandProfile(), and unit() clamps along the
 * way.
 */
#include "ui/stage/CassetteLEDStageMeter.h"

#include <algorithm>
#include <cmath>

namespace corvanel {

namespace {

// std::clamp would let NaN through, so non-finite values become 0 first.
double unit(double v) { return std::isfinite(v) ? std::clamp(v, 0.0, 1.0) : 0.0; }
double tri(double x, double centre, double half) { return std::max(0.0, 1 - std::abs(x - centre) / half); }

}  // namespace

// Each band is a triangle, full at its centre and 0 at its half-width: at x = 0.3 the bass counts
// 1 - 0.12 / 0.24 = 0.5.
double CassetteLEDStageMeter::bandProfile(const StageAudioCue& a, double x) {
    return unit(a.fullEnergy * 0.34 + a.bassEnergy * tri(x, 0.18, 0.24) + a.midEnergy * tri(x, 0.52, 0.34) +
                a.trebleEnergy * tri(x, 0.84, 0.22));
}

double CassetteLEDStageMeter::sampledLevel(const QList<double>& m, const StageAudioCue& audio, double x) {
    const qsizetype c = m.size();
    if (c == 0)
        return bandProfile(audio, x);
    if (c == 1)
        return unit(m[0]);
    // Interpolates between neighbours: 5 values at x = 0.3 give q = 1.2, so v is m[1] plus a fifth
    // of the step to m[2].
    const double q = (std::isfinite(x) ? std::clamp(x, 0.0, 1.0) : 0.0) * double(c - 1);
    const qsizetype i0 = std::clamp<qsizetype>(qsizetype(std::floor(q)), 0, c - 1);
    const qsizetype i1 = std::min(i0 + 1, c - 1);
    const double v = m[i0] + (q - double(i0)) * (m[i1] - m[i0]);
    return unit(bandProfile(audio, x) * 0.3 + v * 0.96);
}

QList<CassetteLEDStageMeter::Column> CassetteLEDStageMeter::columns(const QList<double>& magnitudes,
                                                                   const StageCue& cue) const {
    QList<Column> result;
    const int n = columnCount;
    if (n < 1)
        return result;
    result.reserve(n);
    // 0.04 at a line's ends, 0.12 at its middle, 0 without finite progress.
    double lineShape = 0;
    if (cue.lineProgress && std::isfinite(*cue.lineProgress))
        lineShape = std::max(1 - 2 * std::abs(*cue.lineProgress - 0.5), 0.0) * 0.08 + 0.04;
    const double energyLift = cue.audio.fullEnergy * 0.1;
    const double beatLift = cue.triggers.contains(StageCue::Trigger::beatHit) ? 0.18 : 0.0;
    const bool hit = cue.beatIntensity == StageCue::BeatIntensity::hit;
    for (int i = 0; i < n; ++i) {
        const double x = n == 1 ? 0.0 : double(i) / double(n - 1);
        const double raw = sampledLevel(magnitudes, cue.audio, x) * 1.12 + lineShape + energyLift + beatLift;
        const double base = unit(raw);
        const double p = std::pow(base, 0.72);
        // The power lifts middling levels (0.5 becomes about 0.61); a hit also marks every fourth
        // column, whatever its level.
        result.append(Column{i, unit(p), p >= 0.68 || (hit && i % 4 == 0)});
    }
    return result;
}

}  // namespace corvanel
