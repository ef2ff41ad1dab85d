#pragma once

#include "model/RawValueEnum.h"

namespace corvanel {

// What the main window's visualizer panel shows ("visualizerMode").
enum class VisualizerMode { albumArt, spectrum };

template <>
struct RawValues<VisualizerMode> {
    static constexpr std::array<const char*, 2> names{"albumArt", "spectrum"};
};

}  // namespace corvanel
