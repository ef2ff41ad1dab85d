// The pipeline's runs over a scripted transcriber and a real store.
#include "learning/LearningStore.h"
#include "learning/LearningTestSupport.h"
#include "learning/Tokenizer.h"
#include "learning/TranscriptionPipeline.h"
#include "model/StoreStack.h"
#include "model/LearningEntities.h"
#include "model/ModelContext.h"
#include "platform/dispatch/CancellationError.h"
#include "support/EventLoopWait.h"

#include <QTemporaryDir>
#include <QTimer>
#include <QCoro/QCoroTimer>
#include <gtest/gtest.h>
#include <stdexcept>

using namespace corvanel;
using namespace corvanel::test;
using namespace Qt::Literals::StringLiterals;

namespace {

using Kind = TranscriptionPipelineProgress::Kind;

// Drives the pipeline with scripted coroutines in place of speech recognition and translation,
// while rows and words go through a real store in a temporary directory. The fixture builds a
// pipeline from a list of timed segments, a test swaps the stages it wants to fail, stall or
// cancel, and the outcome is read from the returned result, the recorded progress and the rows
// left behind. Progress steps and translation batch sizes add up across the runs of one test, so a
// test either clears them or expects the running total. A background run returns before its words
// are written, so the event loop has to turn before they can be checked.
QCoro::Task<QList<TimedSegment>> givenSegments(QList<TimedSegment> segments) { co_return segments; }

// Calls back with each partial list in turn, then ends with `final` or fails.
QCoro::Task<OnDeviceTranscription> scriptedIncremental(QList<QList<TimedSegment>> partials,
                                                       std::optional<QList<TimedSegment>> final,
                                                       TranscriptionPipeline::Partial onPartial) {
    // The callbacks run without suspending in between, so a list handed in twice reaches the
    // pipeline as two back-to-back partials.
    for (const auto& partial : partials)
        onPartial(partial);
    // No value means failure, whereas a present but empty list is a successful recognition that
    // heard nothing. The throw comes after the loop, so the pipeline has already received the
    // partials when it learns of the error.
    if (!final)
        throw std::runtime_error("Recognition stopped.");
    co_return OnDeviceTranscription{*final, {}};
}

// Each test gets a new fixture, hence an empty store, a new track id and empty records.
class PipelineRunTest : public ::testing::Test {
protected:
    ModelContext& context() { return stack.persistentContainer().viewContext(); }
    TranscriptionPipeline pipeline(QList<TimedSegment> segments) {
        TranscriptionPipeline p;
        // A plain lambda that hands the list to a separate coroutine: the list is copied into that
        // coroutine's frame, so the task does not depend on the closure staying alive, and the
        // same pipeline can be run repeatedly.
        p.transcribe = [segments](QString, std::optional<QString>, double, std::optional<double>, CancellationToken) {
            return givenSegments(segments);
        };
        p.tokenize = &TranscriptionPipeline::standardTokenize;
        // Captures the fixture, so a pipeline must not outlive its test. The body never suspends,
        // and a QCoro task starts at once, so the rows are changed by the time the call returns.
        p.translate = [this](std::vector<LearningSegment*> rows, std::optional<QString>, QString target,
                             LearningStore*, CancellationToken) -> QCoro::Task<> {
            // One entry per call holding its row count: {2, 1} means two batches, first of two
            // rows, then of one.
            translateCalls << int(rows.size());
            for (LearningSegment* row : rows) {
                row->setTranslation(u"T:"_s + row->text());
                // The language code matters as much as the text: a later run compares it with its
                // target to decide whether a kept row needs translating again.
                row->setTranslationLanguageCode(target);
            }
            co_return;
        };
        return p;
    }
    // Appends to the shared list without clearing it, so counts span runs until a test clears the
    // list.
    TranscriptionPipeline::Progress recorder() {
        return [this](const TranscriptionPipelineProgress& p) { progress << p; };
    }
    int count(Kind kind) const {
        return int(std::count_if(progress.begin(), progress.end(), [&](const auto& p) { return p.kind == kind; }));
    }
    // Counts the words of the whole context, with no filter by track. The number is the track's
    // own only while a test uses a single track.
    int tokensOfTrack() { return int(context().count<LearningToken>()); }

