/*
 * Runs transcription jobs against a store on disk while canned answers stand in for the
 * recognizer. A test fills the script, then starts a job; the coordinator asks makePipeline for a
 * transcriber, and both of its functions end in playScript, which logs the call, takes the next
 * answer and plays it out with short sleeps. Those sleeps need a running event loop, which
 * waitIdle provides until the queue has drained. The script belongs to the fixture and is passed
 * as a raw pointer, so it has to outlive every call still playing.
 */
#pragma once
// A real SQLite store, a coverage folder and a coordinator whose
// transcription steps follow a script.

#include "learning/LearningTranscriptStore.h"
#include "model/StoreStack.h"
#include "model/LearningEntities.h"
#include "model/ModelContext.h"
#include "model/SettingsManager.h"
#include "model/Track.h"
#include "platform/dispatch/CancellationError.h"
#include "platform/notify/NotificationCenter.h"
#include "support/EventLoopWait.h"
#include "transcription/MusicSubtitleTranscriptionCoordinator.h"
#include "transcription/TranscriptionCoverageStore.h"

#include <QCoro/QCoroTimer>
#include <QFile>
#include <QTemporaryDir>
#include <deque>
#include <gtest/gtest.h>
#include <stdexcept>

namespace corvanel::test {

// What one scripted transcriber call does: wait for the gate when asked,
// deliver partial lists, then end with segments and covered spans, or with an
// error; `hold` keeps it running until cancelled.
struct ScriptedCall {
    QList<QList<TimedSegment>> partials;
    QList<TimedSegment> segments;
    // Returned as given and not compared with the segments, so a test can report a span as covered
    // without any words in it.
    QList<std::pair<double, double>> covered;
    bool fails = false;
    bool hold = false;
    // The gate is passed before the first partial list, while hold waits after the last one.
    bool gated = false;
};

// Each kind of call takes from the front of its own queue. An empty queue without
// answersEverySpanUpTo gives a successful call with no segments and nothing covered. The two flags
// stay set once raised, so later calls don't wait either.
struct TranscriberScript {
    std::deque<ScriptedCall> incremental;
    std::deque<ScriptedCall> plain;
    QStringList calls;  // "incremental 300 600" / "plain 0 -"
    bool released = false;  // ends every held call
    bool opened = false;    // lets gated calls go on
    // With no call left in the script: words over the whole span asked for
    // (up to this end of the file), all of it covered.
    std::optional<double> answersEverySpanUpTo;
};

// `count` segments spread evenly over [from, to].
inline QList<TimedSegment> spread(double from, double to, int count, const QString& word = QStringLiteral("word")) {
    QList<TimedSegment> out;
    // spread(0, 30, 3) has a step of 10 and gives 0 to 9.5, 10 to 19.5 and 20 to 29.5. The step
    // must exceed the half-second gap, or segments would end before they start.
    const double step = (to - from) / count;
    for (int i = 0; i < count; ++i)
        out << TimedSegment{from + i * step, from + (i + 1) * step - 0.5,
                            QStringLiteral("%1 number %2 spoken here").arg(word).arg(i), std::nullopt, std::nullopt};
    return out;
}

// The arguments are taken by value because the coroutine's frame must keep them across its waits;
// only the script is shared, so a test can raise its flags meanwhile.
inline QCoro::Task<OnDeviceTranscription> playScript(TranscriberScript* script, bool incremental, double start,
                                                      std::optional<double> maxWindow,
                                                      MusicSubtitleTranscriber::Partial onPartial,
                                                      CancellationToken token) {
    script->calls << QStringLiteral("%1 %2 %3")
                         .arg(incremental ? QStringLiteral("incremental") : QStringLiteral("plain"))
                         .arg(start)
                         .arg(maxWindow ? QString::number(*maxWindow) : QStringLiteral("-"));
    std::deque<ScriptedCall>& queue = incremental ? script->incremental : script->plain;
    // Copied before the pop, which destroys the queued entry; the copy then lasts through the
    // waits.
    ScriptedCall call = queue.empty() ? ScriptedCall{} : queue.front();
    if (!queue.empty()) {
        queue.pop_front();
    } else if (script->answersEverySpanUpTo) {
        // With start 300, a window of 600 and a limit of 720, the span is 300 to 720: 42 segments,
        // one for every 10 s, and all of it covered.
        const double end = maxWindow ? std::min(start + *maxWindow, *script->answersEverySpanUpTo)
                                     : *script->answersEverySpanUpTo;
        call.segments = spread(start, end, std::max(1, int((end - start) / 10)));
        call.covered = {{start, end}};
    }
    QCoro::Task<> turn = QCoro::sleepFor(std::chrono::milliseconds(1));
    co_await turn;
    // Cancelling ends this wait but not the call: the partial lists below are still delivered
    // before the cancellation is thrown.
    while (call.gated && !script->opened && !token.isCancelled()) {
        QCoro::Task<> waiting = QCoro::sleepFor(std::chrono::milliseconds(2));
        co_await waiting;
    }
    for (const auto& list : call.partials) {
        // Plain calls pass no callback, so partial lists scripted for them are skipped.
        if (onPartial)
            onPartial(list);
        QCoro::Task<> next = QCoro::sleepFor(std::chrono::milliseconds(1));
        co_await next;
    }
    // Waiting here lets a test look at saved partial results while the call is still running.
    // Release leads on to the scripted ending, cancellation to the error below.
    while (call.hold && !script->released && !token.isCancelled()) {
        QCoro::Task<> waiting = QCoro::sleepFor(std::chrono::milliseconds(2));
        co_await waiting;
    }
    // Checked before fails, so a cancelled call reports cancellation even when it was scripted to
    // fail.
    if (token.isCancelled())
        throw CancellationError();
    if (call.fails)
        throw std::runtime_error("The recognizer stopped.");
    co_return OnDeviceTranscription{call.segments, call.covered};
}

// The lambdas only forward to playScript and aren't coroutines themselves, so nothing in a running
// call refers back to them.
inline MusicSubtitleTranscriber scriptedTranscriber(TranscriberScript* script) {
    MusicSubtitleTranscriber t;
    t.transcribe = [script](QString, std::optional<QString>, double start, std::optional<double> maxWindow,
                            CancellationToken token) {
        return playScript(script, false, start, maxWindow, nullptr, token);
    };
    t.transcribeIncremental = [script](QString, std::optional<QString>, double start,
                                       std::optional<double> maxWindow, MusicSubtitleTranscriber::Partial onPartial,
                                       CancellationToken token) {
        return playScript(script, true, start, maxWindow, std::move(onPartial), token);
    };
    return t;
}

class TranscriptionJobFixture : public ::testing::Test {
protected:
    using State = MusicSubtitleTranscriptionJobState;
    using Kind = State::Kind;
    using Priority = MusicSubtitleTranscriptionJobPriority;

