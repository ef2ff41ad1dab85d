/*
 * Steps the player through its queue. A step picks an index from the state's entries, switches the
 * current entry to it, then asks loading to play or hold the track. The switch has to come first,
 * because both loading calls act on whatever entry is current. Next and previous also mark the
 * loader's origin as an advance and record a session command.
 */
#include "player/PlayerNavigator.h"

#include "platform/notify/Console.h"
#include "playback/PlaybackSession.h"
#include "player/PlayerCurrentEntry.h"
#include "player/PlayerEventRecorder.h"
#include "player/PlayerLoading.h"
#include "player/PlayerPlaybackModes.h"
#include "player/PlayerState.h"
#include "player/PlayerTrackFacts.h"

namespace corvanel {

using player_facts::idOf;

PlayerNavigator::PlayerNavigator(Parts parts) : parts_(parts) {}

void PlayerNavigator::afterNavigation(bool willPlay) {
    if (willPlay)
        parts_.loading.playCurrentTrack();
    else
        parts_.loading.holdCurrentTrack();
}

bool PlayerNavigator::playNext(std::optional<bool> play, QueueAdvanceTrigger trigger) {
    PlayerState& state = parts_.state;
    if (state.queue().empty())
        return false;
    const bool wasPlaying = state.playbackState().isPlaying();
    const int n = int(state.queue().size());
    // Stays empty after a failure, so the queue controller can tell that case from a user's step
    // (false) and an automatic one (true).
    std::optional<bool> automatic;
    if (trigger == QueueAdvanceTrigger::user)
        automatic = false;
    else if (trigger == QueueAdvanceTrigger::automatic)
        automatic = true;
    const PlayMode mode = parts_.modes.effectivePlayMode();
    const auto next = state.entries().nextIndex(mode, automatic);
    if (!next)
        return false;
    const int k = *next;
    // A shuffled queue going from its last entry back to 0 gets a new order first. With 5 entries,
    // current 4 and k 0, the switch below then lands on the new entry 0, which is not the track
    // just played.
    if (k == 0 && mode == PlayMode::shuffle && state.currentIndex() == n - 1 && n >= 2) {
        state.assignQueue(state.entries().reshuffledAfterWrap(idOf(state.currentTrack())));
        Console::print(QStringLiteral("🔀 [PlayerManager] Shuffle cycle wrapped — reshuffled queue"));
    }
    parts_.loading.loader().setOrigin(PlayerTrackLoader::Origin::advance);
    if (trigger == QueueAdvanceTrigger::afterFailure)
        state.markNextTrackFollowsFailure();
    parts_.currentEntry.switchToEntry(k, TrackChangeDirection::next);
    // Without an explicit choice the step keeps the state found on entry: a playing player plays
    // on, a paused one holds the new track.
    const bool willPlay = play.value_or(wasPlaying);
    parts_.recorder.command(PlaybackSessionCommand::next(willPlay));
    afterNavigation(willPlay);
    return true;
}

void PlayerNavigator::goToPrevious(bool willPlay) {
    if (parts_.state.queue().empty())
        return;
    // Wraps: from entry 0 of 4 this gives 3. It is -1 when the current position is not valid.
    const int k = previousQueueIndex();
    if (k < 0)
        return;
    parts_.loading.loader().setOrigin(PlayerTrackLoader::Origin::advance);
    parts_.currentEntry.switchToEntry(k, TrackChangeDirection::previous);
    parts_.recorder.command(PlaybackSessionCommand::previous(willPlay));
    afterNavigation(willPlay);
}

void PlayerNavigator::playQueueItem(int index) {
    PlayerState& state = parts_.state;
    if (index < 0 || index >= int(state.queue().size()))
        return;
    const int old = state.currentIndex();
    parts_.currentEntry.switchToEntry(index, index == old  ? TrackChangeDirection::jump
                         : old < index ? TrackChangeDirection::next
                                       : TrackChangeDirection::previous);
    parts_.loading.playCurrentTrack();
}

int PlayerNavigator::previousQueueIndex() const { return parts_.state.entries().previousIndex(); }

}  // namespace corvanel