    QTemporaryDir dir;
    // Declared after the directory and before the store object, because members are destroyed in
    // reverse: the store object goes first, then the stack, and the directory is removed last,
    // when nothing uses the database file in it.
    StoreStack stack{dir.path() + u"/CorvanelModel.sqlite"_s};
    LearningStore store{&context()};
    QUuid track = QUuid::createUuid();
    std::shared_ptr<FakeTextAnalyzer> analyzer = std::make_shared<FakeTextAnalyzer>();
    ScopedAnalyzer scoped{analyzer};
    QList<TranscriptionPipelineProgress> progress;
    QList<int> translateCalls;
};

}  // namespace

TEST_F(PipelineRunTest, RunStoresTokenizesTranslatesAndReports) {
    // The input is out of order and its last entry has no length. Two rows remain, sorted by
    // start, so "first line" becomes row 0.
    const auto p = pipeline({{2, 4, u"second line here"_s}, {0, 2, u"first line"_s}, {5, 5, u"dropped"_s}});
    const auto result = runTask(p.run(u"/x.wav"_s, track, u"en"_s, u"de"_s, &store, 0, std::nullopt, false, recorder()));
    ASSERT_EQ(result.segments.size(), 2u);
    EXPECT_EQ(result.segments[0]->text(), u"first line"_s);
    // Two words from "first line" and three from "second line here".
    EXPECT_EQ(result.tokenCount, 5);
    EXPECT_TRUE(result.warnings.isEmpty());
    EXPECT_EQ(result.segments[1]->translation(), u"T:second line here"_s);
    EXPECT_EQ(progress.front().kind, Kind::transcribing);
    // Tokenizing is reported once per row, translating once for the whole batch of two.
    EXPECT_EQ(count(Kind::tokenizing), 2);
    EXPECT_EQ(count(Kind::translating), 1);
    EXPECT_EQ(progress.back().kind, Kind::finished);
    EXPECT_FALSE(context().hasChanges());
    // Tokens keep their lemma; a second run keeps the rows and adds no words.
    const auto again = runTask(p.run(u"/x.wav"_s, track, u"en"_s, u"de"_s, &store, 0, std::nullopt, false, {}));
    // The count covers only words added by this run, so it is 0 although five words are stored.
    EXPECT_EQ(again.tokenCount, 0);
    EXPECT_EQ(tokensOfTrack(), 5);
    EXPECT_EQ(again.segments[0]->id(), result.segments[0]->id());
}

