#pragma once

#include "model/RawValueEnum.h"

#include <QHash>
#include <array>

namespace corvanel {

// What the listener is doing while listening.
enum class DJWorkContext {
    focus,
    compileWait,
    breakTime,
    meeting,
    none,
};

template <>
struct RawValues<DJWorkContext> {
    static constexpr std::array<const char*, 5> names{"focus", "compileWait", "breakTime", "meeting", "none"};
};

// Equal values hash alike: the hash of the stored text.
inline size_t qHash(DJWorkContext value, size_t seed = 0) { return qHash(rawValue(value), seed); }

inline constexpr auto allDJWorkContextCases = allCases<DJWorkContext>();

}  // namespace corvanel
