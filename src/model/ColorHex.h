#pragma once

#include <QColor>
#include <QString>
#include <optional>

namespace corvanel {

// The opaque sRGB colour of hex text such as "#6BCB77". Tolerant: anything
// that is not a letter or digit is trimmed from both ends, an "0x" prefix is
// accepted, reading stops at the first non-hex digit and only the lowest 24
// bits count. Text with no hex number gives black.
QColor colorFromHex(const QString& text);

// "#RRGGBB" in upper case; nothing for an invalid colour. Components are
// truncated, not rounded, and limited to 0...255.
std::optional<QString> hexString(const QColor& color);

}  // namespace corvanel
