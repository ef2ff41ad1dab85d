// One transcription job at a time, by priority, with generations that make
// the reports of superseded jobs harmless.
#include "platform/notify/NotificationCenter.h"
#include "support/EventLoopWait.h"
#include "transcription/MusicSubtitleTranscriptionJobQueue.h"

#include <QCoro/QCoroTimer>
#include <QObject>
#include <gtest/gtest.h>
#include <map>

using namespace corvanel;
using namespace corvanel::test;
using namespace Qt::Literals::StringLiterals;

namespace {

using Queue = MusicSubtitleTranscriptionJobQueue;
using Priority = MusicSubtitleTranscriptionJobPriority;
using State = MusicSubtitleTranscriptionJobState;
using Kind = State::Kind;

// Jobs the test opens by name; each records its start and end.
struct Script {
    // A name missing here reads as false, since operator[] adds it that way, so a job stays closed
    // until a test opens it.
    std::map<QString, bool> open;
    QStringList log;
    // Overwritten when a name starts again, so a test that needs an earlier run's token must copy
    // it first.
    std::map<QString, JobToken> tokens;
    std::map<QString, CancellationToken> cancellations;
};

// Holds its name and both tokens by value, because the coroutine outlives the call that started
// it. It leaves the loop once it is opened or cancelled.
QCoro::Task<> gatedJob(Script* script, QString name, JobToken token, CancellationToken cancellation) {
    script->log << u"start "_s + name;
    script->tokens[name] = token;
    script->cancellations[name] = cancellation;
    while (!script->open[name] && !cancellation.isCancelled()) {
        QCoro::Task<> waiting = QCoro::sleepFor(std::chrono::milliseconds(2));
        co_await waiting;
    }
    // Cancellation decides the label: a job both opened and cancelled logs cancelled.
    script->log << (cancellation.isCancelled() ? u"cancelled "_s : u"end "_s) + name;
}

// The result can be called more than once, which a preempted job needs: its second run comes from
// the same operation and logs a second start.
Queue::Operation job(Script& script, const QString& name) {
    return [&script, name](JobToken token, CancellationToken cancellation) {
        return gatedJob(&script, name, token, cancellation);
    };
}

class JobQueueTest : public ::testing::Test {
protected:
    JobQueueTest() {
        // Records the track id of each update, so the tests can count posts as well as read
        // states.
        NotificationCenter::defaultCenter().addObserver(Queue::kDidUpdateNotification, &observer,
                                                        [this](const Notification& n) {
                                                            posts << n.userInfo.value(Queue::kTrackIDKey).toUuid();
                                                        });
    }
    bool started(const QString& name) { return script.log.contains(u"start "_s + name); }
    bool waitFor(const QString& entry) { return runEventsUntil([&] { return script.log.contains(entry); }); }
    int postsFor(const QUuid& id) const { return int(posts.count(id)); }

    QObject observer;
    QList<QUuid> posts;
    // Must stay declared before queue: members are destroyed in reverse order, so the queue goes
    // while the script its jobs point to still exists.
    Script script;
    Queue queue;
    QUuid a = QUuid::createUuid(), b = QUuid::createUuid(), c = QUuid::createUuid();
};

}  // namespace

