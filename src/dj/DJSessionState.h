#pragma once

#include "model/RawValueEnum.h"

#include <QHash>
#include <array>

namespace corvanel {

// Where a session stands.
enum class DJSessionState {
    idle,
    active,
    paused,
};

template <>
struct RawValues<DJSessionState> {
    static constexpr std::array<const char*, 3> names{"idle", "active", "paused"};
};

// Equal values hash alike: the hash of the stored text.
inline size_t qHash(DJSessionState value, size_t seed = 0) { return qHash(rawValue(value), seed); }

}  // namespace corvanel
