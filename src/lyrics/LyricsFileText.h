#pragma once

#include <QString>
#include <optional>

namespace corvanel {

// The text of a lyrics file of at most `maxBytes`, strictly UTF-8: a file that
// is not UTF-8 is unreadable, not mojibake. Nothing, with `error` set, when it
// cannot be read.
std::optional<QString> readLyricsFileText(const QString& path, qint64 maxBytes, QString* error);

}  // namespace corvanel
