#include "platform/media/PulseOutputDeviceMonitor.h"

#include "support/EventLoopWait.h"
#include "support/PulseTestServer.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace corvanel;

TEST(PulseOutputDeviceMonitor, WithoutASoundServerEverythingIsUnknown) {
    QTemporaryDir dir;
    const QByteArray saved = qgetenv("PULSE_SERVER");
    qputenv("PULSE_SERVER", "unix:" + dir.path().toUtf8() + "/no-server");
    {
        PulseOutputDeviceMonitor monitor;
        EXPECT_FALSE(monitor.isConnected());
        EXPECT_EQ(monitor.defaultOutputDeviceID(), 0u);
        EXPECT_EQ(monitor.defaultOutputDevice(), OutputDevice{});
        EXPECT_FALSE(monitor.deviceName(1));
    }
    if (saved.isNull())
        qunsetenv("PULSE_SERVER");
    else
        qputenv("PULSE_SERVER", saved);
}

TEST(PulseOutputDeviceMonitor, FollowsTheServersDefaultSink) {
    test::PulseTestServer server;
    if (!server.isRunning())
        GTEST_SKIP() << "no PulseAudio server could be started";
    PulseOutputDeviceMonitor monitor;
    std::vector<OutputDevice> changes;
    QObject::connect(&monitor, &OutputDeviceMonitor::defaultOutputDeviceChanged,
                     [&changes](const OutputDevice& d) { changes.push_back(d); });
    ASSERT_TRUE(test::runEventsUntil([&] { return monitor.defaultOutputDevice().description == "One"; }));
    EXPECT_TRUE(monitor.isConnected());
    const quint32 one = monitor.defaultOutputDeviceID();
    EXPECT_NE(one, 0u);
    EXPECT_EQ(monitor.defaultOutputDevice().name, "one");
    ASSERT_TRUE(test::runEventsUntil([&] { return monitor.deviceName(one) == QStringLiteral("One"); }));

    ASSERT_TRUE(server.pactl({QStringLiteral("set-default-sink"), QStringLiteral("two")}));
    ASSERT_TRUE(
        test::runEventsUntil([&] { return !changes.empty() && changes.back().description == QStringLiteral("Two"); }));
    EXPECT_EQ(monitor.defaultOutputDevice().description, QStringLiteral("Two"));
    EXPECT_NE(monitor.defaultOutputDeviceID(), one);

    server.stop();
    ASSERT_TRUE(test::runEventsUntil([&] { return monitor.defaultOutputDeviceID() == 0; }));
    EXPECT_FALSE(monitor.isConnected());
}
