#pragma once
// Chooses the timed text a view shows for a track: the user's own lyrics,
// subtitles in or beside the file, the saved transcript, or lyrics found
// online, and says what else is available.

#include "lyrics/ContentTimelineClassifier.h"
#include "transcription/MusicSubtitleTranscriptionJobState.h"
#include "transcription/TimedSubtitleLine.h"

#include <QList>
#include <QUuid>
#include <QCoro/QCoroTask>
#include <memory>
#include <optional>

namespace corvanel {

class LyricsManager;
class ModelContext;
class Track;

class ContentTimelineResolver {
public:
    enum class Consumer { stage, lyricShare, studyTranscript };
    enum class SourceKind { userLyrics, embeddedSubtitle, savedTranscript, lyrics };
    enum class Quality { empty = 0, plainText = 1, timedLine = 2, timedLineWithTranslation = 3 };

    struct Source {
        SourceKind kind = SourceKind::lyrics;
        std::optional<TimedSubtitleLine::Source> subtitleSource;  // of the candidate's first line
        Quality quality = Quality::empty;
        bool isCached = false;
        bool operator==(const Source&) const = default;
    };

    struct Capabilities {
        bool canGenerateTranscript = false;
        bool canContinueTranscript = false;
        bool canShareLyricCard = false;
        bool canShowSubtitleSourcePicker = false;
        bool operator==(const Capabilities&) const = default;
    };

    struct Resolution {
        std::optional<QUuid> trackID;
        QList<TimedSubtitleLine> lines;
        std::optional<Source> selectedSource;
        QList<Source> candidateSources;
        bool savedNeedsRefresh = false;
        MusicSubtitleTranscriptionJobState transcriptionState;
        bool canAutoGenerateTranscript = false;
        bool canRequestTranscript = false;
        bool shouldPersistLines = false;
        bool persistOnlyWhenEmpty = false;
        Capabilities capabilities;
    };

    // The time limit of the online lookup for local speech files.
    static constexpr double kLocalAudioLookupLimit = 3.5;

    // `classifier` null: the track content rules. Both must outlive every resolve().
    explicit ContentTimelineResolver(LyricsManager& lyricsManager,
                                     std::shared_ptr<const ContentTimelineClassifier> classifier = nullptr);

    // Looks again on every call. `context` (may be null) reads the saved
    // transcript; `duration` is the playing duration (<= 0: unknown).
    QCoro::Task<Resolution> resolve(Track* track, ModelContext* context, Consumer consumer, double duration);

    static Quality quality(const QList<TimedSubtitleLine>& lines);
    // A saved transcript fitted to the duration: scaled down when it runs far
    // past the end, otherwise cut at the end.
    static QList<TimedSubtitleLine> fitSavedLines(const QList<TimedSubtitleLine>& lines, double duration);

    // The timed lines the media file at `url` gives: its preferred subtitle
    // track or sidecar file with lines, else the lyrics in its metadata.
    static QCoro::Task<QList<TimedSubtitleLine>> loadEmbeddedLines(QUrl url, double duration);

    struct Inputs;

private:
    QCoro::Task<Resolution> finish(Inputs inputs);

    LyricsManager& lyricsManager_;
    std::shared_ptr<const ContentTimelineClassifier> classifier_;
};

}  // namespace corvanel