TEST_F(JobQueueTest, NormalJobsRunInOrderAndEndFinished) {
    EXPECT_TRUE(queue.enqueue(a, Priority::normal, job(script, u"a"_s)));
    EXPECT_TRUE(queue.enqueue(b, Priority::normal, job(script, u"b"_s)));
    // A refused request leaves the generation at 1 and its operation unused: neither a2 nor a3
    // appears in the log.
    EXPECT_FALSE(queue.enqueue(a, Priority::normal, job(script, u"a2"_s)));  // already queued
    EXPECT_EQ(queue.state(a)->kind, Kind::queued);
    EXPECT_EQ(queue.generation(a), 1);
    ASSERT_TRUE(waitFor(u"start a"_s));
    EXPECT_FALSE(queue.enqueue(a, Priority::currentContext, job(script, u"a3"_s)));  // running, none pending
    EXPECT_EQ(queue.state(a)->kind, Kind::running);
    script.open[u"a"_s] = script.open[u"b"_s] = true;
    ASSERT_TRUE(runEventsUntil([&] { return !queue.isDraining(); }));
    EXPECT_EQ(script.log, (QStringList{u"start a"_s, u"end a"_s, u"start b"_s, u"end b"_s}));
    EXPECT_EQ(queue.state(a)->kind, Kind::finished);
    EXPECT_EQ(queue.state(b)->kind, Kind::finished);
    EXPECT_EQ(postsFor(a), 3);  // queued, running, finished

    // The drain loop has ended; the next request starts a new one.
    EXPECT_TRUE(queue.enqueue(a, Priority::normal, job(script, u"again"_s)));
    EXPECT_EQ(queue.generation(a), 2);
    script.open[u"again"_s] = true;
    ASSERT_TRUE(waitFor(u"end again"_s));
    ASSERT_TRUE(runEventsUntil([&] { return !queue.isDraining(); }));
    EXPECT_EQ(queue.state(a)->kind, Kind::finished);
}

TEST_F(JobQueueTest, CurrentContextPreemptsAnotherTrackWhichResumesSecond) {
    queue.enqueue(a, Priority::normal, job(script, u"a"_s));
    // c is queued before b, yet must run last: b takes the front and the interrupted a goes
    // second, ahead of c.
    queue.enqueue(c, Priority::normal, job(script, u"c"_s));
    ASSERT_TRUE(waitFor(u"start a"_s));
    const int before = postsFor(a);
    EXPECT_TRUE(queue.enqueue(b, Priority::currentContext, job(script, u"b"_s)));
    EXPECT_TRUE(script.cancellations[u"a"_s].isCancelled());
    EXPECT_EQ(queue.state(a)->kind, Kind::queued);
    EXPECT_EQ(postsFor(a), before + 1);  // one notification
    // Queuing the interrupted job again raises the generation, which makes the token of its first
    // run stale.
    EXPECT_EQ(queue.generation(a), 2);
    // A late report of the preempted run is ignored.
    queue.updateState(State::failed(u"late"_s), a, script.tokens[u"a"_s]);
    EXPECT_EQ(queue.state(a)->kind, Kind::queued);

    ASSERT_TRUE(waitFor(u"start b"_s));
    script.open[u"b"_s] = true;
    // The wait for the entry alone proves nothing, as the first run already logged it; the count
    // of two is what waits for the second run.
    ASSERT_TRUE(waitFor(u"start a"_s + u""_s) && runEventsUntil([&] { return script.log.count(u"start a"_s) == 2; }));
    script.open[u"a"_s] = script.open[u"c"_s] = true;
    ASSERT_TRUE(runEventsUntil([&] { return !queue.isDraining(); }));
    EXPECT_EQ(script.log, (QStringList{u"start a"_s, u"cancelled a"_s, u"start b"_s, u"end b"_s, u"start a"_s,
                                       u"end a"_s, u"start c"_s, u"end c"_s}));
    for (const QUuid& id : {a, b, c})
        EXPECT_EQ(queue.state(id)->kind, Kind::finished);
}

