#pragma once
// Runs the transcription jobs of the whole application one at a time, by
// priority; keeps a state per track and announces each change with
// "MusicSubtitleTranscriptionDidUpdate". Main thread.

#include "platform/dispatch/Cancellation.h"
#include "transcription/JobToken.h"
#include "transcription/MusicSubtitleTranscriptionJobState.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QUuid>
#include <functional>
#include <optional>

namespace corvanel {

enum class MusicSubtitleTranscriptionJobPriority { normal, currentContext, userInitiated };

class MusicSubtitleTranscriptionJobQueue : public QObject {
    Q_OBJECT
public:
    static inline const QString kDidUpdateNotification = QStringLiteral("MusicSubtitleTranscriptionDidUpdate");
    static inline const QString kTrackIDKey = QStringLiteral("trackID");

    using Priority = MusicSubtitleTranscriptionJobPriority;
    using State = MusicSubtitleTranscriptionJobState;
    // The job's work: it reports through its token and stops soon after the
    // cancellation token is cancelled (a newer request displaced it).
    using Operation = std::function<QCoro::Task<>(JobToken, CancellationToken)>;

    explicit MusicSubtitleTranscriptionJobQueue(QObject* parent = nullptr);
    ~MusicSubtitleTranscriptionJobQueue() override;
    static MusicSubtitleTranscriptionJobQueue& shared();

    // True when the job was queued or re-ranked, false when nothing changed.
    bool enqueue(const QUuid& trackID, Priority priority, Operation operation);
    // A job's report; `token` absent for callers outside any job.
    void updateState(const State& state, const QUuid& trackID, const std::optional<JobToken>& token = std::nullopt);
    void markPartialSaved(const QUuid& trackID, const std::optional<JobToken>& token = std::nullopt);
    bool isCurrentJob(const QUuid& trackID, const std::optional<JobToken>& token = std::nullopt) const;

    std::optional<State> state(const QUuid& trackID) const;
    qint64 generation(const QUuid& trackID) const { return generations_.value(trackID, 0); }
    bool isScheduled(const QUuid& trackID) const { return scheduled_.contains(trackID); }
    bool isDraining() const { return draining_; }
    int pendingCount() const { return int(pending_.size()); }

private:
    struct PendingJob {
        QUuid trackID;
        qint64 generation = 0;
        Priority priority = Priority::normal;
        Operation operation;
    };
    struct RunningJob {
        qint64 generation = 0;
        Priority priority = Priority::normal;
        Operation operation;
        CancellationToken cancellation;
    };

    qint64 nextGeneration(const QUuid& trackID);
    void setState(const State& state, const QUuid& trackID);
    void postUpdate(const QUuid& trackID);
    void preemptRunningJobs(const QUuid& trackID);
    void startDraining();
    QCoro::Task<> drain();

    QList<PendingJob> pending_;
    QSet<QUuid> scheduled_;
    QHash<QUuid, State> states_;
    QHash<QUuid, qint64> generations_;
    QHash<QUuid, RunningJob> running_;
    bool draining_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace corvanel
