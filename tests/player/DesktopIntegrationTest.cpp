// The player behind MPRIS on a bus of the test's own: what a sound menu or
// playerctl would do and see.
#include "platform/desktop/MprisService.h"
#include "playback/NowPlayingInfoManager.h"
#include "player/MediaKeyHandler.h"

#include "player/PlayerFixture.h"
#include "support/MediaFixtures.h"
#include "support/PrivateDBus.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QFileInfo>
#include <gtest/gtest.h>

using namespace corvanel;
using namespace corvanel::test;

class DesktopIntegrationTest : public PlayerFixture {
protected:
    void SetUp() override {
        PlayerFixture::SetUp();
        if (!bus.isRunning())
            GTEST_SKIP() << "no dbus-daemon";
        server = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(bus.address(), QStringLiteral("kavio")));
        client = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(bus.address(), QStringLiteral("menu")));
        mpris = std::make_unique<MprisService>(*server);
        ASSERT_TRUE(mpris->registerOnBus());
        nowPlaying = std::make_unique<NowPlayingInfoManager>(*mpris);
        keys = std::make_unique<MediaKeyHandler>(*player, *library, *mpris);
        keys->setupRemoteCommands();
        keys->setupObservers();
        nowPlaying->setLikeStateUpdater([this] { keys->updateLikeCommandState(); });
    }
    void TearDown() override {
        keys.reset();
        nowPlaying.reset();
        mpris.reset();
        QDBusConnection::disconnectFromBus(QStringLiteral("kavio"));
        QDBusConnection::disconnectFromBus(QStringLiteral("menu"));
        PlayerFixture::TearDown();
    }

    QDBusMessage call(const QString& interface, const QString& method, const QVariantList& args = {}) {
        QDBusMessage m = QDBusMessage::createMethodCall(QStringLiteral("org.mpris.MediaPlayer2.kavio"),
                                                        QStringLiteral("/org/mpris/MediaPlayer2"), interface, method);
        m.setArguments(args);
        QDBusPendingCall pending = client->asyncCall(m);
        EXPECT_TRUE(runEventsUntil([&] { return pending.isFinished(); }));
        return pending.reply();
    }
    QVariant property(const char* name) {
        const QDBusMessage reply =
            call(QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"),
                 {QStringLiteral("org.mpris.MediaPlayer2.Player"), QString::fromLatin1(name)});
        return reply.arguments().isEmpty() ? QVariant() : reply.arguments().first().value<QDBusVariant>().variant();
    }
    QVariantMap metadata() { return qdbus_cast<QVariantMap>(property("Metadata").value<QDBusArgument>()); }
    void player_(const char* method, const QVariantList& args = {}) {
        call(QStringLiteral("org.mpris.MediaPlayer2.Player"), QString::fromLatin1(method), args);
    }
    // What the player tells Now Playing when its track changes.
    void publish() {
        nowPlaying->updateNowPlaying(player->currentTrack(), 0, 180,
                                     player->playbackState() == PlaybackState::playing() ? 1.0 : 0.0);
    }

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
    list[0]->setArtworkData(makeJPEG(1200, 1200));
    player->setQueue(list, 0, std::nullopt, false, PlayMode::sequential);
    drainEvents();
    publish();
    EXPECT_TRUE(property("CanGoNext").toBool());
    EXPECT_EQ(metadata().value(QStringLiteral("mpris:trackid")).value<QDBusObjectPath>().path(),
              QStringLiteral("/org/mpris/MediaPlayer2/kavio/track/0807060504030201"));
    ASSERT_TRUE(runEventsUntil([&] { return metadata().contains(QStringLiteral("mpris:artUrl")); }));
    const QUrl art(metadata().value(QStringLiteral("mpris:artUrl")).toString());
    EXPECT_TRUE(QFileInfo::exists(art.toLocalFile())) << art.toString().toStdString();

    player_("PlayPause");
    ASSERT_TRUE(settle());
    EXPECT_EQ(player->playbackState(), PlaybackState::playing());

    player_("SetPosition", {QVariant::fromValue(QDBusObjectPath(mpris->trackID())), qlonglong(42'000'000)});
    EXPECT_NEAR(player->audioService().currentPlaybackTime(), 42.0, 0.5);

    player_("Next");
    EXPECT_EQ(player->currentIndex(), 1);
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
    nowPlaying->updateSubtitleLines(list[0]->id(), {l}, 1.5);
    EXPECT_EQ(metadata().value(QStringLiteral("xesam:title")).toString(), QStringLiteral("Bonjour tout le monde"));
    EXPECT_EQ(metadata().value(QStringLiteral("xesam:artist")).toStringList(), QStringList{list[0]->title()});
    nowPlaying->updateElapsedTime(3.0, 180);
    EXPECT_EQ(metadata().value(QStringLiteral("xesam:title")).toString(), list[0]->title());
}
