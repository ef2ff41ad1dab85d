/*
 * Lists the stage scenes and the text names by which other enums and stored values can be matched
 * to them.
 */
#pragma once

#include "model/RawValueEnum.h"

namespace corvanel {

// A built-in stage scene.
enum class StageSceneID {
    lyricStage,
    posterLyrics,
    subtitleSpotlight,
    cassetteLED,
    discSpectrum,
    beatFireworks,
    auroraFlow,
    rippleRings,
    stageLights,
    turntable,
    luminousLyrics,
    aiComposed,
};

// The names stand in the order of the enumerators; add a scene at the same place in both and raise
// the array size.
template <>
struct RawValues<StageSceneID> {
    static constexpr std::array<const char*, 12> names{
        "lyricStage",    "posterLyrics", "subtitleSpotlight", "cassetteLED", "discSpectrum",  "beatFireworks",
        "auroraFlow",    "rippleRings",  "stageLights",       "turntable",   "luminousLyrics", "aiComposed",
    };
};

}  // namespace corvanel
