/*
 * Checks how the default output device is turned into a kind of route, who is told when that kind
 * changes, and how a chosen output is kept. The route manager reads the monitor's device once at
 * construction and, while monitoring, again at each change signal; its delegate hears of a change
 * only if the new kind differs from the old. The choice of an output is separate: it is a sink
 * name checked against the monitor's device list. Most tests drive a fake monitor by hand, and one
 * runs against a real PulseAudio server.
 */
#include "playback/AudioRouteManager.h"

#include "platform/media/PulseOutputDeviceMonitor.h"
#include "support/ConsoleCapture.h"
#include "support/EventLoopWait.h"
#include "support/FakeOutputDeviceMonitor.h"
#include "support/PulseTestServer.h"

#include <gtest/gtest.h>

using namespace corvanel;
using namespace corvanel::test;

namespace {

// Keeps the from/to pairs in order of arrival, so that comparing the whole list also catches a
// surplus, missing or reordered call.
struct RouteChanges final : AudioRouteManagerDelegate {
    void handleAudioRouteChange(AudioRoute from, AudioRoute to) override { changes.emplace_back(from, to); }
    std::vector<std::pair<AudioRoute, AudioRoute>> changes;
};

OutputDevice device(const char* name, const char* description, const char* port = "", const char* form = "",
                    const char* bus = "") {
    // Every device built here gets ID 7, so a test that needs two distinct IDs must set one
    // itself.
    OutputDevice d;
    d.id = 7;
    d.name = QString::fromLatin1(name);
    d.description = QString::fromLatin1(description);
    d.activePort = QString::fromLatin1(port);
    d.formFactor = QString::fromLatin1(form);
    d.bus = QString::fromLatin1(bus);
    return d;
}

}  // namespace

TEST(AudioRouteManager, ClassifiesTheDefaultSink) {
    // The rows fix which property wins when several could decide. A "headset" form factor gives
    // bluetoothHeadset on the bluetooth bus but headphones on usb, and the usb bus alone gives
    // usb. The active port beats the "internal" form factor: the same built-in sink is headphones
    // or builtInSpeaker depending on its port. The "virtual" rows have no port, form factor or
    // bus, so only the description can decide there, and a device that matches nothing is unknown.
    const std::pair<OutputDevice, AudioRoute> cases[] = {
        {device("bluez_output.AA_BB.1", "WH-1000XM4", "headset-output", "headset", "bluetooth"),
         AudioRoute::bluetoothHeadset},
        {device("alsa_output.pci-0000_00_1f.3.analog-stereo", "Built-in Audio Analog Stereo",
                "analog-output-headphones", "internal", "pci"),
         AudioRoute::headphones},
        {device("alsa_output.pci-0000_00_1f.3.analog-stereo", "Built-in Audio Analog Stereo", "analog-output-speaker",
                "internal", "pci"),
         AudioRoute::builtInSpeaker},
        {device("alsa_output.pci.analog-stereo", "Built-in Audio", "analog-output-lineout", "", "pci"),
         AudioRoute::builtInSpeaker},
        {device("alsa_output.usb-Logitech_G435.analog-stereo", "G435 Wireless Gaming Headset", "analog-output", "headset",
                "usb"),
         AudioRoute::headphones},
        {device("alsa_output.usb-Focusrite.analog-stereo", "Scarlett 2i2", "analog-output", "", "usb"),
         AudioRoute::usb},
        {device("alsa_output.pci.hdmi-stereo", "HDA NVidia", "hdmi-output-0", "", "pci"), AudioRoute::hdmi},
        {device("alsa_output.pci.hdmi-stereo-extra1", "Monitor", "", "tv", "pci"), AudioRoute::hdmi},
        {device("raop_output.Living-Room.local", "Living Room", "", "", ""), AudioRoute::airPlay},
        {device("virtual", "My AirPods (virtual)"), AudioRoute::bluetoothHeadset},
        {device("virtual", "Internal Speakers"), AudioRoute::builtInSpeaker},
        {device("virtual", "AirPlay receiver"), AudioRoute::airPlay},
        {device("one", "One"), AudioRoute::unknown},
    };
    for (const auto& [d, route] : cases)
        EXPECT_EQ(AudioRouteManager::classifyRoute(d), route) << d.name.toStdString() << " / " << d.description.toStdString();
}

