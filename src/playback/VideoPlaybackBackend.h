#pragma once

#include "playback/AudioError.h"
#include "playback/AudioFadeController.h"
#include "playback/PlaybackBackendService.h"
#include "playback/PlaybackState.h"
#include "playback/PlaybackVisualContentState.h"

#include <functional>
#include <memory>
#include <optional>

namespace corvanel {

class AudioOutputTapSource;

class Track;

// What the media-player backend reports to the player. Callbacks may come on
// any thread; the player brings them onto the main thread itself.
class VideoPlaybackServiceDelegate {
public:
    virtual ~VideoPlaybackServiceDelegate() = default;
    virtual void videoPlaybackServiceDidChangeState(const PlaybackState& state) = 0;
    virtual void videoPlaybackServiceDidUpdateTime(double seconds) = 0;
    virtual void videoPlaybackServiceDidFinishPlaying() = 0;
    virtual void videoPlaybackServiceDidFail(const AudioError& error) = 0;
    virtual void videoPlaybackServiceDidChangeVisualContentState(PlaybackVisualContentState state) = 0;
    // The transcription-capture state changed.
    virtual void videoPlaybackServiceDidNotify() = 0;
    // The live-stream spectrum-capture state changed.
    virtual void videoPlaybackServiceDidUpdateMediaInfo() = 0;
};

// The backend for video files, live streams and HLS streams (a media player
// with its own volume and rate). Main thread.
class VideoPlaybackBackend : public PlaybackBackendService, public VolumeFadeCancellable {
public:
    ~VideoPlaybackBackend() override = default;

    // Not owned; held weakly (the delegate clears itself before it goes away).
    virtual void setDelegate(VideoPlaybackServiceDelegate* delegate) = 0;

    // Prepares the item of a video file or a stream. `completion` runs once on
    // the main thread: none on success, else the failure.
    using LoadCompletion = std::function<void(const std::optional<AudioError>& error)>;
    virtual void load(const std::shared_ptr<Track>& track, LoadCompletion completion) = 0;

    virtual PlaybackState currentState() const = 0;
    // The rate the next play uses (initially 1).
    virtual float playbackRate() const = 0;
    virtual void setPlaybackRate(float rate) = 0;
    // The media player's own rate, set directly while it plays.
    virtual void setPlayerRate(float rate) = 0;
    // The media player's volume (0...1), which fades move.
    virtual float playerVolume() const = 0;
    virtual void setPlayerVolume(float volume) = 0;
    // The current item's duration when valid, not indefinite and finite.
    virtual std::optional<double> itemDuration() const = 0;
    // Ramps the player volume to `target` (0...1) along the ease-out curve,
    // 60 steps a second; at once when within 0.01 or `duration` <= 0. A newer
    // fade or cancelVolumeFade() drops the completion.
    virtual void fadeVolume(float target, double duration, std::function<void()> completion) = 0;
    // The player's own position now, between time reports; none when unknown.
    virtual std::optional<double> livePosition() const { return std::nullopt; }
    // What the spectrum analyzer taps while this backend plays; none when it cannot.
    virtual AudioOutputTapSource* audioOutputTapSource() { return nullptr; }
};

}  // namespace corvanel
