#pragma once

#include "player/PlayerTrackLoader.h"

#include <functional>
#include <memory>

namespace corvanel {

class LoudnessScanner;
class NowPlayingCenter;
class PlaybackBackendChoice;
class PlayerManager;
class SettingsManager;

// Owns the track loader and the choice of backend for each track, starts
// the current entry, and is the one place that acts on what happened to a
// load: a start is announced, a failure advances or stops. Main thread.
class PlayerLoading final {
public:
    // What the loader needs beyond the player and its backends.
    struct Services {
        CloudDownloadWaiter& cloudDownloads;
        NowPlayingCenter& nowPlaying;
        SettingsManager& settings;
        std::function<void(const std::shared_ptr<Track>&)> showTrackIcon;  // the window icon
        std::function<LoudnessScanner&()> scanner;
        std::function<bool(const QString& path)> fileHasVideoStream;
    };

    PlayerLoading(PlayerManager& player, PlaybackBackends& backends, Services services);
    ~PlayerLoading();
    PlayerLoading(const PlayerLoading&) = delete;
    PlayerLoading& operator=(const PlayerLoading&) = delete;

    PlayerTrackLoader& loader() { return *loader_; }
    const PlayerTrackLoader& loader() const { return *loader_; }
    PlaybackBackend backend(const Track& track) const;
    const PlaybackBackendChoice& choice() const { return *choice_; }
    // Starts the current entry, after dropping entries deleted from the library.
    void playCurrentTrack();
    // The current entry changed while paused: it loads on the next play.
    void holdCurrentTrack();
    // Acts on what happened to a load.
    void apply(const LoadOutcome& outcome);

private:
    PlayerManager& player_;
    Services services_;
    std::unique_ptr<PlaybackBackendChoice> choice_;
    std::unique_ptr<PlayerTrackLoader> loader_;
};

}  // namespace corvanel
