/*
 * Takes audio to stored, tokenized and translated segments. A run transcribes, replaces the
 * track's rows by comparing old with new, then tokenizes and translates them, either before it
 * returns or in a detached background stage. Each run raises the track's generation number, and a
 * stage holding an older number stops at its next check. Large replacements go through
 * LearningRowWriter's queue and come back as a ChangeSet, while small ones run on the calling
 * thread. Failures after transcription mostly become warnings in the result; a stop is thrown as
 * CancellationError.
 */
#include "learning/TranscriptionPipeline.h"

#include "learning/LearningRowWriter.h"
#include "learning/LearningStore.h"
#include "learning/Tokenizer.h"
#include "learning/Translator.h"
#include "model/LearningEntities.h"
#include "model/ModelContext.h"
#include "platform/dispatch/CancellationError.h"
#include "platform/dispatch/QueueFuture.h"
#include "platform/notify/Console.h"
#include "platform/store/Database.h"
#include "transcription/OnDeviceTranscriptionRun.h"
#include "transcription/TranscriptSegmentLists.h"
#include "transcription/UnicodeText.h"

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTimer>
#include <QHash>
#include <QPointer>
#include <QSet>
#include <limits>
#include <sqlite3.h>
#include <cmath>

namespace corvanel {
namespace {

using Kind = TranscriptionPipelineProgress::Kind;

void report(const TranscriptionPipeline::Progress& progress, Kind kind, int completed = 0, int total = 0) {
    if (progress)
        progress(TranscriptionPipelineProgress{kind, completed, total});
}

// In seconds, so one millisecond. The search over neighbouring buckets in replaceStoredSegments
// depends on this value: a larger tolerance would need more buckets.
constexpr double kSameTime = 0.001;

}  // namespace

QCoro::Task<int> TranscriptionPipeline::standardTokenize(LearningSegment* segment, std::optional<QString> languageCode,
                                                         LearningStore* store) {
    return Tokenizer::tokenize(segment, std::move(languageCode), store);
}

// Fills in each step as a function object. The callers test a step before using it, so a pipeline
// may also leave some of them empty.
TranscriptionPipeline TranscriptionPipeline::onDevice(TranscriptionEffort effort) {
    TranscriptionPipeline p;
    p.transcribe = [effort](QString path, std::optional<QString> language, double start,
                            std::optional<double> maxDuration, CancellationToken token) {
        return OnDeviceTranscriptionRun::transcribe(effort, std::move(path), std::move(language), start, maxDuration,
                                                    token);
    };
    p.transcribeIncremental = [effort](QString path, std::optional<QString> language, double start,
                                       std::optional<double> maxDuration, Partial onPartial,
                                       CancellationToken token) {
        return OnDeviceTranscriptionRun::transcribeIncremental(effort, std::move(path), std::move(language), start,
                                                               maxDuration, std::move(onPartial), token);
    };
    p.tokenize = &TranscriptionPipeline::standardTokenize;
    p.tokenizeBatch = &Tokenizer::tokenizeAll;
    // A coroutine lambda without captures: captures would live in the lambda object and not in the
    // coroutine's frame. The translator is a local, so its task is awaited here to keep it alive
    // until the work is done.
    p.translate = [](std::vector<LearningSegment*> segments, std::optional<QString> source, QString target,
                     LearningStore* store, CancellationToken cancellation) -> QCoro::Task<> {
        const Translator translator(20);
        QCoro::Task<> translating =
            translator.translate(std::move(segments), std::move(source), std::move(target), store, cancellation);
        co_await translating;
    };
    return p;
}

QList<TimedSegment> TranscriptionPipeline::sanitizedSegments(const QList<TimedSegment>& segments) {
    return TranscriptSegmentLists::sanitized(segments);
}
QList<TimedSegment> TranscriptionPipeline::expandSingleLongSegment(const QList<TimedSegment>& segments) {
    return TranscriptSegmentLists::expandSingleLongSegment(segments);
}
QList<TimedSegment> TranscriptionPipeline::preferredSegments(const QList<TimedSegment>& primary,
                                                             const QList<TimedSegment>& candidates) {
    return TranscriptSegmentLists::preferred(primary, candidates);
}
QString TranscriptionPipeline::partialSignature(const QList<TimedSegment>& segments) {
    return TranscriptSegmentLists::partialSignature(segments);
}

namespace {

// The rows the last replacement on this thread left, held while nothing can
// have changed them: no save on their connection since, no commit by another
// connection, nothing pending in their unit of work. The next replacement of
// the track compares against them rather than reading its 10,000 rows again.
struct HeldRows {
    // Goes null when the context is destroyed, so a new context that happens to get the same
    // address does not match the old rows.
    QPointer<ModelContext> context;
    QUuid trackID;
    std::vector<std::shared_ptr<LearningSegment>> rows;  // by order
    // The whole list they were made from, when they were: the same list again
    // changes nothing.
    std::optional<QList<TimedSegment>> madeFrom;
    // Two numbers are needed because data_version does not move for commits made on the same
    // connection. Those show up in the total of changed rows instead.
    std::int64_t totalChanges = -1;
    std::int64_t dataVersion = -1;
};

// Rows this connection has written since it opened, and a number that moves
// when another connection commits: together they tell whether the stored rows
// can have changed since they were last looked at.
std::int64_t totalChanges(Database& db) { return sqlite3_total_changes64(db.handle()); }
std::int64_t dataVersion(Database& db) {
    Statement s = db.cached(QStringLiteral("PRAGMA data_version"));
    return s.step() ? s.int64At(0) : -1;
}

HeldRows& heldRows() {
    // One set for each thread: the main thread and the row writer's thread hold rows of different
    // contexts and must not see each other's.
    thread_local HeldRows held;
    return held;
}

void forgetHeldRows() {
    HeldRows& held = heldRows();
    held.rows.clear();
    held.madeFrom.reset();
    held.context = nullptr;
    held.trackID = QUuid();
}

void holdRows(ModelContext* context, const QUuid& trackID, const std::vector<std::shared_ptr<LearningSegment>>& rows,
              std::optional<QList<TimedSegment>> madeFrom = std::nullopt) {
    forgetHeldRows();
    Database* db = context ? context->database() : nullptr;
    // Rows are held only right after a save or a fresh read. With changes pending, the counters
    // would not describe what the rows contain.
    if (!db || context->hasChanges())
        return;
    try {
        HeldRows& held = heldRows();
        // Reading the version runs a statement that can throw, so it comes before the rows are
        // stored. Whatever fails, the holder ends up empty and the next replacement reads the
        // track again.
        held.dataVersion = dataVersion(*db);
        held.totalChanges = totalChanges(*db);
        held.context = context;
        held.trackID = trackID;
        held.rows = rows;
        held.madeFrom = std::move(madeFrom);
    } catch (const StoreException&) {
        forgetHeldRows();
    }
}

std::optional<std::vector<std::shared_ptr<LearningSegment>>> stillHeldRows(ModelContext* context,
                                                                           const QUuid& trackID) {
    HeldRows& held = heldRows();
    // The cheap comparisons come first. The counters are read only when context and track match
    // and nothing is pending.
    if (!context || held.context != context || held.trackID != trackID || context->hasChanges())
        return std::nullopt;
    Database* db = context->database();
    try {
        if (!db || totalChanges(*db) != held.totalChanges || dataVersion(*db) != held.dataVersion)
            return std::nullopt;
    } catch (const StoreException&) {
        return std::nullopt;
    }
    // The counters cover the stored rows only. This loop catches objects that have since been
    // detached from the context or edited in memory.
    for (const auto& row : held.rows)
        if (row->managedObjectContext() != context || row->hasChanges())
            return std::nullopt;
    return held.rows;
}

}  // namespace

// Makes the stored rows match `segments` with as few writes as possible. Rows equal in time and
// text are kept, the others within reach are deleted, and new segments are inserted. A kept row
// keeps its id, so the tokens that refer to it stay valid. With `replaceBefore`, rows that start
// at or after that time are left alone. Gives the new rows in order, or nullopt when the save
// fails.
std::optional<std::vector<std::shared_ptr<LearningSegment>>> TranscriptionPipeline::replaceStoredSegments(
    const QList<TimedSegment>& segments, const QUuid& trackID, LearningStore& store,
    std::optional<double> replaceBefore) {
    // Replacements handed to the row writer land first: they may be replacing
    // the rows read here.
    LearningRowWriter::shared().settleBeforeMainThreadWrite();
    std::optional<std::vector<std::shared_ptr<LearningSegment>>> held = stillHeldRows(store.context(), trackID);
    // The list that made the held rows, again: they are the answer as they are.
    if (held && !replaceBefore && !segments.isEmpty() && heldRows().madeFrom == segments)
        return held;
    std::vector<std::shared_ptr<LearningSegment>> existing = held ? std::move(*held) : store.fetchSegments(trackID);
    if (segments.isEmpty() || !store.context())
        return existing;  // a transcript is never replaced by nothing
    // Rows from `replaceBefore` on are outside a partial list's reach.
    std::vector<bool> outside(existing.size(), false);
    // With a limit of 12.0, a row starting at 11.9 can be replaced and one starting at 12.0 stays.
    // A limit that is not finite counts as none, so all rows are within reach.
    if (replaceBefore && std::isfinite(*replaceBefore))
        for (std::size_t i = 0; i < existing.size(); ++i)
            outside[i] = existing[i]->startTime() >= *replaceBefore;
    // Rows by start millisecond; a match may sit in the next bucket.
    QMultiHash<qint64, std::size_t> byStart;
    for (std::size_t i = 0; i < existing.size(); ++i)
        if (!outside[i])
            byStart.insert(std::llround(existing[i]->startTime() * 1000.0), i);
    std::vector<bool> kept(existing.size(), false);
    const auto findKept = [&](const TimedSegment& s) -> std::optional<std::size_t> {
        const qint64 ms = std::llround(s.start * 1000.0);
        // Rounding can put near-equal times in different buckets. A row at 1.2504 s goes to 1250
        // and a segment at 1.2506 s looks up 1251, though they are 0.0002 s apart. Looking one
        // bucket to each side finds it.
        for (qint64 key = ms - 1; key <= ms + 1; ++key) {
            for (auto it = byStart.constFind(key); it != byStart.constEnd() && it.key() == key; ++it) {
                const auto& row = existing[*it];
                // A row already taken is passed over, so two identical segments need two stored
                // rows: the second takes another match or becomes a new row.
                if (!kept[*it] && std::abs(row->startTime() - s.start) <= kSameTime &&
                    std::abs(row->endTime() - s.end) <= kSameTime && text::canonicallyEqual(row->text(), s.text))
                    return *it;
            }
        }
        return std::nullopt;
    };
    // The new transcript: each segment is a kept row or a new one; rows
    // outside the list's reach join it by start.
    struct Entry {
        double start;
        // Points into the caller's list, which must not change until the rows have been written.
        const TimedSegment* segment;  // null for a row outside the reach
        std::optional<std::size_t> row;
    };
    std::vector<Entry> entries;
    entries.reserve(std::size_t(segments.size()) + existing.size());
    for (const TimedSegment& s : segments) {
        const auto match = findKept(s);
        if (match)
            kept[*match] = true;
        entries.push_back({s.start, &s, match});
    }
    for (std::size_t i = 0; i < existing.size(); ++i)
        if (outside[i])
            entries.push_back({existing[i]->startTime(), nullptr, i});
    // Only a partial list needs sorting, to place the untouched rows among the new ones. New
    // segments at 0 and 4 with old rows at 8 and 12 get orders 0 to 3. At equal starts the new
    // segment comes first, since it was added first. A whole list keeps the order it came in.
    if (replaceBefore)
        std::stable_sort(entries.begin(), entries.end(),
                         [](const Entry& a, const Entry& b) { return a.start < b.start; });
    // What remains matched no new segment and lies within the list's reach, so it is no longer
    // part of the transcript.
    for (std::size_t i = 0; i < existing.size(); ++i)
        if (!kept[i] && !outside[i])
            store.context()->deleteObject(existing[i]);
    // The stored rows come out in the new order: no second read of the track.
    std::vector<std::shared_ptr<LearningSegment>> stored;
    stored.reserve(entries.size());
    for (std::size_t k = 0; k < entries.size(); ++k) {
        const Entry& e = entries[k];
        const int order = int(k);
        if (!e.row) {
            const TimedSegment& s = *e.segment;
            stored.push_back(
                store.insertSegment(trackID, order, s.start, s.end, s.text, s.translation, s.translationLanguageCode));
            continue;
        }
        stored.push_back(existing[*e.row]);
        LearningSegment& row = *existing[*e.row];
        // The comparisons before the setters keep an unchanged row free of changes. Without them,
        // sending the same transcript twice would write each row again.
        if (row.order() != order)
            row.setOrder(order);
        // A new translation wins over the kept one.
        if (e.segment && e.segment->translation && !e.segment->translation->trimmed().isEmpty()) {
            if (row.translation() != *e.segment->translation)
                row.setTranslation(*e.segment->translation);
            const QString code = e.segment->translationLanguageCode.value_or(QString());
            if (row.translationLanguageCode() != code)
                row.setTranslationLanguageCode(code);
        }
    }
    // Nothing changed writes nothing.
    if (!store.save()) {
        // After a failed save, the objects in memory and the stored rows may differ, so the next
        // replacement must read the track afresh.
        forgetHeldRows();
        return std::nullopt;
    }
    // For a partial list `madeFrom` stays empty, because the stored rows then also contain ones
    // that were not in the list.
    holdRows(store.context(), trackID, stored,
             replaceBefore ? std::nullopt : std::optional<QList<TimedSegment>>(segments));
    return stored;
}

// Does the same as replaceStoredSegments but moves large lists to the row writer's thread. `store`
// is used again after the wait, so it must live until the task ends.
QCoro::Task<std::optional<std::vector<std::shared_ptr<LearningSegment>>>>
TranscriptionPipeline::replaceStoredSegmentsOffMain(QList<TimedSegment> segments, QUuid trackID, LearningStore* store,
                                                   std::optional<double> replaceBefore) {
    if (!store)
        co_return std::nullopt;
    QPointer<ModelContext> view = store->context();
    Database* db = view ? view->database() : nullptr;
    const QString path = db ? db->path() : QString();
    // The worker opens the path on a connection of its own. For ":memory:" that would be a
    // different, empty database, so such stores are handled on the calling thread.
    const bool onDisk = !path.isEmpty() && path != QLatin1String(":memory:") && !path.startsWith(QLatin1String("file:"));
    // Pending changes here could refer to rows the worker replaces: they
    // are written together, here.
    // A few rows cost less here than a trip to the worker.
    constexpr qsizetype kRowsWorthAWorker = 256;
    // With 255 segments the work stays here, and with 256 it can go to the worker. Pending changes
    // keep it here whatever the size.
    if (!view || !onDisk || segments.size() < kRowsWorthAWorker || view->hasChanges())
        co_return replaceStoredSegments(segments, trackID, *store, replaceBefore);

    struct Replaced {
        bool ok = false;
        ChangeSet changes;
    };
    LearningRowWriter& writer = LearningRowWriter::shared();
    // From here until endHandOff, a replacement on the main thread first waits for the queue, so
    // that it doesn't compare against rows the worker is about to change.
    writer.beginHandOff();
    QFuture<Replaced> writing =
        runOnQueue<Replaced>(writer.queue(), [path, segments = std::move(segments), trackID, replaceBefore] {
            Replaced out;
            LearningRowWriter& worker = LearningRowWriter::shared();
            ModelContext* context = worker.context(path);
            if (!context)
                return out;
            const QMetaObject::Connection taking = QObject::connect(
                context, &ModelContext::didSave, [&out](const ChangeSet& changes) { out.changes = changes; });
            try {
                LearningStore rows(context);
                // The nested call doesn't wait for the queue, because it already runs on it. It
                // also uses the held rows of this thread, so repeated large replacements can avoid
                // a full read here too.
                out.ok = replaceStoredSegments(segments, trackID, rows, replaceBefore).has_value();
            } catch (const std::exception& e) {
                Console::print(QStringLiteral("❌ [TranscriptionPipeline] replacing rows failed: ") +
                               QString::fromUtf8(e.what()));
                worker.rollback();
                // Also drops any changes already noted, so a failed replacement never hands back a
                // set to merge.
                out = Replaced{};
            }
            // Placed after the try block so that it runs on success and failure alike: the lambda
            // refers to `out`, which ends with this function.
            QObject::disconnect(taking);
            return out;
        });
    const Replaced replaced = co_await writing;
    // Comes before the early return below, so the count drops for failed replacements as well.
    // Otherwise later replacements would go on waiting for a queue with nothing of theirs in it.
    writer.endHandOff();
    if (!replaced.ok || !view)
        co_return std::nullopt;
    ChangeSet changes = replaced.changes;
    // The track's rows are read once below, which refreshes the updated ones.
    changes.updated.remove(LearningSegment::entityDescription().name);
    view->mergeChanges(changes);
    std::vector<std::shared_ptr<LearningSegment>> stored = store->fetchSegments(trackID);
    // Held without a source list: the next replacement can skip the read but still compares
    // segment by segment.
    holdRows(view.data(), trackID, stored);
    co_return stored;
}

namespace {

// Shared by all pipelines and not locked, so the generation functions have to be called from one
// thread.
QHash<QUuid, quint64>& generations() {
    static QHash<QUuid, quint64> map;
    return map;
}

// Tokens this stage inserted and has not saved: dropped when it stops.
void dropPendingTokens(LearningStore& store, const std::vector<LearningSegment*>& rows) {
    ModelContext* context = store.context();
    if (!context)
        return;
    for (LearningSegment* row : rows) {
        // A row that has left this context is skipped, as is a null one.
        if (!row || row->managedObjectContext() != context)
            continue;
        for (const auto& token : store.sortedTokens(*row))
            if (token->isInserted())
                context->deleteObject(token);
    }
}

}  // namespace

// A track's first generation is 1. An unknown track reads as 0, so it never matches a number
// handed out here.
quint64 TranscriptionPipeline::beginGeneration(const QUuid& trackID) { return ++generations()[trackID]; }

bool TranscriptionPipeline::isCurrentGeneration(const QUuid& trackID, quint64 generation) {
    return generations().value(trackID) == generation;
}

// Runs on this pipeline object and on `store` across many suspensions, so both must outlive the
// task. It tokenizes in groups up to each save point, translates what still needs it and saves
// once more. A failing step is noted as a warning and the pass goes on, while a stop leaves by
// exception from `check`.
QCoro::Task<TranscriptionPipeline::ProcessResult> TranscriptionPipeline::processStoredSegments(
    std::vector<std::shared_ptr<LearningSegment>> rows, std::optional<QString> languageCode,
    std::optional<QString> targetLanguageCode, LearningStore* store, Progress progress,
    CancellationToken cancellation, std::function<bool()> stillCurrent) const {
    std::vector<LearningSegment*> unsaved;  // rows tokenized since the last save
    // Called before and after the waits, because the job can be cancelled or superseded during
    // each of them. Tokens still pending are removed before the throw, or a later save of the
    // shared context would write them. A context that is gone also counts as a stop.
    const auto check = [&] {
        const bool stopped = cancellation.isCancelled() || (stillCurrent && !stillCurrent());
        if (stopped && store)
            dropPendingTokens(*store, unsaved);
        if (stopped || !store || !store->context())
            throw CancellationError();
    };
    ProcessResult result;
    check();
    const int total = int(rows.size());
    // Which rows have words already, in one query: a kept row keeps its own.
    QSet<QUuid> tokenized;
    if (!rows.empty()) {
        // Asks by the first row's track, so the rows passed in are expected to belong to one
        // track.
        const auto existing = store->tokensBySegment(rows.front()->trackID());
        for (auto it = existing.constBegin(); it != existing.constEnd(); ++it)
            tokenized.insert(it.key());
    }
    // Looked up again for each row as its turn comes, since rows can be replaced or deleted while
    // the pass waits.
    const auto needsWords = [&](LearningSegment* row) {
        return row->managedObjectContext() == store->context() && !row->isDeleted() && !tokenized.contains(row->id());
    };
    // Save points: every few rows, fewer when a batch goes to the workers
    // (the standard one writes off the main thread).
    const int every = tokenizeBatch ? 32 : 8;
    for (int k = 0; k < total; ++k) {
        check();
        LearningSegment* row = rows[std::size_t(k)].get();
        // Rows up to the next save point go to the analysis workers together.
        if (tokenizeBatch && (k == 0 || k % every == 1)) {
            std::vector<LearningSegment*> chunk;
            for (int j = k; j < total && (j == k || j % every != 1); ++j)
                if (needsWords(rows[std::size_t(j)].get()))
                    chunk.push_back(rows[std::size_t(j)].get());
            if (!chunk.empty()) {
                try {
                    QCoro::Task<int> tokenizing = tokenizeBatch(chunk, languageCode, store);
                    result.tokenCount += co_await tokenizing;
                } catch (const CancellationError&) {
                    check();
                    throw;
                } catch (const std::exception& e) {
                    result.warnings << TranscriptionPipelineWarning{TranscriptionPipelineStage::tokenization,
                                                                    QString::fromUtf8(e.what())};
                }
                // Done after a failed batch too: its rows are not tried again in this pass, and
                // tokens it may have left pending are known to `check`.
                for (LearningSegment* done : chunk) {
                    unsaved.push_back(done);
                    tokenized.insert(done->id());
                }
            }
        }
        // Without a batch step, rows are tokenized one at a time and saved after rows 0, 8, 16 and
        // so on.
        if (!tokenizeBatch && tokenize && needsWords(row)) {
            try {
                QCoro::Task<int> tokenizing = tokenize(row, languageCode, store);
                result.tokenCount += co_await tokenizing;
                unsaved.push_back(row);
                tokenized.insert(row->id());
            } catch (const CancellationError&) {
                check();
                throw;
            } catch (const std::exception& e) {
                result.warnings << TranscriptionPipelineWarning{TranscriptionPipelineStage::tokenization,
                                                                QString::fromUtf8(e.what())};
            }
        }
        check();
        // Rows that already had words are reported too, so the count runs from 1 to the total
        // without gaps.
        report(progress, Kind::tokenizing, k + 1, total);
        if (k % every == 0) {
            // Nothing stays pending in the shared unit of work while others
            // run: a newer job may replace these rows meanwhile.
            if (store->save())
                unsaved.clear();
            // A wait of zero goes through the event loop, which lets other work on this thread run
            // between groups.
            QCoro::Task<> yielding = QCoro::sleepFor(std::chrono::milliseconds(0));
            co_await yielding;
        }
    }
    const QString target = targetLanguageCode.value_or(QString()).trimmed();
    // Rows already in the target language (kept rows) are not asked again,
    // nor lines that are in that language already.
    std::vector<LearningSegment*> raw;
    // No translation is asked for when the target is blank or is the transcript's own language.
    if (!target.isEmpty() && !Translator::isSameLanguage(languageCode, target))
        for (const auto& row : rows)
            if (row && Translator::needsTranslation(*row, target))
                raw.push_back(row.get());
    if (!raw.empty() && translate) {
        check();
        // The total is the number of all rows, not of those about to be translated.
        report(progress, Kind::translating, 0, total);
        try {
            QCoro::Task<> translating = translate(raw, languageCode, target, store, cancellation);
            co_await translating;
        } catch (const CancellationError&) {
            check();
            throw;
        } catch (const std::exception& e) {
            result.warnings << TranscriptionPipelineWarning{TranscriptionPipelineStage::translation,
                                                            QString::fromUtf8(e.what())};
        }
    }
    // The last check comes before the last save, so a superseded pass doesn't write over a newer
    // one.
    check();
    if (!store->save())
        result.warnings << TranscriptionPipelineWarning{
            TranscriptionPipelineStage::persistence,
            QStringLiteral("Failed to save learning transcript pipeline results.")};
    report(progress, Kind::finished);
    co_return result;
}

// For callers that don't wait for a result: each exception ends here, a stop as well as a failure.
QCoro::Task<> TranscriptionPipeline::tokenizeAndTranslate(std::vector<std::shared_ptr<LearningSegment>> rows,
                                                          std::optional<QString> languageCode,
                                                          std::optional<QString> targetLanguageCode,
                                                          LearningStore* store, Progress progress,
                                                          CancellationToken cancellation,
                                                          std::function<bool()> stillCurrent) const {
    try {
        QCoro::Task<ProcessResult> processing =
            processStoredSegments(std::move(rows), std::move(languageCode), std::move(targetLanguageCode), store,
                                  std::move(progress), cancellation, std::move(stillCurrent));
        co_await processing;
    } catch (...) {
        // Background results are not reported.
    }
}

namespace {

// A background stage owns a copy of the pipeline and its inputs.
struct BackgroundStage {
    TranscriptionPipeline pipeline;
    std::vector<std::shared_ptr<LearningSegment>> rows;
    std::optional<QString> languageCode;
    std::optional<QString> target;
    QPointer<ModelContext> context;
    LearningStore* store;
    TranscriptionPipeline::Progress progress;
    CancellationToken cancellation;
    QUuid trackID;
    quint64 generation;
};

QCoro::Task<> runBackgroundStage(BackgroundStage* raw) {
    std::unique_ptr<BackgroundStage> stage(raw);
    // The caller's store may be gone by now: work in one over the same unit of work.
    if (!stage->context)
        co_return;
    LearningStore store(stage->context.data());
    const QUuid trackID = stage->trackID;
    const quint64 generation = stage->generation;
    QPointer<ModelContext> context = stage->context;
    QCoro::Task<> processing = stage->pipeline.tokenizeAndTranslate(
        stage->rows, stage->languageCode, stage->target, &store, stage->progress, stage->cancellation,
        [trackID, generation, context] {
            return context && TranscriptionPipeline::isCurrentGeneration(trackID, generation);
        });
    co_await processing;
}

}  // namespace

// Stores a finished transcript, then runs or starts the language steps. An empty transcript leaves
// the stored rows alone. A failed replacement gives a warning and no segments, and the steps after
// it then have no rows to work on.
QCoro::Task<TranscriptionPipelineResult> TranscriptionPipeline::persistAndProcess(
    QList<TimedSegment> segments, QUuid trackID, std::optional<QString> languageCode,
    std::optional<QString> targetLanguageCode, LearningStore* store, bool processInBackground, Progress progress,
    CancellationToken cancellation, std::optional<double> replaceBefore) const {
    if (cancellation.isCancelled() || !store)
        throw CancellationError();
    // Raised before any row is touched, so an older stage for this track stops at its next check
    // instead of working on rows being replaced.
    const quint64 generation = beginGeneration(trackID);
    const QList<TimedSegment> cleaned = sanitizedSegments(expandSingleLongSegment(segments));
    TranscriptionPipelineResult result;
    if (cleaned.isEmpty()) {
        // Nothing heard: the stored transcript stays as it is, and nothing in
        // it is new, so there is nothing to save, tokenize or translate.
        result.warnings << TranscriptionPipelineWarning{TranscriptionPipelineStage::transcription,
                                                        QStringLiteral("No speech was recognized; nothing new was stored.")};
        report(progress, Kind::savingSegments, 0);
        report(progress, Kind::finished);
        co_return result;
    }
    QCoro::Task<std::optional<std::vector<std::shared_ptr<LearningSegment>>>> replacing =
        replaceStoredSegmentsOffMain(cleaned, trackID, store, replaceBefore);
    const auto rows = co_await replacing;
    if (rows) {
        result.segments = *rows;
    } else {
        result.warnings << TranscriptionPipelineWarning{TranscriptionPipelineStage::segmentPersistence,
                                                        QStringLiteral("Failed to save learning transcript segments.")};
    }
    report(progress, Kind::savingSegments, int(result.segments.size()));
    if (processInBackground) {
        // The stage gets a copy of this pipeline and a new cancellation token, so cancelling the
        // caller's token does not stop it; a newer generation does. The run returns with a token
        // count of 0, and the stage goes on reporting through the same progress callback.
        auto* stage = new BackgroundStage{*this,          result.segments, languageCode, targetLanguageCode,
                                          store->context(), nullptr,       progress,     CancellationToken(),
                                          trackID,          generation};
        QCoro::Task<> background = runBackgroundStage(stage);  // not awaited: it outlives the run
        report(progress, Kind::finished);
        co_return result;
    }
    QCoro::Task<ProcessResult> processing = processStoredSegments(
        result.segments, languageCode, targetLanguageCode, store, progress, cancellation,
        [trackID, generation] { return isCurrentGeneration(trackID, generation); });
    ProcessResult processed = co_await processing;
    result.tokenCount = processed.tokenCount;
    result.warnings << processed.warnings;
    // Read again because the rows may have changed since they were stored, for instance through a
    // newer replacement during the waits.
    result.segments = store->fetchSegments(trackID);
    co_return result;
}

// Transcribes in one go and stores the result at the end. The generation is raised before the
// transcription, so older background work on the track stops early, and persistAndProcess raises
// it again for its own stage.
QCoro::Task<TranscriptionPipelineResult> TranscriptionPipeline::run(
    QString audioPath, QUuid trackID, std::optional<QString> languageCode, std::optional<QString> targetLanguageCode,
    LearningStore* store, double startOffset, std::optional<double> maxDuration, bool processInBackground,
    Progress progress, CancellationToken cancellation) const {
    report(progress, Kind::transcribing);
    beginGeneration(trackID);
    if (!transcribe)
        throw CancellationError();
    QCoro::Task<QList<TimedSegment>> transcribing =
        transcribe(audioPath, languageCode, startOffset, maxDuration, cancellation);
    QList<TimedSegment> segments = co_await transcribing;
    if (cancellation.isCancelled())
        throw CancellationError();
    QCoro::Task<TranscriptionPipelineResult> persisting =
        persistAndProcess(std::move(segments), trackID, languageCode, targetLanguageCode, store,
                          processInBackground, progress, cancellation);
    TranscriptionPipelineResult result = co_await persisting;
    co_return result;
}

namespace {

// What a run's partial callback keeps between calls.
struct PartialState {
    QList<TimedSegment> latestPartials;
    std::optional<QString> lastSignature;
};

// Takes the largest end rather than the last one, since segments can overlap: ends of 4.0, 9.5 and
// 7.0 give 9.5. An empty list gives minus infinity.
double reachOf(const QList<TimedSegment>& segments) {
    double end = -std::numeric_limits<double>::infinity();
    for (const TimedSegment& s : segments)
        end = std::max(end, s.end);
    return end;
}

QString describe(const std::exception_ptr& error) {
    // An exception_ptr can only be looked into by throwing it again. Errors not derived from
    // std::exception get the general text below.
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
    }
    return QStringLiteral("Transcription failed.");
}

}  // namespace

