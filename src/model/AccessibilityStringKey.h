/*
 * Declares the accessibility keys in one macro list and expands it twice, into the enumerators and
 * into the array of their key texts. Since both expansions follow the same order, an enumerator's
 * value is the index of its text.
 */
#pragma once

#include "model/LocalizationKey.h"

namespace corvanel {

// Accessibility labels.
// One entry per key: the case and its key.
// clang-format off
#define CORVANEL_ACCESSIBILITY_STRING_KEYS(X) \
    X(nowPlayingQueue, "accessibility.nowPlayingQueue") \
    X(playMode, "accessibility.playMode") \
    X(switchToMode, "accessibility.switchToMode") \
    X(circularWaveform, "accessibility.circularWaveform") \
    X(circularSpectrum, "accessibility.circularSpectrum") \
    X(previous, "accessibility.previous") \
    X(play, "accessibility.play") \
    X(pause, "accessibility.pause") \
    X(stop, "accessibility.stop") \
    X(next, "accessibility.next") \
    X(mute, "accessibility.mute") \
    X(unmute, "accessibility.unmute") \
    X(volume, "accessibility.volume") \
    X(elapsedTime, "accessibility.elapsedTime") \
    X(playbackPosition, "accessibility.playbackPosition") \
    X(visualizer, "accessibility.visualizer") \
    X(playModeHint, "accessibility.playModeHint") \
    X(queueOpen, "accessibility.queueOpen") \
    X(queueClosed, "accessibility.queueClosed") \
    X(queueHint, "accessibility.queueHint") \
    X(scrollingText, "accessibility.scrollingText") \
    X(transcript, "accessibility.transcript")
// clang-format on

enum class AccessibilityStringKey {
// Keeps the name and drops the text. `play` is the seventh entry, so its value is 6 and names[6]
// is "accessibility.play".
#define CORVANEL_KEY_CASE(name, key) name,
    CORVANEL_ACCESSIBILITY_STRING_KEYS(CORVANEL_KEY_CASE)
#undef CORVANEL_KEY_CASE
};

template <>
struct RawValues<AccessibilityStringKey> {
// The array takes its size from the list, so a new entry needs no other change here.
#define CORVANEL_KEY_NAME(name, key) key,
    static constexpr std::array names{CORVANEL_ACCESSIBILITY_STRING_KEYS(CORVANEL_KEY_NAME)};
#undef CORVANEL_KEY_NAME
};

template <>
struct LocalizationKeyTraits<AccessibilityStringKey> {
    // One flag covers the whole enum; it cannot differ from key to key.
    static constexpr bool takesArguments = true;
};

}  // namespace corvanel
