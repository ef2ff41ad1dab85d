#pragma once

#include <QStringList>

namespace corvanel {

// The DJ persona's taste, by topic.
struct TasteProfile {
    QStringList primaryDirections;
    QStringList scenes;
    QStringList emotionalAnchors;
    QStringList avoid;
    QStringList recent;
    bool operator==(const TasteProfile&) const = default;
};

}  // namespace corvanel
