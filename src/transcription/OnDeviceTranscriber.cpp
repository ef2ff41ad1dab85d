/*
 * Recognises speech in a range of an audio file and returns timed segments with the spans really
 * covered. transcribeIncremental does the work: it checks authorization and locales, probes the
 * duration, settles the range, then recognises it in one pass or as overlapping chunk files, and
 * shapes the sorted pieces at the end. Blocking file work goes to pool_ while the coroutine awaits
 * it, and failures come back as stored exceptions. Chunks may be recognised ahead, but their
 * results are taken in file order.
 */
#include "transcription/OnDeviceTranscriber.h"

#include "platform/dispatch/CancellationError.h"
#include "platform/speech/PocketSphinxEngine.h"
#include "platform/speech/SpeechEngine.h"
#include "platform/speech/SpeechModelInventory.h"
#include "transcription/AudioChunkFiles.h"
#include "transcription/RecognitionResultShaping.h"
#include "transcription/SpeechRecognitionAttempts.h"
#include "transcription/TranscriptionError.h"

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTimer>
#include <QThread>
#include <QThreadPool>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>
#include <atomic>
#include <cmath>
#include <deque>
#include <mutex>

namespace corvanel {

namespace {

// Carries an exception through the future as plain data, so the awaiting code can first check for
// cancellation and then rethrow the original type. When error is null, value is set.
template <class T>
struct Result {
    std::optional<T> value;
    std::exception_ptr error;
};

// Runs blocking work on the pool, carrying its value or its exception.
template <class T, class Work>
QFuture<Result<T>> onPool(QThreadPool* pool, Work work) {
    return QtConcurrent::run(pool, [work = std::move(work)]() mutable {
        Result<T> result;
        try {
            result.value.emplace(work());
        } catch (...) {
            result.error = std::current_exception();
        }
        return result;
    });
}

// An exception_ptr can only be examined by rethrowing it. The pointer must not be null, so callers
// test it first.
bool isNoSpeech(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const TranscriptionError& e) {
        return e.kind() == TranscriptionError::Kind::noSpeechRecognized;
    } catch (...) {
    }
    return false;
}

// One chunk's failure is kept as a value, so the loop can go on with the other chunks and a
// drained task does not throw.
struct ChunkOutcome {
    std::vector<RawSeg> pieces;
    std::exception_ptr error;
};

// The context is held by reference and must outlive the task, which is why unfinished tasks are
// awaited before the caller leaves. Chunk and candidates are copies, since the task can outlast
// the loop step that started it. The times it returns count from the start of the chunk, not of
// the file.
QCoro::Task<ChunkOutcome> recognizeChunk(const attempts::Context& context, AudioChunk chunk, QStringList candidates) {
    ChunkOutcome outcome;
    try {
        QCoro::Task<std::vector<RawSeg>> recognizing =
            attempts::recognizeFile(context, chunk.path, 0, 0, candidates, nullptr);
        outcome.pieces = co_await recognizing;
    } catch (...) {
        outcome.error = std::current_exception();
    }
    co_return outcome;
}

// Chunks overlap, so pieces of neighbours can interleave in time. The stable sort keeps equal
// timestamps in chunk order.
void sortByTime(std::vector<RawSeg>& pieces) {
    std::stable_sort(pieces.begin(), pieces.end(),
                     [](const RawSeg& a, const RawSeg& b) { return a.timestamp < b.timestamp; });
}

// Cleanup runs once per process, and call_once makes concurrent first calls wait for it. Each
// transcription passes it before writing chunks, so it cannot remove a folder written here.
std::once_flag staleCleanup;

}  // namespace

OnDeviceTranscriber::OnDeviceTranscriber(TranscriptionEffort effort, std::vector<std::shared_ptr<SpeechEngine>> engines,
                                         int workers)
    : effort_(effort), engines_(std::move(engines)), pool_(std::make_unique<QThreadPool>()) {
    // A count of zero or less picks the default: one worker, or one per ideal thread with elevated
    // effort.
    if (workers <= 0)
        workers = effort == TranscriptionEffort::elevated ? std::max(1, QThread::idealThreadCount()) : 1;
    pool_->setMaxThreadCount(workers);
}

// Waits for work already handed to the pool, so no worker outlives the transcriber.
OnDeviceTranscriber::~OnDeviceTranscriber() { pool_->waitForDone(); }