// A run that hears nothing keeps the stored transcript and says that nothing
// new was stored: no rows come back as new, and none is saved, tokenized or
// translated again.
TEST_F(PipelineRunTest, AnEmptyTranscriptionStoresNothingNewAndDoesNoWork) {
    enum class Mode { plain, incremental, inBackground };
    for (const Mode mode : {Mode::plain, Mode::incremental, Mode::inBackground}) {
        SCOPED_TRACE(int(mode));
        // A new track per mode keeps the rows of the previous round out of this one's seeding and
        // comparison.
        const QUuid id = QUuid::createUuid();
        const auto seeded = runTask(pipeline({{0, 2, u"kept line"_s}, {2, 4, u"second kept"_s}})
                                        .run(u"/x.wav"_s, id, u"en"_s, u"de"_s, &store, 0, std::nullopt, false, {}));
        ASSERT_EQ(seeded.segments.size(), 2u);
        // Earlier rounds leave their words in the store, so the total grows by four with each
        // seeding (4, 8, 12). Only a comparison before and after the empty run is meaningful.
        const int tokens = tokensOfTrack();
        progress.clear();
        // Seeding has just translated two rows. Without this the check for no translation calls
        // would see that batch.
        translateCalls.clear();
        TranscriptionPipeline p = pipeline({});
        p.transcribeIncremental = [](QString, std::optional<QString>, double, std::optional<double>,
                                     TranscriptionPipeline::Partial onPartial, CancellationToken) {
            // An empty list rather than no value: recognition succeeds without speech, so the run
            // must return with a warning instead of throwing.
            return scriptedIncremental({}, QList<TimedSegment>{}, std::move(onPartial));
        };
        const bool background = mode == Mode::inBackground;
        const auto result =
            mode == Mode::incremental
                ? runTask(p.runIncremental(u"/x.wav"_s, id, u"en"_s, u"de"_s, &store, 0, std::nullopt, false, recorder()))
                : runTask(p.run(u"/x.wav"_s, id, u"en"_s, u"de"_s, &store, 0, std::nullopt, background, recorder()));
        // Background work could still start after the run has returned. Letting the loop turn
        // first makes the zero counts below hold for that mode too.
        drainEvents();
        EXPECT_TRUE(result.segments.empty());
        EXPECT_EQ(result.warnings,
                  (QList<TranscriptionPipelineWarning>{{TranscriptionPipelineStage::transcription,
                                                        u"No speech was recognized; nothing new was stored."_s}}));
        ASSERT_EQ(count(Kind::savingSegments), 1);
        for (const auto& step : progress)
            if (step.kind == Kind::savingSegments) {
                // The saving step is still reported, but with zero rows, although two rows are
                // stored for the track.
                EXPECT_EQ(step.completed, 0);
            }
        EXPECT_EQ(count(Kind::tokenizing), 0);
        EXPECT_EQ(count(Kind::translating), 0);
        EXPECT_TRUE(translateCalls.isEmpty());
        EXPECT_EQ(progress.back().kind, Kind::finished);
        // The old transcript stays, rows, words and translations alike.
        const auto stored = store.fetchSegments(id);
        ASSERT_EQ(stored.size(), 2u);
        EXPECT_EQ(stored[0]->id(), seeded.segments[0]->id());
        EXPECT_EQ(stored[1]->translation(), u"T:second kept"_s);
        EXPECT_EQ(tokensOfTrack(), tokens);
    }
}

// Kept rows that already carry the target language are not sent again.
TEST_F(PipelineRunTest, KeptTranslatedRowsAreNotTranslatedAgain) {
    const auto p = pipeline({{0, 2, u"first line"_s}, {2, 4, u"second line"_s}});
    runTask(p.run(u"/x.wav"_s, track, u"en"_s, u"de"_s, &store, 0, std::nullopt, false, {}));
    EXPECT_EQ(translateCalls, QList<int>{2});
    // The first two entries match the stored rows in time and text, so those rows survive with
    // their translations and only the third is new.
    const auto grown = pipeline({{0, 2, u"first line"_s}, {2, 4, u"second line"_s}, {4, 6, u"third line"_s}});
    const auto result = runTask(grown.run(u"/x.wav"_s, track, u"en"_s, u"de"_s, &store, 0, std::nullopt, false, {}));
    EXPECT_EQ(translateCalls, (QList<int>{2, 1}));  // only the new row
    ASSERT_EQ(result.segments.size(), 3u);
    EXPECT_EQ(result.segments[2]->translation(), u"T:third line"_s);
    // The stored rows carry "de", which does not match "fr", so being kept does not spare them.
    runTask(grown.run(u"/x.wav"_s, track, u"en"_s, u"fr"_s, &store, 0, std::nullopt, false, {}));
    EXPECT_EQ(translateCalls, (QList<int>{2, 1, 3}));  // another language: all again
}

TEST_F(PipelineRunTest, TranscriberErrorIsRethrownAndStoresNothing) {
    TranscriptionPipeline p = pipeline({});
    p.transcribe = [](QString, std::optional<QString>, double, std::optional<double>,
                      CancellationToken) -> QCoro::Task<QList<TimedSegment>> {
        throw std::runtime_error("no recognizer");
        // Never reached, but its presence makes the lambda a coroutine. The exception is therefore
        // held in the task and appears when the task is awaited, not when the transcriber is
        // called.
        co_return {};
    };
    EXPECT_THROW(runTask(p.run(u"/x.wav"_s, track, u"en"_s, {}, &store, 0, std::nullopt, false, {})), std::runtime_error);
    EXPECT_TRUE(store.fetchSegments(track).empty());
}

