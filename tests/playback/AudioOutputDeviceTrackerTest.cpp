/*
 * Checks how the tracker names output devices and when a new default device stops the engine. Each
 * check compares the monitor's current device with the last one recorded: the first device seen is
 * only recorded, while a later, different one is recorded and also stops the engine.
 */
#include "playback/AudioOutputDeviceTracker.h"

#include "support/ConsoleCapture.h"
#include "support/FakeAudioEngine.h"
#include "support/FakeOutputDeviceMonitor.h"

#include <gtest/gtest.h>

using namespace corvanel;
using namespace corvanel::test;

TEST(AudioOutputDeviceTracker, NamesDevicesByNameAndID) {
    FakeAudioEngine engine;
    FakeOutputDeviceMonitor monitor;
    monitor.switchTo(5, QStringLiteral("Speakers"));
    AudioOutputDeviceTracker tracker(engine, &monitor);
    // ID 0 means no device, so the name carries no ID; other unlisted IDs keep theirs.
    EXPECT_EQ(tracker.outputDeviceName(0), "Unknown");
    EXPECT_EQ(tracker.outputDeviceName(42), "Unknown (ID: 42)");
    EXPECT_EQ(tracker.outputDeviceName(5), "Speakers (ID: 5)");
    EXPECT_EQ(AudioOutputDeviceTracker(engine, nullptr).outputDeviceName(5), "Unknown (ID: 5)");
}

TEST(AudioOutputDeviceTracker, AChangedDefaultStopsTheEngineOnlyAfterAKnownDevice) {
    ConsoleCapture console;
    FakeAudioEngine engine;
    FakeOutputDeviceMonitor monitor;
    AudioOutputDeviceTracker tracker(engine, &monitor);
    monitor.switchTo(5, QStringLiteral("Speakers"));
    // start returns a value that is false on success, so this asserts that the engine now runs.
    ASSERT_FALSE(engine.start());
    tracker.checkOutputDevice();
    EXPECT_EQ(tracker.lastOutputDeviceID(), 5u);
    EXPECT_TRUE(engine.isRunning()) << "the first device is taken as it is";

    monitor.switchTo(7, QStringLiteral("Headphones"));
    tracker.checkOutputDevice();
    EXPECT_EQ(tracker.lastOutputDeviceID(), 7u);
    EXPECT_FALSE(engine.isRunning());
    EXPECT_TRUE(console.contains(QStringLiteral("🔊 [AudioService] Output device changed")));
    EXPECT_TRUE(console.contains(QStringLiteral("   → Current device ID: 7 (Headphones (ID: 7))")));
}