// Stores partial transcripts while the audio is still being read, so that rows appear early and
// survive a failure. A complete result replaces the whole track. After an error, the last partial
// list is kept as the result and the error becomes a warning.
QCoro::Task<TranscriptionPipelineResult> TranscriptionPipeline::runIncremental(
    QString audioPath, QUuid trackID, std::optional<QString> languageCode, std::optional<QString> targetLanguageCode,
    LearningStore* store, double startOffset, std::optional<double> maxDuration, bool processInBackground,
    Progress progress, CancellationToken cancellation) const {
    report(progress, Kind::transcribing);
    beginGeneration(trackID);
    if (!transcribeIncremental || !store)
        throw CancellationError();
    auto state = std::make_shared<PartialState>();
    QPointer<ModelContext> context = store->context();
    // Captures the context and not `store`, so it doesn't depend on the caller's store object.
    // Each call then works through a store of its own.
    Partial onPartial = [state, trackID, context, progress, cancellation](const QList<TimedSegment>& partial) {
        if (cancellation.isCancelled() || !context)
            return;
        const QList<TimedSegment> cleaned = sanitizedSegments(partial);
        if (cleaned.isEmpty())
            return;
        const QString signature = partialSignature(cleaned);
        // A partial with the same signature as the one before is dropped before any row is read or
        // compared.
        if (state->lastSignature == signature)
            return;
        state->lastSignature = signature;
        state->latestPartials = cleaned;
        beginGeneration(trackID);
        LearningStore partialStore(context.data());
        // A partial reaches only as far as its latest end. If that is 9.5 s, rows of an earlier
        // transcript starting at 9.5 s or later stay until the run gets to them.
        const auto rows = replaceStoredSegments(cleaned, trackID, partialStore, reachOf(cleaned));
        report(progress, Kind::savingPartialSegments, rows ? int(rows->size()) : 0);
    };
    QList<TimedSegment> chosen;
    std::optional<double> replaceBefore;
    std::exception_ptr remembered;
    try {
        QCoro::Task<OnDeviceTranscription> transcribing =
            transcribeIncremental(audioPath, languageCode, startOffset, maxDuration, onPartial, cancellation);
        OnDeviceTranscription finalResult = co_await transcribing;
        if (cancellation.isCancelled())
            throw CancellationError();
        // `replaceBefore` stays unset on this path, so the chosen list stands for the whole track
        // and old rows beyond its end are removed.
        chosen = preferredSegments(finalResult.segments, state->latestPartials);
    } catch (const CancellationError&) {
        throw;
    } catch (...) {
        // An error that comes up after a cancel is reported as the cancel, whatever its own type
        // was.
        if (cancellation.isCancelled())
            throw CancellationError();
        if (state->latestPartials.isEmpty())
            throw;
        // A coroutine can't await inside a catch block. The error is therefore kept and the
        // partials are stored after the handler has ended.
        remembered = std::current_exception();
        chosen = state->latestPartials;
        // The partials cover the start only: later rows stay.
        replaceBefore = reachOf(chosen);
    }
    QCoro::Task<TranscriptionPipelineResult> persisting =
        persistAndProcess(chosen, trackID, languageCode, targetLanguageCode, store, processInBackground, progress,
                          cancellation, replaceBefore);
    TranscriptionPipelineResult result = co_await persisting;
    if (remembered)
        result.warnings << TranscriptionPipelineWarning{TranscriptionPipelineStage::transcription,
                                                        describe(remembered)};
    co_return result;
}

