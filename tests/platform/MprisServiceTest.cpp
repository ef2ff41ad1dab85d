/*
 * Drives an MprisService on a private D-Bus daemon and looks at it from the outside, through a
 * second connection that acts as the desktop client. Tests put state in through nowPlaying() and
 * remoteCommands(), then read properties back over the bus, or make calls and look at the events
 * that the fixture's handlers collected. Service and client share one thread, so calls go out
 * asynchronously and events are run until the answer is in. Time comes from a FakeClock, so a
 * position can be checked to the microsecond after an advance.
 */
#include "platform/desktop/MprisMetadata.h"
#include "platform/desktop/MprisService.h"

#include "support/EventLoopWait.h"
#include "support/FakeClock.h"
#include "support/PrivateDBus.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <gtest/gtest.h>
#include <cmath>

using namespace corvanel;
using namespace corvanel::test;

namespace {

// Playback state and commands are asked of this interface, Identity and DesktopEntry of the root
// one below. ChangeRecorder also filters signals by it.
constexpr const char* kPlayer = "org.mpris.MediaPlayer2.Player";
constexpr const char* kRoot = "org.mpris.MediaPlayer2";

}  // namespace

// The service on a bus of the test's own, seen by a second connection as a
// client would see it.
class MprisServiceTest : public ::testing::Test {
protected:
    // The order counts: the daemon must run before the connections open, and the service is built
    // on the server connection. If it cannot run at all, the skip keeps the test body from
    // running, but gtest still calls TearDown, which copes with a null service and with connection
    // names that were not opened.
    void SetUp() override {
        if (!bus.isRunning())
            GTEST_SKIP() << "no dbus-daemon";
        // Qt keeps bus connections by name, so two different names give two separate clients of
        // the same daemon.
        serverConnection = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(bus.address(), QStringLiteral("mpris-server")));
        clientConnection = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(bus.address(), QStringLiteral("mpris-client")));
        ASSERT_TRUE(serverConnection->isConnected());
        service = std::make_unique<MprisService>(*serverConnection);
        ASSERT_TRUE(service->registerOnBus());
        // Every command gets the same recording handler, so received holds the events in the order
        // they came. The cast from int needs the enum's values to run from 0 to
        // kRemoteCommandCount - 1 without gaps.
        for (int i = 0; i < kRemoteCommandCount; ++i) {
            service->remoteCommands().setHandler(RemoteCommand(i), [this](const RemoteCommandEvent& e) {
                received.push_back(e);
                return RemoteCommandStatus::success;
            });
        }
    }
    // The service goes first, while the connection it is registered on is still open. Qt holds a
    // named connection open until it is disconnected, so both names must be given up here, or the
    // next test would get this test's connection back instead of one to its own bus.
    void TearDown() override {
        service.reset();
        QDBusConnection::disconnectFromBus(QStringLiteral("mpris-server"));
        QDBusConnection::disconnectFromBus(QStringLiteral("mpris-client"));
    }

    // SetUp sets the handlers but enables nothing. A test that expects commands to arrive has to
    // call this first.
    void enableAll(bool on) {
        for (int i = 0; i < kRemoteCommandCount; ++i)
            service->remoteCommands().setEnabled(RemoteCommand(i), on);
    }

    // A call from the client, answered while the event loop runs.
    QDBusMessage call(const char* interface, const QString& method, const QVariantList& args = {}) {
        QDBusMessage m = QDBusMessage::createMethodCall(QString::fromLatin1(MprisService::kServiceName),
                                                        QString::fromLatin1(MprisService::kObjectPath),
                                                        QString::fromLatin1(interface), method);
        m.setArguments(args);
        // Blocking here would hang the very thread that has to answer. If the wait fails, the test
        // is marked as failed and goes on with an invalid message, which property() turns into an
        // empty QVariant.
        QDBusPendingCall pending = clientConnection->asyncCall(m);
        EXPECT_TRUE(runEventsUntil([&] { return pending.isFinished(); }));
        return pending.reply();
    }
    // Properties.Get wraps its result in a D-Bus variant, hence the two steps of unwrapping. An
    // error or an empty reply gives an invalid QVariant, which reads as false, 0 or an empty
    // string.
    QVariant property(const char* interface, const char* name) {
        const QDBusMessage reply = call("org.freedesktop.DBus.Properties", QStringLiteral("Get"),
                                        {QString::fromLatin1(interface), QString::fromLatin1(name)});
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return {};
        return reply.arguments().first().value<QDBusVariant>().variant();
    }
    // A map nested in a variant arrives still marshalled, as a QDBusArgument, and qdbus_cast
    // unpacks it. Object paths inside it come out as QDBusObjectPath, not as strings.
    QVariantMap metadata() {
        const QVariant v = property(kPlayer, "Metadata");
        return qdbus_cast<QVariantMap>(v.value<QDBusArgument>());
    }

    // Times here are in seconds, while the bus speaks microseconds: the 200.0 long song shows up
    // as an mpris:length of 200'000'000. The digits of persistentID come back in the track path,
    // as 0807060504030201.
    NowPlayingInfo song(double elapsed, double rate) {
        NowPlayingInfo info;
        info.title = QStringLiteral("Song");
        info.artist = QStringLiteral("Singer");
        info.albumTitle = QStringLiteral("Album");
        info.elapsedPlaybackTime = elapsed;
        info.playbackDuration = 200.0;
        info.playbackRate = rate;
        info.persistentID = 0x0807060504030201ull;
        return info;
    }

    // Declared first, so it outlives the other members. It is not passed to the service: being
    // alive is enough for the service's positions to follow it.
    FakeClock clock;
    PrivateDBus bus;
    std::unique_ptr<QDBusConnection> serverConnection;
    std::unique_ptr<QDBusConnection> clientConnection;
    std::unique_ptr<MprisService> service;
    std::vector<RemoteCommandEvent> received;
};

