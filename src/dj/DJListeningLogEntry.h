#pragma once

#include "dj/DJListeningOutcome.h"

#include <QString>
#include <QUuid>
#include <optional>

namespace corvanel {

// The outcome of one track of a session.
struct DJListeningLogEntry {
    QUuid trackID;
    std::optional<QString> genre;
    std::optional<QString> artist;
    DJListeningOutcome outcome = DJListeningOutcome::partial;
    bool operator==(const DJListeningLogEntry&) const = default;
};

}  // namespace corvanel
