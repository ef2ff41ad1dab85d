/*
 * Builds the sort menu's enum and its key texts from one macro list, so positions stay in step:
 * byTitle has the value 1 and names[1] is "sort.byTitle".
 */
#pragma once

#include "model/LocalizationKey.h"

namespace corvanel {

// The sort menu.
// One entry per key: the case and its key.
// clang-format off
#define CORVANEL_SORT_STRING_KEYS(X) \
    X(sort, "sort.section") \
    X(byTitle, "sort.byTitle") \
    X(byFileName, "sort.byFileName") \
    X(byArtist, "sort.byArtist") \
    X(byAlbum, "sort.byAlbum") \
    X(byDuration, "sort.byDuration") \
    X(byDateAdded, "sort.byDateAdded") \
    X(customOrder, "sort.customOrder") \
    X(ascending, "sort.ascending") \
    X(descending, "sort.descending")
// clang-format on

enum class SortStringKey {
#define CORVANEL_KEY_CASE(name, key) name,
    CORVANEL_SORT_STRING_KEYS(CORVANEL_KEY_CASE)
#undef CORVANEL_KEY_CASE
};

template <>
struct RawValues<SortStringKey> {
#define CORVANEL_KEY_NAME(name, key) key,
    // The array takes its length from the list, so a new entry needs no count updated. Reordering
    // entries changes the enumerators' numeric values.
    static constexpr std::array names{CORVANEL_SORT_STRING_KEYS(CORVANEL_KEY_NAME)};
#undef CORVANEL_KEY_NAME
};

template <>
struct LocalizationKeyTraits<SortStringKey> {
    static constexpr bool takesArguments = false;
};

}  // namespace corvanel
