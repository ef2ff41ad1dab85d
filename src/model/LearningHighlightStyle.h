#pragma once

#include "model/RawValueEnum.h"

namespace corvanel {

// How the current study line is marked.
enum class LearningHighlightStyle { glow, highlighter, underline, focus };

template <>
struct RawValues<LearningHighlightStyle> {
    static constexpr std::array<const char*, 4> names{"glow", "highlighter", "underline", "focus"};
};

}  // namespace corvanel
