#pragma once

#include "model/LocalizationKey.h"

namespace corvanel {

// Visualizer modes.
// One entry per key: the case and its key.
// clang-format off
#define CORVANEL_VISUALIZER_STRING_KEYS(X) \
    X(albumArt, "visualizer.albumArt") \
    X(spectrum, "visualizer.spectrum") \
    X(stage, "visualizer.stage")
// clang-format on

enum class VisualizerStringKey {
#define CORVANEL_KEY_CASE(name, key) name,
    CORVANEL_VISUALIZER_STRING_KEYS(CORVANEL_KEY_CASE)
#undef CORVANEL_KEY_CASE
};

template <>
struct RawValues<VisualizerStringKey> {
#define CORVANEL_KEY_NAME(name, key) key,
    static constexpr std::array names{CORVANEL_VISUALIZER_STRING_KEYS(CORVANEL_KEY_NAME)};
#undef CORVANEL_KEY_NAME
};

template <>
struct LocalizationKeyTraits<VisualizerStringKey> {
    static constexpr bool takesArguments = false;
};

}  // namespace corvanel
