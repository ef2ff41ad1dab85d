/*
 * Checks a serial work queue, the hand-off to the main thread and the two cancellation helpers.
 * Many queue tests submit closures with async and then call sync with a further closure as a
 * barrier: work runs in order, so everything submitted earlier has finished when sync returns, and
 * plain vectors can be read without a lock. Closures given to runOnMain wait for the main event
 * loop, so those tests turn it through processEventsUntil.
 */
#include "platform/dispatch/Cancellation.h"
#include "platform/dispatch/SerialQueue.h"

#include <QCoreApplication>
#include <QSemaphore>
#include <QThread>
#include <gtest/gtest.h>
#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace corvanel {
namespace {

// Turns the main event loop until `done` holds, at most `rounds` times.
template <typename Predicate>
bool processEventsUntil(Predicate done, int rounds = 1000) {
    // The condition is tested before each round, so one that already holds processes no events.
    // AllEvents doesn't wait for new events: 1000 is a number of passes, not a time.
    for (int i = 0; i < rounds && !done(); ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    // Asked once more, because the last round may be the one that made it true.
    return done();
}

TEST(SerialQueue, RunsWorkInSubmissionOrderOnItsOwnNamedThread) {
    SerialQueue queue(QStringLiteral("com.corvanel.test"));
    EXPECT_EQ(queue.label(), QStringLiteral("com.corvanel.test"));
    std::vector<int> order;  // touched only on the queue's thread until sync returns
    std::atomic<bool> allOnQueue{true};
    QString threadName;
    for (int i = 0; i < 500; ++i) {
        // i is copied because the loop moves on before the closure runs; the other locals are
        // taken by reference and outlive the sync below.
        queue.async([&, i] {
            order.push_back(i);
            if (!queue.isCurrent() || isMainThread())
                allOnQueue = false;
            threadName = QThread::currentThread()->objectName();
        });
    }
    queue.sync([] {});
    ASSERT_EQ(order.size(), 500u);
    for (int i = 0; i < 500; ++i)
        EXPECT_EQ(order[size_t(i)], i);
    EXPECT_TRUE(allOnQueue);
    EXPECT_FALSE(queue.isCurrent());
    EXPECT_EQ(threadName, QStringLiteral("com.corvanel.test"));
}

TEST(SerialQueue, KeepsEachProducersOrderWhenSeveralThreadsSubmit) {
    constexpr int kProducers = 4;
    constexpr int kEach = 250;
    SerialQueue queue(QStringLiteral("com.corvanel.test.producers"));
    std::vector<std::pair<int, int>> seen;  // (producer, sequence), on the queue's thread
    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p) {
        producers.emplace_back([&, p] {
            for (int i = 0; i < kEach; ++i)
                queue.async([&seen, p, i] { seen.emplace_back(p, i); });
        });
    }
    // All 1000 async calls must have returned before the barrier goes in, or late work would land
    // behind it.
    for (auto& t : producers)
        t.join();
    queue.sync([] {});

    ASSERT_EQ(seen.size(), size_t(kProducers * kEach));
    // next[p] is the sequence number expected from producer p. Producers may interleave: (0,0)
    // (1,0) (0,1) passes, but (0,1) before (0,0) fails.
    std::vector<int> next(kProducers, 0);
    for (const auto& [p, i] : seen) {
        EXPECT_EQ(i, next[size_t(p)]) << "producer " << p;
        next[size_t(p)] = i + 1;
    }
}

TEST(SerialQueue, SyncRunsAfterEarlierWorkAndReturnsWhenDone) {
    SerialQueue queue(QStringLiteral("com.corvanel.test.sync"));
    QSemaphore gate;
    std::vector<QString> log;
    queue.async([&] {
        gate.acquire();  // holds the queue until the main thread is inside sync
        log.push_back(QStringLiteral("earlier"));
    });
    // Another thread opens the gate because the main thread is about to block in sync. The
    // semaphore keeps a permit released early.
    std::thread opener([&] { gate.release(); });
    queue.sync([&] { log.push_back(QStringLiteral("sync")); });
    opener.join();
    EXPECT_EQ(log, (std::vector<QString>{QStringLiteral("earlier"), QStringLiteral("sync")}));
}

TEST(SerialQueue, SyncFromTheQueueItselfRunsInPlace) {
    SerialQueue queue(QStringLiteral("com.corvanel.test.reentrant"));
    std::vector<QString> log;
    queue.sync([&] {
        log.push_back(QStringLiteral("outer"));
        // Queuing this and waiting would deadlock, since the waiting thread is the one that has to
        // run it.
        queue.sync([&] { log.push_back(QStringLiteral("inner")); });
        log.push_back(QStringLiteral("outer done"));
    });
    EXPECT_EQ(log, (std::vector<QString>{QStringLiteral("outer"), QStringLiteral("inner"), QStringLiteral("outer done")}));
}

TEST(SerialQueue, EmptyWorkIsIgnored) {
    SerialQueue queue(QStringLiteral("com.corvanel.test.empty"));
    queue.async({});
    queue.sync({});
    runOnMain({});
    bool ran = false;
    // A normal closure after the empty ones shows that the queue still works.
    queue.sync([&] { ran = true; });
    EXPECT_TRUE(ran);
    QCoreApplication::processEvents();
}

TEST(SerialQueue, WorkQueuedBeforeDestructionStillRuns) {
    std::vector<int> order;
    std::mutex mutex;
    {
        auto queue = std::make_unique<SerialQueue>(QStringLiteral("com.corvanel.test.drain"));
        QSemaphore gate;
        queue->async([&] { gate.acquire(); });  // the rest piles up behind this
        for (int i = 0; i < 200; ++i) {
            queue->async([&, i] {
                std::lock_guard lock(mutex);
                order.push_back(i);
            });
        }
        gate.release();
        // gate is declared after queue and would be destroyed first at the end of the block.
        // Resetting here drains the closures while gate still exists.
        queue.reset();
    }
    std::lock_guard lock(mutex);
    ASSERT_EQ(order.size(), 200u);
    for (int i = 0; i < 200; ++i)
        EXPECT_EQ(order[size_t(i)], i);
}

TEST(SerialQueue, RunOnMainFromAWorkerReachesTheMainThread) {
    SerialQueue queue(QStringLiteral("com.corvanel.test.main"));
    // Starts with the failing value, so a closure that never ran can't pass the test.
    std::atomic<bool> workerSawMain{true};
    std::atomic<bool> arrived{false};
    QThread* arrivedOn = nullptr;
    bool mainSawMain = false;
    queue.async([&] {
        workerSawMain = isMainThread();
        runOnMain([&] {
            arrivedOn = QThread::currentThread();
            mainSawMain = isMainThread();
            arrived = true;
        });
    });
    queue.sync([] {});  // the call to the main thread is posted by now
    EXPECT_FALSE(arrived);  // queued, never run on the worker
    ASSERT_TRUE(processEventsUntil([&] { return arrived.load(); }));
    EXPECT_EQ(arrivedOn, QCoreApplication::instance()->thread());
    EXPECT_TRUE(mainSawMain);
    EXPECT_FALSE(workerSawMain);
    EXPECT_TRUE(isMainThread());
}

TEST(SerialQueue, RunOnMainFromTheMainThreadIsQueued) {
    bool ran = false;
    runOnMain([&] { ran = true; });
    EXPECT_FALSE(ran);
    EXPECT_TRUE(processEventsUntil([&] { return ran; }));
}

TEST(Cancellation, CopiesShareTheFlag) {
    CancellationToken token;
    // The copy is made before cancel, so it can see the change only through shared state.
    const CancellationToken copy = token;
    EXPECT_FALSE(copy.isCancelled());
    token.cancel();
    EXPECT_TRUE(copy.isCancelled());
    EXPECT_FALSE(CancellationToken().isCancelled());
}

TEST(Cancellation, OnlyTheLatestGenerationIsCurrent) {
    GenerationCounter generations;
    // Each next() makes its result the current value and so outdates the one before.
    const auto first = generations.next();
    EXPECT_TRUE(generations.isCurrent(first));
    const auto second = generations.next();
    EXPECT_FALSE(generations.isCurrent(first));
    EXPECT_TRUE(generations.isCurrent(second));
    EXPECT_EQ(generations.current(), second);
}

}  // namespace
}  // namespace corvanel
