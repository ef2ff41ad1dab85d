#pragma once

#include "player/QueueAdvanceTrigger.h"

#include <memory>
#include <optional>

namespace corvanel {

class PlayerCurrentEntry;
class PlayerEventRecorder;
class PlayerLoading;
class PlayerPlaybackModes;
class PlayerState;

// Moves the player through its queue: next and previous in the play mode,
// and a chosen entry, each started or held. Main thread.
class PlayerNavigator {
public:
    // Past this many seconds, previous restarts the track instead.
    static constexpr double kRestartThreshold = 30.0;

    // What a step reads, changes and starts.
    struct Parts {
        PlayerState& state;
        const PlayerPlaybackModes& modes;
        PlayerLoading& loading;
        PlayerCurrentEntry& currentEntry;
        PlayerEventRecorder& recorder;
    };

    explicit PlayerNavigator(Parts parts);

    // False when nothing follows.
    bool playNext(std::optional<bool> play = std::nullopt, QueueAdvanceTrigger trigger = QueueAdvanceTrigger::user);
    // To the entry before, played or held as `play` says; nothing before it, nothing.
    void goToPrevious(bool play);
    void playQueueItem(int index);
    int previousQueueIndex() const;

private:
    void afterNavigation(bool willPlay);

    Parts parts_;
};

}  // namespace corvanel
