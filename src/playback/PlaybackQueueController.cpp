#include "playback/PlaybackQueueController.h"

namespace corvanel {

std::optional<int> PlaybackQueueController::nextIndex(int count, int current, PlayMode mode,
                                                      std::optional<bool> automatic) const {
    if (count < 1 || current < 0 || current >= count)
        return std::nullopt;
    const bool user = automatic.has_value() && !*automatic;
    const bool finished = automatic.value_or(false);
    const std::optional<int> forward = current + 1 < count ? std::optional<int>(current + 1) : std::nullopt;
    const int wrap = (current + 1) % count;

    switch (mode) {
    case PlayMode::sequential:
        // A user's request never stops playback: from the last entry it goes to the first.
        return forward ? forward : (user ? std::optional<int>(0) : std::nullopt);
    case PlayMode::repeatOne:
        // A failed entry is never repeated.
        return finished ? current : wrap;
    case PlayMode::repeatAll:
    case PlayMode::shuffle:
        return wrap;
    case PlayMode::single:
        if (!user)
            return std::nullopt;
        return forward ? *forward : 0;
    }
    return std::nullopt;
}

}  // namespace corvanel
