#pragma once

#include "model/RawValueEnum.h"

#include <QHash>
#include <array>

namespace corvanel {

// The listener's quick feedback on what is playing; stored as hyphenated words.
enum class DJFeedback {
    quieter,
    moreEnergy,
    notThis,
    loveThis,
};

template <>
struct RawValues<DJFeedback> {
    static constexpr std::array<const char*, 4> names{"quieter", "more-energy", "not-this", "love-this"};
};

// Equal values hash alike: the hash of the stored text.
inline size_t qHash(DJFeedback value, size_t seed = 0) { return qHash(rawValue(value), seed); }

inline constexpr auto allDJFeedbackCases = allCases<DJFeedback>();

}  // namespace corvanel
