// The transcriber's flow against the scripted engine: passes, chunks, early
// stop, errors, cancellation, partial results, workers.
#include "platform/defaults/UserDefaults.h"
#include "support/AudioFixtures.h"
#include "support/AwaitTask.h"
#include "support/EventLoopWait.h"
#include "support/FakeClock.h"
#include "support/ScriptedSpeechEngine.h"
#include "transcription/AudioChunkFiles.h"
#include "transcription/OnDeviceTranscriber.h"
#include "transcription/TranscriptionError.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <limits>

using namespace corvanel;
using corvanel::test::ScriptedSpeechEngine;

namespace {

using Kind = TranscriptionError::Kind;

// An error at engine level; the transcriber reports it as a TranscriptionError of kind
// recognizerUnavailable, which the tests check.
SpeechEngineError unavailable() {
    return SpeechEngineError(speech::kErrorDomain, speech::kRecognizerUnavailable, QStringLiteral("unavailable"));
}

// The chunk number from "chunk-<n>.wav"; -1 for another file.
int chunkNumber(const QString& fileName) {
    if (!fileName.startsWith(QStringLiteral("chunk-")))
        return -1;
    // Skips the six characters of the prefix and reads up to the first dot: chunk-12.wav gives 12.
    return fileName.mid(6).section(QLatin1Char('.'), 0, 0).toInt();
}

// Consent is granted in SetUp, audio and chunk files go to a temporary folder of the fixture, and
// the engine is scripted, so no real recognition takes place.
class OnDeviceTranscriberTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(temp.isValid());
        SpeechAuthorization::setStatus(SpeechAuthorization::Status::authorized);
    }
    // The status is kept outside the fixture, so it must not stay authorized for the tests that
    // follow.
    void TearDown() override { SpeechAuthorization::setStatus(SpeechAuthorization::Status::notDetermined); }

    // A quiet tone of `seconds` at 8 kHz mono (small and quick to write).
    QString audio(double seconds, const QString& name = QStringLiteral("a.wav")) {
        const QString path = temp.filePath(name);
        test::ToneSpec spec;
        spec.sampleRate = 8000;
        spec.channels = 1;
        // Sets the length in samples: 56 s is 448000 frames.
        spec.frames = std::int64_t(seconds * 8000);
        spec.volume = 0.1;
        EXPECT_TRUE(test::writeAudioFile(path, spec));
        return path;
    }
    std::unique_ptr<OnDeviceTranscriber> transcriber(std::shared_ptr<ScriptedSpeechEngine> engine,
                                                     TranscriptionEffort effort = TranscriptionEffort::standard,
                                                     int workers = 0) {
        // The test keeps its own pointer to the engine it passes in, so calls can be counted after
        // a run.
        auto t = std::make_unique<OnDeviceTranscriber>(effort, std::vector<std::shared_ptr<SpeechEngine>>{engine},
                                                       workers);
        t->setTemporaryFolder(chunkRoot());
        return t;
    }
    QString chunkRoot() {
        QDir().mkpath(temp.filePath(QStringLiteral("tmp")));
        return temp.filePath(QStringLiteral("tmp"));
    }
    // Finds what a run left behind by the prefix of its folder; an empty list after a finished,
    // failed or cancelled run means its chunk files are gone.
    QStringList chunkFolders() {
        return QDir(chunkRoot()).entryList({AudioChunkFiles::kFolderPrefix + QLatin1Char('*')}, QDir::Dirs);
    }
    static std::optional<Kind> kindOf(const test::Outcome<OnDeviceTranscription>& outcome) {
        // No error and an error of another type both give nullopt, so a comparison with a kind
        // fails in either case.
        auto e = outcome.errorAs<TranscriptionError>();
        return e ? std::optional<Kind>(e->kind()) : std::nullopt;
    }

    QTemporaryDir temp;
};

}  // namespace

