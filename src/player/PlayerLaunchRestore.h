#pragma once

#include "playback/PlaybackStateRestorer.h"

#include <memory>

namespace corvanel {

class PlayerPlaybackModes;
class PlayerSessionPersistence;
class PlayerState;
class PlayerTransport;

// Connects the launch restore to the player: the restorer reads and sets the
// player's queue through it, and a play asked for while the restore runs
// waits for it. Owns the restorer. Main thread.
class PlayerLaunchRestore final : private PlaybackStateRestorerHost {
public:
    // The restore reads the queue from `state` and `modes` and sets it through `transport`.
    PlayerLaunchRestore(PlayerTransport& transport, PlayerState& state, const PlayerPlaybackModes& modes,
                        PlayerSessionPersistence& session, SettingsManager& settings, UserDefaults* defaults);
    ~PlayerLaunchRestore() override;
    PlayerLaunchRestore(const PlayerLaunchRestore&) = delete;
    PlayerLaunchRestore& operator=(const PlayerLaunchRestore&) = delete;

    PlaybackStateRestorer& restorer() { return *restorer_; }
    // While set, a play with nothing to play waits for the restore to finish
    // (the transport asks the session); the play waiting runs when it ends.
    void setPlaybackStateRestoreInProgress(bool inProgress);

private:
    std::shared_ptr<Track> currentTrack() const override;
    int currentIndex() const override;
    PlayMode effectivePlayMode() const override;
    const std::vector<std::shared_ptr<Track>>& originalPlaylistTracks() const override;
    void setOriginalPlaylistTracks(std::vector<std::shared_ptr<Track>> tracks) override;
    const std::optional<PlaylistIdentifier>& originalPlaylistIdentifier() const override;
    void setOriginalPlaylistIdentifier(std::optional<PlaylistIdentifier> identifier) override;
    void setQueue(const std::vector<std::shared_ptr<Track>>& tracks, int startIndex,
                  const std::optional<PlaylistIdentifier>& identifier, bool preserveCurrentTrack,
                  std::optional<PlayMode> playMode) override;
    void setCurrentTrack(const std::vector<std::shared_ptr<Track>>& tracks, int index,
                         const std::optional<PlaylistIdentifier>& identifier, bool markPlaylistUsed) override;
    void shuffleTracks(std::vector<std::shared_ptr<Track>>& tracks) override;

    PlayerTransport& transport_;
    PlayerState& state_;
    const PlayerPlaybackModes& modes_;
    PlayerSessionPersistence& session_;
    std::unique_ptr<PlaybackStateRestorer> restorer_;
};

}  // namespace corvanel
