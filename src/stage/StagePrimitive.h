#pragma once

#include "model/RawValueEnum.h"

#include <QMap>
#include <QSet>
#include <QString>
#include <QtGlobal>
#include <utility>

namespace corvanel {

// What a composed layer draws.
enum class StagePrimitive { auroraCurtain, particleBurst, particleRain, pulseRings, lightBeams, luminousText };

template <>
struct RawValues<StagePrimitive> {
    static constexpr std::array<const char*, 6> names{"auroraCurtain", "particleBurst", "particleRain",
                                                      "pulseRings",    "lightBeams",    "luminousText"};
};

inline size_t qHash(StagePrimitive primitive, size_t seed = 0) { return ::qHash(int(primitive), seed); }

// The tunable parameters of a primitive with their closed ranges.
using StageParameterRange = std::pair<double, double>;
QMap<QString, StageParameterRange> parameterRanges(StagePrimitive primitive);
// Primitives a section holds at most once.
const QSet<StagePrimitive>& singleInstancePrimitives();

// Audio signals that drive layer parameters.
enum class StageSignalSource { bass, mid, treble, full, onset, constant };

template <>
struct RawValues<StageSignalSource> {
    static constexpr std::array<const char*, 6> names{"bass", "mid", "treble", "full", "onset", "constant"};
};

// Timed accents of a section.
enum class StageAccentKind { salvo, strobe, wave };

template <>
struct RawValues<StageAccentKind> {
    static constexpr std::array<const char*, 3> names{"salvo", "strobe", "wave"};
};

}  // namespace corvanel
