#pragma once

#include "dj/DJSessionListeningLog.h"

#include <QString>
#include <QUuid>
#include <optional>

namespace corvanel {

// The track the session is following as it plays (how far it got, its genre
// and artist) and the log of how the recent tracks went.
class DJListeningTracker {
public:
    const DJSessionListeningLog& listeningLog() const { return listeningLog_; }
    const std::optional<QUuid>& trackedTrackID() const { return trackedTrackID_; }

private:
    DJSessionListeningLog listeningLog_;
    std::optional<QUuid> trackedTrackID_;
    std::optional<QString> trackedGenre_;
    std::optional<QString> trackedArtist_;
    double trackedElapsed_ = 0;
    double trackedDuration_ = 0;
};

}  // namespace corvanel