TEST_F(OnDeviceTranscriberTest, ShortRequestsRunOnePassLongOnesAreChunked) {
    auto engine = std::make_shared<ScriptedSpeechEngine>(
        QStringList{QStringLiteral("en-US")},
        [](const SpeechRecognitionRequest&, const auto&) { return std::vector<SpeechPiece>{{1, 0.5, QStringLiteral("hi")}}; });
    auto t = transcriber(engine);
    // 50 s goes to the engine as the original file, while 56 s is cut into two chunk files.
    const QString fifty = audio(50, QStringLiteral("fifty.wav"));
    auto single = test::finish(t->transcribeIncremental(fifty, QStringLiteral("en"), 0, std::nullopt, nullptr));
    ASSERT_TRUE(single.value.has_value());
    ASSERT_EQ(engine->calls().size(), 1u);
    EXPECT_EQ(engine->calls()[0].fileName, QStringLiteral("fifty.wav"));

    const QString fiftySix = audio(56, QStringLiteral("fiftysix.wav"));
    auto chunked = test::finish(t->transcribeIncremental(fiftySix, QStringLiteral("en"), 0, std::nullopt, nullptr));
    ASSERT_TRUE(chunked.value.has_value());
    // The engine still lists the call of the single pass, so mid(1) skips it.
    EXPECT_EQ(engine->calledFiles().mid(1), (QStringList{QStringLiteral("chunk-0.wav"), QStringLiteral("chunk-1.wav")}));
    // Both chunks said "hi" at 1 s of their own time: 1 s and 44.5 s of the file.
    ASSERT_EQ(chunked.value->segments.size(), 2);
    // Segment times are moved by the start of their chunk. The second chunk starts at 43.5 s, so
    // 43.5 + 1 = 44.5.
    EXPECT_NEAR(chunked.value->segments[1].start, 44.5, 1e-6);
    EXPECT_TRUE(chunkFolders().isEmpty());
    ASSERT_EQ(chunked.value->coveredSpans.size(), 2);
    // Coverage has to reach the end of the audio even though the last word comes much earlier.
    EXPECT_NEAR(chunked.value->coveredSpans[1].second, 56, 1e-3);
}

TEST_F(OnDeviceTranscriberTest, AWindowRecognisesOnlyItsRange) {
    auto engine = std::make_shared<ScriptedSpeechEngine>(QStringList{QStringLiteral("en-US")},
                                                         [](const SpeechRecognitionRequest& r, const auto&) {
                                                             // Speech all over the span the engine was given.
                                                             std::vector<SpeechPiece> out;
                                                             // Steps from 60 to 88 here, so the last piece ends
                                                             // at 88.5. Times are those of the file, not counted
                                                             // from the window.
                                                             for (double t = r.spanStart; t < r.spanEnd; t += 2)
                                                                 out.push_back({t, 0.5, QStringLiteral("w%1").arg(int(t))});
                                                             return out;
                                                         });
    auto t = transcriber(engine);
    const QString file = audio(100);
    // The fourth argument is a length, not an end: 60 + 30 gives the span 60 to 90. That fits one
    // pass, so the 100 s file is not cut.
    auto result = test::finish(t->transcribeIncremental(file, QStringLiteral("en"), 60, 30.0, nullptr));
    ASSERT_TRUE(result.value.has_value());
    ASSERT_EQ(engine->calls().size(), 1u);
    EXPECT_DOUBLE_EQ(engine->calls()[0].spanStart, 60);
    EXPECT_DOUBLE_EQ(engine->calls()[0].spanEnd, 90);
    for (const TimedSegment& s : result.value->segments) {
        EXPECT_GE(s.start, 60);
        EXPECT_LE(s.end, 90);
    }
}

