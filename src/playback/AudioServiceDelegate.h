#pragma once

#include "playback/AudioError.h"
#include "playback/PlaybackState.h"

namespace corvanel {

// What the audio-engine backend reports to the player, always on the main thread.
class AudioServiceDelegate {
public:
    virtual ~AudioServiceDelegate() = default;
    virtual void audioServiceDidChangeState(const PlaybackState& state) = 0;
    virtual void audioServiceDidUpdateTime(double seconds) = 0;
    virtual void audioServiceDidFinishPlaying() = 0;
    virtual void audioServiceDidFail(const AudioError& error) = 0;
};

}  // namespace corvanel
