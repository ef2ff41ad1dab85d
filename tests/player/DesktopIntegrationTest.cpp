// The player behind MPRIS on a bus of the test's own: what a sound menu or
// playerctl would do and see.
#include "platform/desktop/MprisService.h"
#include "playback/NowPlayingInfoManager.h"
#include "player/MediaKeyHandler.h"

#include "player/PlaybackBackends.h"
#include "player/PlayerEventRecorder.h"
#include "player/PlayerFixture.h"
#include "player/PlayerPlaybackModes.h"
#include "player/PlayerState.h"
#include "player/PlayerTimeline.h"
#include "support/MediaFixtures.h"
#include "support/PrivateDBus.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <gtest/gtest.h>

using namespace corvanel;
using namespace corvanel::test;

// Everything runs in one thread over two connections to one daemon: the service answers on the
// first and the tests ask on the second. A request therefore travels through the bus and back, and
// is answered only while the event loop turns. The helpers below do that turning, so a test body
// can read like a row of plain calls.
class DesktopIntegrationTest : public PlayerFixture {
protected:
    // Objects are built from the bus inwards: connections, service, Now Playing, player, key
    // handler, since each takes something from the ones before it. Without a daemon the skip
    // leaves those made here null; googletest still runs TearDown then, and resetting an empty
    // pointer does nothing.
    void SetUp() override {
        PlayerFixture::SetUp();
        if (!bus.isRunning())
            GTEST_SKIP() << "no dbus-daemon";
        // The second argument is Qt's own label for the connection, not a name on the bus. Two
        // labels are needed: asking twice for the same one would hand back the same connection,
        // and the client would then be talking to itself. TearDown closes the connections by these
        // labels.
        server = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(bus.address(), QStringLiteral("kavio")));
        client = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(bus.address(), QStringLiteral("menu")));
        mpris = std::make_unique<MprisService>(*server);
        ASSERT_TRUE(mpris->registerOnBus());
        // Kept in a member because the player gets a shared pointer to it with a deleter that does
        // nothing. The fixture stays the owner, so this object has to outlive the player.
        nowPlaying = std::make_unique<NowPlayingInfoManager>(mpris->nowPlaying());
        // The player tells this Now Playing what it does.
        makePlayer(std::shared_ptr<NowPlayingCenter>(nowPlaying.get(), [](NowPlayingCenter*) {}));
        keys = std::make_unique<MediaKeyHandler>(
            MediaKeyHandler::Parts{*player, player->state(), player->eventRecorder(), player->modes()}, *library,
            mpris->remoteCommands());
        keys->setupRemoteCommands();
        keys->setupObservers();
        // Set after the handler exists, because the lambda looks `keys` up at the moment it is
        // called.
        nowPlaying->setLikeStateUpdater([this] { keys->updateLikeCommandState(); });
    }
    // Takes things down against the order of SetUp. The handler was given references into the
    // player, the player has a pointer that does not own Now Playing, and Now Playing writes to a
    // centre belonging to the service. The two connections close last, when nothing here uses them
    // any more.
    void TearDown() override {
        keys.reset();
        player.reset();
        nowPlaying.reset();
        mpris.reset();
        QDBusConnection::disconnectFromBus(QStringLiteral("kavio"));
        QDBusConnection::disconnectFromBus(QStringLiteral("menu"));
        PlayerFixture::TearDown();
    }

    // Calls asynchronously and turns the event loop until the reply is in. The service lives in
    // this same thread, so a blocking call would stop the loop that has to deliver the request to
    // it, and would wait for an answer that cannot come. When the wait fails the test is marked
    // failed but goes on.
    QDBusMessage call(const QString& interface, const QString& method, const QVariantList& args = {}) {
        QDBusMessage m = QDBusMessage::createMethodCall(QStringLiteral("org.mpris.MediaPlayer2.kavio"),
                                                        QStringLiteral("/org/mpris/MediaPlayer2"), interface, method);
        m.setArguments(args);
        QDBusPendingCall pending = client->asyncCall(m);
        EXPECT_TRUE(runEventsUntil([&] { return pending.isFinished(); }));
        return pending.reply();
    }
    // The reply to Get carries one argument, the value wrapped in a D-Bus variant, which is
    // unwrapped here. An empty reply becomes an invalid QVariant, and that reads as false, 0 or an
    // empty string in the callers' conversions.
    QVariant property(const char* name) {
        const QDBusMessage reply =
            call(QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"),
                 {QStringLiteral("org.mpris.MediaPlayer2.Player"), QString::fromLatin1(name)});
        return reply.arguments().isEmpty() ? QVariant() : reply.arguments().first().value<QDBusVariant>().variant();
    }
    // QtDBus leaves a map inside a variant marshalled as a QDBusArgument, so it needs the cast
    // before its keys can be read. Nothing is kept between calls: each one asks the bus again,
    // which lets a wait loop notice a new key.
    QVariantMap metadata() { return qdbus_cast<QVariantMap>(property("Metadata").value<QDBusArgument>()); }
    // Returns after the reply has come, so the service has handled the command by then. What the
    // player starts in consequence may still be under way, which is why PlayPause is followed by
    // settle(). The underscore keeps the name apart from the fixture's `player`.
    void player_(const char* method, const QVariantList& args = {}) {
        call(QStringLiteral("org.mpris.MediaPlayer2.Player"), QString::fromLatin1(method), args);
    }
    // playerctl on the test's bus; its output, or nothing when it is not installed.
    std::optional<QString> playerctl(const QStringList& args) {
        const QString program = QStandardPaths::findExecutable(QStringLiteral("playerctl"));
        if (program.isEmpty())
            return std::nullopt;
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The child inherits the whole environment except for the session bus, which is replaced,
        // so it finds this test's service and not a player on the user's desktop.
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address());
        p.setProcessEnvironment(env);
        p.start(program, QStringList{QStringLiteral("--player=kavio")} + args);
        // The loop turns here for the same reason as in call(): playerctl puts its questions to
        // the service in this thread. QProcess::waitForFinished would hold up the answers. A
        // process that fails to start also ends as NotRunning, so the wait covers that case.
        EXPECT_TRUE(runEventsUntil([&] { return p.state() == QProcess::NotRunning; }));
        return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
    }
    // Moves the fake clock in the steps of the audio backend's timer.
    void playFor(double seconds) {
        // The last step takes what is left: 10.1 s is forty steps of 0.25 and one of 0.1. The
        // small margin keeps a rounding remainder from becoming a step of its own. Events are
        // drained once at the end, after the whole stretch.
        for (double t = 0; t < seconds - 1e-9; t += 0.25)
            clock.advance(std::min(0.25, seconds - t));
        drainEvents();
    }
    // What the player tells Now Playing when its track changes.
    void publish() {
        nowPlaying->updateNowPlaying(player->currentTrack(), 0, 180,
                                     player->playbackState() == PlaybackState::playing() ? 1.0 : 0.0);
    }

    // Declared first and so destroyed last: the connections in the members after it still have
    // their daemon when they go.
    PrivateDBus bus;
    std::unique_ptr<QDBusConnection> server;
    std::unique_ptr<QDBusConnection> client;
    std::unique_ptr<MprisService> mpris;
    std::unique_ptr<NowPlayingInfoManager> nowPlaying;
    std::unique_ptr<MediaKeyHandler> keys;
};

