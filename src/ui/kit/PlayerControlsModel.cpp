/*
 * Stands between the player window's controls and the player: commands go straight through to the
 * player or its playback modes, and getters read the live value at each call, so nothing is cached
 * here. Change signals from the player, its modes and the settings are wired to the model's own
 * signals in the constructor. A control that hears one of the signals without arguments reads the
 * matching getter to learn the new value.
 */
#include "ui/kit/PlayerControlsModel.h"

#include "model/SettingsManager.h"
#include "player/PlayerManager.h"
#include "player/PlayerPlaybackModes.h"
#include "player/PlayerState.h"
#include "player/PlayerTimeline.h"
#include "player/TrackChangeDirection.h"

namespace corvanel {

// Player and settings are kept as references, so both must outlive this object. The connections
// have it as receiver, and Qt drops them when it is destroyed.
PlayerManagerControls::PlayerManagerControls(PlayerManager& player, SettingsManager& settings, QObject* parent)
    : PlayerControlsModel(parent), player_(player), settings_(settings) {
    connect(&player, &PlayerManager::currentTrackChanged, this, &PlayerControlsModel::currentTrackChanged);
    connect(&player, &PlayerManager::timeUpdated, this, &PlayerControlsModel::timeUpdated);
    connect(&player, &PlayerManager::queueChanged, this, &PlayerControlsModel::queueChanged);
    // A queue change is announced a second time as a play mode change, so controls showing
    // effectivePlayMode() reread it then too.
    connect(&player, &PlayerManager::queueChanged, this, &PlayerControlsModel::playModeChanged);
    connect(&player.modes(), &PlayerPlaybackModes::playbackRateChanged, this,
            &PlayerControlsModel::playbackRateChanged);
    // Companion mode lives in the playback modes and the rate lock in the settings; both feed one
    // signal, so its listener has to reread both getters.
    connect(&player.modes(), &PlayerPlaybackModes::isCompanionModeChanged, this,
            &PlayerControlsModel::speedControlInputsChanged);
    connect(&settings, &SettingsManager::playerPageRateLockedChanged, this,
            &PlayerControlsModel::speedControlInputsChanged);
    // Tied to the settings and not the player, because volume() reads the stored value.
    connect(&settings, &SettingsManager::playerVolumeChanged, this, &PlayerControlsModel::volumeChanged);
    connect(&settings, &SettingsManager::playerPlayModeChanged, this, &PlayerControlsModel::playModeChanged);
}

void PlayerManagerControls::play() { player_.play(false); }
void PlayerManagerControls::pause() { player_.pause(); }
void PlayerManagerControls::togglePlayPause() { player_.togglePlayPause(); }
void PlayerManagerControls::stop() { player_.stop(); }
// The user trigger marks this as a manual skip, as opposed to the queue moving on by itself.
void PlayerManagerControls::playNext() { player_.playNext(std::nullopt, QueueAdvanceTrigger::user); }
void PlayerManagerControls::playPrevious() { player_.playPrevious(std::nullopt); }
void PlayerManagerControls::toggleMute() { player_.toggleMute(); }
void PlayerManagerControls::setVolume(float volume) { player_.setVolume(volume); }
void PlayerManagerControls::seek(double seconds) { player_.seek(seconds); }
void PlayerManagerControls::setPlaybackRate(float rate) { player_.modes().setPlaybackRate(rate); }

// Signals after the modes have taken the new value, so a handler that calls effectivePlayMode() at
// once sees the result. The settings connection may announce the same change as well, so handlers
// should tolerate repeats.
void PlayerManagerControls::setPlayMode(PlayMode mode) {
    player_.modes().setPlayMode(mode);
    Q_EMIT playModeChanged();
}

double PlayerManagerControls::volume() const { return settings_.playerVolume(); }
PlayMode PlayerManagerControls::effectivePlayMode() const { return player_.modes().effectivePlayMode(); }
int PlayerManagerControls::queueLength() const { return int(player_.state().queue().size()); }
std::shared_ptr<Track> PlayerManagerControls::currentTrack() const { return player_.currentTrack(); }
double PlayerManagerControls::currentTime() const { return player_.timeline().currentTime(); }
double PlayerManagerControls::duration() const { return player_.timeline().duration(); }
float PlayerManagerControls::playbackRate() const { return player_.modes().playbackRate(); }
bool PlayerManagerControls::isCompanionMode() const { return player_.modes().isCompanionMode(); }
bool PlayerManagerControls::playerPageRateLocked() const { return settings_.playerPageRateLocked(); }
TrackChangeDirection PlayerManagerControls::lastTrackChangeDirection() const {
    return player_.state().lastTrackChangeDirection();
}

}  // namespace corvanel