TEST_F(PipelineRunTest, PartialsSavedOnceEachAndAFailureAfterThemKeepsLaterRows) {
    // A full transcript stored earlier.
    QList<TimedSegment> full;
    // Ten rows of 50 seconds, one starting each minute: 0 to 50, 60 to 110, and so on up to 540 to
    // 590.
    for (int i = 0; i < 10; ++i)
        full << TimedSegment{i * 60.0, i * 60.0 + 50, u"minute "_s + QString::number(i)};
    ASSERT_TRUE(TranscriptionPipeline::replaceStoredSegments(full, track, store));
    // The partials end at 110, so they cover the rows starting at 0 and 60. The next stored row
    // starts at 120 and lies beyond them.
    const QList<TimedSegment> partial{{0, 50, u"minute zero"_s}, {60, 110, u"minute 1"_s}};
    TranscriptionPipeline p = pipeline({});
    p.transcribeIncremental = [partial](QString, std::optional<QString>, double, std::optional<double>,
                                        TranscriptionPipeline::Partial onPartial, CancellationToken) {
        // The same list twice gives a single save, since the second brings nothing new. The
        // failure that follows becomes a warning, because something was already stored.
        return scriptedIncremental({partial, partial}, std::nullopt, onPartial);
    };
    const auto result =
        runTask(p.runIncremental(u"/x.wav"_s, track, u"en"_s, {}, &store, 0, std::nullopt, false, recorder()));
    EXPECT_EQ(count(Kind::savingPartialSegments), 1);
    // Two rows from the partials plus the eight stored rows that start at 120 or later.
    ASSERT_EQ(result.segments.size(), 10u);  // only rows before the partials' end were replaced
    EXPECT_EQ(result.segments[0]->text(), u"minute zero"_s);
    EXPECT_EQ(result.segments[9]->text(), u"minute 9"_s);
    // Joining new rows to older ones must still leave the order running from 0 without gaps or
    // repeats.
    for (std::size_t i = 0; i < result.segments.size(); ++i)
        EXPECT_EQ(result.segments[i]->order(), int(i));
    ASSERT_FALSE(result.warnings.isEmpty());
    EXPECT_EQ(result.warnings.back().stage, TranscriptionPipelineStage::transcription);
    EXPECT_EQ(result.warnings.back().message, u"Recognition stopped."_s);
}

TEST_F(PipelineRunTest, FailureWithoutPartialsIsRethrown) {
    TranscriptionPipeline p = pipeline({});
    p.transcribeIncremental = [](QString, std::optional<QString>, double, std::optional<double>,
                                 TranscriptionPipeline::Partial onPartial, CancellationToken) {
        // With no partial there is nothing to keep, so the error reaches the caller instead of
        // turning into a warning.
        return scriptedIncremental({}, std::nullopt, onPartial);
    };
    EXPECT_THROW(runTask(p.runIncremental(u"/x.wav"_s, track, u"en"_s, {}, &store, 0, std::nullopt, false, {})),
                 std::runtime_error);
}

