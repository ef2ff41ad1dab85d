#pragma once

#include "stage/StageContentContext.h"
#include "stage/StageCue.h"

#include <QList>
#include <QString>
#include <optional>

namespace corvanel {

// The lyric scenes' rules as plain functions: the lines around the playback
// time, the words lit by the line's progress and the text energy.
struct LyricStageModel {
    enum class WordLook { sung, singing, coming, unlit, whole };
    struct Run {
        QString text;
        WordLook look = WordLook::unlit;
        bool operator==(const Run&) const = default;
    };
    static constexpr int kMaximumCharacters = 2000;

    static std::optional<qsizetype> activeIndex(const StageContentContext& context);
    static std::optional<TimedSubtitleLine> previousLine(const StageContentContext& context);
    // After the active line; with none active, the first line starting after t.
    static std::optional<TimedSubtitleLine> nextLine(const StageContentContext& context);
    // The active line, else the first starting after t.
    static std::optional<TimedSubtitleLine> posterLine(const StageContentContext& context);
    // The trimmed translation in translation mode when it has one, else the text.
    static QString displayText(const TimedSubtitleLine& line, LearningSubtitleDisplayMode mode);
    // The display text split at U+0020 (empty words kept), each with the
    // space after it; not active: one unlit run; fewer than 2 words: whole.
    static QList<Run> wordRuns(const QString& displayText, bool active, std::optional<double> lineProgress);
    // 0.7 full + 0.3 mid; 1 from 1 on; at least 0.14.
    static double textEnergy(const StageAudioCue& audio);
    // The trimmed translation when non-blank.
    static std::optional<QString> translation(const TimedSubtitleLine& line);
    // Title, then " · " and the trimmed artist when it is not blank.
    static QString footerText(const StageTrackSnapshot& track);
};

}  // namespace corvanel