TEST(AudioRouteManager, TellsItsDelegateOnlyWhenTheKindChanges) {
    FakeOutputDeviceMonitor monitor;
    monitor.device = device("alsa_output.pci.analog-stereo", "Built-in Audio", "analog-output-speaker", "internal", "pci");
    ConsoleCapture console;
    AudioRouteManager routes(&monitor);
    EXPECT_EQ(routes.currentRoute(), AudioRoute::builtInSpeaker) << "read at construction";
    RouteChanges delegate;
    routes.setDelegate(&delegate);
    Q_EMIT monitor.defaultOutputDeviceChanged(monitor.device);
    EXPECT_TRUE(delegate.changes.empty()) << "not monitoring yet";

    routes.startMonitoring();
    // A second start must only print a message. Connecting to the monitor twice would handle each
    // signal twice.
    routes.startMonitoring();
    EXPECT_TRUE(console.contains(QStringLiteral("[AudioRouteManager] Already monitoring")));

    // A jack: the same sink changes its port.
    monitor.device.activePort = QStringLiteral("analog-output-headphones");
    Q_EMIT monitor.defaultOutputDeviceChanged(monitor.device);
    EXPECT_TRUE(routes.isHeadphonesConnected());
    // Another USB interface after a first one: the kind stays.
    monitor.device = device("usb-a", "Interface A", "", "", "usb");
    Q_EMIT monitor.defaultOutputDeviceChanged(monitor.device);
    monitor.device = device("usb-b", "Interface B", "", "", "usb");
    Q_EMIT monitor.defaultOutputDeviceChanged(monitor.device);
    monitor.device = OutputDevice{};
    // An empty device, as when no sink is left, counts as the unknown kind and is reported like
    // any other change.
    Q_EMIT monitor.defaultOutputDeviceChanged(monitor.device);
    // Four signals were sent since monitoring began but only three changes are expected, because
    // going from usb-a to usb-b stays within the usb kind.
    const std::vector<std::pair<AudioRoute, AudioRoute>> expected{
        {AudioRoute::builtInSpeaker, AudioRoute::headphones},
        {AudioRoute::headphones, AudioRoute::usb},
        {AudioRoute::usb, AudioRoute::unknown},
    };
    EXPECT_EQ(delegate.changes, expected);
    EXPECT_FALSE(routes.isHeadphonesConnected());

    routes.stopMonitoring();
    // Counted after the first stop, so that whatever that one prints does not matter.
    const int lines = console.lines.size();
    routes.stopMonitoring();
    EXPECT_EQ(console.lines.size(), lines) << "stopping twice prints nothing";
}

TEST(AudioRouteManager, FollowsTheSoundServersSinks) {
    PulseTestServer server;
    if (!server.isRunning())
        GTEST_SKIP() << "no PulseAudio server could be started";
    // The inner single quotes keep both properties together as one module argument; the space
    // between them would otherwise end it.
    ASSERT_TRUE(server.pactl({QStringLiteral("load-module"), QStringLiteral("module-null-sink"),
                              QStringLiteral("sink_name=phones"),
                              QStringLiteral("sink_properties='device.description=Phones device.form_factor=headphone'")}));
    ASSERT_TRUE(server.pactl({QStringLiteral("load-module"), QStringLiteral("module-null-sink"),
                              QStringLiteral("sink_name=telly"),
                              QStringLiteral("sink_properties='device.description=Telly device.form_factor=tv'")}));
    // A new sink may become the default as it appears: start from "one".
    ASSERT_TRUE(server.pactl({QStringLiteral("set-default-sink"), QStringLiteral("one")}));
    PulseOutputDeviceMonitor monitor;
    // The monitor learns the default from the server asynchronously. Waiting for it first makes
    // the route manager start from "one" and not from an empty device.
    ASSERT_TRUE(runEventsUntil([&] { return monitor.defaultOutputDevice().name == QStringLiteral("one"); }));
    AudioRouteManager routes(&monitor);
    RouteChanges delegate;
    routes.setDelegate(&delegate);
    routes.startMonitoring();
    // The name "one" gives no hint of a kind, so the first recorded change starts from unknown.
    EXPECT_EQ(routes.currentRoute(), AudioRoute::unknown);

    ASSERT_TRUE(server.pactl({QStringLiteral("set-default-sink"), QStringLiteral("phones")}));
    // Each switch is awaited before the next one, otherwise the route could go straight to the
    // last sink and the middle change would be missing from the list.
    ASSERT_TRUE(runEventsUntil([&] { return routes.currentRoute() == AudioRoute::headphones; }));
    EXPECT_TRUE(routes.isHeadphonesConnected());
    ASSERT_TRUE(server.pactl({QStringLiteral("set-default-sink"), QStringLiteral("telly")}));
    ASSERT_TRUE(runEventsUntil([&] { return routes.currentRoute() == AudioRoute::hdmi; }));
    EXPECT_FALSE(routes.isHeadphonesConnected());
    const std::vector<std::pair<AudioRoute, AudioRoute>> expected{
        {AudioRoute::unknown, AudioRoute::headphones},
        {AudioRoute::headphones, AudioRoute::hdmi},
    };
    EXPECT_EQ(delegate.changes, expected);
}

