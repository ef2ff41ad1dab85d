/*
 * Pairs each stage scene choice with the text name that represents it, through a RawValues
 * specialization.
 */
#pragma once

#include "model/RawValueEnum.h"

namespace corvanel {

// The stage scene the user prefers; `automatic` lets the stage choose.
enum class PlayerStageScenePreference {
    automatic,
    lyricStage,
    posterLyrics,
    cassetteLED,
    discSpectrum,
    beatFireworks,
    auroraFlow,
    subtitleSpotlight,
    rippleRings,
    stageLights,
    turntable,
    luminousLyrics,
    aiComposed,
    off,
};

template <>
struct RawValues<PlayerStageScenePreference> {
    // Names match the enumerators by position, so both lists must change together. The explicit 14
    // rejects extra names, but a missing one leaves a null pointer at the end.
    static constexpr std::array<const char*, 14> names{
        "automatic",     "lyricStage",     "posterLyrics",      "cassetteLED", "discSpectrum",
        "beatFireworks", "auroraFlow",     "subtitleSpotlight", "rippleRings", "stageLights",
        "turntable",     "luminousLyrics", "aiComposed",        "off",
    };
};

}  // namespace corvanel
