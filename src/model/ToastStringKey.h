#pragma once

#include "model/LocalizationKey.h"

namespace corvanel {

// Toasts.
// One entry per key: the case and its key.
// clang-format off
#define CORVANEL_TOAST_STRING_KEYS(X) \
    X(playNextSuccess, "toast.playNext.success") \
    X(moveToTrashError, "toast.moveToTrash.error") \
    X(addToPlaylistSuccess, "toast.addToPlaylist.success") \
    X(addToPlaylistDuplicate, "toast.addToPlaylist.duplicate") \
    X(sortingInfo, "toast.sorting.info") \
    X(openNotFound, "toast.open.notFound") \
    X(openFolder, "toast.open.folder") \
    X(openNotMedia, "toast.open.notMedia") \
    X(openMore, "toast.open.more") \
    X(playbackFailed, "toast.playback.failed") \
    X(podcastHostFailing, "toast.podcast.hostFailing")
// clang-format on

enum class ToastStringKey {
#define CORVANEL_KEY_CASE(name, key) name,
    CORVANEL_TOAST_STRING_KEYS(CORVANEL_KEY_CASE)
#undef CORVANEL_KEY_CASE
};

template <>
struct RawValues<ToastStringKey> {
#define CORVANEL_KEY_NAME(name, key) key,
    static constexpr std::array names{CORVANEL_TOAST_STRING_KEYS(CORVANEL_KEY_NAME)};
#undef CORVANEL_KEY_NAME
};

template <>
struct LocalizationKeyTraits<ToastStringKey> {
    static constexpr bool takesArguments = true;
};

}  // namespace corvanel
