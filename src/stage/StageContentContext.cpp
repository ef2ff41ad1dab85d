#include "stage/StageContentContext.h"

namespace corvanel {

std::optional<StageVisibleSubtitle> StageContentContext::visibleSubtitle() const {
    for (auto it = timeline.lines.crbegin(); it != timeline.lines.crend(); ++it) {
        if (!(it->start <= playbackTime + kLeadIn && it->end + kHangOn >= playbackTime))
            continue;
        // Only the original text is shown by the users of this context.
        const QString text = it->text.trimmed();
        if (text.isEmpty())
            return std::nullopt;
        StageVisibleSubtitle visible{it->id(), text, std::nullopt};
        return visible;
    }
    return std::nullopt;
}

}  // namespace corvanel
