#pragma once
// The study transcript's lines for the playing track and where they come
// from: the stored rows, the user's lyrics, the file's own subtitles and the
// resolver, with one long row split into sentences. Also what kind of text
// the rows are and the warning a failed save leaves. The newest load applies:
// each load checks its generation and the track after every await.

#include "ai/LearningExplanationInput.h"
#include "lyrics/ContentTimelineResolver.h"
#include "transcription/TimedSubtitleLine.h"
#include "transcription/TranscribedRange.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QUuid>
#include <memory>
#include <optional>
#include <vector>

namespace corvanel {

class CompanionTranscriptController;
class CompanionTranscriptEnvironment;
class KeyedTask;
class LearningSegment;
class Track;
struct Lyrics;

class CompanionTranscriptLines : public QObject {
    Q_OBJECT
public:
    using Rows = std::vector<std::shared_ptr<LearningSegment>>;

    CompanionTranscriptLines(const CompanionTranscriptEnvironment& environment,
                             CompanionTranscriptController& transcript);
    ~CompanionTranscriptLines() override;

    const Rows& segments() const { return segments_; }
    // The rows as timed lines.
    QList<TimedSubtitleLine> rowLines() const;
    // The stretches of the track transcribed on this computer (or covered by
    // its stored lines).
    QList<TranscribedRange> coveredRanges(const QUuid& trackID) const;
    LearningExplanationSourceKind explanationSourceKind() const { return explanationSourceKind_; }
    void setExplanationSourceKind(LearningExplanationSourceKind kind) { explanationSourceKind_ = kind; }
    std::optional<QString> pipelineWarning() const { return pipelineWarning_; }
    void setPipelineWarning(std::optional<QString> warning) { pipelineWarning_ = std::move(warning); }
    // The subtitle files beside the track that gave no line, while there are no rows.
    const QStringList& unreadableSubtitleFiles() const { return unreadableSubtitleFiles_; }

    // Whether the player has gone on to another track than the rows'.
    bool isTrackChanged() const;
    // Takes the player's track as the rows' and supersedes running loads.
    void beginTrack();
    // Drops the rows of the old track, its source kind and warning.
    void forgetTrack();

    // The load run while shown (restarted on each appearance).
    void startLoading();
    void cancelLoading();
    QCoro::Task<> loadSegments();
    QCoro::Task<> reloadResolvedSegments();
    void reloadSegments(const QUuid& trackID, bool clearTranscribingMarker);

    static std::optional<QString> pipelineWarningText(const QStringList& stageAndMessageLines);
    // Which kind of text stored rows are, judged against the user's cached
    // lyrics and the file's own lines.
    static LearningExplanationSourceKind timedTextSourcePreference(const Track& track, const Rows& rows,
                                                                   const std::optional<Lyrics>& cached,
                                                                   const QList<TimedSubtitleLine>& embedded);

Q_SIGNALS:
    void segmentsReset();
    void statusChanged();

private:
    bool isCurrentLoad(quint64 generation, const QUuid& trackID) const;
    QCoro::Task<Rows> resolveTranscriptSegments(std::shared_ptr<Track> track, QUuid trackID, quint64 generation);
    LearningExplanationSourceKind explanationSourceKindFor(const ContentTimelineResolver::Resolution& r,
                                                           const Track& track) const;
    QCoro::Task<Rows> storeResolvedLines(QList<TimedSubtitleLine> lines, QUuid trackID);
    static QCoro::Task<> reloadAfter(QCoro::Task<> work, QPointer<CompanionTranscriptController> self, QUuid trackID);
    QCoro::Task<Rows> expandSingleRow(std::shared_ptr<Track> track, QUuid trackID, Rows rows, quint64 generation);
    void applyRows(const QUuid& trackID, Rows rows, bool setNow);
    void publishNowPlaying(const QUuid& trackID);
    void setSegments(Rows rows);

    const CompanionTranscriptEnvironment& env_;
    CompanionTranscriptController& transcript_;
    Rows segments_;
    std::optional<QUuid> trackID_;  // the track the state belongs to
    quint64 loadGeneration_ = 0;
    LearningExplanationSourceKind explanationSourceKind_ = LearningExplanationSourceKind::transcript;
    std::optional<QString> pipelineWarning_;
    QStringList unreadableSubtitleFiles_;
    std::unique_ptr<KeyedTask> startTask_;
};

}  // namespace corvanel