TEST_F(PipelineRunTest, BackgroundModeReturnsFirstAndAStaleStageWritesNothing) {
    const auto p = pipeline({{0, 2, u"one two"_s}, {2, 4, u"three"_s}});
    const auto result = runTask(p.run(u"/x.wav"_s, track, u"en"_s, {}, &store, 0, std::nullopt, true, recorder()));
    // The run returns before the stage has made any words. The first "finished" belongs to the run
    // itself, the second to the stage.
    EXPECT_EQ(result.tokenCount, 0);
    EXPECT_EQ(count(Kind::finished), 1);
    runEventsUntil([&] { return count(Kind::finished) == 2; });
    // Two words from "one two" and one from "three".
    EXPECT_EQ(tokensOfTrack(), 3);

    // A newer transcript of the track starts while the stage waits for its
    // first analysis (the run reports "finished" then): it stops.
    progress.clear();
    auto q = pipeline({{0, 2, u"four five"_s}, {2, 4, u"six"_s}});
    // The first analysis finishes on a later turn, never before the run
    // returns: a worker that is done before the stage awaits it would let the
    // stage save while its generation is still current.
    q.tokenize = [](LearningSegment* row, std::optional<QString> language, LearningStore* s) -> QCoro::Task<int> {
        co_await QCoro::sleepFor(std::chrono::milliseconds(0));
        co_return co_await TranscriptionPipeline::standardTokenize(row, std::move(language), s);
    };
    const auto newerOnFinish = [this](const TranscriptionPipelineProgress& step) {
        progress << step;
        // The step is appended first, so the count is 1 exactly at the first "finished". A later
        // one would not begin yet another generation.
        if (step.kind == Kind::finished && count(Kind::finished) == 1)
            TranscriptionPipeline::beginGeneration(track);
    };
    const auto next = runTask(q.run(u"/x.wav"_s, track, u"en"_s, {}, &store, 0, std::nullopt, true, newerOnFinish));
    ASSERT_EQ(next.segments.size(), 2u);
    // The condition never holds, so the loop turns until its limit runs out. That gives a stage
    // that wrongly carried on the time to show itself.
    runEventsUntil([] { return false; }, 100);
    // A second "finished" would mean that the stale stage ran to its end.
    EXPECT_EQ(count(Kind::finished), 1);
    EXPECT_FALSE(context().hasChanges());
    EXPECT_EQ(tokensOfTrack(), 0);  // the old rows' words went with them, the new ones got none
}

TEST_F(PipelineRunTest, CancelledStageLeavesNoPendingTokens) {
    std::vector<std::shared_ptr<LearningSegment>> rows;
    QList<TimedSegment> segments;
    for (int i = 0; i < 5; ++i)
        segments << TimedSegment{double(i), i + 0.5, u"word "_s + QString::number(i)};
    rows = *TranscriptionPipeline::replaceStoredSegments(segments, track, store);
    TranscriptionPipeline p = pipeline({});
    CancellationToken token;
    int seen = 0;
    p.tokenize = [&](LearningSegment* row, std::optional<QString> language, LearningStore* s) {
        // The cancel comes from inside the third call, when the first row's words are saved and
        // the second row's are still pending.
        if (++seen == 3)
            token.cancel();
        return TranscriptionPipeline::standardTokenize(row, language, s);
    };
    EXPECT_THROW(runTask(p.processStoredSegments(rows, u"en"_s, {}, &store, {}, token, {})), CancellationError);
    EXPECT_FALSE(context().hasChanges());
    // Each row has two words, such as "word" and "0". Only the first row's pair remains; words not
    // yet saved at the cancel are discarded rather than left in the context.
    EXPECT_EQ(tokensOfTrack(), 2);  // the first row's words were saved at position 0
}

