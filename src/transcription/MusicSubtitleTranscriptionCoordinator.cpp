/*
 * Decides when a track needs speech transcription and carries the job out. requestTranscription
 * and scheduleTranscriptionAroundPlayback check the track, choose a window and enqueue; the queue
 * then calls runTranscriptionJob, which obtains consent, file access and a store. For each window
 * execute runs the transcriber, save stores the rows, and finish judges them and records coverage.
 * A job that continues asks continuationWindow for the next stretch until the track is covered or
 * the job fails. The steps of a job share one Run, and its token goes with each state they report
 * to the queue.
 */
#include "transcription/MusicSubtitleTranscriptionCoordinator.h"

#include "model/LocalizationManager.h"
#include "model/MediaFormats.h"
#include "model/ModelContext.h"
#include "model/SettingsManager.h"
#include "model/Track.h"
#include "platform/dispatch/CancellationError.h"
#include "platform/dispatch/Clock.h"
#include "platform/notify/NotificationCenter.h"
#include "transcription/MusicSubtitleSpeechPermissionCenter.h"
#include "transcription/OnDeviceTranscriptionRun.h"
#include "transcription/TrackContentClassification.h"
#include "transcription/TranscriptSegmentLists.h"
#include "transcription/TranscriptionCoverageMath.h"
#include "transcription/TranscriptionCoverageStore.h"
#include "transcription/TranscriptionError.h"

#include <QFileInfo>
#include <algorithm>
#include <cmath>

namespace corvanel {
namespace {

using Kind = MusicSubtitleTranscriptionJobState::Kind;
using Spans = QList<std::pair<double, double>>;

// The shared coordinator looks this up at every call, so a factory set after shared() has been
// created still takes effect.
TranscriptStoreFactory& sharedStoreFactory() {
    static TranscriptStoreFactory factory;
    return factory;
}

QString text(const char* key) { return LocalizationManager::shared().localizedString(QString::fromLatin1(key)); }

// Used for durations and window lengths, where NaN, infinity, zero and negative values all mean
// "not known".
bool positiveFinite(double v) { return std::isfinite(v) && v > 0; }

bool hasVideoExtension(const Track& track) {
    const auto url = track.fileURL();
    return url && MediaFormats::supportedVideoExtensions().contains(QFileInfo(url->path()).suffix().toLower());
}

// Ends the file access exactly once, whichever way the job leaves.
class FileAccessGuard {
public:
    explicit FileAccessGuard(std::function<void()> stop) : stop_(std::move(stop)) {}
    ~FileAccessGuard() { end(); }
    FileAccessGuard(const FileAccessGuard&) = delete;
    FileAccessGuard& operator=(const FileAccessGuard&) = delete;
    void end() {
        // The function is taken out before it is called, so a second end(), or the destructor
        // after an explicit one, finds nothing to call. An empty function is skipped.
        if (auto stop = std::exchange(stop_, nullptr))
            stop();
    }

private:
    std::function<void()> stop_;
};

// The queue's operation has to return a task even when its coordinator is gone; this one is
// finished as soon as it runs.
QCoro::Task<> nothingToDo() { co_return; }

bool spokenCategory(SubtitleContentCategory c) {
    return c == SubtitleContentCategory::localAudio || c == SubtitleContentCategory::listeningPractice;
}

}  // namespace

struct MusicSubtitleTranscriptionCoordinator::Attempt {
    QList<TimedSegment> segments;
    Spans covered;  // nothing when the segments are a failed run's partial list
};

// All that one job knows. It lives in the frame of runTranscriptionJob, and execute, its helpers
// and the partial callbacks borrow it by raw pointer, so no callback may arrive once that
// coroutine has ended.
struct MusicSubtitleTranscriptionCoordinator::Run {
    TranscriptionJobParameters p;
    JobToken token;
    CancellationToken cancellation;
    CancellationToken background;
    QString path;
    std::shared_ptr<TranscriptStore> store;
    MusicSubtitleTranscriber pipeline;
    QString languageCode;
    // `window` merges a stretch into the stored rows, `full` stores once after the whole pass, and
    // `progressive` stores each new partial list as it arrives.
    enum class Mode { window, full, progressive } mode = Mode::full;
    // The list stored last and what the transcriber said it covered.
    std::optional<QList<TimedSegment>> rows;
    // Window mode's combined list. finish reads the last end from it when no rows were stored.
    QList<TimedSegment> merged;
    Spans covered;
    // Progressive mode's partial saves.
    QList<TimedSegment> partials;
    // Identifies the partial list handled last, so that an unchanged one isn't written to the
    // store again.
    QString lastSignature;
    // Progress: what was covered before the window, how far the window has
    // been heard, and the pace of the whole job.
    QList<TranscribedRange> progressBase;
    // Taken before a window starts; continuationWindow compares it with the coverage afterwards to
    // see whether the window gained anything.
    double coveredBefore = 0;
    double heardEnd = 0;
    double heardEarlier = 0;  // seconds heard in the job's finished windows
    double startedAt = 0;
    bool continues = false;
    bool continuation = false;  // a window the job went on with by itself

    // The duration given with the job comes first, then the track's own; 0 means that neither is
    // usable.
    double duration() const {
        return positiveFinite(p.duration) ? p.duration : positiveFinite(p.track->duration()) ? p.track->duration() : 0;
    }
    // With a start of 50, a window of 30 and a duration of 60 this is 60, not 80. It is never less
    // than the start, even when the duration is unknown.
    double windowEnd() const {
        const double d = duration();
        double end = p.maxWindow && positiveFinite(*p.maxWindow) ? p.start + *p.maxWindow : d;
        if (d > 0)
            end = std::min(end, d);
        return std::max(end, p.start);
    }

