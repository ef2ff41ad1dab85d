#pragma once

#include "model/LocalizationKey.h"

namespace corvanel {

// The lyric view's export command.
// One entry per key: the case and its key.
// clang-format off
#define CORVANEL_LYRIC_VIEW_STRING_KEYS(X) \
    X(exportLyrics, "lyricView.exportLyrics")
// clang-format on

enum class LyricViewStringKey {
#define CORVANEL_KEY_CASE(name, key) name,
    CORVANEL_LYRIC_VIEW_STRING_KEYS(CORVANEL_KEY_CASE)
#undef CORVANEL_KEY_CASE
};

template <>
struct RawValues<LyricViewStringKey> {
#define CORVANEL_KEY_NAME(name, key) key,
    static constexpr std::array names{CORVANEL_LYRIC_VIEW_STRING_KEYS(CORVANEL_KEY_NAME)};
#undef CORVANEL_KEY_NAME
};

template <>
struct LocalizationKeyTraits<LyricViewStringKey> {
    static constexpr bool takesArguments = false;
};

}  // namespace corvanel
