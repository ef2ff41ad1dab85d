#pragma once

#include "model/PlayMode.h"

#include <optional>

namespace corvanel {

// Which queue entry comes next. Knows nothing of tracks or shuffling: in
// shuffle mode the player's queue is already in shuffled order.
class PlaybackQueueController {
public:
    // `automatic`: true when the current entry finished by itself, false when
    // the user asked for the next entry, none when the player skips an entry
    // that failed to load. None as the answer: do not advance (stop).
    std::optional<int> nextIndex(int count, int current, PlayMode mode, std::optional<bool> automatic) const;
    // The entry that follows when the current one plays to its end.
    std::optional<int> upcomingIndex(int count, int current, PlayMode mode) const {
        return nextIndex(count, current, mode, true);
    }
};

}  // namespace corvanel