TEST_F(JobQueueTest, UserInitiatedRestartsItsTrackAndStaleReportsAreIgnored) {
    queue.enqueue(a, Priority::normal, job(script, u"first"_s));
    ASSERT_TRUE(waitFor(u"start first"_s));
    // Copied before the restart. The old and the new token both belong to track a, so the track id
    // alone could not tell them apart.
    const JobToken old = script.tokens[u"first"_s];
    EXPECT_TRUE(queue.isCurrentJob(a, old));
    EXPECT_TRUE(queue.enqueue(a, Priority::userInitiated, job(script, u"second"_s)));
    EXPECT_TRUE(script.cancellations[u"first"_s].isCancelled());
    EXPECT_FALSE(queue.isCurrentJob(a, old));
    EXPECT_TRUE(queue.isCurrentJob(a));  // a caller outside any job
    queue.markPartialSaved(a, old);
    queue.updateState(State::failed(u"stale"_s), a, old);
    EXPECT_EQ(queue.state(a)->kind, Kind::queued);
    ASSERT_TRUE(waitFor(u"start second"_s));
    EXPECT_TRUE(queue.isScheduled(a));
    // The running job's own reports count; a partial save posts again.
    const JobToken current = script.tokens[u"second"_s];
    queue.markPartialSaved(a, current);
    // Read after the first save, so the next check covers a repeated save, which still posts.
    const int posted = postsFor(a);
    queue.markPartialSaved(a, current);
    EXPECT_EQ(postsFor(a), posted + 1);
    // The repeated save gave posted + 1, this failure makes posted + 2, and the equal one after it
    // adds nothing.
    queue.updateState(State::failed(u"no"_s), a, current);
    queue.updateState(State::failed(u"no"_s), a, current);  // equal: nothing posted
    EXPECT_EQ(postsFor(a), posted + 2);
    // Another track's job cannot touch a scheduled track.
    queue.updateState(State{Kind::idle, {}}, a, JobToken{b, 1});
    EXPECT_EQ(queue.state(a)->kind, Kind::failed);
    // The operation itself returns normally, so its end must not replace the failure it reported.
    script.open[u"second"_s] = true;
    ASSERT_TRUE(runEventsUntil([&] { return !queue.isDraining(); }));
    EXPECT_EQ(*queue.state(a), State::failed(u"no"_s));  // a failure stays
    EXPECT_EQ(queue.generation(a), 2);
}

TEST_F(JobQueueTest, PendingCurrentContextJobIsReplacedAtTheFront) {
    queue.enqueue(a, Priority::normal, job(script, u"a"_s));
    queue.enqueue(b, Priority::normal, job(script, u"b1"_s));
    ASSERT_TRUE(waitFor(u"start a"_s));
    // b is pending: a currentContext request replaces it and preempts a.
    EXPECT_TRUE(queue.enqueue(b, Priority::currentContext, job(script, u"b2"_s)));
    EXPECT_EQ(queue.generation(b), 2);
    // Opening a now does not change its first run, which was cancelled already. The log begins
    // start a, cancelled a, start b2, hence index 2 below.
    script.open[u"b2"_s] = script.open[u"a"_s] = true;
    ASSERT_TRUE(runEventsUntil([&] { return !queue.isDraining(); }));
    EXPECT_FALSE(script.log.contains(u"start b1"_s));
    EXPECT_EQ(script.log.indexOf(u"start b2"_s), 2);
}

TEST_F(JobQueueTest, AThousandEnqueuesAtOnce) {
    std::vector<QUuid> ids;
    for (int i = 0; i < 1000; ++i) {
        ids.push_back(QUuid::createUuid());
        const QString name = QString::number(i);
        // Opened before it is queued, so the job has nothing to wait for. One start and one end
        // per job make 2000 entries; a preempted run would add two more.
        script.open[name] = true;
        EXPECT_TRUE(queue.enqueue(ids.back(), i % 3 == 0 ? Priority::userInitiated : Priority::normal,
                                  job(script, name)));
    }
    EXPECT_FALSE(queue.enqueue(QUuid(), Priority::normal, job(script, u"x"_s)));  // no track id
    ASSERT_TRUE(runEventsUntil([&] { return !queue.isDraining(); }, 60000));
    EXPECT_EQ(script.log.size(), 2000);
    for (const QUuid& id : ids)
        EXPECT_EQ(queue.state(id)->kind, Kind::finished);
}