TEST_F(MprisServiceTest, OwnsItsNameAndDescribesItself) {
    EXPECT_TRUE(clientConnection->interface()->isServiceRegistered(QString::fromLatin1(MprisService::kServiceName)));
    EXPECT_EQ(property(kRoot, "Identity").toString(), QStringLiteral("Kavio"));
    EXPECT_EQ(property(kRoot, "DesktopEntry").toString(), QStringLiteral("kavio"));
    EXPECT_EQ(property(kPlayer, "PlaybackStatus").toString(), QStringLiteral("Stopped"));
    // The handlers are all set by now, so a handler alone does not make a command available.
    for (const char* can : {"CanPlay", "CanPause", "CanGoNext", "CanGoPrevious", "CanSeek"})
        EXPECT_FALSE(property(kPlayer, can).toBool()) << can << " with no track";
    EXPECT_EQ(metadata().value(QStringLiteral("mpris:trackid")).value<QDBusObjectPath>().path(),
              QString::fromLatin1(MprisMetadata::kNoTrack));

    // A second player cannot take the name.
    MprisService other(*serverConnection);
    // The refusal holds even though both services use the same connection, the one that already
    // owns the name.
    EXPECT_FALSE(other.registerOnBus());
}

// PlayPause is sent both before and after enabling. Its handler is the same both times, so the
// enabled flag alone decides whether the call gets through.
TEST_F(MprisServiceTest, CallsBecomeRemoteCommandsWhileEnabled) {
    service->nowPlaying().setNowPlayingInfo(song(10.0, 1.0));
    call(kPlayer, QStringLiteral("PlayPause"));
    EXPECT_TRUE(received.empty()) << "disabled commands do nothing";

    enableAll(true);
    EXPECT_TRUE(property(kPlayer, "CanGoNext").toBool());
    call(kPlayer, QStringLiteral("PlayPause"));
    call(kPlayer, QStringLiteral("Next"));
    // SetPosition names the track it is meant for and gives the place in microseconds, so
    // 42'500'000 reaches the handler as 42.5 seconds.
    call(kPlayer, QStringLiteral("SetPosition"),
         {QVariant::fromValue(QDBusObjectPath(service->trackID())), qlonglong(42'500'000)});
    // Three events for four calls: the PlayPause sent while disabled is not delivered later.
    ASSERT_EQ(received.size(), 3u);
    EXPECT_EQ(received[0].command, RemoteCommand::togglePlayPause);
    EXPECT_EQ(received[1].command, RemoteCommand::nextTrack);
    EXPECT_EQ(received[2].command, RemoteCommand::changePlaybackPosition);
    EXPECT_DOUBLE_EQ(received[2].value, 42.5);

    // Unlike a disabled command, OpenUri is answered with an error, so the client learns that it
    // was refused.
    const QDBusMessage refused = call(kPlayer, QStringLiteral("OpenUri"), {QStringLiteral("http://example.com/a.mp3")});
    EXPECT_EQ(refused.type(), QDBusMessage::ErrorMessage);
}

