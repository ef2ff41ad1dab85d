#pragma once

#include "playback/AudioError.h"
#include "playback/PlaybackState.h"

#include <QString>

namespace corvanel {

class AudioServiceDelegate;

// The audio backend's playback state and what it tells about it: the
// delegate hears of states, time, the end and failures; the diagnostics log
// gets each step. Main thread.
class AudioStateReporter {
public:
    AudioServiceDelegate* delegate() const { return delegate_; }
    // Not owned; the delegate clears itself before it goes away.
    void setDelegate(AudioServiceDelegate* delegate) { delegate_ = delegate; }

    const PlaybackState& state() const { return state_; }
    // Records and reports a change; the same state again is not reported.
    void setState(const PlaybackState& state);
    // A step in the diagnostics log, from the current state to `newName`.
    void record(const QString& event, const QString& reason, const QString& newName) const;

    void reportTime(double seconds) const;
    void reportFailure(const AudioError& error) const;
    void reportFinished() const;

private:
    AudioServiceDelegate* delegate_ = nullptr;
    PlaybackState state_ = PlaybackState::idle();
};

}  // namespace corvanel
