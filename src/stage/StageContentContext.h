#pragma once

#include "model/LearningSubtitleDisplayMode.h"
#include "stage/StageTimelineSnapshot.h"
#include "stage/StageTrackSnapshot.h"
#include "stage/StageVisibleSubtitle.h"

#include <optional>

namespace corvanel {

// The content of one stage frame: what plays, its lines, where and how shown.
struct StageContentContext {
    static constexpr double kLeadIn = 0.15;  // a line shows this early
    static constexpr double kHangOn = 0.35;  // and stays this long after its end

    StageTrackSnapshot track;
    StageTimelineSnapshot timeline;
    double playbackTime = 0;
    LearningSubtitleDisplayMode displayMode = LearningSubtitleDisplayMode::original;
    bool operator==(const StageContentContext&) const = default;

    // The index of the active line in `lines` at `t`: the last line that has
    // started by t + 0.15 s decides alone; active while t ≤ its end + 0.35 s.
    static std::optional<qsizetype> activeLineIndex(const QList<TimedSubtitleLine>& lines, double t);
    // The active line at the playback time.
    std::optional<TimedSubtitleLine> currentLine() const;
    // The active line shaped for the display mode.
    std::optional<StageVisibleSubtitle> visibleSubtitle() const;
    // The line after the active one; with none active, the first that starts after `t`.
    static std::optional<TimedSubtitleLine> nextLine(const QList<TimedSubtitleLine>& lines, double t);
};

}  // namespace corvanel
