#pragma once

#include "model/RawValueEnum.h"

namespace corvanel {

// What the user said a track is for when asking for explanations.
enum class LearningExplanationIntent { language, song };

template <>
struct RawValues<LearningExplanationIntent> {
    static constexpr std::array<const char*, 2> names{"language", "song"};
};

}  // namespace corvanel
