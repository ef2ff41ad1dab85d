#pragma once

#include <QString>

namespace corvanel {

// The 13-character-at-most base-36 file name of a key: 64-bit FNV-1a over
// its UTF-8 bytes from a starting value of our own. Stored names depend on it.
QString stableHashKey(const QString& text);

}  // namespace corvanel
