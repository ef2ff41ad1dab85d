#pragma once

#include "model/PlayMode.h"
#include "model/PlaylistIdentifier.h"
#include "player/QueueAdvanceTrigger.h"

#include <memory>
#include <optional>
#include <vector>

namespace corvanel {

class Track;

// The transport and the queue it plays, as the parts above it ask for them
// (a queue edit, a backend's end of item, the launch restore, a device
// change) and as the keys and buttons do. PlayerControl implements it; the
// player offers the same to everyone outside.
class PlayerTransport {
public:
    virtual ~PlayerTransport() = default;

    virtual void play(bool reclaimAudioSession = false) = 0;
    virtual void pause() = 0;
    // The one play/pause switch of every key and button: pauses while
    // playing, else asks to play as an ordinary request.
    virtual void togglePlayPause() = 0;
    virtual void stop() = 0;
    virtual void seek(double seconds) = 0;
    virtual void setVolume(double volume) = 0;
    virtual bool playNext(std::optional<bool> play = std::nullopt,
                          QueueAdvanceTrigger trigger = QueueAdvanceTrigger::user) = 0;
    virtual void playPrevious(std::optional<bool> play = std::nullopt) = 0;
    virtual void setQueue(const std::vector<std::shared_ptr<Track>>& tracks, int startIndex,
                          const std::optional<PlaylistIdentifier>& identifier, bool preserveCurrentTrack,
                          std::optional<PlayMode> playMode) = 0;
    virtual void setCurrentTrack(const std::vector<std::shared_ptr<Track>>& tracks, int index,
                                 const std::optional<PlaylistIdentifier>& identifier, bool touch) = 0;
};

}  // namespace corvanel
