#pragma once
// The study transcript's state and logic, without widgets: the lines of the
// playing track and where they come from, the line being spoken and the
// list's following, the sentence loop, explanation requests, automatic and
// requested transcription, the status panels and the subtitle translation.
// The view (CompanionTranscriptView) shows it and forwards the user's acts.
// Main thread. Work that outlives a call checks that the controller and the
// track it started for are still there after each await.

#include "ai/LearningExplanationInput.h"
#include "lyrics/ContentTimelineResolver.h"
#include "model/LearningExplanationIntent.h"
#include "model/LearningLoopTimeRange.h"
#include "model/LearningSegmentLoopState.h"
#include "model/LearningSubtitleDisplayMode.h"
#include "platform/dispatch/Cancellation.h"
#include "transcription/MusicSubtitleTranscriptionJobQueue.h"
#include "transcription/MusicSubtitleTranscriptionJobState.h"
#include "transcription/TimedSubtitleLine.h"
#include "transcription/TranscribedRange.h"
#include "ui/learning/CompanionTranscriptLogic.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QUuid>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QTimer;

namespace corvanel {

class Clock;
class CompanionTranscriptPlayer;
class KeyedTask;
class LearningSegment;
class LearningStore;
class LyricsManager;
class ModelContext;
class MusicSubtitleSpeechPermissionCenter;
class Track;
class TranscriptionCoverageStore;
struct Lyrics;
struct ExplanationWindowRequest;
struct Notification;

// Where the transcript reaches the rest of the system. Empty members get the
// running application's parts (see CompanionTranscriptController's .cpp);
// tests replace what cannot run here (windows, the AI, the recognizer).
struct CompanionTranscriptServices {
    using Priority = MusicSubtitleTranscriptionJobPriority;
    using Span = std::optional<std::pair<double, double>>;

    ModelContext* context = nullptr;
    LyricsManager* lyrics = nullptr;  // the controller's own when null
    MusicSubtitleSpeechPermissionCenter* permission = nullptr;  // the shared one when null
    TranscriptionCoverageStore* coverage = nullptr;  // the shared one when null
    Clock* clock = nullptr;  // Clock::shared() when null

    // The media file's own timed lines (embedded tracks, sidecar files, metadata).
    std::function<QCoro::Task<QList<TimedSubtitleLine>>(std::shared_ptr<Track>, double duration)> embeddedLines;
    std::function<QCoro::Task<ContentTimelineResolver::Resolution>(std::shared_ptr<Track>, double duration)> resolve;
    // Where the current file is audible.
    std::function<QCoro::Task<Span>(std::shared_ptr<Track>, double duration)> audibleSpan;
    std::function<MusicSubtitleTranscriptionJobState(QUuid)> jobState;
    // Enqueues a transcription run; true when the queue took it.
    std::function<bool(std::shared_ptr<Track>, ModelContext*, double duration, double time, bool restart, Priority)>
        requestTranscription;
    std::function<bool(std::shared_ptr<Track>, double time, double duration, ModelContext*,
                       std::optional<QStringList> lyricTexts, QList<TimedSubtitleLine>)>
        scheduleAroundPlayback;
    std::function<void(const ExplanationWindowRequest&)> openExplanation;
    std::function<void(QUuid, const QList<TimedSubtitleLine>&, double time)> nowPlaying;
    // Tokenizes and translates stored rows (after resolved lines were stored).
    std::function<QCoro::Task<>(std::vector<std::shared_ptr<LearningSegment>>, QString language, ModelContext*,
                                QString target, CancellationToken, std::function<bool()> stillCurrent)>
        processRows;
    // Translates rows into `target` (writes and saves them); throws on failure.
    std::function<QCoro::Task<>(std::vector<std::shared_ptr<LearningSegment>>, QString source, QString target,
                                ModelContext*, CancellationToken)>
        translate;
    // The batch translation the default `translate` sends lines to (the AI
    // router when empty).
    std::function<QCoro::Task<QStringList>(QStringList lines, std::optional<QString> source, QString target,
                                           CancellationToken)>
        translateLines;
    // Opens Preferences on the learning pane.
    std::function<void()> openSettings;
    std::function<QString()> interfaceLanguage;  // "en", "ja", "zh-Hant" ...
    // The language of a text (CLD2); none when it cannot tell.
    std::function<std::optional<QString>(const QString&)> identifyLanguage;
};

class CompanionTranscriptController : public QObject {
    Q_OBJECT
public:
    using Priority = MusicSubtitleTranscriptionJobPriority;
    using Rows = std::vector<std::shared_ptr<LearningSegment>>;
    using Availability = CompanionTranscriptLogic::Availability;
    enum class ScrollPhase { idle, tracking, interacting, decelerating, animating };

    CompanionTranscriptController(CompanionTranscriptPlayer* player, CompanionTranscriptServices services,
                                  QObject* parent = nullptr);
    ~CompanionTranscriptController() override;

