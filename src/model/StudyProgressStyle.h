/*
 * Lists the study progress styles and, in the same order, their raw names.
 */
#pragma once

#include "model/RawValueEnum.h"

namespace corvanel {

// How study progress is drawn.
enum class StudyProgressStyle { standard, energyBars, highlighterStroke, sprintSegments, waveLine };

template <>
struct RawValues<StudyProgressStyle> {
    // The size is fixed by hand; a missing name would leave a null pointer at the end.
    static constexpr std::array<const char*, 5> names{"standard", "energyBars", "highlighterStroke", "sprintSegments",
                                                      "waveLine"};
};

}  // namespace corvanel
