#pragma once

#include "playback/AudioServiceDelegate.h"
#include "playback/VideoPlaybackBackend.h"
#include "player/PlaybackBackend.h"
#include "podcasts/PodcastStreamingBackend.h"

#include <QObject>
#include <functional>
#include <memory>

namespace corvanel {

class ListeningStatsSessionTracker;
class NowPlayingCenter;
class PlaybackBackends;
class PlayerEventRecorder;
class PlayerLoading;
class PlayerPlaybackModes;
class PlayerSessionWriter;
class PlayerState;
class PlayerStateChanges;
class PlayerTimeline;
class PlayerTransport;
class PodcastStreamKeeper;

// The three backends report here, from any thread; each report reaches the
// player on its own thread, in order, and none after the player is gone,
// where only the active backend's reports change the player.
class PlayerBackendEvents : public AudioServiceDelegate,
                            public VideoPlaybackServiceDelegate,
                            public PodcastStreamingServiceDelegate {
public:
    // What the reports change and what follows an item's end.
    struct Parts {
        QObject& context;  // the transport: the reports run on its thread, none after it is gone
        PlayerTransport& transport;
        PlayerStateChanges& stateChanges;
        PlaybackBackends& backends;
        PlayerState& state;
        const PlayerPlaybackModes& modes;
        PlayerTimeline& timeline;
        PlayerLoading& loading;
        PlayerEventRecorder& recorder;
        ListeningStatsSessionTracker& listeningStats;
        NowPlayingCenter& nowPlaying;
        PlayerSessionWriter& sessionWriter;
    };

    // A completed podcast stream goes to `streams`.
    PlayerBackendEvents(Parts parts, std::unique_ptr<PodcastStreamKeeper> streams);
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

    // The reports on the player's thread.
    void handleBackendStateChange(const PlaybackState& state, PlaybackBackend backend);
    void handleTimeUpdate(PlaybackBackend backend, double time, double duration);
    // The item ended: the play mode says what follows.
    void handleBackendPlaybackFinished(PlaybackBackend backend);
    void handleVisualContentState(PlaybackVisualContentState state);

private:
    // Runs `work` on the player's thread; `dropped` runs instead when the player is gone first.
    void onPlayerThread(std::function<void()> work, std::function<void()> dropped = {});

    Parts parts_;
    PlaybackBackends& backends_;
    std::unique_ptr<PodcastStreamKeeper> streams_;
};

}  // namespace corvanel