TEST_F(OnDeviceTranscriberTest, WindowOfAHundredSecondsMakesThreeChunks) {
    // With chunks starting at 0, 43.5 and 87 s, the piece at 20 s lands on 20, 63.5 and 107 s. The
    // third is past the window of 100 s and must not reach the result.
    const ScriptedSpeechEngine::Script sayX = [](const SpeechRecognitionRequest&, const auto&) {
        return std::vector<SpeechPiece>{{20, 0.5, QStringLiteral("x")}};
    };
    auto engine = std::make_shared<ScriptedSpeechEngine>(QStringList{QStringLiteral("en-US")}, sayX);
    auto t = transcriber(engine);
    const QString file = audio(200);
    auto result = test::finish(t->transcribeIncremental(file, QStringLiteral("en"), 0, 100.0, nullptr));
    ASSERT_TRUE(result.value.has_value());
    EXPECT_EQ(engine->calls().size(), 3u);
    EXPECT_LE(result.value->segments.last().end, 100.0);
    // A zero, negative, infinite or NaN window is no window.
    for (double window : {0.0, -5.0, std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()}) {
        // A new engine for each round starts its call list at zero. At a step of 43.5 s, 200 s of
        // audio needs chunks at 0, 43.5, 87, 130.5 and 174 s, hence five calls.
        auto e = std::make_shared<ScriptedSpeechEngine>(QStringList{QStringLiteral("en-US")}, sayX);
        auto whole = transcriber(e);
        auto r = test::finish(whole->transcribeIncremental(file, QStringLiteral("en"), 0, window, nullptr));
        ASSERT_TRUE(r.value.has_value()) << window;
        EXPECT_EQ(e->calls().size(), 5u) << window;
    }
}

TEST_F(OnDeviceTranscriberTest, SilenceInEveryChunkIsNoSpeech) {
    auto engine = std::make_shared<ScriptedSpeechEngine>();
    auto t = transcriber(engine);
    auto result = test::finish(t->transcribeIncremental(audio(200), QStringLiteral("en"), 0, std::nullopt, nullptr));
    EXPECT_EQ(kindOf(result), Kind::noSpeechRecognized);
    // Silence alone does not stop the run early: all five chunks are heard before the verdict.
    EXPECT_EQ(engine->calls().size(), 5u);
    EXPECT_TRUE(chunkFolders().isEmpty());
}

TEST_F(OnDeviceTranscriberTest, EarlyStopAndLastErrorTable) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Chunk 0 fails, chunk 1 gives a piece whose NaN start makes it unusable, and the chunks after
    // it would speak. Whether those are reached decides the outcome.
    auto script = [nan](const SpeechRecognitionRequest&, const ScriptedSpeechEngine::Call& call) {
        if (chunkNumber(call.fileName) == 0)
            throw unavailable();
        if (chunkNumber(call.fileName) == 1)
            return std::vector<SpeechPiece>{{nan, 1, QStringLiteral("lost")}};
        return std::vector<SpeechPiece>{{1, 1, QStringLiteral("late")}};
    };
    struct Case {
        double seconds;
        TranscriptionEffort effort;
        Kind want;
        std::size_t calls;  // 0: not checked (work recognised ahead)
    };
    // At 200 s the run ends after two chunks without usable speech and reports noSpeechRecognized,
    // although chunk 2 had words. At 56 s those two are the whole file, so the run reaches its end
    // and reports the last error it met, from chunk 0. The elevated case must agree with the
    // first, however far its workers ran ahead.
    for (const Case& c : {Case{200, TranscriptionEffort::standard, Kind::noSpeechRecognized, 2},
                          Case{200, TranscriptionEffort::elevated, Kind::noSpeechRecognized, 0},
                          Case{56, TranscriptionEffort::standard, Kind::recognizerUnavailable, 2}}) {
        auto engine = std::make_shared<ScriptedSpeechEngine>(QStringList{QStringLiteral("en-US")}, script);
        auto t = transcriber(engine, c.effort, c.effort == TranscriptionEffort::elevated ? 4 : 0);
        auto result = test::finish(
            t->transcribeIncremental(audio(c.seconds, QStringLiteral("f%1.wav").arg(c.seconds)), QStringLiteral("en-US"), 0,
                                     std::nullopt, nullptr));
        EXPECT_EQ(kindOf(result), c.want) << c.seconds;
        if (c.calls) {
            EXPECT_EQ(engine->calls().size(), c.calls) << c.seconds;
        }
        EXPECT_TRUE(chunkFolders().isEmpty());
    }
}

