#include "platform/dispatch/KeyedTask.h"

#include "platform/dispatch/CancellationError.h"

#include <QCoreApplication>
#include <QCoro/QCoroSignal>
#include <QObject>
#include <gtest/gtest.h>
#include <coroutine>
#include <stdexcept>
#include <vector>

namespace corvanel {
namespace {

// A gate the test opens by hand: runs wait on it, so the test decides when
// each await returns.
class Gate : public QObject {
    Q_OBJECT
public:
    void open() {
        Q_EMIT opened();
        // Awaiters of a signal resume from the event loop.
        for (int i = 0; i < 10; ++i)
            QCoreApplication::processEvents();
    }
Q_SIGNALS:
    void opened();
};

struct TaskRun {
    CancellationToken token;
    bool finished = false;
    bool sawCancel = false;
};

KeyedTask::Body waitingBody(Gate& gate, std::vector<TaskRun>& runs) {
    return [&gate, &runs](CancellationToken token) -> QCoro::Task<> {
        runs.push_back({token});
        const std::size_t index = runs.size() - 1;
        co_await qCoro(&gate, &Gate::opened);
        runs[index].sawCancel = token.isCancelled();
        runs[index].finished = true;
    };
}

TEST(KeyedTask, SameKeyRunsOnceAndANewKeyCancelsTheRunningOne) {
    Gate gate;
    std::vector<TaskRun> runs;
    KeyedTask task;
    EXPECT_FALSE(task.isRunning());
    EXPECT_TRUE(task.run(QStringLiteral("a"), waitingBody(gate, runs)));
    EXPECT_FALSE(task.run(QStringLiteral("a"), waitingBody(gate, runs)));
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_TRUE(task.isRunning());

    EXPECT_TRUE(task.run(QStringLiteral("b"), waitingBody(gate, runs)));
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_TRUE(runs[0].token.isCancelled());
    EXPECT_FALSE(runs[1].token.isCancelled());

    gate.open();
    EXPECT_TRUE(runs[0].finished && runs[0].sawCancel);
    EXPECT_TRUE(runs[1].finished && !runs[1].sawCancel);
    // The superseded run ending late does not make the task look idle early,
    // and the current one ending does.
    EXPECT_FALSE(task.isRunning());
    EXPECT_EQ(task.key().toString(), QStringLiteral("b"));
}

TEST(KeyedTask, RestartCancelAndDestructionCancelTheRun) {
    Gate gate;
    std::vector<TaskRun> runs;
    {
        KeyedTask task;
        task.run(1, waitingBody(gate, runs));
        task.restart(1, waitingBody(gate, runs));
        ASSERT_EQ(runs.size(), 2u);
        EXPECT_TRUE(runs[0].token.isCancelled());
        EXPECT_TRUE(task.isRunning());

        task.cancel();
        EXPECT_TRUE(runs[1].token.isCancelled());
        EXPECT_FALSE(task.isRunning());
        EXPECT_FALSE(task.hasKey());
        // After cancel the same key starts again.
        EXPECT_TRUE(task.run(1, waitingBody(gate, runs)));
        ASSERT_EQ(runs.size(), 3u);
    }
    EXPECT_TRUE(runs[2].token.isCancelled());
    gate.open();  // the runs finish after their owner is gone without touching it
    for (const TaskRun& run : runs)
        EXPECT_TRUE(run.finished && run.sawCancel);
}

TEST(KeyedTask, ErrorsAndSynchronousRunsEndTheRun) {
    KeyedTask task;
    task.run(1, [](CancellationToken) -> QCoro::Task<> {
        throw std::runtime_error("bad");
        co_return;
    });
    EXPECT_FALSE(task.isRunning());
    task.run(2, [](CancellationToken) -> QCoro::Task<> {
        throw CancellationError();
        co_return;
    });
    EXPECT_FALSE(task.isRunning());
    bool ran = false;
    task.run(3, [&ran](CancellationToken) -> QCoro::Task<> {
        ran = true;
        co_return;
    });
    EXPECT_TRUE(ran);
    EXPECT_FALSE(task.isRunning());
}

}  // namespace
}  // namespace corvanel

#include "KeyedTaskTest.moc"