    TranscriptionJobFixture()
        : stack(std::make_unique<StoreStack>(dir.path() + QStringLiteral("/CorvanelModel.sqlite"))),
          coverage(dir.path() + QStringLiteral("/TranscriptionCoverage")) {
        SettingsManager::shared().setCompanionModeEnabled(true);
        SettingsManager::shared().setStudyLanguageCode(QStringLiteral("en"));
        // The steps are reached through lambdas: once construction is over, makePipeline resolves
        // to a derived class's override, and authorize reads the value the test has set by then.
        coordinator = std::make_unique<MusicSubtitleTranscriptionCoordinator>(
            queue, [this](TranscriptionEffort effort) { return makePipeline(effort); },
            [this](const Track*) { return authorize(); }, coverage, LearningTranscriptStore::factory());
        NotificationCenter::defaultCenter().addObserver(
            MusicSubtitleTranscriptionJobQueue::kDidUpdateNotification, &observer, [this](const Notification& n) {
                // Posts under this name from any other sender are left out, so tests can count the
                // coordinator's own.
                if (n.sender == coordinator.get())
                    coordinatorPosts << n.userInfo.value(MusicSubtitleTranscriptionJobQueue::kTrackIDKey).toUuid();
            });
    }
    virtual MusicSubtitleTranscriber makePipeline(TranscriptionEffort) { return scriptedTranscriber(&script); }
    QCoro::Task<SpeechAuthorization::Status> authorize() { co_return authorization; }

    ModelContext& context() { return stack->persistentContainer().viewContext(); }
    std::shared_ptr<LearningTranscriptStore> store() {
        return std::static_pointer_cast<LearningTranscriptStore>(LearningTranscriptStore::factory()(&context()));
    }
    // Writes a small file so that the track's path exists. The duration is whatever the caller
    // claims. A repeated name overwrites the earlier file.
    std::shared_ptr<Track> localTrack(const QString& name, double duration) {
        const QString path = dir.path() + u'/' + name;
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("not really audio: the transcriber is scripted");
        auto t = std::make_shared<Track>();
        t->setId(QUuid::createUuid());
        t->setTitle(name);
        t->setFileURLString(path);
        t->setDuration(duration);
        return t;
    }
    void saveRows(const QUuid& trackID, const QList<TimedSegment>& segments) {
        // A failed ASSERT leaves only this helper; the calling test goes on.
        ASSERT_TRUE(store()->replaceSegments(trackID, segments).has_value());
    }
    QList<TimedSegment> rows(const QUuid& trackID) { return store()->segments(trackID); }
    // Puts the job straight into the queue instead of going through requestTranscription, so a
    // test sets the window and flags itself. True means accepted and drained, not succeeded; the
    // outcome is in queue.state.
    bool runJob(const std::shared_ptr<Track>& t, double duration, double start, std::optional<double> maxWindow,
                bool partial, bool windowed) {
        TranscriptionJobParameters p;
        p.track = t;
        p.trackID = t->id();
        p.context = &context();
        p.duration = duration;
        p.start = start;
        p.maxWindow = maxWindow;
        p.savesPartialResults = partial;
        p.windowed = windowed;
        MusicSubtitleTranscriptionCoordinator* c = coordinator.get();
        const bool accepted = queue.enqueue(t->id(), Priority::normal, [c, p](JobToken token, CancellationToken cancel) {
            return c->runTranscriptionJob(p, token, cancel);
        });
        return accepted && waitIdle();
    }
    // Waits for the whole queue, not for one track's job.
    bool waitIdle() { return runEventsUntil([&] { return !queue.isDraining(); }); }

    // The order matters: the store and coverage paths come from dir, and the coordinator uses the
    // queue, coverage and script, so it is declared after them and destroyed before them.
    QTemporaryDir dir;
    std::unique_ptr<StoreStack> stack;
    TranscriptionCoverageStore coverage;
    MusicSubtitleTranscriptionJobQueue queue;
    TranscriberScript script;
    SpeechAuthorization::Status authorization = SpeechAuthorization::Status::authorized;
    std::unique_ptr<MusicSubtitleTranscriptionCoordinator> coordinator;
    QObject observer;
    QList<QUuid> coordinatorPosts;
};

}  // namespace corvanel::test
