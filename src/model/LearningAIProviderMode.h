#pragma once

#include "model/RawValueEnum.h"

namespace corvanel {

// Which language model answers study questions. The first case is named
// `automatic` because `auto` is a keyword; its raw value is "auto".
enum class LearningAIProviderMode { automatic, onDevice, cloud };

template <>
struct RawValues<LearningAIProviderMode> {
    static constexpr std::array<const char*, 3> names{"auto", "onDevice", "cloud"};
};

}  // namespace corvanel
