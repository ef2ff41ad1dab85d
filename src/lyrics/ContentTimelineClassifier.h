#pragma once
// What the content timeline resolver asks about a track and its timed text:
// its content category, whether it is a local non-video file and how to
// read it, whether a saved transcript is unfinished, and how much of the
// track a list of lines covers.

#include "model/Track.h"
#include "transcription/SubtitleContentCategory.h"
#include "transcription/TimedSubtitleLine.h"

#include <QList>
#include <optional>

namespace corvanel {

class ContentTimelineClassifier {
public:
    virtual ~ContentTimelineClassifier() = default;

    virtual SubtitleContentCategory subtitleContentCategory(const Track& track) const = 0;
    virtual bool isLocalNonVideoFile(const Track& track) const = 0;
    // The readable local file and the action that ends access to it.
    virtual std::optional<ResolvedFileURL> readableLocalAudioFileAccess(Track& track) const = 0;
    // Whether a saved transcript stops well before the track's end (without
    // stored coverage).
    virtual bool transcriptNeedsContinuation(const QList<TimedSubtitleLine>& lines, bool partial,
                                             double duration) const = 0;
    // The share of the duration the lines cover, gaps up to 30 s included.
    virtual double coverageFraction(const QList<TimedSubtitleLine>& lines, double duration) const = 0;
    // Whether `candidate` says something else than `current` and covers
    // enough more of the track to replace it.
    virtual bool candidateCoversEnough(const QList<TimedSubtitleLine>& current,
                                       const QList<TimedSubtitleLine>& candidate, double duration) const = 0;
};

// The track content rules of the transcription subsystem: category from the
// tags, the import classification's evidence and the audio probe; the
// coverage arithmetic and text similarity of the coverage math.
class TrackContentTimelineClassifier : public ContentTimelineClassifier {
public:
    SubtitleContentCategory subtitleContentCategory(const Track& track) const override;
    bool isLocalNonVideoFile(const Track& track) const override;
    std::optional<ResolvedFileURL> readableLocalAudioFileAccess(Track& track) const override;
    bool transcriptNeedsContinuation(const QList<TimedSubtitleLine>& lines, bool partial,
                                     double duration) const override;
    double coverageFraction(const QList<TimedSubtitleLine>& lines, double duration) const override;
    bool candidateCoversEnough(const QList<TimedSubtitleLine>& current, const QList<TimedSubtitleLine>& candidate,
                               double duration) const override;
};

}  // namespace corvanel