TEST_F(DesktopIntegrationTest, TheSoundMenuDrivesThePlayerAndSeesItsTrack) {
    for (const char* can : {"CanPlay", "CanPause", "CanGoNext", "CanGoPrevious", "CanSeek"})
        EXPECT_FALSE(property(can).toBool()) << can << " with no track";

    auto list = tracks(3);
    list[0]->setId(QUuid::fromRfc4122(QByteArray::fromHex("0102030405060708090a0b0c0d0e0f10")));
    // Artwork is given before the queue is set, so that the track already has a picture when it is
    // published.
    list[0]->setArtworkData(makeJPEG(1200, 1200));
    player->setQueue(list, 0, std::nullopt, false, PlayMode::sequential);
    drainEvents();
    publish();
    EXPECT_TRUE(property("CanGoNext").toBool());
    // The object path ends in the first eight bytes of the id in reverse order: 01 02 ... 08 gives
    // 0807060504030201. The id is fixed above so that this can be written out.
    EXPECT_EQ(metadata().value(QStringLiteral("mpris:trackid")).value<QDBusObjectPath>().path(),
              QStringLiteral("/org/mpris/MediaPlayer2/kavio/track/0807060504030201"));
    // The picture's URL may arrive later than the rest of the entry, so it is waited for. Each
    // probe is a fresh Get on the bus.
    ASSERT_TRUE(runEventsUntil([&] { return metadata().contains(QStringLiteral("mpris:artUrl")); }));
    const QUrl art(metadata().value(QStringLiteral("mpris:artUrl")).toString());
    EXPECT_TRUE(QFileInfo::exists(art.toLocalFile())) << art.toString().toStdString();

    player_("PlayPause");
    ASSERT_TRUE(settle());
    EXPECT_EQ(player->playbackState(), PlaybackState::playing());

    // The position is in microseconds, so 42'000'000 is 42 s. Its type matters: D-Bus matches
    // methods by signature, and a plain int would go out as a 32-bit value. The track path is the
    // service's current one, so the request names the track that is playing.
    player_("SetPosition", {QVariant::fromValue(QDBusObjectPath(mpris->trackID())), qlonglong(42'000'000)});
    EXPECT_NEAR(player->backends().audio().currentPlaybackTime(), 42.0, 0.5);

    player_("Next");
    EXPECT_EQ(player->state().currentIndex(), 1);
}

