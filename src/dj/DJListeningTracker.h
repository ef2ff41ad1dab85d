#pragma once

#include "dj/DJSessionListeningLog.h"

#include <QUuid>
#include <optional>

namespace corvanel {

// The track the session is following as it plays and the log of how the
// recent tracks went.
class DJListeningTracker {
public:
    const DJSessionListeningLog& listeningLog() const { return listeningLog_; }
    const std::optional<QUuid>& trackedTrackID() const { return trackedTrackID_; }

private:
    DJSessionListeningLog listeningLog_;
    std::optional<QUuid> trackedTrackID_;
};

}  // namespace corvanel
