#pragma once

#include "player/QueueAdvanceTrigger.h"
#include "player/TrackChangeDirection.h"

#include <memory>
#include <optional>

namespace corvanel {

class ListeningStatsSessionTracker;
class PlayerEventRecorder;
class PlayerLoading;
class PlayerPlaybackModes;
class PlayerSessionWriter;
class PlayerState;
class PlayerTimeline;
class Track;

// Moves the player through its queue: next and previous in the play mode,
// a chosen entry, and what every change of entry does first (the old
// track's position kept, its statistics finished). Main thread.
class PlayerNavigator {
public:
    // Past this many seconds, previous restarts the track instead.
    static constexpr double kRestartThreshold = 30.0;

    // What a change of entry moves, keeps and starts.
    struct Parts {
        PlayerState& state;
        const PlayerPlaybackModes& modes;
        PlayerLoading& loading;
        PlayerTimeline& timeline;
        PlayerSessionWriter& sessionWriter;
        ListeningStatsSessionTracker& listeningStats;
        PlayerEventRecorder& recorder;
    };

    explicit PlayerNavigator(Parts parts);

    // False when nothing follows.
    bool playNext(std::optional<bool> play = std::nullopt, QueueAdvanceTrigger trigger = QueueAdvanceTrigger::user);
    // To the entry before, played or held as `play` says; nothing before it, nothing.
    void goToPrevious(bool play);
    void playQueueItem(int index);
    int previousQueueIndex() const;
    // The current track is about to change: its position is kept, a held seek dropped.
    void beginTrackChange();
    // The one way the current entry changes to entry `k`: the old one's
    // position kept, its listening time finished, the new one's start taken.
    // No `direction` leaves the last one as it was.
    void switchToEntry(int k, std::optional<TrackChangeDirection> direction);

private:
    void afterNavigation(bool willPlay);

    Parts parts_;
};

}  // namespace corvanel
