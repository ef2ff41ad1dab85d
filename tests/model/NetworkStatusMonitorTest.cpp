#include "model/NetworkStatusMonitor.h"
#include "playback/PlaybackDiagnostics.h"
#include "support/FakeNetworkPathMonitor.h"

#include <QCoreApplication>
#include <QFile>
#include <QNetworkInformation>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <thread>

namespace corvanel {
namespace {

using test::FakeNetworkPathMonitor;

class NetworkStatusMonitorTest : public ::testing::Test {
protected:
    void SetUp() override {
        PlaybackDiagnostics::setShared(std::make_unique<PlaybackDiagnostics>(logPath(), 1 << 20));
        auto fake = std::make_unique<FakeNetworkPathMonitor>();
        path = fake.get();
        monitor = std::make_unique<NetworkStatusMonitor>(std::move(fake));
    }
    void TearDown() override {
        monitor.reset();
        PlaybackDiagnostics::setShared(nullptr);
    }
    QString logPath() const { return dir.path() + QStringLiteral("/kavio-playback.log"); }
    QStringList networkEvents() const {
        QFile file(logPath());
        QStringList lines;
        if (!file.open(QIODevice::ReadOnly))
            return lines;
        for (const QString& line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
            if (line.contains(QLatin1String("event=network.status.change")))
                lines << line;
        }
        return lines;
    }
    void deliver(bool satisfied, bool expensive = false, bool constrained = false) {
        path->deliver(satisfied, expensive, constrained);
        QCoreApplication::processEvents();
    }

    QTemporaryDir dir;
    FakeNetworkPathMonitor* path = nullptr;
    std::unique_ptr<NetworkStatusMonitor> monitor;
};

TEST_F(NetworkStatusMonitorTest, OnlineUntilTheFirstUpdate) {
    EXPECT_TRUE(path->started());
    EXPECT_FALSE(monitor->isOffline());
    EXPECT_FALSE(monitor->isExpensive());
    EXPECT_FALSE(monitor->isConstrained());
}

TEST_F(NetworkStatusMonitorTest, OfflineThenOnlineRecordsTwoEvents) {
    int offlineChanges = 0;
    QObject::connect(monitor.get(), &NetworkStatusMonitor::isOfflineChanged, [&] { ++offlineChanges; });
    deliver(false);
    EXPECT_TRUE(monitor->isOffline());
    deliver(false);  // no change, no event
    deliver(true);
    EXPECT_FALSE(monitor->isOffline());
    EXPECT_EQ(offlineChanges, 2);
    const QStringList events = networkEvents();
    ASSERT_EQ(events.size(), 2);
    EXPECT_TRUE(events[0].contains(QLatin1String("source=NetworkStatusMonitor reason=offline")));
    EXPECT_TRUE(events[1].contains(QLatin1String("source=NetworkStatusMonitor reason=online")));
    EXPECT_FALSE(events[0].contains(QLatin1String("trackID=")));
}

TEST_F(NetworkStatusMonitorTest, ExpensiveAndConstrainedChangesRecordNothing) {
    int expensiveNotices = 0;
    QObject::connect(monitor.get(), &NetworkStatusMonitor::isExpensiveChanged, [&] { ++expensiveNotices; });
    deliver(true, true, true);
    EXPECT_TRUE(monitor->isExpensive());
    EXPECT_TRUE(monitor->isConstrained());
    deliver(true, true, false);
    EXPECT_FALSE(monitor->isConstrained());
    EXPECT_EQ(expensiveNotices, 2);  // told on every update, changed or not
    EXPECT_TRUE(networkEvents().isEmpty());
}

TEST_F(NetworkStatusMonitorTest, UpdatesFromAnotherThreadLandOnTheMainThread) {
    bool changedOnMain = false;
    QObject::connect(monitor.get(), &NetworkStatusMonitor::isOfflineChanged,
                     [&] { changedOnMain = QThread::currentThread() == qApp->thread(); });
    std::thread([this] { path->deliver(false); }).join();
    EXPECT_FALSE(monitor->isOffline());  // not before the main thread's turn
    QCoreApplication::processEvents();
    EXPECT_TRUE(monitor->isOffline());
    EXPECT_TRUE(changedOnMain);
}

TEST_F(NetworkStatusMonitorTest, UpdatesAfterTheMonitorIsGoneAreDropped) {
    path->deliver(false);
    monitor.reset();
    QCoreApplication::processEvents();
    EXPECT_TRUE(networkEvents().isEmpty());
}

TEST(NetworkStatusMonitorSystem, WithoutABackendTheMachineCountsAsOnline) {
    NetworkStatusMonitor monitor;
    QCoreApplication::processEvents();
    // Whatever the backend says here, a test machine without one is online;
    // with one, the flags follow it. Either way creation does not fail.
    if (!QNetworkInformation::instance()) {
        EXPECT_FALSE(monitor.isOffline());
    }
}

}  // namespace
}  // namespace corvanel
