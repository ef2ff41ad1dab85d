#pragma once
// Whether a track is a song or spoken material, from its tags, its file and
// the user's per-track settings, plus the transcript measures the same
// callers need. Main thread (the pattern tests themselves are thread-safe).

#include "model/LearningExplanationIntent.h"
#include "transcription/SubtitleContentCategory.h"
#include "transcription/TimedSubtitleLine.h"
#include "transcription/TranscribedRange.h"

#include <QList>
#include <QStringList>
#include <QUuid>
#include <functional>
#include <optional>

namespace corvanel {

class Track;
class TranscriptionCoverageStore;
struct ResolvedFileURL;

class TrackContentClassification {
public:
    // Whether the library's import classification finds evidence of music
    // (genre, artwork or lyrics). Unset: no evidence.
    using MusicEvidence = std::function<bool(const Track&)>;
    // The audio probe's verdict for a local file that the tag rules take for
    // spoken audio: true music, false speech, nothing not known (yet).
    using AudioVerdict = std::function<std::optional<bool>(const Track&)>;
    static void setMusicEvidence(MusicEvidence evidence);
    static void setAudioVerdict(AudioVerdict verdict);

    static bool hasInstrumentalGenre(const Track& track);
    static bool isLikelyMusicByGenre(const Track& track);
    static bool isListeningPracticeContent(const Track& track);
    static bool isLocalNonVideoFile(const Track& track);
    static bool isPodcastTranscriptionEnabled(const Track& track);
    static SubtitleContentCategory subtitleContentCategory(const Track& track);
    static bool qualifiesForAutomaticTranscription(const Track& track);

    enum class SourceKind { transcript, lyrics, embeddedSubtitle, musicMetadata };
    static LearningExplanationIntent learningContentPreference(const Track& track, std::optional<SourceKind> source,
                                                               bool hasTranscriptText);
    // The readable regular file and the action that ends access to it (run
    // once by the caller); nothing, with the access ended, otherwise.
    static std::optional<ResolvedFileURL> readableLocalAudioFileAccess(Track& track);

    // Word tests on lower-cased text (exposed for the library and tests).
    static bool genreIsInstrumental(const QString& genre);
    static bool genreIsMusic(const QString& genre);

    static qsizetype alphanumericScalarTotal(const QList<TimedSubtitleLine>& lines);
    static QList<TranscribedRange> wholeTrackCoverageFromLines(const QList<TimedSubtitleLine>& lines);
    static double latestSavedSegmentEnd(const QList<TimedSubtitleLine>& savedLines);
    // Stored coverage in the track's study language, else (0, last saved
    // end); the saved lines are read only when there is no stored coverage.
    static QList<TranscribedRange> transcribedRangesForTrack(
        const QUuid& trackID, const std::function<QList<TimedSubtitleLine>()>& savedLines,
        const TranscriptionCoverageStore& store);
    static bool transcriptNeedsContinuation(const QList<TimedSubtitleLine>& lines, bool partial,
                                            const std::optional<QList<TranscribedRange>>& coverage,
                                            double duration);
    static bool segmentsMatchTexts(const QStringList& segmentTexts, const QStringList& texts);
};

}  // namespace corvanel
