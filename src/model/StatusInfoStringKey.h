/*
 * Derives the label enum and the array of its localization keys from the same X-macro list, which
 * keeps both in the same order without a second table to maintain.
 */
#pragma once

#include "model/LocalizationKey.h"

namespace corvanel {

// Playback state and audio quality labels.
// One entry per key: the case and its key.
// clang-format off
#define CORVANEL_STATUS_INFO_STRING_KEYS(X) \
    X(playbackStatePlaying, "statusInfo.playbackState.playing") \
    X(playbackStatePaused, "statusInfo.playbackState.paused") \
    X(playbackStateStopped, "statusInfo.playbackState.stopped") \
    X(playbackStateReady, "statusInfo.playbackState.ready") \
    X(audioQualityLossless, "statusInfo.audioQuality.lossless") \
    X(audioQualityMono, "statusInfo.audioQuality.mono") \
    X(audioQualityStereo, "statusInfo.audioQuality.stereo")
// clang-format on

enum class StatusInfoStringKey {
// Uses the first column only; the macro is undefined right after, so another header can define the
// same name for its own list.
#define CORVANEL_KEY_CASE(name, key) name,
    CORVANEL_STATUS_INFO_STRING_KEYS(CORVANEL_KEY_CASE)
#undef CORVANEL_KEY_CASE
};

template <>
struct RawValues<StatusInfoStringKey> {
#define CORVANEL_KEY_NAME(name, key) key,
    // Case n has its key at names[n]: playbackStatePaused is 1, and names[1] is
    // "statusInfo.playbackState.paused".
    static constexpr std::array names{CORVANEL_STATUS_INFO_STRING_KEYS(CORVANEL_KEY_NAME)};
#undef CORVANEL_KEY_NAME
};

template <>
struct LocalizationKeyTraits<StatusInfoStringKey> {
    static constexpr bool takesArguments = false;
};

}  // namespace corvanel
