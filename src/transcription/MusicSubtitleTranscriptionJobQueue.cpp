/*
 * Serialises transcription work through one drain loop: enqueue puts a job in pending_, a zero
 * timer starts drain, and drain takes jobs from the front and awaits each before the next. An
 * accepted request raises the track's generation, and the job's token carries that number, so
 * reports from a displaced job are recognised and dropped. A track stays in scheduled_ from its
 * first enqueue until its latest generation ends, across preemption and restarts.
 */
#include "transcription/MusicSubtitleTranscriptionJobQueue.h"

#include "platform/notify/NotificationCenter.h"

#include <QTimer>

namespace corvanel {

MusicSubtitleTranscriptionJobQueue::MusicSubtitleTranscriptionJobQueue(QObject* parent) : QObject(parent) {}

// The suspended drain loop holds its own copy of the flag and checks it before touching members,
// so it can end after the queue is gone.
MusicSubtitleTranscriptionJobQueue::~MusicSubtitleTranscriptionJobQueue() {
    *alive_ = false;
    for (const RunningJob& job : std::as_const(running_))
        job.cancellation.cancel();
}

MusicSubtitleTranscriptionJobQueue& MusicSubtitleTranscriptionJobQueue::shared() {
    static auto* queue = new MusicSubtitleTranscriptionJobQueue;
    return *queue;
}

// Numbers start at 1 and grow with each accepted request or preemption. A job queued as 1 and
// re-ranked to 2 is stale from then on. Entries outlive their jobs, so a late report cannot match
// a newer one.
qint64 MusicSubtitleTranscriptionJobQueue::nextGeneration(const QUuid& trackID) {
    const qint64 next = generations_.value(trackID, 0) + 1;
    generations_.insert(trackID, next);
    return next;
}

std::optional<MusicSubtitleTranscriptionJobState> MusicSubtitleTranscriptionJobQueue::state(
    const QUuid& trackID) const {
    if (auto it = states_.constFind(trackID); it != states_.constEnd())
        return *it;
    return std::nullopt;
}

void MusicSubtitleTranscriptionJobQueue::setState(const State& state, const QUuid& trackID) {
    if (auto it = states_.constFind(trackID); it != states_.constEnd() && *it == state)
        return;
    states_.insert(trackID, state);
    postUpdate(trackID);
}

void MusicSubtitleTranscriptionJobQueue::postUpdate(const QUuid& trackID) {
    NotificationCenter::defaultCenter().post(kDidUpdateNotification, this,
                                             {{kTrackIDKey, QVariant::fromValue(trackID)}});
}

// Keeps at most one pending entry per track; a null ID or an empty operation is refused.
bool MusicSubtitleTranscriptionJobQueue::enqueue(const QUuid& trackID, Priority priority, Operation operation) {
    if (trackID.isNull() || !operation)
        return false;
    if (!scheduled_.contains(trackID)) {
        scheduled_.insert(trackID);
        const qint64 generation = nextGeneration(trackID);
        setState(State{State::Kind::queued, {}}, trackID);
        PendingJob job{trackID, generation, priority, std::move(operation)};
        if (priority == Priority::normal) {
            pending_.append(std::move(job));
        } else {
            // Preempted jobs are prepended first and the new job after them, which puts it at the
            // head: with B running and A requested, pending_ starts with A, B.
            if (priority == Priority::currentContext)
                preemptRunningJobs(trackID);
            pending_.prepend(std::move(job));
        }
        startDraining();
        return true;
    }
    // For a track already scheduled, a normal request leaves its place alone. So does
    // currentContext when nothing is pending, since the job is then already running.
    if (priority == Priority::normal)
        return false;
    const auto pendingOfTrack = std::find_if(pending_.begin(), pending_.end(),
                                             [&](const PendingJob& j) { return j.trackID == trackID; });
    if (priority == Priority::currentContext && pendingOfTrack == pending_.end())
        return false;
    // Raised before the cancel, so whatever the displaced job still reports while stopping is
    // already stale.
    const qint64 generation = nextGeneration(trackID);
    if (pendingOfTrack != pending_.end())
        pending_.erase(pendingOfTrack);
    if (priority == Priority::userInitiated) {
        // The running job of this track stops; its entry goes when it ends.
        if (auto it = running_.constFind(trackID); it != running_.constEnd())
            it->cancellation.cancel();
    } else {
        preemptRunningJobs(trackID);
    }
    setState(State{State::Kind::queued, {}}, trackID);
    pending_.prepend(PendingJob{trackID, generation, priority, std::move(operation)});
    startDraining();
    return true;
}

void MusicSubtitleTranscriptionJobQueue::preemptRunningJobs(const QUuid& trackID) {
    // A copy of the keys, because take() changes the hash inside the loop.
    const QList<QUuid> others = running_.keys();
    for (const QUuid& other : others) {
        if (other == trackID)
            continue;
        RunningJob job = running_.take(other);
        job.cancellation.cancel();
        // The cancelled run's token goes stale while the track stays in scheduled_, so drain does
        // not mark it finished when that run returns.
        const qint64 generation = nextGeneration(other);
        if (!(state(other) == State{State::Kind::queued, {}}))
            setState(State{State::Kind::queued, {}}, other);
        // It starts again from the beginning right after the new job.
        pending_.prepend(PendingJob{other, generation, job.priority, std::move(job.operation)});
    }
}

// The flag stays set until the loop has emptied pending_, so a job added meanwhile is picked up by
// the loop already running.
void MusicSubtitleTranscriptionJobQueue::startDraining() {
    if (draining_)
        return;
    draining_ = true;
    // A task of its own, after the caller has returned.
    QTimer::singleShot(0, this, [this] { QCoro::Task<> loop = drain(); });
}

QCoro::Task<> MusicSubtitleTranscriptionJobQueue::drain() {
    const std::shared_ptr<bool> alive = alive_;
    while (*alive && !pending_.isEmpty()) {
        PendingJob job = pending_.takeFirst();
        if (!generations_.contains(job.trackID) || generations_.value(job.trackID) != job.generation)
            continue;  // superseded while it waited
        if (!(state(job.trackID) == State{State::Kind::running, {}}))
            setState(State{State::Kind::running, {}}, job.trackID);
        const JobToken token{job.trackID, job.generation};
        CancellationToken cancellation;
        // The operation is copied, not moved, so that preemption can queue it again.
        running_.insert(job.trackID, RunningJob{job.generation, job.priority, job.operation, cancellation});
        try {
            QCoro::Task<> running = job.operation(token, cancellation);
            co_await running;
        } catch (...) {
            // The operation reports its failures through its state.
        }
        if (!*alive)
            co_return;
        if (auto it = running_.constFind(job.trackID); it != running_.constEnd() && it->generation == job.generation)
            running_.erase(it);
        // A run displaced while it was awaited (generation 1, now 2) leaves the state and
        // scheduled_ to its successor. Otherwise a job that ended in any state but failed or
        // finished, such as partialSaved, becomes finished.
        if (generations_.value(job.trackID) == job.generation) {
            scheduled_.remove(job.trackID);
            const auto kind = state(job.trackID).value_or(State{}).kind;
            if (kind != State::Kind::failed && kind != State::Kind::finished)
                setState(State{State::Kind::finished, {}}, job.trackID);
        }
    }
    if (*alive)
        draining_ = false;
}

bool MusicSubtitleTranscriptionJobQueue::isCurrentJob(const QUuid& trackID, const std::optional<JobToken>& token) const {
    if (!scheduled_.contains(trackID))
        return false;
    if (!token)
        return true;
    return token->trackID == trackID && generations_.contains(trackID) &&
           generations_.value(trackID) == token->generation;
}

void MusicSubtitleTranscriptionJobQueue::updateState(const State& state, const QUuid& trackID,
                                                     const std::optional<JobToken>& token) {
    if (token && token->trackID == trackID &&
        (!generations_.contains(trackID) || generations_.value(trackID) != token->generation))
        return;
    // While the track has a job, a token of another track is refused too; a report without a token
    // passes.
    if (!isCurrentJob(trackID, token) && scheduled_.contains(trackID))
        return;
    setState(state, trackID);
}

// Repeated partial saves leave the state equal, and setState would then stay silent, so the update
// is posted directly.
void MusicSubtitleTranscriptionJobQueue::markPartialSaved(const QUuid& trackID, const std::optional<JobToken>& token) {
    if (!isCurrentJob(trackID, token))
        return;
    if (state(trackID) == State{State::Kind::partialSaved, {}})
        postUpdate(trackID);
    else
        setState(State{State::Kind::partialSaved, {}}, trackID);
}

}  // namespace corvanel