TEST_F(OnDeviceTranscriberTest, EveryChunkUnavailableGivesTheLastError) {
    auto engine = std::make_shared<ScriptedSpeechEngine>(
        QStringList{QStringLiteral("en-US")}, [](const auto&, const auto&) -> std::vector<SpeechPiece> { throw unavailable(); });
    auto t = transcriber(engine);
    // Here no chunk is merely empty: all of them fail, and the error is kept instead of turning
    // into noSpeechRecognized.
    auto result = test::finish(t->transcribeIncremental(audio(100), QStringLiteral("en-US"), 0, std::nullopt, nullptr));
    auto error = result.errorAs<TranscriptionError>();
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->kind(), Kind::recognizerUnavailable);
    EXPECT_EQ(error->errorDescription(), QStringLiteral("Speech recognition unavailable for en-US"));
}

TEST_F(OnDeviceTranscriberTest, PartialsAreCumulativeOneChunkAtATime) {
    auto engine = std::make_shared<ScriptedSpeechEngine>(
        QStringList{QStringLiteral("en-US")}, [](const auto&, const ScriptedSpeechEngine::Call& call) {
            return std::vector<SpeechPiece>{{5, 0.5, QStringLiteral("chunk%1.").arg(chunkNumber(call.fileName))}};
        });
    auto t = transcriber(engine);
    std::vector<qsizetype> sizes;
    auto result = test::finish(t->transcribeIncremental(audio(100), QStringLiteral("en"), 0, std::nullopt,
                                                        [&](const QList<TimedSegment>& s) { sizes.push_back(s.size()); }));
    ASSERT_TRUE(result.value.has_value());
    // Every call carries the segments so far, not just the new ones: 100 s has three chunks, so
    // the lists hold 1, 2 and 3.
    EXPECT_EQ(sizes, (std::vector<qsizetype>{1, 2, 3}));
    EXPECT_EQ(result.value->segments.size(), 3);
}

TEST_F(OnDeviceTranscriberTest, CancellingDuringTheSecondChunkRemovesTheFolder) {
    // An engine may answer a cancel by throwing or by still returning a result; both must end as
    // CancellationError, with no value.
    for (bool lateResult : {false, true}) {
        // Copies of a token share one state, so cancelling the script's copy cancels the token
        // passed to the run.
        CancellationToken caller;
        auto engine = std::make_shared<ScriptedSpeechEngine>(
            QStringList{QStringLiteral("en-US")},
            [caller, lateResult](const SpeechRecognitionRequest& r, const ScriptedSpeechEngine::Call& call) {
                if (chunkNumber(call.fileName) == 1) {
                    caller.cancel();
                    // Blocks until the cancel has travelled from the caller's token to this
                    // request, so a late result is certain to come after it.
                    ScriptedSpeechEngine::waitForCancel(r);
                    if (!lateResult)
                        throw CancellationError();
                }
                // A final result that arrives after the cancellation.
                return std::vector<SpeechPiece>{{1, 0.5, QStringLiteral("late")}};
            });
        auto t = transcriber(engine);
        std::vector<QList<TimedSegment>> partials;
        auto result = test::finish(t->transcribeIncremental(audio(100), QStringLiteral("en"), 0, std::nullopt,
                                                            [&](const auto& s) { partials.push_back(s); }, caller));
        EXPECT_TRUE(result.errorAs<CancellationError>().has_value()) << lateResult;
        EXPECT_FALSE(result.value.has_value());
        // Two of three chunks were started, so the cancel also kept the third from the engine.
        EXPECT_EQ(engine->calls().size(), 2u);
        EXPECT_EQ(partials.size(), 1u);  // the first chunk only
        EXPECT_TRUE(chunkFolders().isEmpty()) << lateResult;
    }
}

