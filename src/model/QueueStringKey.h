#pragma once

#include "model/CountForm.h"
#include "model/LocalizationKey.h"

namespace corvanel {

// The now-playing queue.
// One entry per key: the case and its key.
// clang-format off
#define CORVANEL_QUEUE_STRING_KEYS(X) \
    X(windowTitle, "queue.window.title") \
    X(emptyNoTracks, "queue.empty.noTracks") \
    X(trackCount, "queue.trackCount") \
    X(trackCountOne, "queue.trackCount.one") \
    X(trackCountTwo, "queue.trackCount.two") \
    X(trackCountFew, "queue.trackCount.few") \
    X(contextMenuRemove, "queue.contextMenu.remove")
// clang-format on

enum class QueueStringKey {
#define CORVANEL_KEY_CASE(name, key) name,
    CORVANEL_QUEUE_STRING_KEYS(CORVANEL_KEY_CASE)
#undef CORVANEL_KEY_CASE
};

template <>
struct RawValues<QueueStringKey> {
#define CORVANEL_KEY_NAME(name, key) key,
    static constexpr std::array names{CORVANEL_QUEUE_STRING_KEYS(CORVANEL_KEY_NAME)};
#undef CORVANEL_KEY_NAME
};

template <>
struct LocalizationKeyTraits<QueueStringKey> {
    static constexpr bool takesArguments = false;
};

// The queue's track count for `count` tracks, by the count's form; the
// chosen text's "%d" is the count.
constexpr QueueStringKey trackCountKey(long long count) {
    return keyForCount(count, QueueStringKey::trackCountOne, QueueStringKey::trackCountTwo,
                       QueueStringKey::trackCountFew, QueueStringKey::trackCount);
}

}  // namespace corvanel