TEST_F(MprisServiceTest, BadCallsAreIgnored) {
    enableAll(true);
    service->nowPlaying().setNowPlayingInfo(song(10.0, 1.0));
    // Well formed, but not the path of the current track. A call that was meant for an earlier
    // song must not move the one playing now.
    const QVariant stale = QVariant::fromValue(QDBusObjectPath(QStringLiteral("/org/mpris/MediaPlayer2/kavio/track/1")));
    const QVariant current = QVariant::fromValue(QDBusObjectPath(service->trackID()));
    call(kPlayer, QStringLiteral("SetPosition"), {stale, qlonglong(5'000'000)});
    call(kPlayer, QStringLiteral("SetPosition"), {current, qlonglong(-5)});
    // That is 9'000'000 seconds in a song of 200. A place beyond the end is dropped, not cut back
    // to the end.
    call(kPlayer, QStringLiteral("SetPosition"), {current, qlonglong(9'000'000'000'000)});
    // NaN compares false with everything, so a plain clamp would pass it on; it needs a check of
    // its own. These writes are made on the service directly, without the bus.
    service->writeRate(std::nan(""));
    service->writeVolume(std::nan(""));
    // A negative rate is dropped and not raised to the lowest allowed one, unlike a rate that is
    // too high.
    service->writeRate(-1.0);
    EXPECT_TRUE(received.empty());

    // Values above the range are held to its upper end: 9.0 becomes 3.0, and the volume 1.5
    // becomes 1.0.
    service->writeRate(9.0);
    service->writeVolume(1.5);
    ASSERT_EQ(received.size(), 2u);
    EXPECT_DOUBLE_EQ(received[0].value, 3.0) << "rates are held to 0.5...3";
    EXPECT_DOUBLE_EQ(received[1].value, 1.0);
}

