#pragma once

#include "playback/AudioError.h"
#include "playback/AudioFadeController.h"
#include "playback/PlaybackBackendService.h"
#include "playback/PlaybackState.h"

#include <functional>
#include <optional>

namespace corvanel {

// What the two media-player backends (video and live streams, podcast
// episodes) offer the player beyond PlaybackBackendService: their state, a
// rate and a volume of their own, and fades of that volume. Main thread.
class MediaPlayerBackend : public PlaybackBackendService, public VolumeFadeCancellable {
public:
    ~MediaPlayerBackend() override = default;

    // Runs once on the main thread after a load: none on success, else the failure.
    using LoadCompletion = std::function<void(const std::optional<AudioError>& error)>;

    virtual PlaybackState currentState() const = 0;
    // The rate the next play uses (initially 1).
    virtual float playbackRate() const = 0;
    virtual void setPlaybackRate(float rate) = 0;
    // The media player's own rate, set directly while it plays.
    virtual void setPlayerRate(float rate) = 0;
    // The media player's volume (0...1), which fades move.
    virtual float playerVolume() const = 0;
    virtual void setPlayerVolume(float volume) = 0;
    // The current item's duration when valid, not indefinite, finite and > 0.
    virtual std::optional<double> itemDuration() const = 0;
    // Ramps the player volume to `target` (0...1) along the ease-out curve,
    // 60 steps a second; at once when within 0.01 or `duration` <= 0. A newer
    // fade or cancelVolumeFade() drops the completion.
    virtual void fadeVolume(float target, double duration, std::function<void()> completion) = 0;
};

}  // namespace corvanel
