/*
 * Builds a frame's cue from the content, the spectrum and the onset result. Events are found by
 * comparing with the previous cue, so the caller has to pass the cue of the frame before, or none
 * at the start. The helpers are pure functions that makeCue calls in order of dependence.
 */
#include "stage/StageCuePlanner.h"

#include "stage/StageAudioSnapshot.h"
#include "stage/StageContentContext.h"

#include <algorithm>
#include <cmath>

namespace corvanel {
namespace {

constexpr double kPhraseEndingWindow = 0.4;

}  // namespace

double StageCuePlanner::progress(double v, double start, double end) {
    // The range test also prevents a division by zero, for example while the duration is 0.
    if (!std::isfinite(v) || !std::isfinite(start) || !std::isfinite(end) || !(start < end))
        return 0;
    return std::clamp((v - start) / (end - start), 0.0, 1.0);
}

StageCue::BeatIntensity StageCuePlanner::beatIntensity(const StageAudioCue& audio,
                                                       const std::optional<StageCue>& previous,
                                                       const StageOnsetResult& onset) {
    const double full = audio.fullEnergy;
    const double bass = audio.bassEnergy;
    // Once the onset detector is primed, it alone decides on a hit, however loud the frame is.
    // Until then a strong and rising bass stands in: bass going from 0.50 to 0.62 is a hit, but
    // from 0.60 to 0.62, with the full energy level, is only a pulse.
    if (onset.isPrimed) {
        if (onset.isOnset)
            return StageCue::BeatIntensity::hit;
    } else {
        const double rise = previous ? std::max(full - previous->audio.fullEnergy, bass - previous->audio.bassEnergy)
                                     : std::max(full, bass);
        if (bass >= 0.58 && rise >= 0.07)
            return StageCue::BeatIntensity::hit;
    }
    if (full >= 0.38 || bass >= 0.38)
        return StageCue::BeatIntensity::pulse;
    if (full >= 0.12 || bass >= 0.16)
        return StageCue::BeatIntensity::soft;
    return StageCue::BeatIntensity::quiet;
}

QList<StageCue::Trigger> StageCuePlanner::triggers(const std::optional<QString>& currentLineID,
                                                   std::optional<double> lineRemaining,
                                                   StageCue::BeatIntensity intensity,
                                                   const std::optional<StageCue>& previous) {
    QList<StageCue::Trigger> result;
    // Fires on the first frame of a line, and again if the line comes back after a frame without
    // it or with another.
    if (currentLineID && (!previous || previous->currentLineID != currentLineID))
        result.append(StageCue::Trigger::lyricEntered);
    if (intensity == StageCue::BeatIntensity::hit)
        result.append(StageCue::Trigger::beatHit);
    // Fires once as the line enters the window: with 0.5, 0.3 and 0.1 s remaining on successive
    // frames, only the 0.3 frame gets it. The beat trigger above has no such guard and repeats on
    // each frame that is a hit.
    if (currentLineID && lineRemaining && *lineRemaining <= kPhraseEndingWindow) {
        const bool already = previous && previous->currentLineID == currentLineID && previous->lineRemaining &&
                             *previous->lineRemaining <= kPhraseEndingWindow;
        if (!already)
            result.append(StageCue::Trigger::phraseEnding);
    }
    return result;
}

StageCue StageCuePlanner::makeCue(const StageContentContext& context, const StageAudioSnapshot& audio,
                                  const std::optional<StageCue>& previous, const StageOnsetResult& onset) {
    const double t = context.playbackTime;
    StageCue cue;
    cue.trackID = context.track.id;
    cue.objectURI = context.track.objectURI;
    cue.duration = context.track.duration;
    cue.playbackTime = t;
    cue.trackProgress = progress(t, 0, cue.duration);
    if (const auto line = context.currentLine()) {
        cue.currentLineID = line->id();
        cue.lineProgress = progress(t, line->start, line->end);
        const double remaining = line->end - t;
        // A line may stay active after its end; it then has 0 remaining and a progress of 1.
        cue.lineRemaining = std::isnan(remaining) || remaining < 0 ? 0.0 : remaining;
    }
    if (const auto next = StageContentContext::nextLine(context.timeline.lines, t))
        cue.nextLineID = next->id();
    cue.visibleSubtitle = context.visibleSubtitle();
    cue.audio = StageAudioCue::fromMagnitudes(audio.magnitudes);
    // Needs cue.audio from the line above, and the triggers below need this result and the line
    // fields.
    cue.beatIntensity = beatIntensity(cue.audio, previous, onset);
    cue.triggers = triggers(cue.currentLineID, cue.lineRemaining, cue.beatIntensity, previous);
    cue.hasSubtitleTimeline = !context.timeline.lines.isEmpty() && context.displayMode != LearningSubtitleDisplayMode::hidden;
    cue.onsetStrength = onset.isOnset ? onset.strength : 0.0;
    return cue;
}

}  // namespace corvanel
