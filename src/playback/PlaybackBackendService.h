#pragma once

#include <algorithm>
#include <cmath>
#include <optional>

namespace corvanel {

// How the player drives whichever backend is active (the audio engine, the
// media player for video and live streams, the podcast stream). The calls
// return nothing: outcomes reach the player through the backend's delegate.
class PlaybackBackendService {
public:
    virtual ~PlaybackBackendService() = default;

    // Length of the loaded item in seconds; 0 when nothing is loaded.
    virtual double duration() const = 0;
    // Starts, or resumes from the current position, the loaded item.
    virtual void play() = 0;
    // Halts at the current position, keeping the item loaded.
    virtual void pause() = 0;
    // Ends playback of the item.
    virtual void stop() = 0;
    // Moves the play position of the loaded item.
    virtual void seek(double seconds) = 0;
    // Every backend limits the volume to 0...1 (see clampedVolume).
    virtual void setVolume(float volume) = 0;
    // Asks the backend to take the audio output back the next time it plays;
    // backends only record the request.
    virtual void requestAudioSessionReclaimOnNextPlay() = 0;

    // The volume a backend applies: limited to 0...1; none for a value that
    // is not a number, which backends ignore.
    static std::optional<float> clampedVolume(float volume) {
        if (std::isnan(volume))
            return std::nullopt;
        return std::clamp(volume, 0.0f, 1.0f);
    }
};

}  // namespace corvanel
