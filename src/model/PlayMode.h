#pragma once

#include "model/RawValueEnum.h"

namespace corvanel {

// How the player moves on at the end of a track.
enum class PlayMode { sequential, repeatOne, repeatAll, shuffle, single };

template <>
struct RawValues<PlayMode> {
    static constexpr std::array<const char*, 5> names{"sequential", "repeatOne", "repeatAll", "shuffle", "single"};
};

// The localization key of the mode's display name ("common.playMode.shuffle", ...).
inline QString displayNameKey(PlayMode mode) { return QStringLiteral("common.playMode.") + rawValue(mode); }
// The display name in the current interface language. Main thread.
QString localizedName(PlayMode mode);

}  // namespace corvanel
