#pragma once

#include "model/LearningSubtitleDisplayMode.h"

#include <QString>
#include <optional>

namespace corvanel {

struct TimedSubtitleLine;

// The line a stage frame shows, shaped for the display mode.
struct StageVisibleSubtitle {
    QString lineID;
    QString primaryText;                   // never empty
    std::optional<QString> secondaryText;  // never empty when present

    // None for `hidden` and for a line whose shown text is blank.
    static std::optional<StageVisibleSubtitle> make(const TimedSubtitleLine& line, LearningSubtitleDisplayMode mode);
    bool operator==(const StageVisibleSubtitle&) const = default;
};

}  // namespace corvanel
