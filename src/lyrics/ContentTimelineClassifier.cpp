/*
 * Answers the timeline resolver's questions by handing each one to the shared track content rules
 * or to the coverage arithmetic. It keeps no state and decides nothing itself, so a change to a
 * threshold or category belongs in those two classes and also reaches their other callers.
 */
#include "lyrics/ContentTimelineClassifier.h"

#include "transcription/TrackContentClassification.h"
#include "transcription/TranscriptionCoverageMath.h"

namespace corvanel {

using Rules = TrackContentClassification;

SubtitleContentCategory TrackContentTimelineClassifier::subtitleContentCategory(const Track& track) const {
    return Rules::subtitleContentCategory(track);
}

bool TrackContentTimelineClassifier::isLocalNonVideoFile(const Track& track) const {
    return Rules::isLocalNonVideoFile(track);
}

std::optional<ResolvedFileURL> TrackContentTimelineClassifier::readableLocalAudioFileAccess(Track& track) const {
    return Rules::readableLocalAudioFileAccess(track);
}

// The rules take a further argument between `partial` and `duration`; nullopt is passed there, so
// the answer rests on the lines, the flag and the duration alone.
bool TrackContentTimelineClassifier::transcriptNeedsContinuation(const QList<TimedSubtitleLine>& lines, bool partial,
                                                                 double duration) const {
    return Rules::transcriptNeedsContinuation(lines, partial, std::nullopt, duration);
}

double TrackContentTimelineClassifier::coverageFraction(const QList<TimedSubtitleLine>& lines,
                                                        double duration) const {
    return TranscriptionCoverageMath::coverageFraction(lines, duration);
}

// Argument order matters: `current` is what would be replaced, `candidate` what would replace it.
bool TrackContentTimelineClassifier::candidateCoversEnough(const QList<TimedSubtitleLine>& current,
                                                           const QList<TimedSubtitleLine>& candidate,
                                                           double duration) const {
    return TranscriptionCoverageMath::candidateCoversEnough(current, candidate, duration);
}

}  // namespace corvanel
