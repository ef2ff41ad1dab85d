/*
 * Owns the three backends and routes each load, fade and volume change to the right one. A load
 * first goes through makeActive, which cancels fades and silences the other two, and then hands
 * the track or address to its backend. The asynchronous results come back through lambdas that
 * check whether the context still lives and, except for audio, whether the generation is
 * unchanged. The generation is only read here: callers move it on with supersede().
 */
#include "player/PlaybackBackends.h"

#include "library/CloudDownloadWaiter.h"
#include "playback/AudioFadeController.h"
#include "playback/AudioService.h"
#include "playback/VideoPlaybackBackend.h"
#include "podcasts/PodcastStreamingBackend.h"

#include <QPointer>
#include <cmath>

namespace corvanel {

PlaybackBackends::PlaybackBackends(std::unique_ptr<AudioService> audio, std::unique_ptr<VideoPlaybackBackend> video,
                                   std::unique_ptr<PodcastStreamingBackend> podcast,
                                   CloudDownloadWaiter& cloudDownloads)
    : audio_(std::move(audio)), video_(std::move(video)), podcast_(std::move(podcast)),
      cloudDownloads_(cloudDownloads) {
    fades_ = std::make_unique<AudioFadeController>(*audio_, video_.get(), podcast_.get());
}

PlaybackBackends::~PlaybackBackends() {
    // The fade controller was built on the three backends, so it is stopped and destroyed while
    // they still exist.
    fades_->cancelFades();
    fades_.reset();
}

PlaybackBackendService& PlaybackBackends::activeService() const {
    switch (active_) {
    case PlaybackBackend::video:
        return *video_;
    case PlaybackBackend::podcastStreaming:
        return *podcast_;
    case PlaybackBackend::audio:
        break;
    }
    // Audio is returned after the switch so that every path yields a service.
    return *audio_;
}

void PlaybackBackends::makeActive(PlaybackBackend backend) {
    // A fade still running would go on changing the volume of a backend that is about to be
    // stopped or reloaded.
    fades_->cancelFades();
    const bool changed = active_ != backend;
    active_ = backend;
    if (backend != PlaybackBackend::audio)
        audio_->stop();
    if (backend != PlaybackBackend::video)
        video_->stop();
    if (backend != PlaybackBackend::podcastStreaming)
        podcast_->stop();
    // Called last, when activeService() already answers with the new backend and the others have
    // been told to stop. Loading again on the same backend does not call it.
    if (changed && onActiveChanged_)
        onActiveChanged_();
}

void PlaybackBackends::loadAudio(const std::shared_ptr<Track>& track, QObject* context,
                                 std::function<void(const std::optional<AudioLoadResult>&)> done) {
    makeActive(PlaybackBackend::audio);
    QPointer<QObject> guard(context);
    // Only the context is checked, so the outcome of a superseded audio load still reaches `done`,
    // which has to compare generations itself if that matters.
    audio_->load(track, [guard, done = std::move(done)](const std::optional<AudioLoadResult>& outcome) {
        if (guard)
            done(outcome);
    });
}

void PlaybackBackends::loadVideo(const std::shared_ptr<Track>& track, QObject* context,
                                 std::function<void(const std::optional<AudioError>&)> done) {
    makeActive(PlaybackBackend::video);
    // Remembered, not raised: the caller supersedes before starting a new attempt. A load begun at
    // generation 4 is dropped once supersede() has made it 5, but two loads within the same
    // generation both pass that check.
    const std::uint64_t generation = generation_;
    QPointer<QObject> guard(context);
    video_->load(track, [this, guard, generation, done = std::move(done)](const std::optional<AudioError>& error) {
        // A stop, another track or a newer load since: the result is stale.
        if (guard && generation == generation_ && active_ == PlaybackBackend::video)
            done(error);
    });
}

void PlaybackBackends::loadPodcast(const QUrl& url, QObject* context,
                                   std::function<void(const std::optional<AudioError>&)> done) {
    makeActive(PlaybackBackend::podcastStreaming);
    const std::uint64_t generation = generation_;
    QPointer<QObject> guard(context);
    podcast_->load(url, [this, guard, generation, done = std::move(done)](const std::optional<AudioError>& error) {
        if (guard && generation == generation_ && active_ == PlaybackBackend::podcastStreaming)
            done(error);
    });
}

void PlaybackBackends::awaitCloudDownload(const QUrl& url, QObject* context, std::function<void(bool)> done) {
    const std::uint64_t generation = generation_;
    // Stays set when the wait ends, as nothing in this method clears it; that is left to the
    // caller through setCloudWaitPending. The active backend is neither changed nor stopped by the
    // wait.
    cloudWaitPending_ = true;
    CloudDownloadWaiter::Configuration configuration;
    configuration.maxTimeout = 1800;
    configuration.stallTimeout = 60;
    configuration.checkInterval = 1'000'000'000;
    QPointer<QObject> guard(context);
    cloudDownloads_.waitForDownload(url, configuration, [this, guard, generation, done = std::move(done)](bool downloaded) {
        // Stopped, moved on or asked again meanwhile: this wait is over.
        if (guard && generation == generation_)
            done(downloaded);
    });
}

// The inactive backends get the volume too, so a later switch does not bring back an older
// setting.
void PlaybackBackends::setVolume(float volume) {
    audio_->setVolume(volume);
    video_->setVolume(volume);
    podcast_->setVolume(volume);
}

void PlaybackBackends::requestReclaimOnNextPlay() {
    audio_->requestAudioSessionReclaimOnNextPlay();
    video_->requestAudioSessionReclaimOnNextPlay();
    podcast_->requestAudioSessionReclaimOnNextPlay();
}

// Leaves the active backend, the generation and the loaded track as they are; a caller that wants
// pending results dropped must also call supersede().
void PlaybackBackends::stopAll() {
    audio_->stop();
    video_->stop();
    podcast_->stop();
}

void PlaybackBackends::applyRates(float audioRate, float videoRate, float podcastRate) {
    audio_->setPlaybackRate(audioRate);
    video_->setPlaybackRate(videoRate);
    if (video_->currentState().isPlaying())
        video_->setPlayerRate(videoRate);
    podcast_->setPlaybackRate(podcastRate);
    if (podcast_->currentState().isPlaying())
        podcast_->setPlayerRate(podcastRate);
}

void PlaybackBackends::fadeOutActive(double seconds, std::function<void()> completion) {
    switch (active_) {
    case PlaybackBackend::audio:
        fadeAudioTo(0, seconds, std::move(completion));
        break;
    case PlaybackBackend::video:
        video_->fadeVolume(0, seconds, std::move(completion));
        break;
    case PlaybackBackend::podcastStreaming:
        podcast_->fadeVolume(0, seconds, std::move(completion));
        break;
    }
}

void PlaybackBackends::fadeInActive(float target, double seconds) {
    switch (active_) {
    case PlaybackBackend::audio:
        fadeAudioTo(target, seconds, {});
        break;
    case PlaybackBackend::video:
        video_->fadeVolume(target, seconds, {});
        break;
    case PlaybackBackend::podcastStreaming:
        podcast_->fadeVolume(target, seconds, {});
        break;
    }
}

// Fades from the current user volume. Within 0.01 of the target there is nothing to hear, so the
// volume is set directly: 0.005 to 0 jumps, 0.8 to 0 is faded. In the short case `completion` runs
// before this method returns, so callers must be ready for it at once.
void PlaybackBackends::fadeAudioTo(float target, double seconds, std::function<void()> completion) {
    const float from = audio_->userVolume();
    if (std::abs(from - target) < 0.01f) {
        audio_->setVolume(target);
        if (completion)
            completion();
        return;
    }
    fades_->fadeAudio(from, target, seconds, std::move(completion));
}

void PlaybackBackends::silenceActive() { setActiveVolume(0); }

// The media players take this through setPlayerVolume, a separate call from the setVolume that
// reaches all three backends; the audio engine uses setVolume for both.
void PlaybackBackends::setActiveVolume(float volume) {
    switch (active_) {
    case PlaybackBackend::audio:
        audio_->setVolume(volume);
        break;
    case PlaybackBackend::video:
        video_->setPlayerVolume(volume);
        break;
    case PlaybackBackend::podcastStreaming:
        podcast_->setPlayerVolume(volume);
        break;
    }
}

}  // namespace corvanel
