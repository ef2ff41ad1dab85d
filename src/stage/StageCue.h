/*
 * Plain data for one frame: track, position, subtitle line, audio levels and events. The planner
 * fills it and takes the last one back as the past, so its fields double as the memory between
 * frames.
 */
#pragma once

#include "model/RawValueEnum.h"
#include "stage/StageAudioCue.h"
#include "stage/StageVisibleSubtitle.h"

#include <QList>
#include <QString>
#include <QUuid>
#include <optional>

namespace corvanel {

// One frame's description of the music for the stage scenes.
struct StageCue {
    enum class Trigger { lyricEntered, beatHit, phraseEnding };
    enum class BeatIntensity { quiet, soft, pulse, hit };

    std::optional<QUuid> trackID;
    std::optional<QString> objectURI;
    double playbackTime = 0;
    double duration = 0;
    double trackProgress = 0;
    // Set together with lineProgress and lineRemaining; all three are empty when no line is
    // active.
    std::optional<QString> currentLineID;
    std::optional<QString> nextLineID;
    std::optional<StageVisibleSubtitle> visibleSubtitle;
    std::optional<double> lineProgress;
    std::optional<double> lineRemaining;
    StageAudioCue audio;
    BeatIntensity beatIntensity = BeatIntensity::quiet;
    QList<Trigger> triggers;
    bool hasSubtitleTimeline = false;
    double onsetStrength = 0;

    bool operator==(const StageCue&) const = default;
};

// The names follow the order of the enumerators; keep the two lists in step.
template <>
struct RawValues<StageCue::Trigger> {
    static constexpr std::array<const char*, 3> names{"lyricEntered", "beatHit", "phraseEnding"};
};
template <>
struct RawValues<StageCue::BeatIntensity> {
    static constexpr std::array<const char*, 4> names{"quiet", "soft", "pulse", "hit"};
};

}  // namespace corvanel
