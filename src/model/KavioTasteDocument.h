#pragma once

#include "model/KavioTasteBlock.h"

#include <QList>

namespace corvanel {

// The DJ persona's taste notes: free lines, then headed blocks.
struct KavioTasteDocument {
    QStringList preamble;
    QList<KavioTasteBlock> blocks;
    bool operator==(const KavioTasteDocument&) const = default;
};

}  // namespace corvanel