TEST_F(DesktopIntegrationTest, TheStudyLineIsTheTitleWhileItPlays) {
    auto list = tracks(1);
    player->setQueue(list, 0, std::nullopt, false, PlayMode::sequential);
    drainEvents();
    publish();
    TimedSubtitleLine l;
    l.start = 1.0;
    l.end = 2.0;
    l.text = QStringLiteral("Bonjour tout le monde");
    // 1.5 lies within the line's 1.0 to 2.0, so the line takes the title's place and the track's
    // own title moves to the artist field, where it can still be read.
    nowPlaying->updateSubtitleLines(list[0]->id(), {l}, 1.5);
    EXPECT_EQ(metadata().value(QStringLiteral("xesam:title")).toString(), QStringLiteral("Bonjour tout le monde"));
    EXPECT_EQ(metadata().value(QStringLiteral("xesam:artist")).toStringList(), QStringList{list[0]->title()});
    // 3.0 is past the end of the line. Moving the time on is enough to bring the track's title
    // back, without handing over the lines again.
    nowPlaying->updateElapsedTime(3.0, 180);
    EXPECT_EQ(metadata().value(QStringLiteral("xesam:title")).toString(), list[0]->title());
}

TEST_F(DesktopIntegrationTest, TheEndOfTheQueueIsStoppedForTheSoundMenu) {
    auto list = tracks(2, 3.0);
    player->setQueue(list, 0, std::nullopt, false, PlayMode::sequential);
    ASSERT_TRUE(playAndWait());
    EXPECT_EQ(property("PlaybackStatus").toString(), QStringLiteral("Playing"));
    // Half a second more than the first track's 3 s, so the player has to go on to the second by
    // itself.
    playFor(3.5);
    ASSERT_TRUE(waitUntilPlayingCurrent());
    EXPECT_EQ(player->state().currentIndex(), 1);
    EXPECT_EQ(property("PlaybackStatus").toString(), QStringLiteral("Playing"));

    // The last track plays out: nothing follows it.
    playFor(4.0);
    ASSERT_EQ(player->playbackState(), PlaybackState::stopped());
    EXPECT_EQ(property("PlaybackStatus").toString(), QStringLiteral("Stopped"));
    // Time going by after the end must not bring back another status.
    playFor(5.0);
    EXPECT_EQ(property("PlaybackStatus").toString(), QStringLiteral("Stopped"));
    if (const auto status = playerctl({QStringLiteral("status")})) {
        EXPECT_EQ(*status, QStringLiteral("Stopped"));
    }

    // Playing again is playing again.
    ASSERT_TRUE(playAndWait());
    EXPECT_EQ(property("PlaybackStatus").toString(), QStringLiteral("Playing"));
    if (const auto status = playerctl({QStringLiteral("status")})) {
        EXPECT_EQ(*status, QStringLiteral("Playing"));
    }
}