TEST(AudioRouteManager, KeepsTheChosenOutputWhileItIsThere) {
    FakeOutputDeviceMonitor monitor;
    AudioRouteManager routes(&monitor);
    int listChanges = 0;
    std::vector<QString> chosen;
    QObject::connect(&routes, &AudioRouteManager::outputDevicesChanged, [&] { ++listChanges; });
    QObject::connect(&routes, &AudioRouteManager::chosenOutputDeviceChanged,
                     [&](const QString& name) { chosen.push_back(name); });
    const OutputDevice one = device("one", "One");
    OutputDevice two = device("two", "Two");
    // device() gave both sinks ID 7; this one needs its own.
    two.id = 8;
    const std::pair<QList<OutputDevice>, bool> lists[] = {{{}, false}, {{one}, false}, {{one, two}, true}};
    for (const auto& [list, multiple] : lists) {
        monitor.setDevices(list);
        EXPECT_EQ(routes.outputDevices(), list);
        EXPECT_EQ(routes.hasMultipleRoutes(), multiple) << list.size() << " sinks";
    }
    // One signal for each list, the empty one included.
    EXPECT_EQ(listChanges, 3);
    EXPECT_TRUE(routes.chosenOutputDevice().isEmpty()) << "the default at first";

    routes.setChosenOutputDevice(QStringLiteral("nowhere"));
    EXPECT_TRUE(routes.chosenOutputDevice().isEmpty()) << "a name the server does not list is refused";
    routes.setChosenOutputDevice(QStringLiteral("two"));
    EXPECT_EQ(routes.chosenOutputDevice(), QStringLiteral("two"));
    // A refused name must also leave an earlier choice as it is, not reset it to the default.
    routes.setChosenOutputDevice(QStringLiteral("nowhere"));
    EXPECT_EQ(routes.chosenOutputDevice(), QStringLiteral("two"));
    // Another sink coming or going leaves the choice alone.
    monitor.setDevices({one, two, device("three", "Three")});
    monitor.setDevices({one, two});
    EXPECT_EQ(routes.chosenOutputDevice(), QStringLiteral("two"));

    // Unplugged: back to the default, told once.
    monitor.setDevices({one});
    EXPECT_TRUE(routes.chosenOutputDevice().isEmpty());
    // The refused names appear nowhere in this list: only the accepted choice and the fall back to
    // the default were signalled.
    EXPECT_EQ(chosen, (std::vector<QString>{QStringLiteral("two"), QString()}));
    monitor.setDevices({one});
    EXPECT_EQ(chosen.size(), 2u);
    // Three lists from the loop and four since then. The repeated list counts too, although it no
    // longer changes the choice.
    EXPECT_EQ(listChanges, 7);

    // The default sink may be chosen by its name too.
    routes.setChosenOutputDevice(QStringLiteral("one"));
    EXPECT_EQ(routes.chosenOutputDevice(), QStringLiteral("one"));
    // An empty name is not looked up in the list; it is how a caller goes back to the default.
    routes.setChosenOutputDevice(QString());
    EXPECT_TRUE(routes.chosenOutputDevice().isEmpty());
}
