/*
 * Drives the network monitor through a fake path source and checks what reaches its getters, its
 * signals and the notification centre. An update goes from the fake into the monitor but takes
 * effect only when the main thread processes events, so the fixture's helper does both steps.
 * Tests that care about the time between them call the fake directly. Going offline or online
 * posts a notification, while changes of cost or constraint leave the posts empty.
 */
#include "model/NetworkStatusMonitor.h"
#include "platform/notify/NotificationCenter.h"
#include "support/FakeNetworkPathMonitor.h"

#include <QCoreApplication>
#include <QNetworkInformation>
#include <QThread>
#include <gtest/gtest.h>
#include <thread>

namespace corvanel {
namespace {

using test::FakeNetworkPathMonitor;

class NetworkStatusMonitorTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto fake = std::make_unique<FakeNetworkPathMonitor>();
        // The raw pointer has to be taken before the move, which leaves fake null. The test no
        // longer owns the object afterwards, so path is used only while monitor lives.
        path = fake.get();
        monitor = std::make_unique<NetworkStatusMonitor>(std::move(fake));
        NotificationCenter::defaultCenter().addObserver(
            NetworkStatusMonitor::kOfflineDidChangeNotification, &observer, [this](const Notification& n) {
                EXPECT_EQ(n.sender, monitor.get());
                posts << n.userInfo.value(NetworkStatusMonitor::kIsOfflineKey).toBool();
            });
    }
    // Members are destroyed in reverse order, so without this reset posts would die before the
    // monitor whose notifications are appended to it.
    void TearDown() override { monitor.reset(); }
    void deliver(bool satisfied, bool expensive = false, bool constrained = false) {
        path->deliver(satisfied, expensive, constrained);
        QCoreApplication::processEvents();
    }

    FakeNetworkPathMonitor* path = nullptr;
    std::unique_ptr<NetworkStatusMonitor> monitor;
    QObject observer;
    QList<bool> posts;  // the offline state of each post
};

TEST_F(NetworkStatusMonitorTest, OnlineUntilTheFirstUpdate) {
    EXPECT_TRUE(path->started());
    EXPECT_FALSE(monitor->isOffline());
    EXPECT_FALSE(monitor->isExpensive());
    EXPECT_FALSE(monitor->isConstrained());
}

TEST_F(NetworkStatusMonitorTest, OfflineThenOnlinePostsTwice) {
    int offlineChanges = 0;
    QObject::connect(monitor.get(), &NetworkStatusMonitor::isOfflineChanged, [&] { ++offlineChanges; });
    deliver(false);
    EXPECT_TRUE(monitor->isOffline());
    deliver(false);  // no change, no event
    deliver(true);
    EXPECT_FALSE(monitor->isOffline());
    EXPECT_EQ(offlineChanges, 2);
    EXPECT_EQ(posts, (QList<bool>{true, false}));
}

TEST_F(NetworkStatusMonitorTest, ExpensiveAndConstrainedChangesPostNothing) {
    int expensiveNotices = 0;
    QObject::connect(monitor.get(), &NetworkStatusMonitor::isExpensiveChanged, [&] { ++expensiveNotices; });
    deliver(true, true, true);
    EXPECT_TRUE(monitor->isExpensive());
    EXPECT_TRUE(monitor->isConstrained());
    deliver(true, true, false);
    EXPECT_FALSE(monitor->isConstrained());
    EXPECT_EQ(expensiveNotices, 2);  // told on every update, changed or not
    EXPECT_TRUE(posts.isEmpty());
}

TEST_F(NetworkStatusMonitorTest, UpdatesFromAnotherThreadLandOnTheMainThread) {
    bool changedOnMain = false;
    QObject::connect(monitor.get(), &NetworkStatusMonitor::isOfflineChanged,
                     [&] { changedOnMain = QThread::currentThread() == qApp->thread(); });
    // The join ensures that the delivery has finished, so the unchanged flag below shows an update
    // that is queued, not one that is still on its way.
    std::thread([this] { path->deliver(false); }).join();
    EXPECT_FALSE(monitor->isOffline());  // not before the main thread's turn
    QCoreApplication::processEvents();
    EXPECT_TRUE(monitor->isOffline());
    EXPECT_TRUE(changedOnMain);
}

TEST_F(NetworkStatusMonitorTest, UpdatesAfterTheMonitorIsGoneAreDropped) {
    // Goes straight to the fake so that the update is still queued when the monitor is destroyed;
    // the fixture's helper would have processed it at once.
    path->deliver(false);
    monitor.reset();
    QCoreApplication::processEvents();
    EXPECT_TRUE(posts.isEmpty());
}

TEST(NetworkStatusMonitorSystem, WithoutABackendTheMachineCountsAsOnline) {
    // Built without a fake, so the outcome depends on the machine. Events are processed first to
    // let a queued update land.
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
