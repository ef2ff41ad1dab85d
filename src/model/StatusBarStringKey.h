/*
 * Expands one X-macro list twice, once into enum cases and once into their key strings, so a case
 * and its string share the same index and a new entry needs only one new line.
 */
#pragma once

#include "model/LocalizationKey.h"

namespace corvanel {

// The status-item menu.
// One entry per key: the case and its key.
// clang-format off
#define CORVANEL_STATUS_BAR_STRING_KEYS(X) \
    X(menuOpenMainWindow, "statusbar.menu.openMainWindow") \
    X(menuPreferences, "statusbar.menu.preferences") \
    X(menuQuit, "statusbar.menu.quit") \
    X(menuPlayPause, "statusbar.menu.playPause") \
    X(menuPrevious, "statusbar.menu.previous") \
    X(menuNext, "statusbar.menu.next") \
    X(noTrackPlaying, "statusbar.noTrackPlaying") \
    X(pressPlayToStart, "statusbar.pressPlayToStart")
// clang-format on

enum class StatusBarStringKey {
#define CORVANEL_KEY_CASE(name, key) name,
    CORVANEL_STATUS_BAR_STRING_KEYS(CORVANEL_KEY_CASE)
#undef CORVANEL_KEY_CASE
};

template <>
struct RawValues<StatusBarStringKey> {
#define CORVANEL_KEY_NAME(name, key) key,
    // The length is deduced from the list, and the literals decay to const char* whatever their
    // lengths; the trailing comma is legal in braces.
    static constexpr std::array names{CORVANEL_STATUS_BAR_STRING_KEYS(CORVANEL_KEY_NAME)};
#undef CORVANEL_KEY_NAME
};

template <>
struct LocalizationKeyTraits<StatusBarStringKey> {
    static constexpr bool takesArguments = true;
};

}  // namespace corvanel
