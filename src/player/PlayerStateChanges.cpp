/*
 * Applies a new playback state together with its effects on listening statistics, the timeline and
 * load attempts. Leaving playing closes the statistics before the state is assigned; entering it
 * starts them afterwards.
 */
#include "player/PlayerStateChanges.h"

#include "player/ListeningStatsSessionTracker.h"
#include "player/PlayerLoadAttempts.h"
#include "player/PlayerPlaybackModes.h"
#include "player/PlayerState.h"
#include "player/PlayerTimeline.h"
#include "player/PlayerTrackFacts.h"

namespace corvanel {

PlayerStateChanges::PlayerStateChanges(PlayerState& state, PlayerTimeline& timeline,
                                       ListeningStatsSessionTracker& listeningStats, const PlayerPlaybackModes& modes,
                                       PlayerLoadAttempts& attempts)
    : state_(state), timeline_(timeline), listeningStats_(listeningStats), modes_(modes), attempts_(attempts) {}

void PlayerStateChanges::takePlaybackState(const PlaybackState& state) {
    ListeningStatsSessionTracker& stats = listeningStats_;
    // Read before the assignment below overwrites it; both statistics branches depend on the old
    // value.
    const bool wasPlaying = state_.playbackState().isPlaying();
    if (wasPlaying && !state.isPlaying()) {
        // The final tick counts the stretch up to now as played, so it must come before the flush
        // that follows.
        stats.tick(true);
        stats.flush();
        stats.clearLastTick();
    }
    state_.assignPlaybackState(state);
    if (state.isPlaying()) {
        timeline_.backendStartedPlaying();
        // The listening time starts once: a backend's report of a play already
        // taken (a resume from pause) starts nothing again.
        if (!wasPlaying || !stats.snapshot())
            stats.playbackDidStart(state_.currentTrack(), modes_.isCompanionMode());
        // Runs for every playing report, including repeated ones, unlike the start of the
        // statistics above.
        attempts_.reachedPlaying(player_facts::idOf(state_.currentTrack()));
    }
}

}  // namespace corvanel
