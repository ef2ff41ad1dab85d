#pragma once

#include "model/RawValueEnum.h"

#include <QtGlobal>

namespace corvanel {

// The song section a part of a composed show covers.
enum class StageSectionKind { intro, verse, chorus, bridge, instrumental, outro };

template <>
struct RawValues<StageSectionKind> {
    static constexpr std::array<const char*, 6> names{"intro", "verse", "chorus", "bridge", "instrumental", "outro"};
};

// The intensity a local composition gives a kind.
double defaultIntensity(StageSectionKind kind);

inline size_t qHash(StageSectionKind kind, size_t seed = 0) { return ::qHash(int(kind), seed); }

}  // namespace corvanel
