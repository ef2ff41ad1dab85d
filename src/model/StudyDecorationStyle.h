#pragma once

#include "model/RawValueEnum.h"

namespace corvanel {

// The decoration behind the study content.
enum class StudyDecorationStyle { none, nightDesk, focusField, notebookPaper, cityGlow };

template <>
struct RawValues<StudyDecorationStyle> {
    static constexpr std::array<const char*, 5> names{"none", "nightDesk", "focusField", "notebookPaper", "cityGlow"};
};

}  // namespace corvanel
