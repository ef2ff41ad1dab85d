/*
 * Moves the player from one current entry to another. Both public calls work out the new track and
 * whether it counts as a change, then enter() makes the move: it closes the old track while that
 * is still current, assigns queue, index and track together, and opens the new one last. A change
 * of place counts in a standing queue but not in a new one.
 */
#include "player/PlayerCurrentEntry.h"

#include "playback/PlaybackViewStatePublisher.h"
#include "player/ListeningStatsSessionTracker.h"
#include "player/PlayerSessionWriter.h"
#include "player/PlayerState.h"
#include "player/PlayerTimeline.h"
#include "player/PlayerTrackFacts.h"

namespace corvanel {

using player_facts::idOf;

PlayerCurrentEntry::PlayerCurrentEntry(PlayerState& state, PlayerTimeline& timeline, PlayerSessionWriter& sessionWriter,
                                       ListeningStatsSessionTracker& listeningStats)
    : state_(state), timeline_(timeline), sessionWriter_(sessionWriter), listeningStats_(listeningStats) {}

void PlayerCurrentEntry::beginTrackChange() {
    if (const auto position = sessionWriter_.currentPosition())
        sessionWriter_.savePosition(*position, true);
    timeline_.forgetPendingSeek();
}

void PlayerCurrentEntry::switchToEntry(int k, std::optional<TrackChangeDirection> direction) {
    const Tracks& queue = state_.queue();
    if (k < -1 || k >= int(queue.size()))
        return;
    const auto next = k >= 0 ? queue[std::size_t(k)] : nullptr;
    // With A, B, A queued and the first A current, k = 2 is a change although the track is the
    // same.
    const bool changed = k != state_.currentIndex() || idOf(next) != idOf(state_.currentTrack());
    enter(k, changed, nullptr, direction);
}

void PlayerCurrentEntry::switchToQueue(Tracks tracks, int k) {
    if (tracks.empty() || k < 0 || k >= int(tracks.size()))
        k = -1;
    const auto next = k >= 0 ? tracks[std::size_t(k)] : nullptr;
    // The second test catches a current track giving way to none even where both ids compare
    // equal.
    const bool changed = idOf(next) != idOf(state_.currentTrack()) || (!next && state_.currentTrack());
    enter(k, changed, &tracks, std::nullopt);
}

void PlayerCurrentEntry::enter(int k, bool changed, const Tracks* queue,
                               std::optional<TrackChangeDirection> direction) {
    if (changed) {
        // Both steps need the outgoing track and its playing state, so they come before anything
        // below replaces them.
        beginTrackChange();
        listeningStats_.finish(state_.playbackState().isPlaying());
    }
    if (direction)
        state_.assignDirection(*direction);
    {
        PlaybackViewStatePublisher::DeferralScope scope(state_.playbackViewStatePublisher());
        // The queue goes in first because k counts in the new one.
        if (queue)
            state_.assignQueue(*queue);
        state_.entries().setCurrentIndex(k);
        state_.assignCurrentTrack(k >= 0 ? state_.queue()[std::size_t(k)] : nullptr);
        state_.updateNavigationAvailability();
    }
    if (changed && state_.currentTrack())
        timeline_.takeStartOfTrack();
}

}  // namespace corvanel
