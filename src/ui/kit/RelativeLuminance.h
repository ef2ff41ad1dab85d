#pragma once

#include <QString>

namespace corvanel {

// Relative luminance (0...1) of an "#RRGGBB" colour: anything that is not a
// letter or digit is trimmed from both ends; text that is not then exactly six
// hexadecimal digits gives 0. Channels below 0.03928 are linear.
double relativeLuminance(const QString& hex);
// A background counts as light above 0.5.
inline bool isLightBackground(const QString& hex) { return relativeLuminance(hex) > 0.5; }

}  // namespace corvanel
