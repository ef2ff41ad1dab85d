#pragma once

#include "playback/AudioError.h"
#include "playback/AudioFadeController.h"
#include "playback/PlaybackBackendService.h"
#include "playback/PlaybackState.h"

#include <QString>
#include <QUrl>
#include <functional>
#include <optional>

namespace corvanel {

// A podcast stream downloaded completely while it played.
struct PodcastStreamCacheFile {
    QUrl originalURL;   // the streamed remote address
    QUrl temporaryURL;  // the finished cache file on disk
    QString contentType;  // the MIME type the server gave
};

// What the podcast streaming backend reports to the player. Callbacks may
// come on any thread; the cache completion comes on the main thread.
class PodcastStreamingServiceDelegate {
public:
    virtual ~PodcastStreamingServiceDelegate() = default;
    virtual void podcastStreamingServiceDidChangeState(const PlaybackState& state) = 0;
    virtual void podcastStreamingServiceDidUpdateTime(double seconds) = 0;
    virtual void podcastStreamingServiceDidFinishPlaying() = 0;
    virtual void podcastStreamingServiceDidFail(const AudioError& error) = 0;
    // The transcription-capture state changed.
    virtual void podcastStreamingServiceDidNotify() = 0;
    virtual void podcastStreamingServiceDidCompleteCache(const PodcastStreamCacheFile& file) = 0;
};

// The backend that streams podcast episodes through a caching loader.
// Main thread.
class PodcastStreamingBackend : public PlaybackBackendService, public VolumeFadeCancellable {
public:
    ~PodcastStreamingBackend() override = default;

    virtual void setDelegate(PodcastStreamingServiceDelegate* delegate) = 0;

    // Prepares the streaming item of an episode URL; `completion` runs once on
    // the main thread: none on success, else the failure.
    using LoadCompletion = std::function<void(const std::optional<AudioError>& error)>;
    virtual void load(const QUrl& url, LoadCompletion completion) = 0;

    virtual PlaybackState currentState() const = 0;
    virtual float playbackRate() const = 0;
    virtual void setPlaybackRate(float rate) = 0;
    virtual void setPlayerRate(float rate) = 0;
    virtual float playerVolume() const = 0;
    virtual void setPlayerVolume(float volume) = 0;
    // The current item's duration when valid, not indefinite, finite and > 0.
    virtual std::optional<double> itemDuration() const = 0;
    virtual void fadeVolume(float target, double duration, std::function<void()> completion) = 0;
};

}  // namespace corvanel
