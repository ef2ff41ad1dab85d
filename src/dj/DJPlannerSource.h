#pragma once

#include "model/RawValueEnum.h"

#include <QHash>
#include <array>

namespace corvanel {

// Which planner chose the tracks: the one in the app or the cloud model.
enum class DJPlannerSource {
    local,
    cloudAI,
};

template <>
struct RawValues<DJPlannerSource> {
    static constexpr std::array<const char*, 2> names{"local", "cloudAI"};
};

// Equal values hash alike: the hash of the stored text.
inline size_t qHash(DJPlannerSource value, size_t seed = 0) { return qHash(rawValue(value), seed); }

}  // namespace corvanel
