#pragma once

#include <QStringList>

namespace corvanel {

// The DJ persona's taste, by topic.
struct KavioTasteProfile {
    QStringList primaryDirections;
    QStringList scenes;
    QStringList emotionalAnchors;
    QStringList avoid;
    QStringList recent;
    bool operator==(const KavioTasteProfile&) const = default;
};

}  // namespace corvanel
