/*
 * One macro list expands twice, into the enumerators and into the array of their key strings, so
 * the two agree in order and length.
 */
#pragma once

#include "model/LocalizationKey.h"

namespace corvanel {

// The equalizer window and preset names.
// One entry per key: the case and its key.
// clang-format off
#define CORVANEL_EQ_STRING_KEYS(X) \
    X(windowTitle, "eq.window.title") \
    X(labelPreamp, "eq.label.preamp") \
    X(labelVolume, "eq.label.volume") \
    X(tooltipToggle, "eq.tooltip.toggle") \
    X(tooltipReset, "eq.tooltip.reset") \
    X(presetFlat, "eq.preset.flat") \
    X(presetRock, "eq.preset.rock") \
    X(presetPop, "eq.preset.pop") \
    X(presetClassical, "eq.preset.classical") \
    X(presetJazz, "eq.preset.jazz") \
    X(presetVocal, "eq.preset.vocal") \
    X(presetBassBoost, "eq.preset.bassBoost") \
    X(presetTrebleBoost, "eq.preset.trebleBoost")
// clang-format on

enum class EQStringKey {
// Takes the first half of each entry: windowTitle becomes 0, presetFlat becomes 5.
#define CORVANEL_KEY_CASE(name, key) name,
    CORVANEL_EQ_STRING_KEYS(CORVANEL_KEY_CASE)
#undef CORVANEL_KEY_CASE
};

template <>
struct RawValues<EQStringKey> {
#define CORVANEL_KEY_NAME(name, key) key,
    // The size and the const char* element type are deduced from the list, so a new entry needs no
    // count changed; names[5] is "eq.preset.flat".
    static constexpr std::array names{CORVANEL_EQ_STRING_KEYS(CORVANEL_KEY_NAME)};
#undef CORVANEL_KEY_NAME
};

template <>
struct LocalizationKeyTraits<EQStringKey> {
    static constexpr bool takesArguments = false;
};

}  // namespace corvanel