std::vector<std::shared_ptr<SpeechEngine>> OnDeviceTranscriber::systemEngines() {
    static std::shared_ptr<ImportedModelEngine> imported =
        std::make_shared<ImportedModelEngine>(std::make_shared<SpeechModelInventory>());
    return {imported, PocketSphinxEngine::shared()};
}

int OnDeviceTranscriber::workerCount() const { return pool_->maxThreadCount(); }

QString OnDeviceTranscriber::temporaryFolder() const { return temporaryFolder_; }

// Keeps engine order; a locale offered by several engines appears once, at its first place.
QStringList OnDeviceTranscriber::installedLocales() const {
    QStringList out;
    for (const auto& engine : engines_)
        for (const QString& locale : engine->locales())
            if (!out.contains(locale))
                out << locale;
    return out;
}

// Without a partial handler no intermediate shaping is done. The covered spans are dropped, so a
// caller that must know about gaps left by failed chunks needs transcribeIncremental.
QCoro::Task<QList<TimedSegment>> OnDeviceTranscriber::transcribe(QString path, std::optional<QString> language,
                                                                 double start, std::optional<double> maxWindow,
                                                                 CancellationToken token) {
    QCoro::Task<OnDeviceTranscription> running =
        transcribeIncremental(std::move(path), std::move(language), start, maxWindow, nullptr, token);
    OnDeviceTranscription result = co_await running;
    co_return result.segments;
}

QCoro::Task<std::optional<std::pair<double, double>>> OnDeviceTranscriber::analyzeAudioLevels(QString path,
                                                                                              double rangeEnd,
                                                                                              double start) {
    // Uses Qt's global pool, so it does not queue behind recognition on pool_. The range end comes
    // before the start in this method's parameters, but after it in the call.
    QFuture<std::optional<std::pair<double, double>>> estimating = QtConcurrent::run(
        [path, rangeEnd, start] { return shaping::estimateAudibleRange(path, start, rangeEnd); });
    auto range = co_await estimating;
    co_return range;
}

