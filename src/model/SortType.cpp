/*
 * Turns a playlist order into display text in two steps: a fixed switch picks the localization
 * key, and the shared LocalizationManager looks that key up.
 */
#include "model/SortType.h"

#include "model/LocalizationManager.h"

namespace corvanel {

QString displayNameKey(SortType type) {
    switch (type) {
        case SortType::title:
            return QStringLiteral("sort.byTitle");
        case SortType::fileName:
            return QStringLiteral("sort.byFileName");
        case SortType::artist:
            return QStringLiteral("sort.byArtist");
        case SortType::album:
            return QStringLiteral("sort.byAlbum");
        case SortType::duration:
            return QStringLiteral("sort.byDuration");
        case SortType::dateAdded:
            return QStringLiteral("sort.byDateAdded");
        case SortType::customOrder:
            return QStringLiteral("sort.customOrder");
    }
    // Reached only by a value outside the enumerators, such as a bad cast; localizedName() then
    // looks up a null QString.
    return {};
}

QString localizedName(SortType type) { return LocalizationManager::shared().localizedString(displayNameKey(type)); }

}  // namespace corvanel
