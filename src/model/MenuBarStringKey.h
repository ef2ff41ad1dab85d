/*
 * Defines the main menu's text keys from one macro list, expanded once into the enum's cases and
 * once into the array of key strings. Both expansions follow the list's order, so a case's numeric
 * value is also the index of its string. Add, remove or move an entry in the list alone and the
 * two stay in step.
 */
#pragma once

#include "model/LocalizationKey.h"

namespace corvanel {

// The main menu.
// One entry per key: the case and its key.
// clang-format off
#define CORVANEL_MENU_BAR_STRING_KEYS(X) \
    X(appAbout, "menubar.app.about") \
    X(appPreferences, "menubar.app.preferences") \
    X(appServices, "menubar.app.services") \
    X(appHide, "menubar.app.hide") \
    X(appHideOthers, "menubar.app.hideOthers") \
    X(appShowAll, "menubar.app.showAll") \
    X(appQuit, "menubar.app.quit") \
    X(edit, "menubar.edit") \
    X(editUndo, "menubar.edit.undo") \
    X(editRedo, "menubar.edit.redo") \
    X(editCut, "menubar.edit.cut") \
    X(editCopy, "menubar.edit.copy") \
    X(editPaste, "menubar.edit.paste") \
    X(editDelete, "menubar.edit.delete") \
    X(editSelectAll, "menubar.edit.selectAll") \
    X(view, "menubar.view") \
    X(viewShowPlayer, "menubar.view.showPlayer") \
    X(viewShowPlaylist, "menubar.view.showPlaylist") \
    X(viewShowLyrics, "menubar.view.showLyrics") \
    X(viewShowQueue, "menubar.view.showQueue") \
    X(viewShowRadioTV, "menubar.view.showRadioTV") \
    X(viewShowPodcast, "menubar.view.showPodcast") \
    X(viewShowStats, "menubar.view.showStats") \
    X(viewShowStudy, "menubar.view.showStudy") \
    X(viewShowStage, "menubar.view.showStage") \
    X(viewShowVideo, "menubar.view.showVideo") \
    X(viewShowDJAgent, "menubar.view.showDJAgent") \
    X(viewShowEqualizer, "menubar.view.showEqualizer") \
    X(viewEnterFullScreen, "menubar.view.enterFullScreen") \
    X(viewCollapseDrawer, "menubar.view.collapseDrawer") \
    X(viewResizeWindowHeight, "menubar.view.resizeWindowHeight") \
    X(viewDetachSection, "menubar.view.detachSection") \
    X(window, "menubar.window") \
    X(windowMinimize, "menubar.window.minimize") \
    X(windowZoom, "menubar.window.zoom") \
    X(windowBringAllToFront, "menubar.window.bringAllToFront") \
    X(help, "menubar.help") \
    X(menuCorvanelHelp, "menubar.help.corvanelHelp")
// clang-format on

enum class MenuBarStringKey {
// Takes the first part of each entry. Values count up from 0 in list order: appAbout is 0, edit is
// 7, editUndo is 8.
#define CORVANEL_KEY_CASE(name, key) name,
    CORVANEL_MENU_BAR_STRING_KEYS(CORVANEL_KEY_CASE)
#undef CORVANEL_KEY_CASE
};

// The key strings by enum value: names[8] is "menubar.edit.undo", the string of editUndo. The
// array's length is deduced from the list, so no count needs updating.
template <>
struct RawValues<MenuBarStringKey> {
#define CORVANEL_KEY_NAME(name, key) key,
    static constexpr std::array names{CORVANEL_MENU_BAR_STRING_KEYS(CORVANEL_KEY_NAME)};
#undef CORVANEL_KEY_NAME
};

// The flag covers the whole enum, so a single key cannot differ from the others.
template <>
struct LocalizationKeyTraits<MenuBarStringKey> {
    static constexpr bool takesArguments = false;
};

}  // namespace corvanel