QCoro::Task<OnDeviceTranscription> OnDeviceTranscriber::transcribeIncremental(QString path,
                                                                              std::optional<QString> language,
                                                                              double start,
                                                                              std::optional<double> maxWindow,
                                                                              PartialHandler onPartial,
                                                                              CancellationToken token) {
    QCoro::Task<void> authorizing = ensureSpeechAuthorized();
    co_await authorizing;

    const QStringList candidates = attempts::candidateLocales(language.value_or(QString()), installedLocales());
    bool anySupported = false;
    for (const QString& locale : candidates)
        for (const auto& engine : engines_)
            anySupported = anySupported || engine->supports(locale);
    // One engine supporting one candidate is enough to go on. The error names the first candidate,
    // or "und" when there is none.
    if (!anySupported)
        throw TranscriptionError::recognizerUnavailable(candidates.value(0, QStringLiteral("und")));

    // Workers watch a token of their own, which follows the caller's and
    // also stops work recognised ahead once the result is settled.
    attempts::Context context;
    context.engines = engines_;
    context.pool = pool_.get();
    context.threads = 1;
    QTimer follow;
    QObject::connect(&follow, &QTimer::timeout, &follow, [token, work = context.token] {
        if (token.isCancelled())
            work.cancel();
    });
    // Polling passes a cancel on within about 50 ms while the event loop runs. The timer lives in
    // the coroutine frame and stops with it.
    follow.start(50);

    const QString tempFolder = temporaryFolder_;
    QFuture<Result<double>> probing = onPool<double>(pool_.get(), [path, tempFolder] {
        std::call_once(staleCleanup, [&] { AudioChunkFiles::removeStaleChunkFolders(tempFolder); });
        return AudioChunkFiles::audioDuration(path);
    });
    Result<double> probed = co_await probing;
    // Tested before the probe's own error, so a cancelled call ends as cancelled even if probing
    // failed as well.
    if (token.isCancelled())
        throw CancellationError();
    if (probed.error)
        std::rethrow_exception(probed.error);
    const double duration = *probed.value;

    if (!std::isfinite(start) || start < 0)
        start = 0;
    // An unusable window counts as no window, and the range then runs to the end of the file.
    if (maxWindow && !(std::isfinite(*maxWindow) && *maxWindow > 0))
        maxWindow.reset();
    double rangeEnd = duration;
    // With a duration of 1500 and a window of 600, a start of 600 ends at 1200, while a start of
    // 1200 would reach 1800 and ends at 1500.
    if (maxWindow && start + *maxWindow < duration)
        rangeEnd = start + *maxWindow;
    const double span = rangeEnd - start;
    // Also catches a start at or past the end: 1500 in a file of 1500 leaves a span of 0. The
    // negated test rejects NaN too.
    if (!(span > 0))
        throw TranscriptionError::noSpeechRecognized();

    OnDeviceTranscription transcription;
    std::vector<RawSeg> finalPieces;
    // Shared with the partial handler, so a callback arriving after the pass has ended still finds
    // a valid flag and delivers nothing.
    auto running = std::make_shared<std::atomic<bool>>(true);

    if (!(span > chunking_.singlePassLimit)) {
        // One pass over the requested range only.
        std::function<void(std::vector<RawSeg>)> partial;
        if (onPartial) {
            partial = [onPartial, start, rangeEnd, running](std::vector<RawSeg> pieces) {
                if (!running->load())
                    return;
                // Pieces that begin before the requested start are dropped here and again from the
                // final result, so both keep to the same range.
                std::erase_if(pieces, [start](const RawSeg& p) { return p.timestamp < start; });
                const QList<TimedSegment> shaped = shaping::makeTimedSegments(pieces, rangeEnd, nullptr);
                if (!shaped.isEmpty())
                    onPartial(shaped);
            };
        }
        std::vector<RawSeg> pieces;
        try {
            QCoro::Task<std::vector<RawSeg>> recognizing =
                attempts::recognizeFile(context, path, start, rangeEnd, candidates, partial);
            pieces = co_await recognizing;
        } catch (...) {
            // Cleared on failure too, or a late partial could follow the exception.
            running->store(false);
            throw;
        }
        running->store(false);
        std::erase_if(pieces, [start](const RawSeg& p) { return p.timestamp < start; });
        finalPieces = std::move(pieces);
        transcription.coveredSpans.append({start, rangeEnd});
    } else {
        QFuture<Result<QList<AudioChunk>>> writing =
            onPool<QList<AudioChunk>>(pool_.get(), [path, duration, start, maxWindow, chunking = chunking_,
                                                    work = context.token, tempFolder] {
                return AudioChunkFiles::writeAudioChunks(path, duration, start, chunking.length, chunking.overlap,
                                                         maxWindow, work, tempFolder);
            });
        Result<QList<AudioChunk>> written = co_await writing;
        if (written.error) {
            // An error while writing counts as cancellation once the caller has cancelled,
            // whatever the error was.
            if (token.isCancelled() || isCancellationError(written.error))
                throw CancellationError();
            std::rethrow_exception(written.error);
        }
        const QList<AudioChunk> chunks = std::move(*written.value);
        if (chunks.isEmpty())
            throw TranscriptionError::noSpeechRecognized();

        // Elevated effort starts all chunks at once; otherwise a chunk starts only after the one
        // before it was awaited.
        const int ahead = effort_ == TranscriptionEffort::elevated ? int(chunks.size()) : 1;
        std::deque<QCoro::Task<ChunkOutcome>> pending;
        qsizetype launched = 0;
        // Tasks start as soon as they are created and queue in chunk order, so the front of
        // pending belongs to the loop's current index. As ahead is at least 1, a launch before
        // each take leaves the queue non-empty.
        auto launch = [&] {
            while (launched < chunks.size() && qsizetype(pending.size()) < ahead)
                pending.push_back(recognizeChunk(context, chunks[launched++], candidates));
        };
        std::exception_ptr lastError;
        std::exception_ptr ending;  // set when the chunk loop stops early
        std::vector<RawSeg> runningPieces;
        for (qsizetype index = 0; index < chunks.size(); ++index) {
            // Early ends are stored in ending, not thrown, so that the tasks still pending and the
            // chunk folder are dealt with first.
            if (token.isCancelled()) {
                ending = std::make_exception_ptr(CancellationError());
                break;
            }
            launch();
            QCoro::Task<ChunkOutcome> current = std::move(pending.front());
            pending.pop_front();
            ChunkOutcome outcome = co_await current;
            const AudioChunk& chunk = chunks[index];
            if (token.isCancelled() || (outcome.error && isCancellationError(outcome.error))) {
                ending = std::make_exception_ptr(CancellationError());
                break;
            }
            if (outcome.error) {
                lastError = outcome.error;
                // A chunk without speech was still listened to, so it counts as covered. Any other
                // failure leaves its span out and the loop goes on.
                if (isNoSpeech(outcome.error))
                    transcription.coveredSpans.append({chunk.start, std::min(chunk.start + chunk.duration, rangeEnd)});
                continue;
            }
            // The end is clamped to the range: a chunk from 1180 lasting 60 in a range ending at
            // 1200 is recorded as 1180 to 1200.
            transcription.coveredSpans.append({chunk.start, std::min(chunk.start + chunk.duration, rangeEnd)});
            const std::vector<RawSeg> moved = shaping::offsetRawSegments(outcome.pieces, chunk.start, rangeEnd);
            runningPieces.insert(runningPieces.end(), moved.begin(), moved.end());
            if (onPartial) {
                // The handler receives everything heard so far, not just this chunk. A copy is
                // sorted; runningPieces itself is sorted once after the loop.
                std::vector<RawSeg> sorted = runningPieces;
                sortByTime(sorted);
                const QList<TimedSegment> shaped = shaping::makeTimedSegments(sorted, rangeEnd, nullptr);
                if (!shaped.isEmpty()) {
                    onPartial(shaped);
                    // Chunks recognised ahead are already done and would run
                    // their partials (each a save) in this same turn: one per turn.
                    QCoro::Task<> yielding = QCoro::sleepFor(std::chrono::milliseconds(0));
                    co_await yielding;
                }
            }
            // With three or more chunks, gives up when one after the first returns without error
            // and nothing has been heard yet. If chunk 0 failed and chunk 1 came back empty, chunk
            // 2 is not awaited for a result.
            if (index > 0 && chunks.size() > 2 && runningPieces.empty()) {
                ending = std::make_exception_ptr(TranscriptionError::noSpeechRecognized());
                break;
            }
        }
        // Work recognised ahead is stopped and waited for before the folder goes.
        if (!pending.empty() || launched < chunks.size()) {
            context.token.cancel();
            while (!pending.empty()) {
                QCoro::Task<ChunkOutcome> draining = std::move(pending.front());
                pending.pop_front();
                co_await draining;
            }
        }
        const QString firstChunk = chunks.first().path;
        QFuture<Result<bool>> removing = onPool<bool>(pool_.get(), [firstChunk] {
            AudioChunkFiles::removeChunkFolder(firstChunk);
            return true;
        });
        // The outcome is not examined, so a failed removal does not cost the transcript.
        co_await removing;
        if (ending)
            std::rethrow_exception(ending);
        // Chunk errors surface only when nothing at all was heard, and then the last one is
        // thrown. Otherwise the gaps in coveredSpans are their only trace.
        if (runningPieces.empty()) {
            if (lastError)
                std::rethrow_exception(lastError);
            throw TranscriptionError::noSpeechRecognized();
        }
        sortByTime(runningPieces);
        finalPieces = std::move(runningPieces);
    }

    // Reached with no pieces only from the single pass; the chunked branch has thrown by now.
    if (finalPieces.empty())
        throw TranscriptionError::noSpeechRecognized();
    // Unlike the partials, the final shaping gets a way to estimate the audible range from the
    // file, so it runs on the pool. The outer lambda owns copies, which the inner one refers to.
    QFuture<Result<QList<TimedSegment>>> shapingFinal =
        onPool<QList<TimedSegment>>(pool_.get(), [finalPieces, rangeEnd, path, start] {
            return shaping::makeTimedSegments(finalPieces, rangeEnd, [&] {
                return shaping::estimateAudibleRange(path, start, rangeEnd);
            });
        });
    Result<QList<TimedSegment>> shaped = co_await shapingFinal;
    // A cancel during shaping discards the finished segments, so the caller never gets a result
    // for a cancelled token that was seen here.
    if (token.isCancelled())
        throw CancellationError();
    if (shaped.error)
        std::rethrow_exception(shaped.error);
    transcription.segments = std::move(*shaped.value);
    co_return transcription;
}

}  // namespace corvanel
