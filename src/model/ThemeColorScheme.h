#pragma once

#include "model/RawValueEnum.h"

namespace corvanel {

// The colour scheme a theme is designed for.
enum class ThemeColorScheme { light, dark };

template <>
struct RawValues<ThemeColorScheme> {
    static constexpr std::array<const char*, 2> names{"light", "dark"};
};

}  // namespace corvanel
