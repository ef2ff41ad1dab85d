/*
 * Plays real files through the GStreamer engine and a private PulseAudio server, to check that
 * sound goes to the default device and follows it when it changes. The device monitor reports the
 * server's default, the service compares it with the last device it used when play is called, and
 * restarts the engine if they differ. Server, monitor and event loop work asynchronously, so each
 * change is awaited before the next step relies on it.
 */
#include "model/Track.h"
#include "playback/AudioService.h"
#include "platform/media/GstAudioEngine.h"
#include "platform/media/PulseOutputDeviceMonitor.h"
#include "support/AudioFixtures.h"
#include "support/ConsoleCapture.h"
#include "support/EventLoopWait.h"
#include "support/FakeClock.h"
#include "support/PlaybackEventCapture.h"
#include "support/PulseTestServer.h"
#include "support/RecordingAudioServiceDelegate.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace corvanel;
using namespace corvanel::test;

namespace {

// The sink index the server plays the first stream to ("pactl list short sink-inputs").
QString sinkOfFirstStream(PulseTestServer& server) {
    QString out;
    if (!server.pactl({QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("sink-inputs")}, &out))
        return QString();
    // Takes the second tab-separated field of the first line: "3", "1", ... gives "1". With no
    // stream the fields are missing and value() returns an empty string, so callers can poll until
    // one appears.
    const QStringList fields = out.split(QLatin1Char('\n')).value(0).split(QLatin1Char('\t'));
    return fields.value(1);
}

}  // namespace

// The backend on the real engine and the real device monitor, playing
// through a private sound server's default device (a null sink).
TEST(AudioServiceOutputDevice, PlaysOnTheDefaultDeviceAndMovesWhenItChanges) {
    PulseTestServer server;
    if (!server.isRunning())
        GTEST_SKIP() << "no PulseAudio server could be started";
    QTemporaryDir dir;
    const QString shortFile = dir.path() + QStringLiteral("/short.flac");
    const QString longFile = dir.path() + QStringLiteral("/long.flac");
    // 13230 frames last 0.3 seconds, short enough to play out in real time. The long file's 5
    // seconds leave it unfinished while the device is switched.
    ASSERT_TRUE(writeAudioFile(shortFile, ToneSpec{13230, 44100, 2}));
    ASSERT_TRUE(writeAudioFile(longFile, ToneSpec{5 * 44100, 44100, 2}));

    FakeClock clock;
    PlaybackEventCapture events;
    ConsoleCapture console;
    PulseOutputDeviceMonitor monitor;
    // The ID read next is only meaningful once the monitor has heard from the server.
    ASSERT_TRUE(runEventsUntil([&] { return monitor.defaultOutputDevice().description == "One"; }));
    const quint32 one = monitor.defaultOutputDeviceID();
    RecordingAudioServiceDelegate delegate;
    // Declared after the monitor and the delegate, which it refers to, so that it is destroyed
    // before them.
    AudioService service(std::make_unique<GstAudioEngine>(), &monitor);
    service.setDelegate(&delegate);
    auto load = [&](const QString& file) {
        auto track = std::make_shared<Track>();
        track->setTitle(QFileInfo(file).fileName());
        track->setFileURLString(file);
        bool done = false;
        service.load(track, [&](const std::optional<AudioLoadResult>& r) {
            EXPECT_TRUE(r && r->succeeded());
            done = true;
        });
        EXPECT_TRUE(runEventsUntil([&] { return done; }));
    };

    // A short file plays out on the default device, in real time, to its end.
    load(shortFile);
    service.play();
    EXPECT_EQ(service.currentState(), PlaybackState::playing());
    EXPECT_TRUE(
        console.contains(QStringLiteral("🔊 [AudioService] Engine started on device ID: %1 (One (ID: %1))").arg(one)));
    ASSERT_TRUE(runEventsUntil([&] { return delegate.finished == 1; }));

    // Paused, the default moves to the other device: the next play restarts there.
    load(longFile);
    service.play();
    // The stream must have reached the first sink before the pause, or the later move to the
    // second would prove nothing.
    ASSERT_TRUE(runEventsUntil([&] { return sinkOfFirstStream(server) == QStringLiteral("0"); }));
    service.pause();
    ASSERT_TRUE(server.pactl({QStringLiteral("set-default-sink"), QStringLiteral("two")}));
    // play compares against what the monitor knows, so without this wait it could still see the
    // old device and not restart.
    ASSERT_TRUE(runEventsUntil([&] { return monitor.defaultOutputDevice().description == "Two"; }));
    const quint32 two = monitor.defaultOutputDeviceID();
    // The restart messages are expected as the very first lines of the next play.
    console.lines.clear();
    service.play();
    EXPECT_EQ(
        console.lines.mid(0, 3),
        (QStringList{QStringLiteral("🔊 [AudioService] Output device changed, restarting engine to reclaim device..."),
                     QStringLiteral("   → Previous device ID: %1").arg(one),
                     QStringLiteral("   → Current device ID: %1 (Two (ID: %1))").arg(two)}));
    EXPECT_EQ(service.outputDevice().lastOutputDeviceID(), two);
    // The messages only show the decision; this shows that the server really plays the stream on
    // the other sink.
    EXPECT_TRUE(runEventsUntil([&] { return sinkOfFirstStream(server) == QStringLiteral("1"); }));
    service.stop();
    service.setDelegate(nullptr);
}
