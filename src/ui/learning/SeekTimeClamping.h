#pragma once

namespace corvanel {

// The position to seek to for a jump of `offset` seconds from `currentTime`:
// never negative, never past a known duration; non-finite inputs count as 0
// (current, offset) or as no upper limit (duration).
double clampedSeekTime(double currentTime, double duration, double offset);

}  // namespace corvanel
