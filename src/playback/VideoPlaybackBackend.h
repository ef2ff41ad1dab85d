#pragma once

#include "playback/MediaPlayerBackend.h"
#include "playback/PlaybackVisualContentState.h"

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
class VideoPlaybackBackend : public MediaPlayerBackend {
public:
    ~VideoPlaybackBackend() override = default;

    // Not owned; held weakly (the delegate clears itself before it goes away).
    virtual void setDelegate(VideoPlaybackServiceDelegate* delegate) = 0;

    // Prepares the item of a video file or a stream (see LoadCompletion).
    virtual void load(const std::shared_ptr<Track>& track, LoadCompletion completion) = 0;
    // The player's own position now, between time reports; none when unknown.
    virtual std::optional<double> livePosition() const { return std::nullopt; }
    // What the spectrum analyzer taps while this backend plays; none when it cannot.
    virtual AudioOutputTapSource* audioOutputTapSource() { return nullptr; }
};

}  // namespace corvanel
