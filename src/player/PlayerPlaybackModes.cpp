/*
 * Keeps the play mode and the playback speed, and works out the speed that really applies. The
 * requested rate is held here as given, then clamped, and replaced by 1.0 while the player page's
 * lock holds or, for video, on a live stream. Changes are stored under the queue's custom playlist
 * ID and then pushed to the backends and Now Playing. The mode itself is read back through the
 * player state.
 */
#include "player/PlayerPlaybackModes.h"

#include "model/SettingsManager.h"
#include "model/Track.h"
#include "playback/NowPlayingCenter.h"
#include "player/ListeningStatsSessionTracker.h"
#include "player/PlaybackBackends.h"
#include "player/PlayerState.h"
#include "player/PlayerTimeline.h"
#include "player/PlayerTrackFacts.h"
#include "player/PlaylistPlaybackSettings.h"

namespace corvanel {

using player_facts::clampRate;

PlayerPlaybackModes::PlayerPlaybackModes(Parts parts)
    : state_(parts.state),
      backends_(parts.backends),
      timeline_(parts.timeline),
      listeningStats_(parts.listeningStats),
      settings_(parts.settings),
      nowPlaying_(parts.nowPlaying),
      lists_(parts.lists),
      playbackRate_(float(parts.settings.playbackRate())) {}

PlayerPlaybackModes::~PlayerPlaybackModes() = default;

std::optional<QUuid> PlayerPlaybackModes::customPlaylistID() const { return state_.entries().customPlaylistID(); }

PlayMode PlayerPlaybackModes::playMode() const { return state_.effectivePlayMode(); }

bool PlayerPlaybackModes::isCompanionMode() const { return state_.isCompanionMode(); }

void PlayerPlaybackModes::persistPlayMode(PlayMode mode) { lists_.storePlayMode(customPlaylistID(), mode); }

void PlayerPlaybackModes::setPlayMode(PlayMode mode) {
    // Read before the new mode is stored, so the comparison below still has the mode being left.
    const PlayMode old = effectivePlayMode();
    persistPlayMode(mode);
    Q_EMIT playModeChanged();
    state_.publishPlaybackViewState();
    // Sent when shuffle is entered or left: shuffle to repeatAll sends false, sequential to
    // repeatAll sends nothing. The mode is already stored, so a listener that reorders the queue
    // can read it.
    if ((old == PlayMode::shuffle) != (mode == PlayMode::shuffle))
        Q_EMIT shuffleStartedOrEnded(mode == PlayMode::shuffle);
    state_.updateNavigationAvailability();
}

void PlayerPlaybackModes::applyPersistedPlaybackRate() {
    const double persisted = lists_.playbackRate(customPlaylistID());
    // Compared as float because the member is one: a stored double 1.1 would differ from 1.1f on
    // each call and be applied again.
    if (float(persisted) != playbackRate_) {
        // Makes setPlaybackRate apply and announce the rate without writing it back to the list it
        // was just read from.
        isApplyingPersistedPlaybackRate_ = true;
        setPlaybackRate(float(persisted));
        isApplyingPersistedPlaybackRate_ = false;
    }
}

void PlayerPlaybackModes::setPlaybackRate(float rate) {
    // Kept and announced unclamped; clamping happens where the rate is stored or applied.
    playbackRate_ = rate;
    Q_EMIT playbackRateChanged(rate);
    if (isApplyingPersistedPlaybackRate_) {
        applyEffectivePlaybackRate();
        return;
    }
    lists_.storePlaybackRate(customPlaylistID(), clampRate(rate));
    applyEffectivePlaybackRate();
}

float PlayerPlaybackModes::effectivePlaybackRate() const {
    // The lock forces normal speed, except in companion mode. The requested rate survives in
    // playbackRate_ and takes effect again once the lock is off.
    if (state_.isCompanionMode() || !settings_.playerPageRateLocked())
        return clampRate(playbackRate_);
    return 1.0f;
}

float PlayerPlaybackModes::effectiveVideoPlaybackRate() const {
    const auto track = state_.currentTrack();
    if (track && track->isLiveStream())
        return 1.0f;
    return effectivePlaybackRate();
}

void PlayerPlaybackModes::applyEffectivePlaybackRate() {
    backends_.applyRates(effectivePlaybackRate(), clampRate(effectiveVideoPlaybackRate()),
                         clampRate(effectivePlaybackRate()));
    // Now Playing gets the video rate, so a live stream is reported at 1.0 whatever speed is set.
    if (state_.playbackState().isPlaying())
        nowPlaying_.updatePlaybackState(true, timeline_.currentTime(), nowPlayingPlaybackRate());
}

void PlayerPlaybackModes::setCompanionMode(bool on) {
    if (on == state_.isCompanionMode())
        return;
    // Assigned before the rates are applied, since effectivePlaybackRate reads the mode from the
    // state.
    state_.assignCompanionMode(on);
    Q_EMIT isCompanionModeChanged(on);
    applyEffectivePlaybackRate();
    listeningStats_.companionModeDidChange(state_.currentTrack(), state_.playbackState().isPlaying(), on);
    state_.updateNavigationAvailability();
    state_.publishPlaybackViewState();
}

}  // namespace corvanel
