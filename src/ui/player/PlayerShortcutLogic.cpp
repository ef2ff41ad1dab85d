/*
 * Computes the volume after an arrow press and the play mode after the current one; it keeps no
 * state, and the caller applies the results.
 */
#include "ui/player/PlayerShortcutLogic.h"

#include <cmath>

namespace corvanel::PlayerShortcutLogic {

float steppedVolume(double stored, bool up) {
    // NaN or an infinite value counts as silence, so Up gives 0.1 and Down gives 0.
    const double v = std::isfinite(stored) ? stored : 0.0;
    if (up) {
        const double sum = v + 0.1;
        // From 0.95 the sum is 1.05, which is cut to 1.0.
        return float(sum > 1.0 ? 1.0 : sum);
    }
    const double difference = v - 0.1;
    // 0.05 - 0.1 and float noise just above zero both end at silence.
    return float(difference <= 1e-9 ? 0.0 : difference);
}

std::optional<PlayMode> nextCycledPlayMode(PlayMode mode) {
    switch (mode) {
    case PlayMode::sequential:
        return PlayMode::repeatAll;
    case PlayMode::repeatAll:
        return PlayMode::repeatOne;
    case PlayMode::repeatOne:
        return PlayMode::shuffle;
    case PlayMode::shuffle:
        return PlayMode::sequential;
    case PlayMode::single:
        break;
    }
    return std::nullopt;
}

}  // namespace corvanel::PlayerShortcutLogic