    // Called after each awaited transcription, because a transcriber may return normally although
    // the job was cancelled. The exception travels up to the handler in runTranscriptionJob.
    void checkCancelled() const {
        if (cancellation.isCancelled())
            throw CancellationError();
    }
};

MusicSubtitleTranscriptionCoordinator::MusicSubtitleTranscriptionCoordinator(
    MusicSubtitleTranscriptionJobQueue& queue, PipelineFactory pipelineFactory, AuthorizationProvider authorization,
    TranscriptionCoverageStore& coverageStore, TranscriptStoreFactory storeFactory, QObject* parent)
    : QObject(parent),
      queue_(queue),
      pipelineFactory_(std::move(pipelineFactory)),
      authorization_(std::move(authorization)),
      coverageStore_(coverageStore),
      storeFactory_(std::move(storeFactory)) {}

// Coroutines and callbacks hold their own copy of the flag and can still read it when this object
// is gone. Background processing of stored rows is stopped through the tokens.
MusicSubtitleTranscriptionCoordinator::~MusicSubtitleTranscriptionCoordinator() {
    *alive_ = false;
    for (const CancellationToken& t : std::as_const(background_))
        t.cancel();
}

void MusicSubtitleTranscriptionCoordinator::setSharedStoreFactory(TranscriptStoreFactory factory) {
    sharedStoreFactory() = std::move(factory);
}

// Both entries lead to the same incremental run; the plain one only leaves out the callback for
// partial results.
MusicSubtitleTranscriber MusicSubtitleTranscriptionCoordinator::onDevicePipeline(TranscriptionEffort effort) {
    MusicSubtitleTranscriber t;
    t.transcribe = [effort](QString path, std::optional<QString> language, double start,
                            std::optional<double> maxWindow, CancellationToken token) {
        return OnDeviceTranscriptionRun::transcribeIncremental(effort, std::move(path), std::move(language), start,
                                                               maxWindow, nullptr, token);
    };
    t.transcribeIncremental = [effort](QString path, std::optional<QString> language, double start,
                                       std::optional<double> maxWindow, MusicSubtitleTranscriber::Partial onPartial,
                                       CancellationToken token) {
        return OnDeviceTranscriptionRun::transcribeIncremental(effort, std::move(path), std::move(language), start,
                                                               maxWindow, std::move(onPartial), token);
    };
    return t;
}

// Never deleted, so jobs still pending at exit don't meet a destroyed coordinator.
MusicSubtitleTranscriptionCoordinator& MusicSubtitleTranscriptionCoordinator::shared() {
    static auto* coordinator = new MusicSubtitleTranscriptionCoordinator(
        MusicSubtitleTranscriptionJobQueue::shared(), &MusicSubtitleTranscriptionCoordinator::onDevicePipeline,
        [](const Track* track) { return MusicSubtitleSpeechPermissionCenter::shared().refreshAuthorization(track); },
        TranscriptionCoverageStore::shared(), [](ModelContext* context) -> std::shared_ptr<TranscriptStore> {
            return sharedStoreFactory() ? sharedStoreFactory()(context) : nullptr;
        });
    return *coordinator;
}

// A track that the queue has no state for gets a default state, so callers need no separate case.
MusicSubtitleTranscriptionJobState MusicSubtitleTranscriptionCoordinator::jobState(const QUuid& trackID) const {
    return queue_.state(trackID).value_or(State{});
}

std::optional<TranscriptionProgress> MusicSubtitleTranscriptionCoordinator::progress(const QUuid& trackID) const {
    if (auto it = progress_.constFind(trackID); it != progress_.constEnd())
        return *it;
    return std::nullopt;
}

void MusicSubtitleTranscriptionCoordinator::beginProgress(Run* run) {
    const QUuid id = run->p.trackID;
    // A first pass from the start replaces what was covered before.
    if (run->mode == Run::Mode::window) {
        // A window adds to what is already covered, so progress starts from the ranges on record.
        // The stored lines are handed over as a function, to be read only if they are asked for.
        run->progressBase = TranscriptionCoverageMath::mergedRanges(
            TrackContentClassification::transcribedRangesForTrack(
                id, [run, id] { return run->store->lines(id); }, coverageStore_),
            0);
    } else {
        run->progressBase.clear();
    }
    // Must be set before the window runs; taken afterwards it would include the window's own gain
    // and continuationWindow would see no progress.
    run->coveredBefore = TranscriptionCoverageMath::coveredDuration(run->progressBase, run->duration());
    run->heardEnd = run->p.start;
    publishProgress(run);
}

// Moves the heard position forward only. Partial lists can be revised to end earlier, which must
// not make the progress run backwards, and an end past the window is cut to the window's end.
void MusicSubtitleTranscriptionCoordinator::noteHeard(Run* run, const QList<TimedSegment>& heard) {
    double end = run->heardEnd;
    for (const TimedSegment& s : heard)
        if (std::isfinite(s.end))
            end = std::max(end, s.end);
    end = std::min(end, run->windowEnd());
    if (end <= run->heardEnd)
        return;
    run->heardEnd = end;
    publishProgress(run);
}

void MusicSubtitleTranscriptionCoordinator::publishProgress(Run* run) {
    const double d = run->duration();
    QList<TranscribedRange> ranges = run->progressBase;
    // The stretch heard in this window is laid over the earlier ranges and merged with them, so
    // audio heard a second time isn't counted twice.
    if (run->heardEnd > run->p.start)
        ranges << TranscribedRange{run->p.start, run->heardEnd};
    TranscriptionProgress value;
    value.duration = d;
    value.covered = d > 0 ? TranscriptionCoverageMath::coveredDuration(
                                TranscriptionCoverageMath::mergedRanges(ranges, 0), d)
                          : 0;
    // The pace so far (seconds of audio per second of work) gives the time left.
    const double heard = run->heardEarlier + std::max(0.0, run->heardEnd - run->p.start);
    const double elapsed = Clock::shared().monotonicSeconds() - run->startedAt;
    // With a duration of 600 s, 150 s covered, and 120 s heard in 30 s of work, the estimate is
    // 450 * 30 / 120 = 112.5 s. Coverage from earlier jobs lowers what is left but doesn't enter
    // the pace. Under one second of audio gives no estimate.
    if (d > 0 && heard >= 1 && elapsed > 0)
        value.secondsLeft = std::max(0.0, d - value.covered) * elapsed / heard;
    // An unchanged value is neither stored nor signalled, so frequent partial results don't flood
    // the listeners.
    if (auto it = progress_.constFind(run->p.trackID); it != progress_.constEnd() && *it == value)
        return;
    progress_.insert(run->p.trackID, value);
    Q_EMIT progressChanged(run->p.trackID);
}

void MusicSubtitleTranscriptionCoordinator::postUpdate(const QUuid& trackID) {
    NotificationCenter::defaultCenter().post(MusicSubtitleTranscriptionJobQueue::kDidUpdateNotification, this,
                                             {{MusicSubtitleTranscriptionJobQueue::kTrackIDKey,
                                               QVariant::fromValue(trackID)}});
}

// Callers pass `post` as false when no separate notification is wanted; finish does so because it
// posts one itself at its end.
void MusicSubtitleTranscriptionCoordinator::fail(Run* run, const QString& message, bool post) {
    queue_.updateState(State::failed(message), run->p.trackID, run->token);
    if (post)
        postUpdate(run->p.trackID);
}

QCoro::Task<> MusicSubtitleTranscriptionCoordinator::runTranscriptionJob(TranscriptionJobParameters parameters,
                                                                         JobToken token,
                                                                         CancellationToken cancellation) {
    // Copied before the first suspension: after one, this object may be destroyed and its own
    // member must not be read.
    const std::shared_ptr<bool> alive = alive_;
    Run run;
    run.p = std::move(parameters);
    run.token = token;
    run.cancellation = cancellation;
    if (!run.p.track || run.p.trackID.isNull())
        co_return;
    // The previous job's tokenizing would write into rows this job replaces.
    if (auto it = background_.find(run.p.trackID); it != background_.end())
        it->cancel();
    // Registers this job's token, so that the next job of the track or the destructor can stop the
    // processing this job starts.
    background_.insert(run.p.trackID, run.background);

    SpeechAuthorization::Status status = SpeechAuthorization::Status::notDetermined;
    if (authorization_) {
        QCoro::Task<SpeechAuthorization::Status> asking = authorization_(run.p.track.get());
        status = co_await asking;
    }
    // The consent question can stay open for a long time, so the coordinator may be gone by now;
    // no member may be touched before this test.
    if (!*alive)
        co_return;
    if (status != SpeechAuthorization::Status::authorized) {
        fail(&run, MusicSubtitleSpeechPermissionCenter::statusMessage(status), false);
        co_return;
    }

    std::optional<ResolvedFileURL> access;
    // Library tracks and files with a video extension never get access here, so they end with the
    // same message as a file that can't be read.
    if (!run.p.track->isMusicLibraryTrack() && !hasVideoExtension(*run.p.track))
        access = TrackContentClassification::readableLocalAudioFileAccess(*run.p.track);
    if (!access) {
        fail(&run, text("ios.musicSubtitle.audioUnavailable"), false);
        co_return;
    }
    // Holds the access until the coroutine ends, through all continuation windows and on every
    // early return.
    FileAccessGuard guard(access->stopAccessing);
    run.path = access->url.toLocalFile();
    run.store = storeFactory_ ? storeFactory_(run.p.context.data()) : nullptr;
    if (!run.store) {
        fail(&run, text("ios.musicSubtitle.incompleteRetry"), true);
        co_return;
    }
    // A start past 0 is enough for window mode, because the other two modes begin at 0 and replace
    // the whole transcript.
    run.mode = run.p.windowed || run.p.start > 0 ? Run::Mode::window
               : !run.p.savesPartialResults     ? Run::Mode::full
                                                : Run::Mode::progressive;
    run.pipeline = pipelineFactory_(run.p.effort);
    run.languageCode = SettingsManager::shared().studyLanguageCode(run.p.trackID);
    // Taken after the consent question, so the time the user needs to answer doesn't slow the
    // estimated pace.
    run.startedAt = Clock::shared().monotonicSeconds();
    run.continues = run.p.continues;

    std::exception_ptr error;
    try {
        beginProgress(&run);
        QCoro::Task<> executing = execute(&run);
        co_await executing;
        // The rest of the track, one window after another, whether or not
        // it plays.
        while (*alive) {
            const std::optional<std::pair<double, double>> next = continuationWindow(&run);
            if (!next)
                break;
            // Has to run before the start is moved: it measures the finished window from its old
            // start. A window from 60 heard up to 115 adds 55 seconds.
            run.heardEarlier += std::max(0.0, run.heardEnd - run.p.start);
            run.p.start = next->first;
            run.p.maxWindow = next->second - next->first;
            run.p.windowed = true;
            run.mode = Run::Mode::window;
            run.continuation = true;
            // The results of the last window are cleared, or finish could judge this one by rows
            // and spans that belong to another stretch.
            run.rows.reset();
            run.merged.clear();
            run.covered.clear();
            run.partials.clear();
            run.lastSignature.clear();
            // Reads the new start and mode, so it follows their assignment. It also takes the
            // fresh coverage baseline for this window.
            beginProgress(&run);
            // Only windows that the job went on with tolerate silence. The first execute stands
            // outside this try, so hearing no speech there fails the job.
            try {
                QCoro::Task<> more = execute(&run);
                co_await more;
            } catch (const TranscriptionError& e) {
                // Any other error ends the whole job, not just this window.
                if (e.kind() != TranscriptionError::Kind::noSpeechRecognized)
                    throw;
                // Nothing to hear there (silence, or the file ends before
                // the duration said): that stretch is done.
                coverageStore_.mergeCoverage(run.p.trackID, run.languageCode, next->first, next->second);
                postUpdate(run.p.trackID);
            }
        }
    } catch (...) {
        // The exception is kept rather than handled here, so that the test for a living
        // coordinator and the removal of the progress come first on both paths.
        error = std::current_exception();
    }
    if (!*alive)
        co_return;
    // The progress goes away before a failure is reported, so listeners of the failure no longer
    // find a running estimate.
    if (progress_.remove(run.p.trackID) > 0)
        Q_EMIT progressChanged(run.p.trackID);
    if (error) {
        QString message;
        // Thrown again only to choose the message by type. The order matters: the catch for
        // std::exception has to come after the more specific ones.
        try {
            std::rethrow_exception(error);
        } catch (const CancellationError&) {
            message = text("ios.musicSubtitle.incompleteRetry");
        } catch (const TranscriptionError& e) {
            message = e.kind() == TranscriptionError::Kind::assetsRequireNetwork ? text("ios.learning.modelNeedsNetwork")
                                                                                 : e.errorDescription();
        } catch (const std::exception& e) {
            message = QString::fromUtf8(e.what());
        } catch (...) {
            message = text("ios.musicSubtitle.incompleteRetry");
        }
        // Partial saves stay; no coverage is recorded.
        fail(&run, message, true);
    }
}

// Tries the incremental transcription first and the plain one when that yields nothing usable. An
// error of the plain pass goes to the caller.
QCoro::Task<MusicSubtitleTranscriptionCoordinator::Attempt> MusicSubtitleTranscriptionCoordinator::transcribeWithFallback(
    Run* run, double from) {
    // Shared with the callback, so the last clean partial list is still there after the
    // transcriber has thrown.
    auto partial = std::make_shared<QList<TimedSegment>>();
    const CancellationToken cancellation = run->cancellation;
    const std::shared_ptr<bool> alive = alive_;
    Attempt attempt;
    // co_await is not allowed inside a catch handler, so the handler only notes that the plain
    // pass is needed and it runs further down.
    bool fallBack = false;
    try {
        QCoro::Task<OnDeviceTranscription> incremental = run->pipeline.transcribeIncremental(
            run->path, run->languageCode, from, run->p.maxWindow,
            [this, run, alive, partial](const QList<TimedSegment>& list) {
                QList<TimedSegment> clean = TranscriptSegmentLists::sanitized(list);
                // An empty list must not wipe out a partial result that arrived earlier.
                if (clean.isEmpty())
                    return;
                *partial = std::move(clean);
                if (*alive && !run->cancellation.isCancelled())
                    noteHeard(run, *partial);
            },
            cancellation);
        OnDeviceTranscription result = co_await incremental;
        run->checkCancelled();
        attempt.segments = TranscriptSegmentLists::preferred(result.segments, *partial);
        attempt.covered = result.coveredSpans;
    } catch (const CancellationError&) {
        throw;
    } catch (...) {
        // A transcriber that is cancelled may fail with some other error; after a cancellation
        // every error counts as one, so no second pass starts.
        if (cancellation.isCancelled())
            throw CancellationError();
        // What was heard before a failure is worth keeping, but with no covered spans, so the
        // stretch remains open for a later window.
        if (partial->isEmpty())
            fallBack = true;
        else
            attempt = Attempt{*partial, {}};
    }
    // A run that ended normally but has no usable segment also goes on to the plain pass.
    if (!fallBack && !TranscriptSegmentLists::sanitized(attempt.segments).isEmpty())
        co_return attempt;
    QCoro::Task<OnDeviceTranscription> plain =
        run->pipeline.transcribe(run->path, run->languageCode, from, run->p.maxWindow, cancellation);
    OnDeviceTranscription result = co_await plain;
    run->checkCancelled();
    co_return Attempt{result.segments, result.coveredSpans};
}

// Runs one pass in the mode of the job and hands its rows to save and then to finish. Errors and
// cancellation leave it as exceptions, while a transcript judged incomplete is reported through
// fail.
QCoro::Task<> MusicSubtitleTranscriptionCoordinator::execute(Run* run) {
    const TranscriptionJobParameters& p = run->p;
    if (run->mode == Run::Mode::window) {
        QList<TimedSegment> existing;
        // Rows without text or without length are left behind, so a merge also tidies up the
        // stored list.
        for (const TimedSegment& s : run->store->segments(p.trackID))
            if (!s.text.isEmpty() && s.end > s.start)
                existing << s;  // translations ride along: an unchanged row keeps its own
        QCoro::Task<Attempt> transcribing = transcribeWithFallback(run, p.start);
        Attempt fresh = co_await transcribing;
        double end = p.start;
        // The end of the stretch whose old rows are replaced. Without a window length it is the
        // last end among the new segments.
        if (p.maxWindow) {
            end = p.start + *p.maxWindow;
        } else {
            for (const TimedSegment& s : fresh.segments)
                end = std::max(end, s.end);
        }
        // A window the job went on with lies between stretches it has
        // covered: their rows stay up to its very edges.
        QList<TimedSegment> merged;
        // For a window from 60 to 120 that the job began with, an old row ending at 57 stays and
        // one ending at 59 goes, because of the 2 s margin. In a continuation window both stay. A
        // row that crosses an edge is dropped in either case.
        for (const TimedSegment& s : existing)
            if (run->continuation ? s.end <= p.start || s.start >= end : s.end < p.start - 2.0 || s.start > end + 2.0)
                merged << s;
        merged << fresh.segments;
        // Kept and new rows were simply joined, so they are sorted by start; rows with equal
        // starts keep old before new.
        std::stable_sort(merged.begin(), merged.end(),
                         [](const TimedSegment& a, const TimedSegment& b) { return a.start < b.start; });
        run->merged = merged;
        run->covered = fresh.covered;
        save(run, merged, false);
        finish(run);
        co_return;
    }
    if (run->mode == Run::Mode::full) {
        Attempt attempt;
        bool fallBack = false;
        try {
            QCoro::Task<OnDeviceTranscription> transcribing =
                run->pipeline.transcribe(run->path, run->languageCode, 0, p.maxWindow, run->cancellation);
            OnDeviceTranscription result = co_await transcribing;
            run->checkCancelled();
            attempt = Attempt{result.segments, result.coveredSpans};
            // A pass without any segments is retried like a failed one, this time with partial
            // results to fall back on.
            fallBack = result.segments.isEmpty();
        } catch (const CancellationError&) {
            throw;
        } catch (...) {
            run->checkCancelled();
            fallBack = true;
        }
        if (fallBack) {
            QCoro::Task<Attempt> retrying = transcribeWithFallback(run, 0);
            attempt = co_await retrying;
        }
        QList<TimedSubtitleLine> lines;
        for (const TimedSegment& s : attempt.segments)
            lines << TimedSubtitleLine{s.start, std::max(s.end, s.start), s.text.trimmed(), std::nullopt,
                                       TimedSubtitleLine::Source::transcript};
        double base = positiveFinite(p.duration)                ? p.duration
                      : positiveFinite(run->p.track->duration()) ? run->p.track->duration()
                                                                 : 0;
        // Judged before anything is saved: an incomplete full pass leaves the earlier transcript
        // untouched. The failed state also ends the loop in runTranscriptionJob, because
        // continuationWindow returns nothing for a failed job.
        if (lines.isEmpty() || TrackContentClassification::transcriptNeedsContinuation(lines, false, std::nullopt,
                                                                                      base)) {
            fail(run, text("ios.musicSubtitle.incompleteRetry"), false);
            co_return;
        }
        run->covered = attempt.covered;
        save(run, attempt.segments, true);
        finish(run);
        co_return;
    }
    // Progressive: every new partial list is stored at once.
    const CancellationToken cancellation = run->cancellation;
    const std::shared_ptr<bool> alive = alive_;
    Attempt attempt;
    try {
        QCoro::Task<OnDeviceTranscription> transcribing = run->pipeline.transcribeIncremental(
            run->path, run->languageCode, 0, p.maxWindow,
            [this, run, alive](const QList<TimedSegment>& list) {
                // Tested before anything else, since neither the store nor the queue may be used
                // for a cancelled job or after the coordinator is gone.
                if (!*alive || run->cancellation.isCancelled())
                    return;
                QList<TimedSegment> clean = TranscriptSegmentLists::sanitized(list);
                if (clean.isEmpty())
                    return;
                const QString signature = TranscriptSegmentLists::partialSignature(clean);
                // The same list again would cost a write to the store and change nothing.
                if (signature == run->lastSignature)
                    return;
                run->lastSignature = signature;
                run->partials = clean;
                noteHeard(run, clean);
                // The state changes to partially saved only if the store accepted the rows.
                if (run->store->replaceSegments(run->p.trackID, clean))
                    queue_.markPartialSaved(run->p.trackID, run->token);
            },
            cancellation);
        OnDeviceTranscription result = co_await transcribing;
        run->checkCancelled();
        // The final list doesn't simply win; preferred() decides between it and the last partial
        // one.
        attempt = Attempt{TranscriptSegmentLists::preferred(result.segments, run->partials), result.coveredSpans};
    } catch (const CancellationError&) {
        throw;
    } catch (...) {
        run->checkCancelled();
        // With nothing heard there is nothing to keep, so the error goes on and becomes the job's
        // message.
        if (run->partials.isEmpty())
            throw;
        // What was heard before the failure stays; its span is not covered.
        attempt = Attempt{run->partials, {}};
    }
    run->covered = attempt.covered;
    save(run, attempt.segments, true);
    finish(run);
}

// Stores the rows and starts their background processing. It leaves run->rows set in every case
// that returns, and an empty list there makes finish fail the job.
void MusicSubtitleTranscriptionCoordinator::save(Run* run, const QList<TimedSegment>& list, bool markPartial) {
    run->checkCancelled();
    // A single long segment is split up first, so that the pieces pass through sanitizing as well.
    const QList<TimedSegment> segments =
        TranscriptSegmentLists::sanitized(TranscriptSegmentLists::expandSingleLongSegment(list));
    // Nothing to store leaves the earlier transcript in place.
    if (segments.isEmpty()) {
        run->rows = QList<TimedSegment>();
        return;
    }
    // The rows come back from the store, and finish judges those rather than the list handed in.
    run->rows = run->store->replaceSegments(run->p.trackID, segments);
    if (!run->rows) {
        run->rows = QList<TimedSegment>();
        return;
    }
    if (markPartial)
        queue_.markPartialSaved(run->p.trackID, run->token);
    const QUuid trackID = run->p.trackID;
    const JobToken token = run->token;
    // Background processing can outlast this call and the job, so it holds a guarded pointer and
    // copies of the ID and token, never `run`.
    QPointer<MusicSubtitleTranscriptionJobQueue> queue(&queue_);
    TranscriptStore::Progress progress;
    // Window jobs pass no progress callback, so their background steps don't set the partially
    // saved state.
    if (run->mode != Run::Mode::window) {
        progress = [queue, trackID, token](const TranscriptionPipelineProgress& step) {
            using P = TranscriptionPipelineProgress::Kind;
            if (queue && (step.kind == P::savingSegments || step.kind == P::savingPartialSegments))
                queue->markPartialSaved(trackID, token);
        };
    }
    // Tied to this job: a newer job of the track stops it before replacing rows.
    run->store->processInBackground(
        trackID, run->languageCode, run->background,
        [queue, trackID, token] { return queue && queue->generation(trackID) == token.generation; },
        std::move(progress));
}

// Judges the stored rows, records coverage and posts the update. The order matters: coverage is
// written only if the judgement above it didn't fail the job.
void MusicSubtitleTranscriptionCoordinator::finish(Run* run) {
    const TranscriptionJobParameters& p = run->p;
    const QList<TimedSegment> rows = run->rows.value_or(QList<TimedSegment>());
    // Nothing stored (nothing to store, or the save failed) is a failure.
    if (rows.isEmpty()) {
        fail(run, text("ios.musicSubtitle.incompleteRetry"), false);
    } else {
        QList<TimedSubtitleLine> lines;
        for (const TimedSegment& s : rows)
            lines << TimedSubtitleLine{s.start, s.end, s.text, s.translation, TimedSubtitleLine::Source::transcript};
        const double base = positiveFinite(p.duration)             ? p.duration
                            : positiveFinite(p.track->duration()) ? p.track->duration()
                                                                  : 0;
        double effective = base;
        // Only the part up to the window's end can be expected. With a duration of 600 and a
        // window of 60 from the start, rows that fill the first 60 s are enough.
        if (base > 0 && p.maxWindow && positiveFinite(*p.maxWindow))
            effective = std::min(base, p.start + *p.maxWindow);
        else if (base <= 0)
            effective = p.maxWindow ? p.start + *p.maxWindow : 0;
        // A job that goes on is judged once the whole track is covered.
        if (!run->continues &&
            TrackContentClassification::transcriptNeedsContinuation(lines, false, std::nullopt, effective))
            fail(run, text("ios.musicSubtitle.incompleteRetry"), false);
    }

    double lastEnd = p.start;
    // When a window stored nothing, the merged list still tells where the transcript ends.
    const QList<TimedSegment>& ends = rows.isEmpty() && run->mode == Run::Mode::window ? run->merged : rows;
    bool any = false;
    for (const TimedSegment& s : ends)
        if (std::isfinite(s.end)) {
            // The first finite end replaces the starting value even if it is smaller; from then on
            // the largest counts.
            lastEnd = any ? std::max(lastEnd, s.end) : s.end;
            any = true;
        }
    if (!any)
        lastEnd = p.start;
    // The upper limit for coverage: the window's end, or without a window the later of the last
    // row and the known duration. It is then held between the start and the duration.
    double e = p.maxWindow ? p.start + *p.maxWindow : std::max(lastEnd, positiveFinite(p.duration) ? p.duration : 0);
    if (positiveFinite(p.duration) && e > p.duration)
        e = p.duration;
    e = std::max(e, p.start);
    // A failed job records nothing, so its stretch is offered again later.
    if (e > p.start && jobState(p.trackID).kind != Kind::failed && std::isfinite(e)) {
        // Only what the transcriber says it covered: a failed chunk stays a
        // gap that a later window fills.
        QList<TranscribedRange> covered;
        for (const auto& [from, to] : run->covered) {
            // Spans are cut to the job's own stretch: for a window from 60 to 120 a span from 58
            // to 90 counts as 60 to 90. One that lies wholly outside vanishes.
            const double a = std::max(from, p.start);
            const double b = std::min(to, e);
            if (a < b)
                covered << TranscribedRange{a, b};
        }
        covered = TranscriptionCoverageMath::mergedRanges(covered, TranscriptionCoverageMath::kStoredMergeTolerance);
        const QString code = SettingsManager::shared().studyLanguageCode(p.trackID);
        const bool adds = p.windowed || p.start > 0;
        for (qsizetype i = 0; i < covered.size(); ++i) {
            // A pass from the start replaces the old record with its first span and merges the
            // others. Replacing for each span would leave only the last one.
            if (i == 0 && !adds)
                coverageStore_.replaceCoverage(p.trackID, code, covered[i].start, covered[i].end);
            else
                coverageStore_.mergeCoverage(p.trackID, code, covered[i].start, covered[i].end);
        }
    }
    // Posted for success and failure alike, which is why the calls to fail above pass false.
    postUpdate(p.trackID);
}

// Chooses the stretch the job goes on with, or nothing when the job is cancelled, failed, complete
// or stuck. It has to run after finish, whose coverage it reads.
std::optional<std::pair<double, double>> MusicSubtitleTranscriptionCoordinator::continuationWindow(Run* run) {
    const QUuid id = run->p.trackID;
    const double d = run->duration();
    // Without a known duration there is no telling what is left, so such a job ends after its
    // first pass.
    if (!run->continues || !(d > 0) || run->cancellation.isCancelled() || jobState(id).kind == Kind::failed)
        return std::nullopt;
    const QList<TranscribedRange> ranges = TrackContentClassification::transcribedRangesForTrack(
        id, [run, id] { return run->store->lines(id); }, coverageStore_);
    const QList<TranscribedRange> merged = TranscriptionCoverageMath::mergedRanges(ranges, 0);
    // More than half a second must have been gained. If 120 s were covered before and 120.3 s are
    // now, the window counts as having added nothing.
    const bool added = TranscriptionCoverageMath::coveredDuration(merged, d) > run->coveredBefore + 0.5;
    // After this window first, then the first stretch left anywhere.
    QList<double> positions{run->windowEnd(), 0};
    for (const TranscribedRange& r : merged)
        positions << r.end;
    std::optional<std::pair<double, double>> next;
    for (double position : std::as_const(positions)) {
        next = TranscriptionCoverageMath::nextTranscriptionWindow(ranges, std::clamp(position, 0.0, d), d,
                                                                  kWindowLength, kLookahead);
        if (next)
            break;
    }
    if (!next) {
        // Covered: the whole transcript is judged on what was heard.
        const QList<TimedSubtitleLine> lines = run->store->lines(id);
        // The windows of a job that continues weren't judged one by one in finish, so this is
        // where an incomplete transcript turns into a failure.
        if (lines.isEmpty() || TrackContentClassification::transcriptNeedsContinuation(lines, false, ranges, d))
            fail(run, text("ios.musicSubtitle.incompleteRetry"), true);
        return std::nullopt;
    }
    // A window that covered nothing would be asked again and again.
    if (!added) {
        // Ending as failed is what breaks the loop when the same stretch would come up again.
        fail(run, text("ios.musicSubtitle.incompleteRetry"), true);
        return std::nullopt;
    }
    return next;
}

// The stretch to transcribe for a playback position, or nothing when none is due. A position that
// isn't finite counts as 0, and one past the end as the end.
std::optional<std::pair<double, double>> MusicSubtitleTranscriptionCoordinator::nextWindow(const QUuid& trackID,
                                                                                           TranscriptStore& store,
                                                                                           double position,
                                                                                           double duration) const {
    if (!positiveFinite(duration))
        return std::nullopt;
    const double p = std::isfinite(position) ? std::clamp(position, 0.0, duration) : 0.0;
    const QList<TranscribedRange> ranges = TrackContentClassification::transcribedRangesForTrack(
        trackID, [&] { return store.lines(trackID); }, coverageStore_);
    return TranscriptionCoverageMath::nextTranscriptionWindow(ranges, p, duration, kWindowLength, kLookahead);
}

// Decides without side effects what an automatic request should do. The order of the tests
// matters: an unfinished transcript is continued before the area around the playback position is
// considered.
AutomaticTranscriptionPlan MusicSubtitleTranscriptionCoordinator::planAutomaticTranscription(
    const Track& track, const QUuid& trackID, TranscriptStore& store, double duration, double position) {
    const QList<TimedSubtitleLine> lines = store.lines(trackID);
    if (lines.isEmpty())
        return AutomaticTranscriptionPlan::noTranscript;
    // The caller's duration is preferred, then the track's. With neither, D is 0 and no window can
    // be planned.
    const double D = positiveFinite(duration) ? duration : positiveFinite(track.duration()) ? track.duration() : 0;
    const QList<TranscribedRange> R =
        TrackContentClassification::transcribedRangesForTrack(trackID, [&] { return lines; }, coverageStore_);
    const bool hasTranscriptLine = std::any_of(lines.begin(), lines.end(), [](const TimedSubtitleLine& l) {
        return l.source == TimedSubtitleLine::Source::transcript;
    });
    if (spokenCategory(TrackContentClassification::subtitleContentCategory(track)) &&
        TrackContentClassification::isLocalNonVideoFile(track) && hasTranscriptLine &&
        TrackContentClassification::transcriptNeedsContinuation(lines, true, R, D))
        return AutomaticTranscriptionPlan::continueTranscript;
    if (!(D > 0))
        return AutomaticTranscriptionPlan::nothing;
    const double p = std::isfinite(position) ? std::clamp(position, 0.0, D) : 0.0;
    return TranscriptionCoverageMath::nextTranscriptionWindow(R, p, D, kWindowLength, kLookahead)
               ? AutomaticTranscriptionPlan::transcribeWindow
               : AutomaticTranscriptionPlan::nothing;
}

bool MusicSubtitleTranscriptionCoordinator::enqueueJob(TranscriptionJobParameters parameters, Priority priority) {
    const QUuid trackID = parameters.trackID;
    // The queue may start the job long after this call. It therefore holds a guarded pointer and
    // its own copy of the parameters, so nothing of the caller's has to stay alive.
    QPointer<MusicSubtitleTranscriptionCoordinator> self(this);
    return queue_.enqueue(trackID, priority,
                          [self, parameters](JobToken token, CancellationToken cancellation) -> QCoro::Task<> {
                              if (!self)
                                  return nothingToDo();
                              return self->runTranscriptionJob(parameters, token, cancellation);
                          });
}

// Checks the track, plans the first window and enqueues. False means that nothing was queued,
// whether because the track isn't eligible, nothing is due or the queue declined.
bool MusicSubtitleTranscriptionCoordinator::requestTranscription(const std::shared_ptr<Track>& track,
                                                                 ModelContext* context, double duration,
                                                                 double playbackTime, bool fullTranscription,
                                                                 Priority priority) {
    if (!track || !SettingsManager::shared().companionModeEnabled() || track->id().isNull())
        return false;
    // Both kinds of request need a local file that isn't a video; they differ only in the test of
    // the content.
    const bool local = TrackContentClassification::isLocalNonVideoFile(*track);
    const bool eligible = fullTranscription
                              ? TrackContentClassification::qualifiesForAutomaticTranscription(*track)
                              : spokenCategory(TrackContentClassification::subtitleContentCategory(*track)) && local;
    if (!eligible || !local)
        return false;
    const QUuid trackID = track->id();
    TranscriptionJobParameters job;
    job.track = track;
    job.trackID = trackID;
    job.context = context;
    // A duration that isn't finite is stored as 0, which Run::duration() treats as unknown and
    // replaces with the track's own.
    job.duration = std::isfinite(duration) ? duration : 0;
    // Together with a start of 0 this selects the mode: a full transcription stores once at the
    // end, others save as they go.
    job.savesPartialResults = !fullTranscription;
    job.continues = true;
    job.effort = priority == Priority::userInitiated ? TranscriptionEffort::elevated : TranscriptionEffort::standard;
    if (!fullTranscription) {
        const std::shared_ptr<TranscriptStore> store = storeFactory_ ? storeFactory_(context) : nullptr;
        if (!store)
            return false;
        const AutomaticTranscriptionPlan plan =
            planAutomaticTranscription(*track, trackID, *store, duration, playbackTime);
        if (plan == AutomaticTranscriptionPlan::nothing)
            return false;
        const Kind kind = jobState(trackID).kind;
        // A track whose job has ended isn't started again automatically, except for a request with
        // the priority of the current context.
        if ((kind == Kind::finished || kind == Kind::failed) && priority != Priority::currentContext)
            return false;
        job.maxWindow = kWindowLength;  // the first pass unless a later window is due
        if ((plan == AutomaticTranscriptionPlan::noTranscript || plan == AutomaticTranscriptionPlan::transcribeWindow) &&
            positiveFinite(duration)) {
            // A window that begins at 0 is left as the default first pass, which replaces the
            // transcript; only a later one becomes a windowed job that merges into the stored
            // rows.
            if (const auto window = nextWindow(trackID, *store, playbackTime, duration); window && window->first > 0) {
                job.start = window->first;
                job.maxWindow = window->second - window->first;
                job.windowed = true;
            }
        }
    }
    if (priority == Priority::userInitiated)
        SettingsManager::shared().setTrackLearningContentType(LearningExplanationIntent::language, trackID);
    return enqueueJob(std::move(job), priority);
}

// Extends an existing transcript near the playback position. The cheap tests come first, and a job
// is queued only if a stretch is still uncovered and no job of the track is active.
bool MusicSubtitleTranscriptionCoordinator::scheduleTranscriptionAroundPlayback(
    const std::shared_ptr<Track>& track, double playbackTime, double duration, ModelContext* context,
    const std::optional<QStringList>& lyricTexts, const QList<TimedSubtitleLine>& lines) {
    if (!track || track->id().isNull() || !SettingsManager::shared().companionModeEnabled())
        return false;
    if (!spokenCategory(TrackContentClassification::subtitleContentCategory(*track)) ||
        !TrackContentClassification::isLocalNonVideoFile(*track))
        return false;
    // Lyrics or file subtitles on screen stop automatic transcription.
    if (std::any_of(lines.begin(), lines.end(),
                    [](const TimedSubtitleLine& l) { return l.source != TimedSubtitleLine::Source::transcript; }))
        return false;
    const QUuid trackID = track->id();
    const std::shared_ptr<TranscriptStore> store = storeFactory_ ? storeFactory_(context) : nullptr;
    if (!store || !positiveFinite(duration))
        return false;
    // The stored rows are read only when needed: with lyrics to compare, or
    // without a coverage record.
    std::optional<QList<TimedSubtitleLine>> saved;
    // Reads the rows once and keeps them, so the comparison with the lyrics and the search for
    // ranges share one read.
    const auto savedLines = [&] {
        if (!saved)
            saved = store->lines(trackID);
        return *saved;
    };
    if (lyricTexts) {
        QStringList texts;
        for (const TimedSubtitleLine& l : savedLines())
            texts << l.text;
        // Rows that merely match the lyrics' texts don't call for more transcription.
        if (TrackContentClassification::segmentsMatchTexts(texts, *lyricTexts))
            return false;
    }
    const QList<TranscribedRange> ranges =
        TrackContentClassification::transcribedRangesForTrack(trackID, savedLines, coverageStore_);
    // With no ranges there is no transcript to extend; the first pass is left to
    // requestTranscription.
    if (ranges.isEmpty())
        return false;
    const double p = std::isfinite(playbackTime) ? std::clamp(playbackTime, 0.0, duration) : 0.0;
    const auto window = TranscriptionCoverageMath::nextTranscriptionWindow(ranges, p, duration, kWindowLength,
                                                                           kLookahead);
    if (!window)
        return false;
    const Kind kind = jobState(trackID).kind;
    // A job already queued or at work is left alone, and one that continues will reach this
    // stretch by itself.
    if (kind == Kind::queued || kind == Kind::running || kind == Kind::partialSaved)
        return false;
    if (!TrackContentClassification::qualifiesForAutomaticTranscription(*track))
        return false;
    TranscriptionJobParameters job;
    job.track = track;
    job.trackID = trackID;
    job.context = context;
    job.duration = duration;
    job.start = window->first;
    job.maxWindow = window->second - window->first;
    // Set even when the window begins at 0, so this job always merges and never replaces the rows
    // of the whole track.
    job.windowed = true;
    job.continues = true;
    return enqueueJob(std::move(job), Priority::currentContext);
}

}  // namespace corvanel