TEST_F(DesktopIntegrationTest, ThePositionFollowsARateChange) {
    auto list = tracks(1, 180.0);
    player->setQueue(list, 0, std::nullopt, false, PlayMode::sequential);
    ASSERT_TRUE(playAndWait());
    // 10.1 is chosen off the 0.25 s grid, so the first rate change falls between two regular steps
    // of the clock.
    playFor(10.1);
    const double start = player->backends().audio().currentPlaybackTime();
    ASSERT_NEAR(start, 10.1, 0.01);

    std::vector<qlonglong> seeked;
    QObject::connect(mpris.get(), &MprisService::seeked, [&](qlonglong p) { seeked.push_back(p); });
    // The rate as the desktop writes it, then as the window sets it.
    struct Case {
        double rate;
        bool fromBus;
    };
    // Summed by hand alongside the player. From 10.1, the 30.7 s played at each rate lead to 56.15
    // at 1.5, 79.175 at 0.75 and 140.575 at 2.0. That stays below the track's 180 s, so its end
    // does not interfere.
    double expected = start;
    for (const Case c : {Case{1.5, true}, Case{0.75, false}, Case{2.0, true}}) {
        if (c.fromBus) {
            call(QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Set"),
                 {QStringLiteral("org.mpris.MediaPlayer2.Player"), QStringLiteral("Rate"),
                  QVariant::fromValue(QDBusVariant(c.rate))});
        } else {
            player->modes().setPlaybackRate(float(c.rate));
        }
        ASSERT_FLOAT_EQ(player->backends().audio().playbackRate(), float(c.rate));
        // 1.5, 0.75 and 2.0 are exact in a float, so passing through the player's float loses
        // nothing and the comparison can be strict.
        EXPECT_DOUBLE_EQ(property("Rate").toDouble(), c.rate);
        // Read between two reports of the backend too.
        for (const double seconds : {0.3, 30.0, 0.4}) {
            playFor(seconds);
            expected += seconds * c.rate;
            // The backend is held to 0.01 s first, so a miss in the next line is the published
            // position's and not the player's. That one may be 0.3 s off; ignoring a change from
            // 1.0 to 1.5 would put it 15 s off after the 30 s stretch.
            ASSERT_NEAR(player->backends().audio().currentPlaybackTime(), expected, 0.01);
            EXPECT_NEAR(property("Position").toLongLong() / 1e6, expected, 0.3) << "rate " << c.rate;
        }
        if (const auto position = playerctl({QStringLiteral("position")})) {
            EXPECT_NEAR(position->toDouble(), expected, 0.3) << "rate " << c.rate;
        }
    }
    EXPECT_TRUE(seeked.empty()) << "a rate change is no jump";

    // The entry published again (a picture, a study line, a state with no
    // time) stays where playing has taken it.
    playFor(0.3);
    expected += 0.3 * 2.0;
    // No time is passed here, so the position has to be carried on from what was known before: 0.3
    // s at double speed is 0.6 s further. Falling back to the last reported time, or to zero,
    // would show as a jump.
    nowPlaying->updatePlaybackState(true, std::nullopt, 2.0);
    EXPECT_NEAR(property("Position").toLongLong() / 1e6, expected, 0.3);
    nowPlaying->updateSubtitleLines(list[0]->id(), {}, player->timeline().currentTime());
    EXPECT_NEAR(property("Position").toLongLong() / 1e6, expected, 0.3);
    EXPECT_TRUE(seeked.empty());

    // Paused, the position stands; the rate the desktop sees stays the last one.
    player->pause();
    drainEvents();
    const double paused = property("Position").toLongLong() / 1e6;
    playFor(5.0);
    // Compared strictly: five seconds of clock while paused may not move the position at all.
    EXPECT_DOUBLE_EQ(property("Position").toLongLong() / 1e6, paused);
    EXPECT_EQ(property("PlaybackStatus").toString(), QStringLiteral("Paused"));
    EXPECT_DOUBLE_EQ(property("Rate").toDouble(), 2.0);
}
