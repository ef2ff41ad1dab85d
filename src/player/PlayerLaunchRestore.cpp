#include "player/PlayerLaunchRestore.h"

#include "player/PlayerManager.h"
#include "player/PlayerPlaybackModes.h"
#include "player/PlayerSessionPersistence.h"
#include "player/PlayerState.h"

namespace corvanel {

PlayerLaunchRestore::PlayerLaunchRestore(PlayerManager& player, PlayerSessionPersistence& session,
                                         SettingsManager& settings, UserDefaults* defaults)
    : player_(player),
      session_(session),
      restorer_(
          std::make_unique<PlaybackStateRestorer>(static_cast<PlaybackStateRestorerHost*>(this), settings, defaults)) {}

PlayerLaunchRestore::~PlayerLaunchRestore() { restorer_->setHost(nullptr); }

void PlayerLaunchRestore::setPlaybackStateRestoreInProgress(bool inProgress) {
    if (session_.setRestoreInProgress(inProgress))
        player_.play(false);
}

bool PlayerLaunchRestore::deferPlayUntilRestore() {
    return session_.deferPlay(player_.currentTrack() || !player_.state().queue().empty());
}

std::shared_ptr<Track> PlayerLaunchRestore::currentTrack() const { return player_.currentTrack(); }
int PlayerLaunchRestore::currentIndex() const { return player_.state().currentIndex(); }
PlayMode PlayerLaunchRestore::effectivePlayMode() const { return player_.modes().effectivePlayMode(); }
const std::vector<std::shared_ptr<Track>>& PlayerLaunchRestore::originalPlaylistTracks() const {
    return player_.state().entries().originalTracks();
}
void PlayerLaunchRestore::setOriginalPlaylistTracks(std::vector<std::shared_ptr<Track>> tracks) {
    player_.state().entries().setOriginalTracks(std::move(tracks));
}
const std::optional<PlaylistIdentifier>& PlayerLaunchRestore::originalPlaylistIdentifier() const {
    return player_.state().entries().originalIdentifier();
}
void PlayerLaunchRestore::setOriginalPlaylistIdentifier(std::optional<PlaylistIdentifier> identifier) {
    player_.state().entries().setOriginalIdentifier(std::move(identifier));
}
void PlayerLaunchRestore::setQueue(const std::vector<std::shared_ptr<Track>>& tracks, int startIndex,
                                   const std::optional<PlaylistIdentifier>& identifier, bool preserveCurrentTrack,
                                   std::optional<PlayMode> playMode) {
    player_.setQueue(tracks, startIndex, identifier, preserveCurrentTrack, playMode);
}
void PlayerLaunchRestore::setCurrentTrack(const std::vector<std::shared_ptr<Track>>& tracks, int index,
                                          const std::optional<PlaylistIdentifier>& identifier, bool markPlaylistUsed) {
    player_.setCurrentTrack(tracks, index, identifier, markPlaylistUsed);
}
void PlayerLaunchRestore::shuffleTracks(std::vector<std::shared_ptr<Track>>& tracks) {
    player_.state().entries().shuffle(tracks);
}

}  // namespace corvanel
