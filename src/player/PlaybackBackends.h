#pragma once

#include "player/PlaybackBackend.h"

#include <QUrl>
#include <QUuid>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class QObject;

namespace corvanel {

class AudioError;
class AudioFadeController;
class AudioService;
struct AudioLoadResult;
class CloudDownloadWaiter;
class PlaybackBackendService;
class PodcastStreamingBackend;
class Track;
class VideoPlaybackBackend;

// The player's three backends and which one holds the track: loading a track
// on one (which stops the other two), waiting for a cloud placeholder first,
// volume, rates and fades of the active one. Every load or wait belongs to a
// generation; a result of an older one is dropped. Main thread.
class PlaybackBackends {
public:
    PlaybackBackends(std::unique_ptr<AudioService> audio, std::unique_ptr<VideoPlaybackBackend> video,
                     std::unique_ptr<PodcastStreamingBackend> podcast, CloudDownloadWaiter& cloudDownloads);
    ~PlaybackBackends();

    AudioService& audio() const { return *audio_; }
    VideoPlaybackBackend& video() const { return *video_; }
    PodcastStreamingBackend& podcast() const { return *podcast_; }
    AudioFadeController& fades() const { return *fades_; }
    PlaybackBackend active() const { return active_; }
    // Told when another backend becomes the active one.
    void setOnActiveChanged(std::function<void()> changed) { onActiveChanged_ = std::move(changed); }
    PlaybackBackendService& activeService() const;

    // --- Generations and pending loads ----------------------------------------------
    std::uint64_t generation() const { return generation_; }
    // A stop, a new current track or a new attempt: what is under way does nothing.
    void supersede() { ++generation_; }
    // Whether the load (or cloud wait) under way plays when it ends.
    bool autoplayAfterLoad() const { return autoplayAfterLoad_; }
    void setAutoplayAfterLoad(bool on) { autoplayAfterLoad_ = on; }
    // The audio engine's load under way plays when it ends.
    bool pendingAudioAutoplay() const { return pendingAudioAutoplay_; }
    void setPendingAudioAutoplay(bool on) { pendingAudioAutoplay_ = on; }
    // A wait for a placeholder: nothing was handed to a backend yet.
    bool cloudWaitPending() const { return cloudWaitPending_; }
    void setCloudWaitPending(bool on) { cloudWaitPending_ = on; }
    // The track the active backend holds, once its load landed; none after a stop.
    const std::optional<QUuid>& loadedTrackID() const { return loadedTrackID_; }
    void setLoadedTrackID(const std::optional<QUuid>& id) { loadedTrackID_ = id; }
    void forgetLoadedTrack() { loadedTrackID_.reset(); }

    // --- Loading --------------------------------------------------------------------------
    // Each makes its backend the active one and stops the other two. `done`
    // runs on the main thread while `context` lives; the media-player loads
    // call it only while their generation is current and their backend active.
    void loadAudio(const std::shared_ptr<Track>& track, QObject* context,
                   std::function<void(const std::optional<AudioLoadResult>&)> done);
    void loadVideo(const std::shared_ptr<Track>& track, QObject* context,
                   std::function<void(const std::optional<AudioError>&)> done);
    void loadPodcast(const QUrl& url, QObject* context, std::function<void(const std::optional<AudioError>&)> done);
    // Waits for a cloud placeholder to arrive; `done(downloaded)` only while the generation is current.
    void awaitCloudDownload(const QUrl& url, QObject* context, std::function<void(bool downloaded)> done);

    // --- All three ------------------------------------------------------------------------
    void setVolume(float volume);
    void requestReclaimOnNextPlay();
    void stopAll();
    // Rates for the backends; the media players also take theirs at once while they play.
    void applyRates(float audioRate, float videoRate, float podcastRate);

    // --- The active one ---------------------------------------------------------------------
    void fadeOutActive(double seconds, std::function<void()> completion);
    void fadeInActive(float target, double seconds);
    void silenceActive();
    void setActiveVolume(float volume);

private:
    void fadeAudioTo(float target, double seconds, std::function<void()> completion);
    void makeActive(PlaybackBackend backend);

    std::unique_ptr<AudioService> audio_;
    std::unique_ptr<VideoPlaybackBackend> video_;
    std::unique_ptr<PodcastStreamingBackend> podcast_;
    std::unique_ptr<AudioFadeController> fades_;
    CloudDownloadWaiter& cloudDownloads_;
    PlaybackBackend active_ = PlaybackBackend::audio;
    std::function<void()> onActiveChanged_;
    std::uint64_t generation_ = 0;
    bool autoplayAfterLoad_ = true;
    bool pendingAudioAutoplay_ = false;
    bool cloudWaitPending_ = false;
    std::optional<QUuid> loadedTrackID_;
};

}  // namespace corvanel
