#pragma once

#include <QString>
#include <memory>

namespace corvanel {

class AudioError;
class Track;

// Tells the listener, in a toast, that `track` could not play, or, when it
// had played, that its playback stopped, and why: the error's own text.
// Main thread.
void announcePlaybackFailure(const AudioError& error, const std::shared_ptr<Track>& track, bool hadPlayed = false);
// The toast's text.
QString playbackFailureMessage(const AudioError& error, const std::shared_ptr<Track>& track, bool hadPlayed = false);

}  // namespace corvanel
