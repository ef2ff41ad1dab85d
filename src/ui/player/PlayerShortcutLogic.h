#pragma once

#include "model/PlayMode.h"

#include <optional>

namespace corvanel {

// What the main window's keys compute. Pure functions.
namespace PlayerShortcutLogic {

// The volume one arrow press gives from `stored` (0...1): 0.1 up or down,
// limited to 0...1.
float steppedVolume(double stored, bool up);

// The mode after `mode` in sequential, repeatAll, repeatOne, shuffle (and
// round); nothing for a mode outside the cycle (single).
std::optional<PlayMode> nextCycledPlayMode(PlayMode mode);

}  // namespace PlayerShortcutLogic

}  // namespace corvanel
