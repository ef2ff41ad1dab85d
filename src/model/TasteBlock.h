#pragma once

#include <QStringList>

namespace corvanel {

// One headed block of the DJ persona's taste notes.
struct TasteBlock {
    QString heading;
    QStringList bodyLines;
    bool operator==(const TasteBlock&) const = default;
};

}  // namespace corvanel
