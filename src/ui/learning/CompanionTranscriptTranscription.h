#pragma once
// The study transcript's speech transcription: asking for consent, starting
// a run for the current track (by the learner or on its own where lines are
// missing), following the run's job, going on where playback reaches an
// uncovered stretch, and the panels and banner that say how it stands.

#include "transcription/MusicSubtitleTranscriptionJobQueue.h"
#include "transcription/MusicSubtitleTranscriptionJobState.h"
#include "ui/learning/CompanionTranscriptLogic.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <QUuid>
#include <optional>

namespace corvanel {

class CompanionTranscriptController;
class CompanionTranscriptEnvironment;

class CompanionTranscriptTranscription : public QObject {
    Q_OBJECT
public:
    using Priority = MusicSubtitleTranscriptionJobPriority;
    using Availability = CompanionTranscriptLogic::Availability;

    CompanionTranscriptTranscription(const CompanionTranscriptEnvironment& environment,
                                     CompanionTranscriptController& transcript);

    std::optional<QUuid> transcribingTrackID() const { return transcribingTrackID_; }
    std::optional<QString> transcribeError() const { return transcribeError_; }
    MusicSubtitleTranscriptionJobState transcriptionJobState() const { return transcriptionJobState_; }
    bool isJobActive() const;
    bool isTranscribingCurrentGap() const { return isTranscribingCurrentGap_; }
    double lastContinuationCheck() const { return lastContinuationCheck_; }

    // Reads the track's job as a load starts.
    void adoptJobState(const QUuid& trackID);
    // Forgets the old track's run, error and continuation.
    void forgetTrack();
    void clearTranscribingTrack(const QUuid& trackID);
    void setRetranscribeToken(int token);

    Availability automaticTranscriptionAvailability() const;
    bool isTranscribingCurrentTrack() const;
    bool prefersSongMetadataExplanation() const;
    bool shouldTranscribeCurrentGap() const;
    bool transcriptLooksIncomplete() const;
    void checkTranscriptionContinuation(double currentTime, double duration);
    QCoro::Task<> transcribeCurrentTrack(bool restart, Priority priority);
    QCoro::Task<> refreshTranscriptionJobState(QUuid trackID);
    QCoro::Task<> startTranscriptionFromPanel();
    QCoro::Task<> retryTranscriptionFromBanner();
    QCoro::Task<> requestSpeechPermissionAndTranscribe();
    void refreshSpeechPermissionStatus();
    void handleSpeechPermissionChange();

    std::optional<QString> transcriptStatusText() const;
    // The banner's control: "common.transcribe" (retry), "common.allow",
    // "common.openSettings", "spinner" or nothing.
    std::optional<QString> transcriptStatusBannerAction() const;
    CompanionTranscriptLogic::Panel transcriptionPanel() const;
    // While the current track's job runs: what it has covered and the time left.
    std::optional<CompanionTranscriptLogic::ProgressTexts> transcriptionProgress() const;
    // A local file that qualifies but that its audio marks as music: only the
    // learner starts its transcription, and then of the whole track.
    bool transcribesOnlyOnRequest() const;

Q_SIGNALS:
    void statusChanged();

private:
    // Whether the playing position lies in a stretch the running job has yet
    // to transcribe.
    bool positionAwaitsTranscription(const QUuid& trackID, double time, double duration) const;

    const CompanionTranscriptEnvironment& env_;
    CompanionTranscriptController& transcript_;
    std::optional<QUuid> transcribingTrackID_;
    std::optional<QString> transcribeError_;
    MusicSubtitleTranscriptionJobState transcriptionJobState_;
    int retranscribeToken_ = 0;
    double lastContinuationCheck_ = -1e9;
    bool isTranscribingCurrentGap_ = false;
    // A failed run is not asked again by the continuation check until the
    // track changes or the user asks.
    bool continuationBlocked_ = false;
    quint64 transcriptionRequests_ = 0;  // requests made, so a start that waited for consent sees another
};

}  // namespace corvanel
