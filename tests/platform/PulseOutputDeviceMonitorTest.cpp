/*
 * Checks that PulseOutputDeviceMonitor keeps up with a sound server: its default sink, its list of
 * sinks, and its end. Apart from the test that has no server, the tests start one of their own and
 * are skipped if that fails. What the monitor knows arrives asynchronously, so a test changes
 * something on the server and then runs events until the monitor shows it.
 */
#include "platform/media/PulseOutputDeviceMonitor.h"

#include "support/EventLoopWait.h"
#include "support/PulseTestServer.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace corvanel;

TEST(PulseOutputDeviceMonitor, WithoutASoundServerEverythingIsUnknown) {
    QTemporaryDir dir;
    // A null QByteArray means that the variable was not set, which differs from set but empty; the
    // restore below needs to tell the two apart.
    const QByteArray saved = qgetenv("PULSE_SERVER");
    // The directory is new and empty, so nothing listens at this path. It must be set before the
    // monitor is made.
    qputenv("PULSE_SERVER", "unix:" + dir.path().toUtf8() + "/no-server");
    {
        // The block ends the monitor's life before the environment is put back.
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
    // Connected before any events are run, so the list also holds the first default.
    QObject::connect(&monitor, &OutputDeviceMonitor::defaultOutputDeviceChanged,
                     [&changes](const OutputDevice& d) { changes.push_back(d); });
    ASSERT_TRUE(test::runEventsUntil([&] { return monitor.defaultOutputDevice().description == "One"; }));
    EXPECT_TRUE(monitor.isConnected());
    const quint32 one = monitor.defaultOutputDeviceID();
    EXPECT_NE(one, 0u);
    EXPECT_EQ(monitor.defaultOutputDevice().name, "one");
    // Waited for separately: knowing the default device does not mean that its name can be looked
    // up yet.
    ASSERT_TRUE(test::runEventsUntil([&] { return monitor.deviceName(one) == QStringLiteral("One"); }));

    ASSERT_TRUE(server.pactl({QStringLiteral("set-default-sink"), QStringLiteral("two")}));
    ASSERT_TRUE(
        test::runEventsUntil([&] { return !changes.empty() && changes.back().description == QStringLiteral("Two"); }));
    EXPECT_EQ(monitor.defaultOutputDevice().description, QStringLiteral("Two"));
    EXPECT_NE(monitor.defaultOutputDeviceID(), one);

    server.stop();
    // With the server gone the id falls back to 0, the same value as when there was none from the
    // start.
    ASSERT_TRUE(test::runEventsUntil([&] { return monitor.defaultOutputDeviceID() == 0; }));
    EXPECT_FALSE(monitor.isConnected());
}

TEST(PulseOutputDeviceMonitor, ListsTheServersSinks) {
    test::PulseTestServer server;
    if (!server.isRunning())
        GTEST_SKIP() << "no PulseAudio server could be started";
    PulseOutputDeviceMonitor monitor;
    int changes = 0;
    QObject::connect(&monitor, &OutputDeviceMonitor::outputDevicesChanged, [&changes] { ++changes; });
    // Gives the names in the monitor's own order, so the comparisons below also check that a new
    // sink comes last.
    auto names = [&] {
        QStringList list;
        for (const OutputDevice& d : monitor.outputDevices())
            list.push_back(d.name);
        return list;
    };
    ASSERT_TRUE(test::runEventsUntil([&] { return names() == QStringList{"one", "two"}; }));
    EXPECT_GE(changes, 1);
    const QList<OutputDevice> devices = monitor.outputDevices();
    EXPECT_EQ(devices[0].description, QStringLiteral("One"));
    EXPECT_EQ(devices[1].description, QStringLiteral("Two"));
    EXPECT_NE(devices[0].id, devices[1].id);
    ASSERT_TRUE(test::runEventsUntil([&] { return monitor.defaultOutputDevice().name == QStringLiteral("one"); }));
    EXPECT_EQ(devices[0], monitor.defaultOutputDevice()) << "the same fields as the default";
    EXPECT_EQ(monitor.deviceName(devices[1].id), QStringLiteral("Two"));

    const int before = changes;
    // pactl prints the index of the module it loaded. The unload further down needs it, with the
    // line end trimmed off.
    QString module;
    ASSERT_TRUE(server.pactl({QStringLiteral("load-module"), QStringLiteral("module-null-sink"),
                              QStringLiteral("sink_name=three"),
                              QStringLiteral("sink_properties=device.description=Three")},
                             &module));
    ASSERT_TRUE(test::runEventsUntil([&] { return names() == QStringList{"one", "two", "three"}; }));
    // The list may be up to date before the signal has come, so the signal gets a wait of its own.
    EXPECT_TRUE(test::runEventsUntil([&] { return changes > before; })) << "announced";
    const quint32 three = monitor.outputDevices()[2].id;
    EXPECT_EQ(monitor.deviceName(three), QStringLiteral("Three"));

    const int listed = changes;
    ASSERT_TRUE(server.pactl({QStringLiteral("unload-module"), module.trimmed()}));
    ASSERT_TRUE(test::runEventsUntil([&] { return names() == QStringList{"one", "two"}; }));
    EXPECT_TRUE(test::runEventsUntil([&] { return changes > listed; })) << "announced";
    // The old id must not go on giving "Three" from names kept earlier.
    EXPECT_FALSE(monitor.deviceName(three)) << "a device gone is no longer named";

    server.stop();
    ASSERT_TRUE(test::runEventsUntil([&] { return monitor.outputDevices().isEmpty(); }));
}
