/*
 * Lists the toast texts once, as pairs of an enumerator and its lookup key, and expands that list
 * twice: into the enum and into the table of key strings. Both expansions follow the order of the
 * list, so an enumerator's value is also the index of its string. A new text needs one new row and
 * nothing else in this header.
 */
#pragma once

#include "model/LocalizationKey.h"

namespace corvanel {

// Toasts.
// One entry per key: the case and its key.
// clang-format off
#define CORVANEL_TOAST_STRING_KEYS(X) \
    X(playNextSuccess, "toast.playNext.success") \
    X(moveToTrashError, "toast.moveToTrash.error") \
    X(moveToTrashErrorNoFile, "toast.moveToTrash.error.noFile") \
    X(moveToTrashErrorTrash, "toast.moveToTrash.error.trash") \
    X(moveToTrashErrorReadOnly, "toast.moveToTrash.error.readOnly") \
    X(moveToTrashErrorDiskFull, "toast.moveToTrash.error.diskFull") \
    X(moveToTrashErrorNotSaved, "toast.moveToTrash.error.notSaved") \
    X(moveToTrashErrorOther, "toast.moveToTrash.error.other") \
    X(addToPlaylistSuccess, "toast.addToPlaylist.success") \
    X(addToPlaylistDuplicate, "toast.addToPlaylist.duplicate") \
    X(sortingInfo, "toast.sorting.info") \
    X(openNotFound, "toast.open.notFound") \
    X(openFolder, "toast.open.folder") \
    X(openNotMedia, "toast.open.notMedia") \
    X(openMore, "toast.open.more") \
    X(openPlaying, "toast.open.playing") \
    X(openPlayingMedia, "toast.open.playingMedia") \
    X(openPlayingCount, "toast.open.playingCount") \
    X(openFailed, "toast.open.failed") \
    X(openNoSupportedMedia, "toast.open.noSupportedMedia") \
    X(playbackFailed, "toast.playback.failed") \
    X(podcastHostFailing, "toast.podcast.hostFailing") \
    X(playbackConnectionRefused, "toast.playback.connectionRefused") \
    X(playbackHostNotFound, "toast.playback.hostNotFound") \
    X(playbackCannotConnect, "toast.playback.cannotConnect") \
    X(playbackConnectionLost, "toast.playback.connectionLost") \
    X(playbackRedirectLoop, "toast.playback.redirectLoop") \
    X(playbackTimedOut, "toast.playback.timedOut") \
    X(playbackBadAnswer, "toast.playback.badAnswer") \
    X(playbackNotAudio, "toast.playback.notAudio") \
    X(playbackStopped, "toast.playback.stopped") \
    X(playbackNotFound, "toast.playback.notFound") \
    X(playbackAccessDenied, "toast.playback.accessDenied") \
    X(playbackServerError, "toast.playback.serverError") \
    X(playbackStreamEnded, "toast.playback.streamEnded") \
    X(playbackUnsupportedFormat, "toast.playback.unsupportedFormat") \
    X(playbackDecodeFailed, "toast.playback.decodeFailed") \
    X(playbackReadFailed, "toast.playback.readFailed") \
    X(playbackOther, "toast.playback.other") \
    X(playbackLoadFailed, "toast.playback.loadFailed") \
    X(playbackFileNotFound, "toast.playback.fileNotFound") \
    X(playbackInvalidAddress, "toast.playback.invalidAddress") \
    X(playbackOutputNotRunning, "toast.playback.outputNotRunning") \
    X(playbackEpisodeChanged, "toast.playback.episodeChanged") \
    X(playbackPodcastFailed, "toast.playback.podcastFailed") \
    X(playbackVideoFailed, "toast.playback.videoFailed") \
    X(playbackNoPodcastLoaded, "toast.playback.noPodcastLoaded") \
    X(playbackNoVideoLoaded, "toast.playback.noVideoLoaded") \
    X(playbackNoAudioLoaded, "toast.playback.noAudioLoaded")
// clang-format on

enum class ToastStringKey {
// Takes the first half of each row and drops the key. Numbering starts at 0, so playNextSuccess is
// 0, moveToTrashError is 1, and inserting a row shifts the values after it.
#define CORVANEL_KEY_CASE(name, key) name,
    CORVANEL_TOAST_STRING_KEYS(CORVANEL_KEY_CASE)
#undef CORVANEL_KEY_CASE
};

// The strings of the enum, index for index: names[0] is "toast.playNext.success", which belongs to
// playNextSuccess.
template <>
struct RawValues<ToastStringKey> {
// Takes the second half of each row. The array's size is deduced from the expansion, so no count
// has to be kept in step, and the comma left after the last row is allowed in a braced list.
#define CORVANEL_KEY_NAME(name, key) key,
    static constexpr std::array names{CORVANEL_TOAST_STRING_KEYS(CORVANEL_KEY_NAME)};
#undef CORVANEL_KEY_NAME
};

// Settings that apply to the enum as a whole, not to single keys.
template <>
struct LocalizationKeyTraits<ToastStringKey> {
    // Set for the whole type, so keys with fixed texts and keys with placeholders are not told
    // apart here.
    static constexpr bool takesArguments = true;
};

}  // namespace corvanel
