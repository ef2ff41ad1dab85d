#pragma once

namespace corvanel {

// The direction of the last change of the current track.
enum class TrackChangeDirection { next, previous, jump };

}  // namespace corvanel
