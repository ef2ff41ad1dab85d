#pragma once

#include "model/LearningSubtitleDisplayMode.h"
#include "stage/StageTrackSnapshot.h"
#include "transcription/TimedSubtitleLine.h"

#include <QList>
#include <optional>

namespace corvanel {

// Timed lines of a track and the kind of source they came from, if known.
struct StageTimelineSnapshot {
    QList<TimedSubtitleLine> lines;
    std::optional<TimedSubtitleLine::Source> sourceKind;
    bool operator==(const StageTimelineSnapshot&) const = default;
};

// The line a stage frame shows.
struct StageVisibleSubtitle {
    QString lineID;
    QString primaryText;
    std::optional<QString> secondaryText;
    bool operator==(const StageVisibleSubtitle&) const = default;
};

// The content of one stage frame.
struct StageContentContext {
    static constexpr double kLeadIn = 0.15;   // a line shows this early
    static constexpr double kHangOn = 0.35;   // and stays this long after its end

    StageTrackSnapshot track;
    StageTimelineSnapshot timeline;
    double playbackTime = 0;
    LearningSubtitleDisplayMode displayMode = LearningSubtitleDisplayMode::original;
    bool operator==(const StageContentContext&) const = default;

    // The latest line that has started (with the lead-in) and not yet ended
    // (with the hang-on), its text trimmed (the original mode); none when no
    // line is active or its text is blank.
    std::optional<StageVisibleSubtitle> visibleSubtitle() const;
};

}  // namespace corvanel
