/*
 * Picks the title for a share, replacing a blank or placeholder title with the caller's wording.
 */
#include "ui/lyrics/LyricSharePayload.h"

namespace corvanel {

QString LyricSharePayload::resolvedTitle(const QString& title, const QString& unknownTitle) {
    const QString trimmed = title.trimmed();
    if (trimmed.isEmpty() || trimmed == QLatin1String("Unknown Title"))
        return unknownTitle;
    return trimmed;
}

}  // namespace corvanel
