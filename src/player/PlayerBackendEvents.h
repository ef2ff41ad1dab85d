#pragma once

#include "playback/AudioServiceDelegate.h"
#include "playback/VideoPlaybackBackend.h"
#include "podcasts/PodcastStreamingBackend.h"

#include <functional>

namespace corvanel {

class PlaybackBackends;
class PlayerManager;
class PodcastStreamKeeper;

// The three backends report here, from any thread; each report reaches the
// player on its own thread, in order, and none after the player is gone.
class PlayerBackendEvents : public AudioServiceDelegate,
                            public VideoPlaybackServiceDelegate,
                            public PodcastStreamingServiceDelegate {
public:
    // A completed podcast stream goes to `streams`, which lives as long as the player.
    PlayerBackendEvents(PlayerManager& player, PlaybackBackends& backends, PodcastStreamKeeper& streams);
    ~PlayerBackendEvents() override;
    PlayerBackendEvents(const PlayerBackendEvents&) = delete;
    PlayerBackendEvents& operator=(const PlayerBackendEvents&) = delete;

    void audioServiceDidChangeState(const PlaybackState& state) override;
    void audioServiceDidUpdateTime(double seconds) override;
    void audioServiceDidFinishPlaying() override;
    void audioServiceDidFail(const AudioError& error) override;
    void videoPlaybackServiceDidChangeState(const PlaybackState& state) override;
    void videoPlaybackServiceDidUpdateTime(double seconds) override;
    void videoPlaybackServiceDidFinishPlaying() override;
    void videoPlaybackServiceDidFail(const AudioError& error) override;
    void videoPlaybackServiceDidChangeVisualContentState(PlaybackVisualContentState state) override;
    void videoPlaybackServiceDidNotify() override {}
    void videoPlaybackServiceDidUpdateMediaInfo() override {}
    void podcastStreamingServiceDidChangeState(const PlaybackState& state) override;
    void podcastStreamingServiceDidUpdateTime(double seconds) override;
    void podcastStreamingServiceDidFinishPlaying() override;
    void podcastStreamingServiceDidFail(const AudioError& error) override;
    void podcastStreamingServiceDidNotify() override {}
    void podcastStreamingServiceDidCompleteCache(const PodcastStreamCacheFile& file) override;

private:
    // Runs `work` on the player's thread; `dropped` runs instead when the player is gone first.
    void onPlayerThread(std::function<void(PlayerManager&)> work, std::function<void()> dropped = {});

    PlayerManager& player_;
    PlaybackBackends& backends_;
    PodcastStreamKeeper& streams_;
};

}  // namespace corvanel
