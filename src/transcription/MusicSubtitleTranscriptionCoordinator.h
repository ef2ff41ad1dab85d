#pragma once
// Turns a local spoken track's audio into its stored, timed transcript in
// jobs run by the job queue: transcribes (whole, progressively, or one
// window ahead of the listener), stores the segments, records the covered
// time, goes on with the next uncovered window until the track is covered
// (whether or not it plays), starts tokenizing and translating, and reports
// through the job state, its progress and "MusicSubtitleTranscriptionDidUpdate".
// Main thread.

#include "platform/speech/SpeechAuthorization.h"
#include "transcription/MusicSubtitleTranscriptionJobQueue.h"
#include "transcription/OnDeviceTranscriber.h"
#include "transcription/TranscriptStore.h"
#include "transcription/TranscriptionProgress.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <functional>
#include <memory>

namespace corvanel {

class ModelContext;
class Track;
class TranscriptionCoverageStore;

enum class AutomaticTranscriptionPlan { noTranscript, continueTranscript, transcribeWindow, nothing };

// The transcription steps of a job's pipeline. Both give the spans of the
// file they actually covered (a failed chunk is not among them).
struct MusicSubtitleTranscriber {
    using Partial = std::function<void(const QList<TimedSegment>&)>;
    std::function<QCoro::Task<OnDeviceTranscription>(QString path, std::optional<QString> languageCode, double start,
                                                     std::optional<double> maxWindow, CancellationToken)>
        transcribe;
    std::function<QCoro::Task<OnDeviceTranscription>(QString path, std::optional<QString> languageCode, double start,
                                                     std::optional<double> maxWindow, Partial onPartial,
                                                     CancellationToken)>
        transcribeIncremental;
};

struct TranscriptionJobParameters {
    std::shared_ptr<Track> track;
    QUuid trackID;
    QPointer<ModelContext> context;
    double duration = 0;
    double start = 0;
    std::optional<double> maxWindow;
    bool savesPartialResults = false;
    bool windowed = false;
    // Goes on with the next uncovered window until the track is covered.
    bool continues = false;
    TranscriptionEffort effort = TranscriptionEffort::standard;
};

class MusicSubtitleTranscriptionCoordinator : public QObject {
    Q_OBJECT
public:
    using Priority = MusicSubtitleTranscriptionJobPriority;
    using State = MusicSubtitleTranscriptionJobState;
    using PipelineFactory = std::function<MusicSubtitleTranscriber(TranscriptionEffort)>;
    using AuthorizationProvider = std::function<QCoro::Task<SpeechAuthorization::Status>(const Track*)>;

    static constexpr double kWindowLength = 600;
    static constexpr double kLookahead = 60;

    MusicSubtitleTranscriptionCoordinator(MusicSubtitleTranscriptionJobQueue& queue, PipelineFactory pipelineFactory,
                                          AuthorizationProvider authorization,
                                          TranscriptionCoverageStore& coverageStore,
                                          TranscriptStoreFactory storeFactory, QObject* parent = nullptr);
    ~MusicSubtitleTranscriptionCoordinator() override;

    static MusicSubtitleTranscriptionCoordinator& shared();
    // How the shared coordinator reaches the learning store (set at launch).
    static void setSharedStoreFactory(TranscriptStoreFactory factory);
    // New on-device transcribers with `effort` for each call.
    static MusicSubtitleTranscriber onDevicePipeline(TranscriptionEffort effort);

    MusicSubtitleTranscriptionJobQueue& queue() const { return queue_; }
    State jobState(const QUuid& trackID) const;
    // What the track's running job has covered so far; nothing while no job
    // of the track transcribes.
    std::optional<TranscriptionProgress> progress(const QUuid& trackID) const;

    // The job operation (the queue runs it with the job's tokens).
    QCoro::Task<> runTranscriptionJob(TranscriptionJobParameters parameters, JobToken token,
                                      CancellationToken cancellation);

    AutomaticTranscriptionPlan planAutomaticTranscription(const Track& track, const QUuid& trackID,
                                                          TranscriptStore& store, double duration, double position);
    // True when a job was queued or re-ranked.
    bool requestTranscription(const std::shared_ptr<Track>& track, ModelContext* context, double duration,
                              double playbackTime, bool fullTranscription, Priority priority);
    // `lyricTexts`: the lines of the lyrics the caller holds (nothing: none);
    // `lines`: what it shows now.
    bool scheduleTranscriptionAroundPlayback(const std::shared_ptr<Track>& track, double playbackTime,
                                             double duration, ModelContext* context,
                                             const std::optional<QStringList>& lyricTexts,
                                             const QList<TimedSubtitleLine>& lines);

Q_SIGNALS:
    // The track's progress changed (or went: its job ended).
    void progressChanged(const QUuid& trackID);

private:
    struct Run;
    struct Attempt;
    QCoro::Task<Attempt> transcribeWithFallback(Run* run, double from);
    QCoro::Task<> execute(Run* run);
    void fail(Run* run, const QString& message, bool post);
    void save(Run* run, const QList<TimedSegment>& list, bool markPartial);
    void finish(Run* run);
    // The next uncovered window once a window is done, or nothing when the
    // track is covered or the last window added nothing.
    std::optional<std::pair<double, double>> continuationWindow(Run* run);
    void beginProgress(Run* run);
    void noteHeard(Run* run, const QList<TimedSegment>& heard);
    void publishProgress(Run* run);
    std::optional<std::pair<double, double>> nextWindow(const QUuid& trackID, TranscriptStore& store,
                                                        double position, double duration) const;
    bool enqueueJob(TranscriptionJobParameters parameters, Priority priority);
    void postUpdate(const QUuid& trackID);

    MusicSubtitleTranscriptionJobQueue& queue_;
    PipelineFactory pipelineFactory_;
    AuthorizationProvider authorization_;
    TranscriptionCoverageStore& coverageStore_;
    TranscriptStoreFactory storeFactory_;
    // The background tokenizing of each track's latest job.
    QHash<QUuid, CancellationToken> background_;
    QHash<QUuid, TranscriptionProgress> progress_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace corvanel
