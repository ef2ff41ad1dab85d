#pragma once

#include "model/RawValueEnum.h"

namespace corvanel {

// The orders a playlist can be shown and played in; the raw value is what a
// playlist stores in its `sortType`.
enum class SortType { title, fileName, artist, album, duration, dateAdded, customOrder };

template <>
struct RawValues<SortType> {
    static constexpr std::array<const char*, 7> names{"title",    "fileName",  "artist",     "album",
                                                      "duration", "dateAdded", "customOrder"};
};

// The localization key of the order's display name ("sort.byTitle", ...).
QString displayNameKey(SortType type);
// The display name in the current interface language. Main thread.
QString localizedName(SortType type);

}  // namespace corvanel
