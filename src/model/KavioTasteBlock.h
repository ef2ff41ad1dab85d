#pragma once

#include <QStringList>

namespace corvanel {

// One headed block of the DJ persona's taste notes.
struct KavioTasteBlock {
    QString heading;
    QStringList bodyLines;
    bool operator==(const KavioTasteBlock&) const = default;
};

}  // namespace corvanel