TEST_F(OnDeviceTranscriberTest, TransientDenialIsRetriedOnceAfterEightTenths) {
    test::FakeClock clock;
    std::atomic<int> tries{0};
    auto engine = std::make_shared<ScriptedSpeechEngine>(
        QStringList{QStringLiteral("en-US")}, [&](const auto&, const auto&) -> std::vector<SpeechPiece> {
            // fetch_add returns the old value, so just the first try is denied. The code is the
            // general kRecognitionFailed; the denial itself appears in the last text.
            if (tries.fetch_add(1) == 0)
                throw SpeechEngineError(speech::kErrorDomain, speech::kRecognitionFailed, QStringLiteral("Failed"),
                                        QString(), QStringLiteral("The User Denied Access to Speech Recognition"));
            return {{1, 0.5, QStringLiteral("again")}};
        });
    auto t = transcriber(engine);
    bool done = false;
    std::optional<OnDeviceTranscription> value;
    // A plain finish would wait for an end that cannot come while the clock stands still, so the
    // task runs in a coroutine of its own. The captures live in the lambda object, so run must
    // stay in scope until done is set.
    auto run = [&]() -> QCoro::Task<> {
        QCoro::Task<OnDeviceTranscription> task =
            t->transcribeIncremental(audio(10), QStringLiteral("en"), 0, std::nullopt, nullptr);
        value = co_await task;
        done = true;
    };
    auto running = run();
    // A pending entry on the clock shows that the first try has failed and the retry is waiting.
    ASSERT_TRUE(test::runEventsUntil([&] { return clock.pendingCount() > 0; }));
    EXPECT_EQ(tries.load(), 1);
    clock.advance(0.79);
    // Lets a retry that fires too early show itself: 0.79 s is still short of 0.8, and 0.79 + 0.02
    // = 0.81 is past it.
    test::drainEvents();
    EXPECT_EQ(tries.load(), 1);
    clock.advance(0.02);
    ASSERT_TRUE(test::runEventsUntil([&] { return done; }));
    EXPECT_EQ(tries.load(), 2);
    ASSERT_TRUE(value.has_value());
    // value(0) gives a default segment for an empty list, so a missing result fails the comparison
    // instead of reading out of range.
    EXPECT_EQ(value->segments.value(0).text, QStringLiteral("again"));
}

TEST_F(OnDeviceTranscriberTest, FourWorkersGiveWhatOneGives) {
    // Each chunk answers after a delay that makes later chunks finish first.
    auto script = [](const auto&, const ScriptedSpeechEngine::Call& call) {
        const int n = chunkNumber(call.fileName);
        // Chunk 0 sleeps 40 ms and chunk 6 sleeps 10 ms. The number must not pass 8, or the
        // negative product would wrap to a huge unsigned wait.
        QThread::msleep(unsigned(5 * (8 - n)));
        std::vector<SpeechPiece> out;
        // Words come at 0, 7.5 and so on to 37.5 s, with a full stop after the third and the
        // sixth.
        for (int i = 0; i < 6; ++i)
            out.push_back({double(i) * 7.5, 0.4, QStringLiteral("c%1w%2%3").arg(n).arg(i).arg(i % 3 == 2 ? "." : "")});
        // The overlap repeats the first word of the next chunk.
        out.push_back({44.0, 0.4, QStringLiteral("c%1w0").arg(n + 1)});
        // The repeated word sits at 44 s of chunk n, half a second after chunk n + 1 begins at
        // 43.5 s and says it at its own 0, so the two copies differ slightly in time.
        return out;
    };
    auto one = std::make_shared<ScriptedSpeechEngine>(QStringList{QStringLiteral("en-US")}, script);
    auto four = std::make_shared<ScriptedSpeechEngine>(QStringList{QStringLiteral("en-US")}, script);
    const QString file = audio(300);
    auto t1 = transcriber(one, TranscriptionEffort::standard);
    auto t4 = transcriber(four, TranscriptionEffort::elevated, 4);
    EXPECT_EQ(t4->workerCount(), 4);
    std::vector<QList<TimedSegment>> partials1, partials4;
    auto r1 = test::finish(t1->transcribeIncremental(file, QStringLiteral("en"), 0, std::nullopt,
                                                     [&](const auto& s) { partials1.push_back(s); }));
    auto r4 = test::finish(t4->transcribeIncremental(file, QStringLiteral("en"), 0, std::nullopt,
                                                     [&](const auto& s) { partials4.push_back(s); }));
    ASSERT_TRUE(r1.value.has_value());
    ASSERT_TRUE(r4.value.has_value());
    EXPECT_EQ(r1.value->segments, r4.value->segments);
    // Partials are compared as well, so chunks that finish out of order still have to be handed on
    // in file order and with the same contents.
    EXPECT_EQ(partials1, partials4);
    EXPECT_EQ(r1.value->coveredSpans, r4.value->coveredSpans);
}

