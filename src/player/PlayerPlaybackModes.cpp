#include "player/PlayerPlaybackModes.h"

#include "model/SettingsManager.h"
#include "model/Track.h"
#include "playback/NowPlayingCenter.h"
#include "player/ListeningStatsSessionTracker.h"
#include "player/PlaybackBackends.h"
#include "player/PlayerManager.h"
#include "player/PlayerQueueEditor.h"
#include "player/PlayerState.h"
#include "player/PlayerTimeline.h"
#include "player/PlayerTrackFacts.h"
#include "player/PlaylistPlaybackSettings.h"

namespace corvanel {

using player_facts::clampRate;

PlayerPlaybackModes::PlayerPlaybackModes(PlayerManager& player, SettingsManager& settings,
                                         std::function<LibraryManager&()> library, NowPlayingCenter& nowPlaying)
    : player_(player),
      settings_(settings),
      nowPlaying_(nowPlaying),
      lists_(std::make_unique<PlaylistPlaybackSettings>(settings, std::move(library))),
      playbackRate_(float(settings.playbackRate())) {}

PlayerPlaybackModes::~PlayerPlaybackModes() = default;

std::optional<QUuid> PlayerPlaybackModes::customPlaylistID() const {
    return player_.state().entries().customPlaylistID();
}

PlayMode PlayerPlaybackModes::playMode() const { return lists_->playMode(customPlaylistID()); }

void PlayerPlaybackModes::persistPlayMode(PlayMode mode) { lists_->storePlayMode(customPlaylistID(), mode); }

void PlayerPlaybackModes::setPlayMode(PlayMode mode) {
    const PlayMode old = effectivePlayMode();
    persistPlayMode(mode);
    Q_EMIT player_.objectWillChange();
    player_.state().publishPlaybackViewState();
    if (old == PlayMode::shuffle && mode != PlayMode::shuffle)
        player_.queueEditor().restoreOriginalQueueOrder();
    else if (old != PlayMode::shuffle && mode == PlayMode::shuffle)
        player_.queueEditor().shuffleCurrentQueue();
    player_.state().updateNavigationAvailability();
}

void PlayerPlaybackModes::applyPersistedPlaybackRate() {
    const double persisted = lists_->playbackRate(customPlaylistID());
    if (float(persisted) != playbackRate_) {
        isApplyingPersistedPlaybackRate_ = true;
        setPlaybackRate(float(persisted));
        isApplyingPersistedPlaybackRate_ = false;
    }
}

void PlayerPlaybackModes::setPlaybackRate(float rate) {
    playbackRate_ = rate;
    Q_EMIT playbackRateChanged(rate);
    if (isApplyingPersistedPlaybackRate_) {
        applyEffectivePlaybackRate();
        return;
    }
    lists_->storePlaybackRate(customPlaylistID(), clampRate(rate));
    applyEffectivePlaybackRate();
}

float PlayerPlaybackModes::effectivePlaybackRate() const {
    if (isCompanionMode_ || !settings_.playerPageRateLocked())
        return clampRate(playbackRate_);
    return 1.0f;
}

float PlayerPlaybackModes::effectiveVideoPlaybackRate() const {
    const auto track = player_.currentTrack();
    if (track && track->isLiveStream())
        return 1.0f;
    return effectivePlaybackRate();
}

void PlayerPlaybackModes::applyEffectivePlaybackRate() {
    player_.backends().applyRates(effectivePlaybackRate(), clampRate(effectiveVideoPlaybackRate()),
                                  clampRate(effectivePlaybackRate()));
    if (player_.playbackState().isPlaying())
        nowPlaying_.updatePlaybackState(true, player_.timeline().currentTime(), nowPlayingPlaybackRate());
}

void PlayerPlaybackModes::setCompanionMode(bool on) {
    if (on == isCompanionMode_)
        return;
    isCompanionMode_ = on;
    Q_EMIT isCompanionModeChanged(on);
    applyEffectivePlaybackRate();
    player_.listeningStats().companionModeDidChange(player_.currentTrack(), player_.playbackState().isPlaying(), on);
    player_.state().updateNavigationAvailability();
    player_.state().publishPlaybackViewState();
}

}  // namespace corvanel
