#pragma once

#include "player/TrackChangeDirection.h"

#include <memory>
#include <optional>
#include <vector>

namespace corvanel {

class ListeningStatsSessionTracker;
class PlayerSessionWriter;
class PlayerState;
class PlayerTimeline;
class Track;

// The one way the current entry of the queue changes: a step, a chosen
// entry, a new queue, an entry removed, none left. When another track
// becomes current, the old one's position is kept (a stopped track's was
// kept when it stopped), a held seek dropped, its listening time finished,
// and the new one's start taken. Main thread.
class PlayerCurrentEntry {
public:
    using Tracks = std::vector<std::shared_ptr<Track>>;

    PlayerCurrentEntry(PlayerState& state, PlayerTimeline& timeline, PlayerSessionWriter& sessionWriter,
                       ListeningStatsSessionTracker& listeningStats);

    // Entry `k` of the queue as it stands; -1: none. No `direction` leaves
    // the last one as it was.
    void switchToEntry(int k, std::optional<TrackChangeDirection> direction);
    // A new queue, at its entry `k` (-1, or an empty queue: none). The same
    // track at another place is no change of track.
    void switchToQueue(Tracks tracks, int k);

private:
    // The current track is about to change: its position kept, a held seek dropped.
    void beginTrackChange();
    void enter(int k, bool changed, const Tracks* queue, std::optional<TrackChangeDirection> direction);

    PlayerState& state_;
    PlayerTimeline& timeline_;
    PlayerSessionWriter& sessionWriter_;
    ListeningStatsSessionTracker& listeningStats_;
};

}  // namespace corvanel