TEST_F(MprisServiceTest, MetadataPositionAndSeeked) {
    NowPlayingInfo info = song(10.0, 1.0);
    info.artworkFile = QStringLiteral("/tmp/cover art.jpg");
    service->nowPlaying().setNowPlayingInfo(info);
    service->nowPlaying().setPlaybackState(NowPlayingPlaybackState::playing);
    const QVariantMap m = metadata();
    EXPECT_EQ(m.value(QStringLiteral("xesam:title")).toString(), QStringLiteral("Song"));
    // The single artist string goes out as a list of one, the form this key has on the bus.
    EXPECT_EQ(m.value(QStringLiteral("xesam:artist")).toStringList(), QStringList{QStringLiteral("Singer")});
    EXPECT_EQ(m.value(QStringLiteral("xesam:album")).toString(), QStringLiteral("Album"));
    EXPECT_EQ(m.value(QStringLiteral("mpris:length")).toLongLong(), 200'000'000);
    EXPECT_EQ(m.value(QStringLiteral("mpris:artUrl")).toString(), QStringLiteral("file:///tmp/cover%20art.jpg"));
    EXPECT_EQ(m.value(QStringLiteral("mpris:trackid")).value<QDBusObjectPath>().path(),
              QStringLiteral("/org/mpris/MediaPlayer2/kavio/track/0807060504030201"));
    EXPECT_EQ(property(kPlayer, "PlaybackStatus").toString(), QStringLiteral("Playing"));

    // The position moves on with the clock at the rate, without updates.
    clock.advance(2.5);
    // 10.0 seconds in the entry plus 2.5 on the clock at rate 1.0 make 12.5.
    EXPECT_EQ(property(kPlayer, "Position").toLongLong(), 12'500'000);

    std::vector<qlonglong> seeked;
    // Connected to the service object itself, so the lambda runs inside setNowPlayingInfo() and
    // the checks need no event loop.
    QObject::connect(service.get(), &MprisService::seeked, [&](qlonglong p) { seeked.push_back(p); });
    service->nowPlaying().setNowPlayingInfo(song(13.0, 1.0));  // within a second of 12.5: playing on
    EXPECT_TRUE(seeked.empty());
    // 80.0 is 67 seconds away from the 13.0 just written, which makes it a jump, reported once
    // with the new place in microseconds.
    service->nowPlaying().setNowPlayingInfo(song(80.0, 1.0));
    ASSERT_EQ(seeked.size(), 1u);
    EXPECT_EQ(seeked[0], 80'000'000);
}

TEST_F(MprisServiceTest, ARateChangeKeepsThePlaceAndMovesOnAtTheNewRate) {
    std::vector<qlonglong> seeked;
    QObject::connect(service.get(), &MprisService::seeked, [&](qlonglong p) { seeked.push_back(p); });
    service->nowPlaying().setNowPlayingInfo(song(10.0, 1.0));
    service->nowPlaying().setPlaybackState(NowPlayingPlaybackState::playing);
    // 10.0 + 20.0 × 1.0 gives the 30 seconds that the next steps build on.
    clock.advance(20.0);
    ASSERT_EQ(property(kPlayer, "Position").toLongLong(), 30'000'000);

    // The entry read back and written with a new rate: the elapsed time it
    // carries is where playing has taken it, from which 1.5x goes on.
    auto entry = service->nowPlaying().nowPlayingInfo();
    ASSERT_TRUE(entry);
    EXPECT_DOUBLE_EQ(*entry->elapsedPlaybackTime, 30.0);
    entry->playbackRate = 1.5;
    service->nowPlaying().setNowPlayingInfo(entry);
    EXPECT_DOUBLE_EQ(property(kPlayer, "Rate").toDouble(), 1.5);
    EXPECT_EQ(property(kPlayer, "Position").toLongLong(), 30'000'000);
    // 30 + 10 × 1.5 = 45. Had the new rate been applied to the whole time since the first entry,
    // the place would have jumped.
    clock.advance(10.0);
    EXPECT_EQ(property(kPlayer, "Position").toLongLong(), 45'000'000);

    // With no elapsed time written the place is kept too.
    entry = song(0.0, 2.0);
    // song() fills in an elapsed time, and 0.0 would mean the start of the song. Without one, the
    // service goes on from 45: 45 + 5 × 2.0 = 55.
    entry->elapsedPlaybackTime.reset();
    service->nowPlaying().setNowPlayingInfo(entry);
    clock.advance(5.0);
    EXPECT_EQ(property(kPlayer, "Position").toLongLong(), 55'000'000);
    EXPECT_TRUE(seeked.empty()) << "a rate change is no jump";

    // A rate change that comes with a jump: both are seen.
    service->nowPlaying().setNowPlayingInfo(song(100.0, 0.75));
    ASSERT_EQ(seeked.size(), 1u);
    EXPECT_EQ(seeked[0], 100'000'000);
    EXPECT_DOUBLE_EQ(property(kPlayer, "Rate").toDouble(), 0.75);
    // 100 + 4 × 0.75 = 103, the place that the paused entry below repeats, which is why no second
    // jump is seen.
    clock.advance(4.0);
    EXPECT_EQ(property(kPlayer, "Position").toLongLong(), 103'000'000);

    // Paused (rate 0), the position stands and the desktop keeps the last rate.
    service->nowPlaying().setNowPlayingInfo(song(103.0, 0.0));
    service->nowPlaying().setPlaybackState(NowPlayingPlaybackState::paused);
    clock.advance(30.0);
    EXPECT_EQ(property(kPlayer, "Position").toLongLong(), 103'000'000);
    // The entry's own rate is 0 now; the property still gives the 0.75 from before the pause.
    EXPECT_DOUBLE_EQ(property(kPlayer, "Rate").toDouble(), 0.75);
    EXPECT_EQ(seeked.size(), 1u);
}

