#pragma once

#include "model/TasteBlock.h"

#include <QList>

namespace corvanel {

// The DJ persona's taste notes: free lines, then headed blocks.
struct TasteDocument {
    QStringList preamble;
    QList<TasteBlock> blocks;
    bool operator==(const TasteDocument&) const = default;
};

}  // namespace corvanel
