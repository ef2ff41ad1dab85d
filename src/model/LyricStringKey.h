/*
 * Defines the lyric window's text keys from a single macro list, which is expanded once into the
 * enumerators and once into their key strings. Because both come from the same list, a case's
 * value is also the index of its string, and adding an entry to the list extends both.
 */
#pragma once

#include "model/LocalizationKey.h"

namespace corvanel {

// The lyric window, its menu and font sizes.
// One entry per key: the case and its key.
// clang-format off
#define CORVANEL_LYRIC_STRING_KEYS(X) \
    X(dropzoneDragLrc, "lyric.dropzone.dragLrc") \
    X(buttonImportLrc, "lyric.button.importLrc") \
    X(stateSearching, "lyric.state.searching") \
    X(stateNoLyrics, "lyric.state.noLyrics") \
    X(stateDefaultText, "lyric.state.defaultText") \
    X(contextMenuImportLocal, "lyric.contextMenu.importLocal") \
    X(contextMenuSearchOnline, "lyric.contextMenu.searchOnline") \
    X(contextMenuShowBackground, "lyric.contextMenu.showBackground") \
    X(contextMenuTransparentMode, "lyric.contextMenu.transparentMode") \
    X(contextMenuUnpin, "lyric.contextMenu.unpin") \
    X(contextMenuPin, "lyric.contextMenu.pin") \
    X(fontSizeLabel, "lyric.fontSize.label") \
    X(fontSizeSmall, "lyric.fontSize.small") \
    X(fontSizeMedium, "lyric.fontSize.medium") \
    X(fontSizeLarge, "lyric.fontSize.large") \
    X(fontSizeExtraLarge, "lyric.fontSize.extraLarge") \
    X(filePickerMessage, "lyric.filePicker.message")
// clang-format on

enum class LyricStringKey {
// Keeps the first half of each entry, so stateSearching, the third entry, gets the value 2.
#define CORVANEL_KEY_CASE(name, key) name,
    CORVANEL_LYRIC_STRING_KEYS(CORVANEL_KEY_CASE)
#undef CORVANEL_KEY_CASE
};

template <>
struct RawValues<LyricStringKey> {
// Keeps the second half, so names[2] is "lyric.state.searching".
#define CORVANEL_KEY_NAME(name, key) key,
    static constexpr std::array names{CORVANEL_LYRIC_STRING_KEYS(CORVANEL_KEY_NAME)};
#undef CORVANEL_KEY_NAME
};

template <>
struct LocalizationKeyTraits<LyricStringKey> {
    // With false here, the overloads that take arguments reject these keys at compile time.
    static constexpr bool takesArguments = false;
};

}  // namespace corvanel