TEST_F(MprisServiceTest, OnlyAPlayingEntryMovesOn) {
    // after10s is the expected Position in microseconds, ten seconds after an entry at 5.0 was
    // set.
    struct Case {
        NowPlayingPlaybackState state;
        double rate;
        qlonglong after10s;
    };
    // Both conditions are needed, the playing state and a rate other than 0: only the first case
    // gets from 5 to 5 + 10 × 1.0 = 15.
    const Case cases[] = {
        {NowPlayingPlaybackState::playing, 1.0, 15'000'000},
        {NowPlayingPlaybackState::playing, 0.0, 5'000'000},
        {NowPlayingPlaybackState::paused, 1.0, 5'000'000},
        {NowPlayingPlaybackState::stopped, 1.0, 5'000'000},
    };
    for (const Case& c : cases) {
        // Clearing the entry makes each case start from a new one, not from the place the last
        // case reached. The clock stands still until advance(), so the state left over from that
        // case adds no time before the new one is set.
        service->nowPlaying().setNowPlayingInfo(std::nullopt);
        service->nowPlaying().setNowPlayingInfo(song(5.0, c.rate));
        service->nowPlaying().setPlaybackState(c.state);
        clock.advance(10.0);
        EXPECT_EQ(property(kPlayer, "Position").toLongLong(), c.after10s) << int(c.state) << " at " << c.rate;
    }
    // It stops where it got to, and reads back from there.
    service->nowPlaying().setPlaybackState(NowPlayingPlaybackState::playing);
    // The last case left the entry at 5.0. Two seconds of playing make 7.0, and the ten seconds
    // after the stop add nothing.
    clock.advance(2.0);
    service->nowPlaying().setPlaybackState(NowPlayingPlaybackState::stopped);
    clock.advance(10.0);
    EXPECT_EQ(property(kPlayer, "Position").toLongLong(), 7'000'000);
    EXPECT_DOUBLE_EQ(*service->nowPlaying().nowPlayingInfo()->elapsedPlaybackTime, 7.0);
    EXPECT_EQ(property(kPlayer, "PlaybackStatus").toString(), QStringLiteral("Stopped"));
}

// Records PropertiesChanged of the player interface.
class ChangeRecorder : public QObject {
    Q_OBJECT
public:
    // One map for each signal, in order of arrival.
    std::vector<QVariantMap> changes;
public Q_SLOTS:
    // PropertiesChanged is shared by the interfaces on an object path, and its first argument
    // tells which one changed. The last one, the list of invalidated names, is not used.
    void changed(const QString& interface, const QVariantMap& properties, const QStringList&) {
        if (interface == QLatin1String(kPlayer))
            changes.push_back(properties);
    }
};

