#pragma once

#include "transcription/TimedSubtitleLine.h"

#include <QList>
#include <optional>

namespace corvanel {

struct Lyrics;

// A lyrics document's lines, trimmed, of source `lyrics`, ends filled as
// EmbeddedSubtitleParser::fillEndTimes does.
QList<TimedSubtitleLine> timedSubtitleLinesFromLyrics(const Lyrics& lyrics, std::optional<double> duration);

}  // namespace corvanel
