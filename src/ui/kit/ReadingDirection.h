#pragma once

#include "model/TextDirection.h"

#include <QString>
#include <Qt>

class QFontMetrics;

namespace corvanel {

// Names cut to fit keep their own reading direction (TextDirection): in the
// Arabic interface "Lantern drift l…" ends at the right with its ellipsis,
// not "…Lantern drift l".
namespace ReadingDirection {

// `text` elided to `width` as `mode` says, in its own reading order, then set
// apart from a `paragraph` of the other direction.
QString elided(const QFontMetrics& metrics, const QString& text, Qt::TextElideMode mode, int width,
               Qt::LayoutDirection paragraph);

}  // namespace ReadingDirection

}  // namespace corvanel