// The standard batch writes and saves its words in a unit of work of its own:
// nothing stays pending here, and a row that has words gets none.
TEST_F(PipelineRunTest, BatchWordsAreSavedByTheWorkerOnlyForRowsWithoutWords) {
    QList<TimedSegment> segments;
    for (int i = 0; i < 40; ++i)
        segments << TimedSegment{double(i), i + 0.5, u"one two "_s + QString::number(i)};
    auto rows = *TranscriptionPipeline::replaceStoredSegments(segments, track, store);
    store.insertToken(*rows[0], 0, u"kept"_s, std::nullopt, std::nullopt);
    // Saved before the batch starts, so the word is in the store for the worker to find and the
    // checks for pending changes are not upset by it.
    ASSERT_TRUE(store.save());

    std::vector<LearningSegment*> firstTwo{rows[0].get(), rows[1].get()};
    // Row 0 already has a word and is skipped, so the three words counted are those of row 1.
    EXPECT_EQ(runTask(Tokenizer::tokenizeAll(firstTwo, u"en"_s, &store)), 3);
    EXPECT_FALSE(context().hasChanges());
    EXPECT_EQ(store.sortedTokens(*rows[0]).size(), 1u);
    EXPECT_EQ(store.sortedTokens(*rows[1]).size(), 3u);

    TranscriptionPipeline p = pipeline({});
    p.tokenizeBatch = &Tokenizer::tokenizeAll;
    const auto result = runTask(p.processStoredSegments(rows, u"en"_s, {}, &store, recorder(), {}, {}));
    // Rows 0 and 1 have words by now, which leaves 38 rows of three words each.
    EXPECT_EQ(result.tokenCount, 38 * 3);
    EXPECT_TRUE(result.warnings.isEmpty());
    // Progress covers the skipped rows as well, so it reaches 40 although only 38 were analyzed.
    EXPECT_EQ(count(Kind::tokenizing), 40);
    EXPECT_FALSE(context().hasChanges());
    // The one word put in by hand, plus three for each of the other 39 rows.
    EXPECT_EQ(tokensOfTrack(), 1 + 39 * 3);
    const auto tokens = store.sortedTokens(*rows[39]);
    ASSERT_EQ(tokens.size(), 3u);
    EXPECT_EQ(tokens[2]->text(), u"39"_s);
    EXPECT_EQ(tokens[0]->lemma(), u"one"_s);
}

TEST_F(PipelineRunTest, ATokenizerFailureWarnsAndTheRestGoesOn) {
    QList<TimedSegment> segments;
    for (int i = 0; i < 10; ++i)
        segments << TimedSegment{double(i), i + 0.5, u"w"_s + QString::number(i)};
    auto rows = *TranscriptionPipeline::replaceStoredSegments(segments, track, store);
    TranscriptionPipeline p = pipeline({});
    // As a coroutine it delivers the failure through its task, the way an analysis that breaks
    // midway would.
    p.tokenize = [](LearningSegment* row, std::optional<QString> language, LearningStore* s) -> QCoro::Task<int> {
        if (row->text() == u"w4"_s)
            throw std::runtime_error("analysis failed");
        QCoro::Task<int> inner = TranscriptionPipeline::standardTokenize(row, language, s);
        co_return co_await inner;
    };
    const auto result = runTask(p.processStoredSegments(rows, u"en"_s, u"de"_s, &store, recorder(), {}, {}));
    ASSERT_EQ(result.warnings.size(), 1);
    EXPECT_EQ(result.warnings[0].stage, TranscriptionPipelineStage::tokenization);
    // Ten rows of one word each, less the failed "w4".
    EXPECT_EQ(result.tokenCount, 9);
    // The failed row is reported too, so progress still reaches the full number of rows.
    EXPECT_EQ(count(Kind::tokenizing), 10);
    // Translation works from the row's text, not its words, so the failed row is sent along with
    // the others.
    EXPECT_EQ(translateCalls, QList<int>{10});
}

TEST_F(PipelineRunTest, TranscribeSegmentsFallsBackToThePlainForm) {
    TranscriptionPipeline p = pipeline({{0, 1, u"plain"_s}});
    p.transcribeIncremental = [](QString, std::optional<QString>, double, std::optional<double>,
                                 TranscriptionPipeline::Partial onPartial, CancellationToken) {
        // The incremental form fails before any partial. Here that leads to the plain transcriber
        // being asked, while a full incremental run with the same script rethrows.
        return scriptedIncremental({}, std::nullopt, onPartial);
    };
    const auto segments = runTask(p.transcribeSegments(u"/x.wav"_s, u"en"_s, 0, std::nullopt, true, {}));
    ASSERT_EQ(segments.size(), 1);
    EXPECT_EQ(segments[0].text, u"plain"_s);
    // The call is given neither a track nor a store, so it only returns the segments.
    EXPECT_TRUE(store.fetchSegments(track).empty());
}
