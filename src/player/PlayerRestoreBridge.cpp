/*
 * Gives the startup restorer its access to the player and holds back a play that comes too early.
 * The restorer reads and writes the queue, the original list and the current track through the
 * host methods, which pass straight to the player. The session keeps the waiting play, and this
 * class supplies what it needs to decide and starts that play when the restore ends.
 */
#include "player/PlayerRestoreBridge.h"

#include "player/PlayerManager.h"
#include "player/PlayerPlaybackModes.h"
#include "player/PlayerSessionPersistence.h"
#include "player/PlayerState.h"

namespace corvanel {

PlayerRestoreBridge::PlayerRestoreBridge(PlayerManager& player, PlayerSessionPersistence& session,
                                         SettingsManager& settings, UserDefaults* defaults)
    : player_(player),
      session_(session),
      restorer_(
          std::make_unique<PlaybackStateRestorer>(static_cast<PlaybackStateRestorerHost*>(this), settings, defaults)) {}

// The restorer holds a plain pointer to this object, so it is cleared before the object goes.
PlayerRestoreBridge::~PlayerRestoreBridge() { restorer_->setHost(nullptr); }

// The session has already dropped its restore flag when it answers true, so this play is not
// deferred again.
void PlayerRestoreBridge::setPlaybackStateRestoreInProgress(bool inProgress) {
    if (session_.setRestoreInProgress(inProgress))
        player_.play(false);
}

// Either a current track or a non-empty queue counts as something to play, and then the play goes
// ahead even during a restore.
bool PlayerRestoreBridge::deferPlayUntilRestore() {
    return session_.deferPlay(player_.currentTrack() || !player_.state().queue().empty());
}

std::shared_ptr<Track> PlayerRestoreBridge::currentTrack() const { return player_.currentTrack(); }
int PlayerRestoreBridge::currentIndex() const { return player_.state().currentIndex(); }
PlayMode PlayerRestoreBridge::effectivePlayMode() const { return player_.modes().effectivePlayMode(); }
const std::vector<std::shared_ptr<Track>>& PlayerRestoreBridge::originalPlaylistTracks() const {
    return player_.state().entries().originalTracks();
}
void PlayerRestoreBridge::setOriginalPlaylistTracks(std::vector<std::shared_ptr<Track>> tracks) {
    player_.state().entries().setOriginalTracks(std::move(tracks));
}
const std::optional<PlaylistIdentifier>& PlayerRestoreBridge::originalPlaylistIdentifier() const {
    return player_.state().entries().originalIdentifier();
}
void PlayerRestoreBridge::setOriginalPlaylistIdentifier(std::optional<PlaylistIdentifier> identifier) {
    player_.state().entries().setOriginalIdentifier(std::move(identifier));
}
void PlayerRestoreBridge::setQueue(const std::vector<std::shared_ptr<Track>>& tracks, int startIndex,
                                   const std::optional<PlaylistIdentifier>& identifier, bool preserveCurrentTrack,
                                   std::optional<PlayMode> playMode) {
    player_.setQueue(tracks, startIndex, identifier, preserveCurrentTrack, playMode);
}
void PlayerRestoreBridge::setCurrentTrack(const std::vector<std::shared_ptr<Track>>& tracks, int index,
                                          const std::optional<PlaylistIdentifier>& identifier, bool markPlaylistUsed) {
    player_.setCurrentTrack(tracks, index, identifier, markPlaylistUsed);
}
// Shuffles the caller's list in place with the queue's own shuffle; the player's queue is not
// assigned here.
void PlayerRestoreBridge::shuffleTracks(std::vector<std::shared_ptr<Track>>& tracks) {
    player_.state().entries().shuffle(tracks);
}

}  // namespace corvanel