    // --- Lifecycle and inputs ------------------------------------------------
    void appear();
    void disappear();
    bool isShown() const { return shown_; }
    void setDisplayTime(double seconds);
    double now() const { return now_; }
    void setRetranscribeToken(int token);
    // The parent asks for an explanation of the whole transcript.
    void setShowExplain(bool value);
    bool showExplain() const { return showExplain_; }
    bool canExplain() const { return canExplain_; }
    LearningSegmentLoopState loopState() const { return loopState_; }
    void setLoopState(const LearningSegmentLoopState& state);
    void handleSpeechPermissionChange();
    void handleScenePhaseActive();

    std::function<void(std::optional<LearningLoopTimeRange>)> onLoopTimeRangeChange;
    std::function<void()> onTranscriptLongPress;
    std::function<void()> onTranscriptInteraction;

    // --- State ----------------------------------------------------------------
    const Rows& segments() const { return segments_; }
    std::optional<int> currentSegmentIndex() const;
    std::optional<QUuid> centeredID() const { return centeredID_; }
    bool isUserScrolling() const { return isUserScrolling_; }
    bool seekOnIdle() const { return seekOnIdle_; }
    std::optional<QUuid> transcribingTrackID() const { return transcribingTrackID_; }
    std::optional<QString> transcribeError() const { return transcribeError_; }
    std::optional<QString> pipelineWarning() const { return pipelineWarning_; }
    LearningExplanationSourceKind explanationSourceKind() const { return explanationSourceKind_; }
    MusicSubtitleTranscriptionJobState transcriptionJobState() const { return transcriptionJobState_; }
    bool isTranslatingSubtitles() const { return isTranslatingSubtitles_; }
    std::optional<QString> subtitleTranslationError() const { return subtitleTranslationError_; }
    int subtitleTranslationRetryToken() const { return subtitleTranslationRetryToken_; }
    bool isTranscribingCurrentGap() const { return isTranscribingCurrentGap_; }
    double lastContinuationCheck() const { return lastContinuationCheck_; }
    bool isTickerRunning() const;
    LyricsManager& lyricsManager() const { return *lyrics_; }
    QString studyLanguage(const QUuid& trackID) const;
    CompanionTranscriptPlayer* player() const { return player_; }
    ModelContext* context() const { return services_.context; }

    // --- Loading (the newest load applies) -------------------------------------
    QCoro::Task<> loadSegments();
    QCoro::Task<> reloadResolvedSegments();
    void reloadSegments(const QUuid& trackID, bool clearTranscribingMarker);
    void clearTranscribingTrack(const QUuid& trackID);
    static std::optional<QString> pipelineWarningText(const QStringList& stageAndMessageLines);

    // --- Following ------------------------------------------------------------
    void scrollToCurrentSegment(bool animated);
    void handleScrollPhase(ScrollPhase phase);
    // The row under the list's centre while the user scrolls.
    void setCenteredRow(int position);

    // --- Loop and sentence playback -----------------------------------------------
    void reportLoopTimeRange();
    void enforceSentenceLoop();
    void playFromSentence(int position);
    void repeatSentence(int position);
    void setLoopStart(int position);
    void setLoopEnd(int position);
    void stopSegmentLoop();
    std::optional<LearningLoopTimeRange> loopTimeRange() const;

    // --- Explanations -----------------------------------------------------------------
    void refreshCanExplain();
    void explainSegments(int from, int to);
    void explainLoopSpan();
    QString transcriptText() const;
    std::optional<LearningExplanationTrackInfo> explanationTrackInfo() const;
    LearningExplanationIntent explanationIntent() const;
    LearningExplanationInput transcriptExplanationInput() const;
    bool canExplainSongFromMetadata() const;

    // --- Transcription -------------------------------------------------------------------
    Availability automaticTranscriptionAvailability() const;
    bool isTranscribingCurrentTrack() const;
    bool prefersSongMetadataExplanation() const;
    bool shouldTranscribeCurrentGap() const;
    void checkTranscriptionContinuation(double currentTime, double duration);
    QCoro::Task<> transcribeCurrentTrack(bool restart, Priority priority);
    QCoro::Task<> refreshTranscriptionJobState(QUuid trackID);
    QCoro::Task<> startTranscriptionFromPanel();
    QCoro::Task<> retryTranscriptionFromBanner();
    QCoro::Task<> requestSpeechPermissionAndTranscribe();
    bool transcriptLooksIncomplete() const;

    // --- Panels ------------------------------------------------------------------------------
    std::optional<QString> transcriptStatusText() const;
    // The banner's control: "common.transcribe" (retry), "common.allow",
    // "common.openSettings", "spinner" or nothing.
    std::optional<QString> transcriptStatusBannerAction() const;
    CompanionTranscriptLogic::Panel transcriptionPanel() const;

