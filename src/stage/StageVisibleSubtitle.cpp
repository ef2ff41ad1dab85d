/*
 * Picks which of a subtitle line's two texts are shown, trimming both before any test so that text
 * made only of spaces counts as missing. A mode that finds what it needs returns from the switch;
 * the others reach the shared ending, which shows the original text alone.
 */
#include "stage/StageVisibleSubtitle.h"

#include "transcription/TimedSubtitleLine.h"

namespace corvanel {

std::optional<StageVisibleSubtitle> StageVisibleSubtitle::make(const TimedSubtitleLine& line,
                                                               LearningSubtitleDisplayMode mode) {
    const QString text = line.text.trimmed();
    const QString translation = line.translatedText ? line.translatedText->trimmed() : QString();
    switch (mode) {
        case LearningSubtitleDisplayMode::hidden:
            return std::nullopt;
        case LearningSubtitleDisplayMode::translation:
            if (!translation.isEmpty())
                return StageVisibleSubtitle{line.id(), translation, std::nullopt};
            break;
        case LearningSubtitleDisplayMode::bilingual:
            // The translation can't stand alone here: a blank original gives nothing, even when a
            // translation exists.
            if (text.isEmpty())
                return std::nullopt;
            return StageVisibleSubtitle{line.id(), text,
                                        translation.isEmpty() ? std::nullopt : std::optional<QString>(translation)};
        case LearningSubtitleDisplayMode::original:
            break;
    }
    if (text.isEmpty())
        return std::nullopt;
    return StageVisibleSubtitle{line.id(), text, std::nullopt};
}

}  // namespace corvanel
