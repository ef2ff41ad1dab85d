#pragma once

#include "transcription/TimedSubtitleLine.h"

#include <QList>
#include <QString>
#include <optional>

namespace corvanel {

// Timed lines of a track and the resolver's kind of their source
// ("userLyrics", "embeddedSubtitle", "savedTranscript", "lyrics"), if known.
struct StageTimelineSnapshot {
    StageTimelineSnapshot() = default;
    // Lines as given; the kind trimmed, absent when blank.
    StageTimelineSnapshot(QList<TimedSubtitleLine> lines, const std::optional<QString>& sourceKind);

    QList<TimedSubtitleLine> lines;
    std::optional<QString> sourceKind;
    bool operator==(const StageTimelineSnapshot&) const = default;
};

}  // namespace corvanel
