/*
 * Defines the playlist texts' keys from one X-macro list, expanded twice: once into enumerators
 * and once into the array of key strings. Because both come from the same entries in the same
 * order, an enumerator's position is also the index of its string, and an entry cannot be added to
 * one side alone. A trait and a helper that picks a key by count complete the set. Within the
 * list, every line except the last must end in a backslash, and a "//" comment there would swallow
 * the entries after it.
 */
#pragma once

#include "model/CountForm.h"
#include "model/LocalizationKey.h"

namespace corvanel {

// The playlist window, drop zones, alerts, context menus and playlist editing.
// One entry per key: the case and its key.
// clang-format off
#define CORVANEL_PLAYLIST_STRING_KEYS(X) \
    X(windowTitle, "playlist.window.title") \
    X(searchPlaceholder, "playlist.search.placeholder") \
    X(emptyNoPlaylists, "playlist.empty.noPlaylists") \
    X(emptyCreateHint, "playlist.empty.createHint") \
    X(emptyNoTracks, "playlist.empty.noTracks") \
    X(emptyNoResults, "playlist.empty.noResults") \
    X(emptyImporting, "playlist.empty.importing") \
    X(dropzoneDragFiles, "playlist.dropzone.dragFiles") \
    X(dropzoneClick, "playlist.dropzone.click") \
    X(dropzoneBelowToCreate, "playlist.dropzone.belowToCreate") \
    X(dropzoneDropFolderCreate, "playlist.dropzone.dropFolderCreate") \
    X(dropzoneReleaseToImport, "playlist.dropzone.releaseToImport") \
    X(dropzoneCreatedWithTracks, "playlist.dropzone.createdWithTracks") \
    X(dropzoneFolderEmpty, "playlist.dropzone.folderEmpty") \
    X(dropzoneFolderAlreadyImported, "playlist.dropzone.folderAlreadyImported") \
    X(dropzoneFolderImportSummary, "playlist.dropzone.folderImportSummary") \
    X(buttonImportMusic, "playlist.button.importMusic") \
    X(alertNewPlaylistTitle, "playlist.alert.newPlaylist.title") \
    X(alertNewPlaylistMessage, "playlist.alert.newPlaylist.message") \
    X(alertNewPlaylistPlaceholder, "playlist.alert.newPlaylist.placeholder") \
    X(alertDeletePlaylistTitle, "playlist.alert.deletePlaylist.title") \
    X(alertDeletePlaylistMessage, "playlist.alert.deletePlaylist.message") \
    X(alertDeletePlaylistMessageNamed, "playlist.alert.deletePlaylist.messageNamed") \
    X(alertMoveToTrashTitle, "playlist.alert.moveToTrash.title") \
    X(alertMoveToTrashMessage, "playlist.alert.moveToTrash.message") \
    X(alertMoveToTrashMessageNamed, "playlist.alert.moveToTrash.messageNamed") \
    X(alertRemoveTrackTitle, "playlist.alert.removeTrack.title") \
    X(alertRemoveTrackFileMessage, "playlist.alert.removeTrack.fileMessage") \
    X(alertClearPlaylistTitle, "playlist.alert.clearPlaylist.title") \
    X(alertClearPlaylistMessage, "playlist.alert.clearPlaylist.message") \
    X(alertDeletePlaylistMessageWithLocalFiles, "playlist.alert.deletePlaylist.messageWithLocalFiles") \
    X(alertImportReceivedAudioTitle, "playlist.alert.importReceivedAudio.title") \
    X(alertImportReceivedAudioFileMessage, "playlist.alert.importReceivedAudio.fileMessage") \
    X(alertImportReceivedAudioFilesMessage, "playlist.alert.importReceivedAudio.filesMessage") \
    X(alertImportReceivedAudioUnsupportedFile, "playlist.alert.importReceivedAudio.unsupportedFile") \
    X(alertMoveTrackMessage, "playlist.alert.moveTrack.message") \
    X(alertShareTrackUnavailableMessage, "playlist.alert.shareTrackUnavailable.message") \
    X(alertSharePlaylistUnavailableMessage, "playlist.alert.sharePlaylistUnavailable.message") \
    X(alertSharePlaylistSkippedFilesMessage, "playlist.alert.sharePlaylistSkippedFiles.message") \
    X(contextMenuPlay, "playlist.contextMenu.play") \
    X(contextMenuShuffle, "playlist.contextMenu.shuffle") \
    X(contextMenuPlayNext, "playlist.contextMenu.playNext") \
    X(contextMenuShowInFinder, "playlist.contextMenu.showInFinder") \
    X(contextMenuAddTo, "playlist.contextMenu.addTo") \
    X(contextMenuMoveToTrash, "playlist.contextMenu.moveToTrash") \
    X(contextMenuClearPlaylist, "playlist.contextMenu.clearPlaylist") \
    X(contextMenuSetAsCover, "playlist.contextMenu.setAsCover") \
    X(contextMenuEditPlaylist, "playlist.contextMenu.editPlaylist") \
    X(contextMenuPinPlaylist, "playlist.contextMenu.pinPlaylist") \
    X(contextMenuUnpinPlaylist, "playlist.contextMenu.unpinPlaylist") \
    X(statusPinned, "playlist.status.pinned") \
    X(statusFavorite, "playlist.status.favorite") \
    X(statusRecent, "playlist.status.recent") \
    X(favoritesDefaultName, "playlist.favorites.defaultName") \
    X(contextMenuMoveToPlaylist, "playlist.contextMenu.moveToPlaylist") \
    X(contextMenuShareTrackFile, "playlist.contextMenu.shareTrackFile") \
    X(contextMenuSharePlaylistFiles, "playlist.contextMenu.sharePlaylistFiles") \
    X(contextMenuUntitled, "playlist.contextMenu.untitled") \
    X(destinationChoosePlaylist, "playlist.destination.choosePlaylist") \
    X(destinationCreateNewPlaylist, "playlist.destination.createNewPlaylist") \
    X(editName, "playlist.edit.name") \
    X(editCustomCover, "playlist.edit.customCover") \
    X(editChooseCustomCover, "playlist.edit.chooseCustomCover") \
    X(editChangeCustomCover, "playlist.edit.changeCustomCover") \
    X(editClearCustomCover, "playlist.edit.clearCustomCover") \
    X(editCoverLoadFailed, "playlist.edit.coverLoadFailed") \
    X(editDeleteFooter, "playlist.edit.deleteFooter") \
    X(toastDuplicates, "playlist.toast.duplicates") \
    X(toastUnsupportedSkipped, "playlist.toast.unsupportedSkipped") \
    X(toastUnreadable, "playlist.toast.unreadable") \
    X(toastUnreadableOne, "playlist.toast.unreadable.one") \
    X(toastUnreadableTwo, "playlist.toast.unreadable.two") \
    X(toastUnreadableFew, "playlist.toast.unreadable.few") \
    X(toastUnnamableOne, "playlist.toast.unnamable.one") \
    X(toastUnnamable, "playlist.toast.unnamable")
// clang-format on

enum class PlaylistStringKey {
// Keeps the case name and drops the string: the first entry becomes `windowTitle,`. The macro is
// undefined right after use because other key headers define the same name.
#define CORVANEL_KEY_CASE(name, key) name,
    // Values run from 0 in list order, with windowTitle at 0 and searchPlaceholder at 1. A
    // repeated case name fails to compile, whereas a repeated string compiles and leaves two cases
    // with the same text.
    CORVANEL_PLAYLIST_STRING_KEYS(CORVANEL_KEY_CASE)
#undef CORVANEL_KEY_CASE
};

// Gives the enum its text form. The primary template comes in through the includes, and this
// specialization must be visible before any code that uses the names of this enum.
template <>
struct RawValues<PlaylistStringKey> {
// The counterpart of the macro above: keeps the string and drops the case name, so the first entry
// becomes `"playlist.window.title",`.
#define CORVANEL_KEY_NAME(name, key) key,
    // Element type and size are deduced: the literals, though of different lengths, all decay to
    // `const char*`, and the size equals the number of entries. No count has to be kept up to
    // date, and the comma after the last entry is allowed.
    static constexpr std::array names{CORVANEL_PLAYLIST_STRING_KEYS(CORVANEL_KEY_NAME)};
#undef CORVANEL_KEY_NAME
};

// Applies to the enum as a whole, not to single keys.
template <>
struct LocalizationKeyTraits<PlaylistStringKey> {
    // True because some texts have placeholders to fill, such as the "%d" in the unreadable-files
    // texts.
    static constexpr bool takesArguments = true;
};

// The count of files an import could not read, by the count's form; the
// chosen text's "%d" is the count.
constexpr PlaylistStringKey unreadableCountKey(long long count) {
    // All four arguments have the same type, so a swapped pair would compile and pick the wrong
    // wording. They go in as one, two, few, and last the general form, whose key has no suffix.
    // Only the key is returned; putting the count into the text is left to the caller.
    return keyForCount(count, PlaylistStringKey::toastUnreadableOne, PlaylistStringKey::toastUnreadableTwo,
                       PlaylistStringKey::toastUnreadableFew, PlaylistStringKey::toastUnreadable);
}

}  // namespace corvanel