    // --- Translation -------------------------------------------------------------------------
    QString subtitleTranslationKey() const;
    void retrySubtitleTranslation();
    QCoro::Task<> translateSubtitlesIfNeeded(CancellationToken token);
    LearningSubtitleDisplayMode displayMode() const;
    QString interfaceLanguageCode() const;
    std::optional<QString> displayTranslation(const LearningSegment& row) const;
    std::optional<QString> rowTranslationText(const LearningSegment& row) const;
    std::optional<QString> subtitleTranslationStatusText() const;

    QString text(const QString& key) const;

    // Which kind of text stored rows are, judged against the user's cached
    // lyrics and the file's own lines.
    static LearningExplanationSourceKind timedTextSourcePreference(const Track& track, const Rows& rows,
                                                                   const std::optional<Lyrics>& cached,
                                                                   const QList<TimedSubtitleLine>& embedded);

Q_SIGNALS:
    // The rows were replaced (reset the list).
    void segmentsReset();
    // Rows whose text or translation may show differently.
    void rowsChanged();
    void currentIndexChanged(int previous, int current);
    // Scroll the row at `position` to the centre.
    void centerRequested(int position, bool animated);
    void loopStateChanged(const corvanel::LearningSegmentLoopState& state);
    void canExplainChanged(bool value);
    // Banner, panel, translation or transcription state changed.
    void statusChanged();

private:
    void observe();
    void fillDefaultServices();
    Clock& clock() const;
    void setNow(double seconds);
    void refreshSpeechPermissionStatus();
    LearningExplanationSourceKind explanationSourceKindFor(const ContentTimelineResolver::Resolution& r,
                                                           const Track& track) const;
    static QCoro::Task<> reloadAfter(QCoro::Task<> work, QPointer<CompanionTranscriptController> self, QUuid trackID);
    std::optional<QUuid> currentTrackID() const;
    double effectiveDuration(const Track& track) const;
    void handleTrackChange();
    void handleTranscriptionUpdate(const Notification& n);
    void handleLyricsCacheChange(const Notification& n);
    void handleAISettingsChange();
    void handleAppLanguageChange();
    void setCanExplain(bool value);
    void setSegments(Rows rows);
    void updateCurrentIndex();
    void updateTicker();
    void loggedSeek(double seconds);
    void applyRows(const QUuid& trackID, Rows rows, bool setNow);
    void publishNowPlaying(const QUuid& trackID);
    void restartTranslationTask();
    void openExplanation(const LearningExplanationInput& input, const QString& title);
    bool isCurrentLoad(quint64 generation, const QUuid& trackID) const;
    QCoro::Task<Rows> resolveTranscriptSegments(std::shared_ptr<Track> track, QUuid trackID, quint64 generation);
    QCoro::Task<Rows> storeResolvedLines(QList<TimedSubtitleLine> lines, QUuid trackID);
    QCoro::Task<Rows> expandSingleRow(std::shared_ptr<Track> track, QUuid trackID, Rows rows, quint64 generation);
    QList<TranscribedRange> coveredRanges(const QUuid& trackID) const;
    QList<TimedSubtitleLine> rowLines() const;
    std::optional<int> validPosition(int position) const;

    CompanionTranscriptPlayer* player_;
    CompanionTranscriptServices services_;
    std::shared_ptr<LyricsManager> lyrics_;
    MusicSubtitleSpeechPermissionCenter* permission_ = nullptr;
    TranscriptionCoverageStore* coverage_ = nullptr;
    Clock* clock_ = nullptr;

    bool shown_ = false;
    Rows segments_;
    std::vector<double> starts_;
    bool startsOrdered_ = true;
    std::optional<int> currentIndex_;
    double now_ = 0;
    double displayTime_ = 0;
    bool showExplain_ = false;
    bool canExplain_ = false;
    LearningSegmentLoopState loopState_ = LearningSegmentLoopState::off();
    int retranscribeToken_ = 0;
    std::optional<QUuid> trackID_;  // the track the state belongs to
    std::optional<QUuid> transcribingTrackID_;
    std::optional<QString> transcribeError_;
    std::optional<QString> pipelineWarning_;
    LearningExplanationSourceKind explanationSourceKind_ = LearningExplanationSourceKind::transcript;
    MusicSubtitleTranscriptionJobState transcriptionJobState_;
    bool isTranslatingSubtitles_ = false;
    std::optional<QString> subtitleTranslationError_;
    int subtitleTranslationRetryToken_ = 0;
    double lastContinuationCheck_ = -1e9;
    bool isTranscribingCurrentGap_ = false;
    // A failed run is not asked again by the continuation check until the
    // track changes or the user asks.
    bool continuationBlocked_ = false;
    quint64 transcriptionRequests_ = 0;  // requests made, so a start that waited for consent sees another
    std::optional<QUuid> centeredID_;
    bool isUserScrolling_ = false;
    bool seekOnIdle_ = false;
    quint64 loadGeneration_ = 0;
    QTimer* ticker_ = nullptr;
    std::unique_ptr<KeyedTask> startTask_;
    std::unique_ptr<KeyedTask> translationTask_;
};

}  // namespace corvanel
