/*
 * Answers the restorer's questions from the player's state and modes and passes its changes on.
 * The original playlist is written straight to the state's entries, while a new queue or current
 * track goes through the transport. The restorer gets this object as its host on creation and
 * loses it again before destruction.
 */
#include "player/PlayerLaunchRestore.h"

#include "player/PlayerPlaybackModes.h"
#include "player/PlayerSessionPersistence.h"
#include "player/PlayerState.h"
#include "player/PlayerTransport.h"

namespace corvanel {

// The restorer is created last, when the references its calls back would use are already set. The
// cast is written out because the host base is private, so make_unique could not convert the
// pointer itself.
PlayerLaunchRestore::PlayerLaunchRestore(PlayerTransport& transport, PlayerState& state,
                                         const PlayerPlaybackModes& modes, PlayerSessionPersistence& session,
                                         SettingsManager& settings, UserDefaults* defaults)
    : transport_(transport),
      state_(state),
      modes_(modes),
      session_(session),
      restorer_(
          std::make_unique<PlaybackStateRestorer>(static_cast<PlaybackStateRestorerHost*>(this), settings, defaults)) {}

// The restorer is destroyed after this body, so its pointer back to this object is cleared first.
PlayerLaunchRestore::~PlayerLaunchRestore() { restorer_->setHost(nullptr); }

void PlayerLaunchRestore::setPlaybackStateRestoreInProgress(bool inProgress) {
    // True means a held play is due now; it starts without reclaiming the audio session.
    if (session_.setRestoreInProgress(inProgress))
        transport_.play(false);
}

std::shared_ptr<Track> PlayerLaunchRestore::currentTrack() const { return state_.currentTrack(); }
int PlayerLaunchRestore::currentIndex() const { return state_.currentIndex(); }
PlayMode PlayerLaunchRestore::effectivePlayMode() const { return modes_.effectivePlayMode(); }
// A reference into the player's own entries, not a copy, so setting the original tracks can change
// what the caller is holding.
const std::vector<std::shared_ptr<Track>>& PlayerLaunchRestore::originalPlaylistTracks() const {
    return state_.entries().originalTracks();
}
void PlayerLaunchRestore::setOriginalPlaylistTracks(std::vector<std::shared_ptr<Track>> tracks) {
    state_.entries().setOriginalTracks(std::move(tracks));
}
const std::optional<PlaylistIdentifier>& PlayerLaunchRestore::originalPlaylistIdentifier() const {
    return state_.entries().originalIdentifier();
}
void PlayerLaunchRestore::setOriginalPlaylistIdentifier(std::optional<PlaylistIdentifier> identifier) {
    state_.entries().setOriginalIdentifier(std::move(identifier));
}
void PlayerLaunchRestore::setQueue(const std::vector<std::shared_ptr<Track>>& tracks, int startIndex,
                                   const std::optional<PlaylistIdentifier>& identifier, bool preserveCurrentTrack,
                                   std::optional<PlayMode> playMode) {
    transport_.setQueue(tracks, startIndex, identifier, preserveCurrentTrack, playMode);
}
void PlayerLaunchRestore::setCurrentTrack(const std::vector<std::shared_ptr<Track>>& tracks, int index,
                                          const std::optional<PlaylistIdentifier>& identifier, bool markPlaylistUsed) {
    transport_.setCurrentTrack(tracks, index, identifier, markPlaylistUsed);
}
void PlayerLaunchRestore::shuffleTracks(std::vector<std::shared_ptr<Track>>& tracks) {
    state_.entries().shuffle(tracks);
}

}  // namespace corvanel
