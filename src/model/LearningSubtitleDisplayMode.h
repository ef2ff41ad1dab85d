#pragma once

#include "model/RawValueEnum.h"

namespace corvanel {

// What the study subtitles show.
enum class LearningSubtitleDisplayMode { original, translation, bilingual, hidden };

template <>
struct RawValues<LearningSubtitleDisplayMode> {
    static constexpr std::array<const char*, 4> names{"original", "translation", "bilingual", "hidden"};
};

}  // namespace corvanel
