/*
 * Answers the queue editor's questions from the player's live state and turns its edits into calls
 * on the player. Queries such as the play mode are read afresh on each call, so nothing is cached
 * here that could go stale. List and current track assignments go straight to the player state,
 * while starting, holding and replacing go through the loader or the player itself. A queue that
 * lost its source takes its own path, which stops the sound first, then empties the state and last
 * tells the listeners.
 */
#include "player/PlayerQueueEditorBridge.h"

#include "platform/notify/Console.h"
#include "playback/AudioFadeController.h"
#include "playback/LoudnessScanner.h"
#include "playback/NowPlayingCenter.h"
#include "player/ListeningStatsSessionTracker.h"
#include "player/PlaybackBackends.h"
#include "player/PlayerLoaderBridge.h"
#include "player/PlayerManager.h"
#include "player/PlayerPlaybackModes.h"
#include "player/PlayerSessionPersistence.h"
#include "player/PlayerSessionWriter.h"
#include "player/PlayerState.h"
#include "player/PlayerTimeline.h"

namespace corvanel {

// The editor is built from the player's state and entries, so the player must have its state ready
// by now. The scanner comes as a function and is asked for when playback closes, not here.
PlayerQueueEditorBridge::PlayerQueueEditorBridge(PlayerManager& player, NowPlayingCenter& nowPlaying,
                                                 std::function<LoudnessScanner&()> scanner)
    : player_(player),
      nowPlaying_(nowPlaying),
      scanner_(std::move(scanner)),
      editor_(*this, player.state().entries(), player.state().playbackViewStatePublisher()) {}

PlayerQueueEditorBridge::~PlayerQueueEditorBridge() = default;

// Resets by hand what a stop, an empty queue and a cleared display have to agree on. Timeline,
// track, queue, index and original list are all emptied before the time signal and the view state
// go out, so listeners that read back find the finished state and not half of it.
void PlayerQueueEditorBridge::closePlaybackAfterSourceRemoval() {
    Console::print(QStringLiteral("🗑️ [PlayerManager] Closing playback after source removal"));
    PlayerState& state = player_.state();
    PlaybackBackends& backends = player_.backends();
    // Must come before the state turns to stopped below, because the statistics need to know
    // whether the track was still playing when it ended.
    player_.listeningStats().finish(state.playbackState().isPlaying());
    state.assignTrackDownloadState(TrackDownloadState::idle());
    backends.supersede();
    backends.setCloudWaitPending(false);
    backends.fades().cancelFades();
    backends.stopAll();
    state.assignPlaybackState(PlaybackState::stopped());
    player_.loading().loader().forgetLoadedTrack();
    player_.loading().loader().clearNeedsReload();
    player_.timeline().setCurrentTime(0);
    player_.timeline().setDuration(0);
    state.assignCurrentTrack(nullptr);
    state.assignQueue({});
    state.entries().setCurrentIndex(-1);
    state.entries().clearOriginal();
    nowPlaying_.clearNowPlaying();
    scanner_().playbackStopped();
    Q_EMIT player_.timeUpdated(0, 0);
    state.publishPlaybackViewState();
    state.updateNavigationAvailability();
}

std::shared_ptr<Track> PlayerQueueEditorBridge::editedCurrentTrack() const { return player_.currentTrack(); }
bool PlayerQueueEditorBridge::editedQueueIsPlaying() const { return player_.playbackState().isPlaying(); }
PlayMode PlayerQueueEditorBridge::editedPlayMode() const { return player_.modes().effectivePlayMode(); }
std::optional<QUuid> PlayerQueueEditorBridge::editedCustomPlaylistID() const {
    return player_.state().entries().customPlaylistID();
}
void PlayerQueueEditorBridge::editorAssignQueue(Tracks queue) { player_.state().assignQueue(std::move(queue)); }
void PlayerQueueEditorBridge::editorAssignCurrentTrack(std::shared_ptr<Track> track) {
    player_.state().assignCurrentTrack(std::move(track));
}
void PlayerQueueEditorBridge::editorNavigationChanged() { player_.state().updateNavigationAvailability(); }
void PlayerQueueEditorBridge::editorStop() { player_.stop(); }
void PlayerQueueEditorBridge::editorPlayCurrentTrack() { player_.loading().playCurrentTrack(); }
void PlayerQueueEditorBridge::editorHoldCurrentTrack() { player_.loading().holdCurrentTrack(); }
// The final true marks the playlist as used, so a replaced queue counts as a use of its list.
void PlayerQueueEditorBridge::editorReplaceQueue(const Tracks& tracks, int index,
                                                 const std::optional<PlaylistIdentifier>& identifier) {
    player_.setCurrentTrack(tracks, index, identifier, true);
}
// The queue is set first because play() takes no track and starts what the player holds. The
// single track gets index 0, no playlist, no play mode of its own, and does not preserve the
// current track.
void PlayerQueueEditorBridge::editorPlayAlone(const std::shared_ptr<Track>& track) {
    player_.setQueue({track}, 0, std::nullopt, false, std::nullopt);
    player_.play(false);
}
void PlayerQueueEditorBridge::editorForgetDeletedTrack(const QUuid& trackID) {
    player_.sessionWriter().persistence().forgetDeletedTrack(trackID);
}
void PlayerQueueEditorBridge::editorClosePlayback() { closePlaybackAfterSourceRemoval(); }

}  // namespace corvanel
