#pragma once

#include <QUuid>
#include <optional>

namespace corvanel {

// How the loads of the queue are going: the failures in a row, and the last
// track that reached playing (a failure after that is a stop, not a failed
// start). The loader counts; reaching playing starts the count again.
struct PlayerLoadAttempts {
    int consecutiveFailures = 0;
    std::optional<QUuid> playingTrackID;

    void reachedPlaying(const std::optional<QUuid>& trackID) {
        consecutiveFailures = 0;
        playingTrackID = trackID;
    }
};

}  // namespace corvanel