TEST_F(OnDeviceTranscriberTest, BadRequestsFailClearly) {
    auto engine = std::make_shared<ScriptedSpeechEngine>(
        QStringList{QStringLiteral("en-US")},
        [](const auto&, const auto&) { return std::vector<SpeechPiece>{{1, 0.5, QStringLiteral("x")}}; });
    auto t = transcriber(engine);
    const QString file = audio(20);
    // Beyond the end, or a huge start: nothing to recognise.
    for (double start : {20.0, 1e300}) {
        // A start equal to the length already leaves nothing, and the outcome is the ordinary
        // noSpeechRecognized, not an engine error.
        auto r = test::finish(t->transcribeIncremental(file, QStringLiteral("en"), start, std::nullopt, nullptr));
        EXPECT_EQ(kindOf(r), Kind::noSpeechRecognized) << start;
    }
    // A NaN start counts from the beginning.
    auto nanStart = test::finish(
        t->transcribeIncremental(file, QStringLiteral("en"), std::numeric_limits<double>::quiet_NaN(), std::nullopt, nullptr));
    EXPECT_TRUE(nanStart.value.has_value());
    // A language nothing recognises fails before any work.
    const auto before = engine->calls().size();
    auto junk = test::finish(t->transcribeIncremental(file, QStringLiteral("x\"; rm -rf /"), 0, std::nullopt, nullptr));
    EXPECT_EQ(kindOf(junk), Kind::recognizerUnavailable);
    auto ja = test::finish(t->transcribeIncremental(file, QStringLiteral("ja"), 0, std::nullopt, nullptr));
    // The message names ja-JP, so the bare language has been given a region by the time it fails.
    EXPECT_EQ(ja.errorAs<TranscriptionError>()->errorDescription(), QStringLiteral("Speech recognition unavailable for ja-JP"));
    EXPECT_EQ(engine->calls().size(), before);
    // Files that are not audio.
    QFile junkFile(temp.filePath(QStringLiteral("junk.mp3")));
    ASSERT_TRUE(junkFile.open(QIODevice::WriteOnly));
    junkFile.write(QByteArray(4096, 'z'));
    junkFile.close();
    for (const QString& path : {junkFile.fileName(), temp.filePath(QStringLiteral("missing.wav"))}) {
        // These errors reach the caller as SpeechEngineError, not turned into a TranscriptionError
        // as the unavailable one is.
        auto r = test::finish(t->transcribeIncremental(path, QStringLiteral("en"), 0, std::nullopt, nullptr));
        EXPECT_TRUE(r.errorAs<SpeechEngineError>().has_value()) << path.toStdString();
    }
    EXPECT_TRUE(chunkFolders().isEmpty());
}

TEST_F(OnDeviceTranscriberTest, NoWritableTemporaryFolderLeavesNothing) {
    auto engine = std::make_shared<ScriptedSpeechEngine>();
    auto t = transcriber(engine);
    // Replaces the folder the helper set. The audio is 100 s long so that the run has to write
    // chunk files; a single pass would read the original file instead.
    t->setTemporaryFolder(temp.filePath(QStringLiteral("no/such/folder")));
    auto r = test::finish(t->transcribeIncremental(audio(100), QStringLiteral("en"), 0, std::nullopt, nullptr));
    auto error = r.errorAs<SpeechEngineError>();
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->code, speech::kWriteFailed);
    // The write failure ends the run before the first recognition.
    EXPECT_TRUE(engine->calls().empty());
}

TEST_F(OnDeviceTranscriberTest, ConsentComesFirst) {
    SpeechAuthorization::setStatus(SpeechAuthorization::Status::denied);
    auto engine = std::make_shared<ScriptedSpeechEngine>();
    auto t = transcriber(engine);
    // The file does not exist, so trying to open it would give another error; notAuthorized shows
    // that the status is checked first.
    auto r = test::finish(t->transcribeIncremental(temp.filePath(QStringLiteral("none.wav")), QStringLiteral("en"), 0,
                                                   std::nullopt, nullptr));
    auto error = r.errorAs<TranscriptionError>();
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->kind(), Kind::notAuthorized);
    EXPECT_TRUE(error->errorDescription().contains(QStringLiteral("(status: 1)")));
}
