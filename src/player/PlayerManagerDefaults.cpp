#include "player/PlayerManagerDefaults.h"

#include "playback/AudioRouteManager.h"
#include "playback/AudioService.h"
#include "playback/NowPlayingInfoManager.h"
#include "playback/VideoPlaybackService.h"
#include "player/DockIconUpdater.h"

#include <QTimer>

namespace corvanel {
namespace {

// Stands in for the podcast backend this build does not have yet: every load
// fails as unsupported, so the player moves on.
template <class Base>
class UnavailableBackend : public Base {
public:
    double duration() const override { return 0; }
    void play() override {}
    void pause() override {}
    void stop() override {}
    void seek(double) override {}
    void setVolume(float volume) override {
        if (const auto v = PlaybackBackendService::clampedVolume(volume))
            volume_ = *v;
    }
    void requestAudioSessionReclaimOnNextPlay() override {}
    void cancelVolumeFade() override {}
    PlaybackState currentState() const override { return PlaybackState::idle(); }
    float playbackRate() const override { return rate_; }
    void setPlaybackRate(float rate) override { rate_ = rate; }
    void setPlayerRate(float) override {}
    float playerVolume() const override { return volume_; }
    void setPlayerVolume(float volume) override { volume_ = volume; }
    std::optional<double> itemDuration() const override { return std::nullopt; }
    void fadeVolume(float target, double, std::function<void()> completion) override {
        volume_ = target;
        if (completion)
            completion();
    }

protected:
    template <class Completion>
    static void failLater(Completion completion) {
        QTimer::singleShot(0, [completion = std::move(completion)] {
            if (completion)
                completion(AudioError::unsupportedFormat());
        });
    }

private:
    float rate_ = 1.0f;
    float volume_ = 1.0f;
};

class UnavailablePodcastBackend final : public UnavailableBackend<PodcastStreamingBackend> {
public:
    void setDelegate(PodcastStreamingServiceDelegate*) override {}
    void load(const QUrl&, LoadCompletion completion) override { failLater(std::move(completion)); }
};

}  // namespace

PlayerManager::Dependencies makeDefaultPlayerDependencies() {
    PlayerManager::Dependencies deps;
    deps.audioService = std::make_unique<AudioService>();
    deps.videoPlaybackService = std::make_unique<VideoPlaybackService>();
    deps.podcastStreamingService = std::make_unique<UnavailablePodcastBackend>();
    deps.audioRouteManager = std::make_unique<AudioRouteManager>();
    // The process's Now Playing outlives the player: not owned here.
    deps.nowPlaying = std::shared_ptr<NowPlayingCenter>(&NowPlayingInfoManager::shared(), [](NowPlayingCenter*) {});
    deps.dockIcon = std::make_shared<NullDockIconUpdater>();
    return deps;
}

void fillMissingPlayerBackends(PlayerManager::Dependencies& deps) {
    if (deps.audioService && deps.videoPlaybackService && deps.podcastStreamingService && deps.audioRouteManager)
        return;
    PlayerManager::Dependencies defaults = makeDefaultPlayerDependencies();
    if (!deps.audioService)
        deps.audioService = std::move(defaults.audioService);
    if (!deps.videoPlaybackService)
        deps.videoPlaybackService = std::move(defaults.videoPlaybackService);
    if (!deps.podcastStreamingService)
        deps.podcastStreamingService = std::move(defaults.podcastStreamingService);
    if (!deps.audioRouteManager)
        deps.audioRouteManager = std::move(defaults.audioRouteManager);
}

}  // namespace corvanel
