#pragma once

#include "playback/PlaybackState.h"

namespace corvanel {

class ListeningStatsSessionTracker;
class PlayerPlaybackModes;
class PlayerState;
class PlayerTimeline;
struct PlayerLoadAttempts;

// The one place the player's playback state changes, with what follows from
// it: a backend's report, a play, pause or stop the player takes before (or
// without) its backend's, a load waiting or held paused, playback closed.
// Main thread.
class PlayerStateChanges {
public:
    PlayerStateChanges(PlayerState& state, PlayerTimeline& timeline, ListeningStatsSessionTracker& listeningStats,
                       const PlayerPlaybackModes& modes, PlayerLoadAttempts& attempts);

    void takePlaybackState(const PlaybackState& state);

private:
    PlayerState& state_;
    PlayerTimeline& timeline_;
    ListeningStatsSessionTracker& listeningStats_;
    const PlayerPlaybackModes& modes_;
    PlayerLoadAttempts& attempts_;
};

}  // namespace corvanel
