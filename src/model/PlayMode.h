#pragma once

#include "model/RawValueEnum.h"

namespace corvanel {

// How the player moves on at the end of a track.
enum class PlayMode { sequential, repeatOne, repeatAll, shuffle, single };

template <>
struct RawValues<PlayMode> {
    static constexpr std::array<const char*, 5> names{"sequential", "repeatOne", "repeatAll", "shuffle", "single"};
};

}  // namespace corvanel
