#pragma once

#include <QDateTime>
#include <QString>
#include <optional>

namespace corvanel {

// The instant a feed's publication text names: an internet date-time with a
// zone (fractional seconds allowed), else the first of the RFC 822 and ISO
// shapes that reads the whole text (a time without zone is UTC). Absent when
// none does. Any thread.
std::optional<QDateTime> parsePodcastDate(const std::optional<QString>& text);

}  // namespace corvanel
