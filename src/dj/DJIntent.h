#pragma once

#include "model/RawValueEnum.h"

#include <QHash>
#include <array>

namespace corvanel {

// What kind of session the listener asks for.
enum class DJIntent {
    deepWork,
    creativeBGM,
    reset,
    rediscover,
    podcastFocus,
    lateNight,
    custom,
};

template <>
struct RawValues<DJIntent> {
    static constexpr std::array<const char*, 7> names{"deepWork", "creativeBGM", "reset", "rediscover", "podcastFocus", "lateNight", "custom"};
};

// Equal values hash alike: the hash of the stored text.
inline size_t qHash(DJIntent value, size_t seed = 0) { return qHash(rawValue(value), seed); }

inline constexpr auto allDJIntentCases = allCases<DJIntent>();

}  // namespace corvanel