// Transcribes without storing anything. The incremental way is tried first when asked for, and the
// plain one serves as a fallback if it fails with no partials or gives nothing usable.
QCoro::Task<QList<TimedSegment>> TranscriptionPipeline::transcribeSegments(QString audioPath,
                                                                           std::optional<QString> languageCode,
                                                                           double startOffset,
                                                                           std::optional<double> maxDuration,
                                                                           bool incremental, Progress progress,
                                                                           CancellationToken cancellation) const {
    report(progress, Kind::transcribing);
    if (incremental && transcribeIncremental) {
        // Shared with the callback. An empty partial does not overwrite an earlier one, so the
        // last useful list is at hand if the transcription fails.
        auto kept = std::make_shared<QList<TimedSegment>>();
        Partial onPartial = [kept](const QList<TimedSegment>& partial) {
            QList<TimedSegment> cleaned = sanitizedSegments(partial);
            if (!cleaned.isEmpty())
                *kept = std::move(cleaned);
        };
        QList<TimedSegment> taken;
        bool fallBack = false;
        try {
            QCoro::Task<OnDeviceTranscription> transcribing =
                transcribeIncremental(audioPath, languageCode, startOffset, maxDuration, onPartial, cancellation);
            OnDeviceTranscription finalResult = co_await transcribing;
            if (cancellation.isCancelled())
                throw CancellationError();
            taken = preferredSegments(finalResult.segments, *kept);
        } catch (const CancellationError&) {
            throw;
        } catch (...) {
            if (cancellation.isCancelled())
                throw CancellationError();
            if (kept->isEmpty())
                fallBack = true;
            else
                taken = *kept;
        }
        // Sanitizing here is only a test for usable content. The list itself goes back as chosen,
        // so a caller that stores it still has to sanitize it, as persistAndProcess does.
        if (!fallBack && !sanitizedSegments(taken).isEmpty())
            co_return taken;
    }
    if (!transcribe)
        throw CancellationError();
    // Errors of the plain transcription are not caught: no other way is left to try.
    QCoro::Task<QList<TimedSegment>> transcribing =
        transcribe(audioPath, languageCode, startOffset, maxDuration, cancellation);
    QList<TimedSegment> segments = co_await transcribing;
    if (cancellation.isCancelled())
        throw CancellationError();
    co_return segments;
}

}  // namespace corvanel
