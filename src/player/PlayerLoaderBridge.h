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

// Connects the track loader to the player: what it reads of the player's
// state and what its reports change there. Also owns the loader and the
// choice of backend for each track. Main thread.
class PlayerLoaderBridge final : private PlayerTrackLoaderHost {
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

    PlayerLoaderBridge(PlayerManager& player, PlaybackBackends& backends, Services services);
    ~PlayerLoaderBridge() override;
    PlayerLoaderBridge(const PlayerLoaderBridge&) = delete;
    PlayerLoaderBridge& operator=(const PlayerLoaderBridge&) = delete;

    PlayerTrackLoader& loader() { return loader_; }
    const PlayerTrackLoader& loader() const { return loader_; }
    PlaybackBackend backend(const Track& track) const;
    // Starts the current entry, after dropping entries deleted from the library.
    void playCurrentTrack();
    // The current entry changed while paused: it loads on the next play.
    void holdCurrentTrack();

private:
    std::shared_ptr<Track> trackBeingLoaded() const override;
    PlaybackBackend backendForLoad(const Track& track) const override;
    void loaderDidChangeState(const PlaybackState& state) override;
    QString loaderStateName() const override;
    void loaderCloudDownloadStarted() override;
    void loaderCloudDownloadEnded(bool downloaded) override;
    float loaderAudioRate() const override;
    float loaderVideoRate() const override;
    double loaderFadeSeconds() const override;
    float loaderUserVolume() const override;
    double loaderDuration() const override;
    void setLoaderDuration(double seconds) override;
    void loaderApplyStartPosition(const std::shared_ptr<Track>& track) override;
    void loaderHoldPaused(const std::shared_ptr<Track>& track) override;
    void loaderRecordEvent(const QString& name, const QString& reason, const QString& newState) override;
    void loaderDidStartTrack(double duration, const std::shared_ptr<Track>& track) override;
    void loaderDidStartAudio(const std::shared_ptr<Track>& track) override;
    int loaderQueueLength() const override;
    bool loaderAdvanceAfterFailure() override;
    void loaderStopAfterFailures() override;

    PlayerManager& player_;
    Services services_;
    std::unique_ptr<PlaybackBackendChoice> choice_;
    PlayerTrackLoader loader_;
};

}  // namespace corvanel
