#pragma once

#include "dj/DJListeningLogEntry.h"

#include <QList>

namespace corvanel {

// The outcomes of a session's recent tracks, at most `capacity`.
struct DJSessionListeningLog {
    QList<DJListeningLogEntry> entries;
    int capacity = 20;
};

}  // namespace corvanel