TEST_F(MprisServiceTest, ChangesAreAnnouncedButNeverThePosition) {
    ChangeRecorder recorder;
    // The slot is looked up by its text at run time, so the signature must match changed() or
    // connect() returns false. This is also why the class needs Q_OBJECT and the moc include at
    // the end.
    ASSERT_TRUE(clientConnection->connect(QString(), QString::fromLatin1(MprisService::kObjectPath),
                                          QStringLiteral("org.freedesktop.DBus.Properties"),
                                          QStringLiteral("PropertiesChanged"), &recorder,
                                          SLOT(changed(QString, QVariantMap, QStringList))));
    // The client's match rule reaches the bus on its own time: announce
    // until the first change gets through.
    bool playing = false;
    // The state flips on each round, so there is a real change to announce every time the
    // condition is tried.
    ASSERT_TRUE(runEventsUntil([&] {
        playing = !playing;
        service->nowPlaying().setPlaybackState(playing ? NowPlayingPlaybackState::playing
                                                       : NowPlayingPlaybackState::paused);
        return !recorder.changes.empty();
    }));
    // Signals keep their order: once the change after "Stopped" is in, every
    // earlier one is too.
    service->nowPlaying().setPlaybackState(NowPlayingPlaybackState::stopped);
    service->nowPlaying().setPlaybackState(NowPlayingPlaybackState::playing);
    const auto status = [&](qsizetype i) {
        return recorder.changes[i].value(QStringLiteral("PlaybackStatus")).toString();
    };
    // How many flips came before is unknown, so only the last two changes are compared. "Stopped"
    // is set just once, which makes the pair unmistakable, and n >= 2 keeps the indexes in range.
    ASSERT_TRUE(runEventsUntil([&] {
        const qsizetype n = qsizetype(recorder.changes.size());
        return n >= 2 && status(n - 2) == u"Stopped" && status(n - 1) == u"Playing";
    }));

    // Nothing announced earlier is still on its way, so from here on signals can be counted
    // exactly.
    recorder.changes.clear();
    service->nowPlaying().setNowPlayingInfo(song(1.0, 1.0));
    service->nowPlaying().setNowPlayingInfo(song(1.5, 1.0));  // only the position moved
    service->remoteCommands().setEnabled(RemoteCommand::nextTrack, true);
    // Three updates, but two announcements: the new metadata and CanGoNext. The step from 1.0 to
    // 1.5 in between must not produce one.
    ASSERT_TRUE(runEventsUntil([&] { return recorder.changes.size() >= 2; }));
    // Gives a signal too many the chance to arrive before the exact count is taken.
    drainEvents();
    EXPECT_EQ(recorder.changes.size(), 2u);
    for (const auto& c : recorder.changes)
        EXPECT_FALSE(c.contains(QStringLiteral("Position")));
    EXPECT_TRUE(recorder.changes[0].contains(QStringLiteral("Metadata")));
    EXPECT_TRUE(recorder.changes[1].value(QStringLiteral("CanGoNext")).toBool());
}

TEST_F(MprisServiceTest, PlayerctlDrivesIt) {
    const QString playerctl = QStandardPaths::findExecutable(QStringLiteral("playerctl"));
    if (playerctl.isEmpty())
        GTEST_SKIP() << "no playerctl";
    enableAll(true);
    service->nowPlaying().setNowPlayingInfo(song(3.0, 1.0));
    service->nowPlaying().setPlaybackState(NowPlayingPlaybackState::paused);
    // Runs the real program and returns what it printed. Events are run until it exits, because it
    // waits for answers from the service in this very thread; QProcess's own blocking wait would
    // hold those up.
    auto run = [&](const QStringList& args) {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Set in the child's environment only, so playerctl finds the private bus as its session
        // bus while this process is left as it was.
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address());
        p.setProcessEnvironment(env);
        p.start(playerctl, QStringList{QStringLiteral("--player=kavio")} + args);
        EXPECT_TRUE(runEventsUntil([&] { return p.state() == QProcess::NotRunning; }));
        return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
    };
    EXPECT_EQ(run({QStringLiteral("status")}), QStringLiteral("Paused"));
    EXPECT_EQ(run({QStringLiteral("metadata"), QStringLiteral("title")}), QStringLiteral("Song"));
    run({QStringLiteral("play-pause")});
    // Asserted first, because back() on an empty vector is undefined.
    ASSERT_FALSE(received.empty());
    EXPECT_EQ(received.back().command, RemoteCommand::togglePlayPause);
}

#include "MprisServiceTest.moc"
