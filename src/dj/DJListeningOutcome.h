#pragma once

namespace corvanel {

// How a track of a DJ session ended for the listener.
enum class DJListeningOutcome { skipped, completed, partial };

}  // namespace corvanel
