/*
 * Supplies one shared default-valued view state, built on first use.
 */
#include "playback/PlaybackViewState.h"

namespace corvanel {

const PlaybackViewState& PlaybackViewState::initial() {
    static const PlaybackViewState value{};
    return value;
}

}  // namespace corvanel
