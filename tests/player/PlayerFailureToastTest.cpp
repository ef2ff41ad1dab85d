// What the listener is told when something cannot play: episodes whose host
// is offline and a station that stops sending, through the real player and
// the real streaming backends on loopback servers.

#include "library/CloudDownloadWaiter.h"
#include "library/LibraryManager.h"
#include "model/LocalizationManager.h"
#include "model/ModelContext.h"
#include "model/SettingsManager.h"
#include "model/StoreStack.h"
#include "model/ToastManager.h"
#include "model/Track.h"
#include "model/translations/TranslationTables.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/media/GstAudioEngine.h"
#include "platform/media/GstMediaPlayerEngine.h"
#include "playback/AudioService.h"
#include "playback/VideoPlaybackService.h"
#include "player/ListeningStatsService.h"
#include "player/PlayerManager.h"
#include "podcasts/PodcastStreamingService.h"
#include "support/ConsoleCapture.h"
#include "support/EventLoopWait.h"
#include "support/FakeMediaPlayerBackends.h"
#include "support/FakeOutputDeviceMonitor.h"
#include "support/FakePlayerServices.h"
#include "support/LoopbackHttpServer.h"
#include "support/MediaFixtures.h"

#include <QFile>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTimeZone>
#include <gst/gst.h>
#include <gtest/gtest.h>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <utility>

namespace corvanel::test {
namespace {

// Takes the sound at the pace of the clock without a sound device. Without sync, a station's two
// seconds would be over at once.
GstElement* clockedSink() {
    GstElement* sink = gst_element_factory_make("fakesink", nullptr);
    g_object_set(sink, "sync", TRUE, nullptr);
    return sink;
}

// Gives an empty array when the file cannot be opened.
QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// An address where nothing listens any more.
QUrl offlineURL(const QString& path) {
    // The server takes a port, and its address is read before it is destroyed on return. The
    // address is well formed, but a connection to it finds no listener.
    LoopbackHttpServer gone;
    return gone.url(path);
}

// The player, its backends and the toasts are the real ones. Only the sound output, the audio
// route, the now playing centre and the cloud downloads are replaced.
class PlayerFailureToastTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        GstAudioEngine::ensureGStreamer();
        // Toasts go to one shared manager, so each test starts with an empty one, set before the
        // player exists.
        ToastManager::setShared(std::make_unique<ToastManager>());
        stack = std::make_unique<StoreStack>(dir.filePath(QStringLiteral("CorvanelModel.sqlite")));
        library = std::make_unique<LibraryManager>(nullptr, stack.get());
        defaults = std::make_unique<UserDefaults>(dir.filePath(QStringLiteral("defaults.conf")));
        settings = std::make_unique<SettingsManager>(defaults.get());
        stats = std::make_unique<ListeningStatsService>(&stack->persistentContainer().viewContext(), QTimeZone::utc());
        GstAudioEngine::Options audioOptions;
        audioOptions.makeSink = [] { return clockedSink(); };
        GstMediaPlayerEngine::Options streamOptions;
        // The video and the podcast backend each get an engine of their own, both with sinks that
        // keep to the clock.
        streamOptions.makeAudioSink = [] { return clockedSink(); };
        PlayerManager::Dependencies deps;
        deps.audioService = std::make_unique<AudioService>(std::make_unique<GstAudioEngine>(audioOptions), &monitor);
        deps.videoPlaybackService =
            std::make_unique<VideoPlaybackService>(std::make_unique<GstMediaPlayerEngine>(streamOptions));
        // The stream cache lies in the temporary directory and disappears with it.
        deps.podcastStreamingService = std::make_unique<PodcastStreamingService>(
            std::make_unique<GstMediaPlayerEngine>(streamOptions), dir.filePath(QStringLiteral("stream-cache")));
        deps.audioRouteManager = std::make_unique<FakeAudioRouteMonitor>();
        deps.nowPlaying = std::make_shared<RecordingNowPlayingCenter>();
        deps.cloudDownloads = &cloud;
        deps.listeningStatsService = stats.get();
        deps.settings = settings.get();
        deps.library = library.get();
        deps.defaults = defaults.get();
        deps.randomSeed = 1;
        deps.fileHasVideoStream = [](const QString&) { return false; };
        // Answers that nothing was stored, so a fully received episode does not turn into a local
        // file during a test.
        deps.storeCompletedPodcastStream = [](QUuid, QUrl, QUrl, QString) -> QCoro::Task<std::optional<QUrl>> {
            co_return std::nullopt;
        };
        player = std::make_unique<PlayerManager>(std::move(deps));
    }
    // The player is stopped and released before the objects it points to. The shared toast manager
    // goes last, so it is still there while the player shuts down.
    void TearDown() override {
        if (player)
            player->stop();
        player.reset();
        stats.reset();
        settings.reset();
        defaults.reset();
        library.reset();
        stack.reset();
        ToastManager::setShared(nullptr);
    }

    // The address goes into both the podcast field and the file field, so the episode has no local
    // copy to fall back on.
    std::shared_ptr<Track> episode(const QString& title, const QUrl& url) {
        auto t = stack->persistentContainer().viewContext().insertNew<Track>();
        t->setTitle(title);
        t->setDuration(20);
        t->setIsPodcastEpisode(true);
        t->setPodcastAudioURLString(url.toString());
        t->setFileURLString(url.toString());
        EXPECT_TRUE(stack->persistentContainer().viewContext().save().ok());
        return t;
    }
    // No length is set, as a live stream has none.
    std::shared_ptr<Track> station(const QString& title, const QUrl& url) {
        auto t = stack->persistentContainer().viewContext().insertNew<Track>();
        t->setTitle(title);
        t->setIsLiveStream(true);
        t->setFileURLString(url.toString());
        EXPECT_TRUE(stack->persistentContainer().viewContext().save().ok());
        return t;
    }
    // Lists only what is on screen now. A test that also needs toasts already gone has to collect
    // them from toastsChanged.
    QStringList toasts() const {
        QStringList messages;
        for (const ToastItem& t : ToastManager::shared().toasts())
            messages << t.message;
        return messages;
    }
    // Compares the track itself, so an earlier item that is still playing does not count.
    bool plays(const std::shared_ptr<Track>& t) const {
        return player->playbackState().isPlaying() && player->currentTrack() == t;
    }

    QTemporaryDir dir;
    ConsoleCapture console;
    FakeOutputDeviceMonitor monitor;
    FakeCloudDownloadWaiter cloud;
    std::unique_ptr<StoreStack> stack;
    std::unique_ptr<LibraryManager> library;
    std::unique_ptr<UserDefaults> defaults;
    std::unique_ptr<SettingsManager> settings;
    std::unique_ptr<ListeningStatsService> stats;
    std::unique_ptr<PlayerManager> player;
};

// The first two episodes fail one after the other, and the player has to reach the third without
// help. Each failure leaves one toast that names its own episode.
TEST_F(PlayerFailureToastTest, EpisodesWhoseHostIsOfflineSayWhyAndThePlayerMovesOn) {
    const QString mp3 = dir.filePath(QStringLiteral("episode.mp3"));
    ASSERT_TRUE(writeMediaFixture(mp3, MediaFixture::mp3, 20.0));
    LoopbackHttpServer host;
    host.on(QStringLiteral("/show/3.mp3"), HttpResponse{200, {{"Content-Type", "audio/mpeg"}}, readFile(mp3)});
    // The host is already listening at this point, so a port given up by offlineURL() cannot be
    // the one that serves the third episode.
    auto first = episode(QStringLiteral("Episode 1"), offlineURL(QStringLiteral("/show/1.mp3")));
    auto second = episode(QStringLiteral("Episode 2"), offlineURL(QStringLiteral("/show/2.mp3")));
    auto third = episode(QStringLiteral("Episode 3"), host.url(QStringLiteral("/show/3.mp3")));
    player->setQueue({first, second, third}, 0, std::nullopt, false, PlayMode::sequential);
    player->play();
    ASSERT_TRUE(runEventsUntil([&] { return plays(third); }, 30000)) << toasts().join(u'\n').toStdString();
    const QStringList said = toasts();
    // Exactly two: neither a repeated report of one failure nor a toast for the episode that plays
    // is allowed.
    ASSERT_EQ(said.size(), 2) << said.join(u'\n').toStdString();
    const QString prefixes[] = {QStringLiteral("Couldn’t play “Episode 1”: "), QStringLiteral("Couldn’t play “Episode 2”: ")};
    // The toasts keep the order of the queue. More than three characters have to follow the
    // prefix, so an empty reason fails whatever its wording would have been.
    for (int i = 0; i < 2; ++i) {
        EXPECT_TRUE(said[i].startsWith(prefixes[i])) << said[i].toStdString();
        // The load error's own words follow.
        EXPECT_GT(said[i].size(), prefixes[i].size() + 3) << said[i].toStdString();
    }
    for (const ToastItem& t : ToastManager::shared().toasts())
        EXPECT_EQ(t.type, ToastType::error);
}

TEST_F(PlayerFailureToastTest, AStationThatStopsSendingSaysSoAndTheNextOnePlays) {
    const QString mp3 = dir.filePath(QStringLiteral("radio.mp3"));
    ASSERT_TRUE(writeMediaFixture(mp3, MediaFixture::mp3, 30.0));
    const QByteArray body = readFile(mp3);
    // Shared between the stream callbacks and the test body, hence atomic.
    std::atomic<bool> ending{false};
    LoopbackHttpServer server;
    // The first station sends two seconds of sound, then goes away.
    server.on(QStringLiteral("/dying"), [&](const RecordedRequest&) {
        HttpResponse response{200, {{"Content-Type", "audio/mpeg"}}, {}};
        // Made anew for each request, so a player that connects again gets the sound once more and
        // not an empty answer.
        auto sent = std::make_shared<bool>(false);
        // Called again and again for the next piece; nullopt ends the response. The first call
        // gives the sound, the second one ends it.
        response.stream = [&, sent]() -> std::optional<QByteArray> {
            if (*sent)
                return std::nullopt;
            *sent = true;
            return body.left(2 * 16000);
        };
        return response;
    });
    server.on(QStringLiteral("/steady"), [&](const RecordedRequest&) {
        HttpResponse response{200, {{"Content-Type", "audio/mpeg"}}, {}};
        auto sent = std::make_shared<qsizetype>(0);
        // The first piece goes out at once and each later one after 250 ms. That makes 4000 bytes
        // four times a second, or 16000 bytes a second, the same rate by which the other station's
        // 2 * 16000 bytes are two seconds.
        response.stream = [&, sent]() -> std::optional<QByteArray> {
            if (*sent > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(250));
            if (ending || *sent >= body.size())
                return std::nullopt;
            const QByteArray chunk = body.mid(*sent, 4000);
            *sent += chunk.size();
            return chunk;
        };
        return response;
    });
    // Raises the flag on every way out of the test, a failed assertion included. It is declared
    // after the server and so destroyed before it, which tells an open stream to end before the
    // server goes away.
    struct Ending {
        std::atomic<bool>& flag;
        ~Ending() { flag = true; }
    } endStreams{ending};
    auto dying = station(QStringLiteral("Dying FM"), server.url(QStringLiteral("/dying")));
    auto steady = station(QStringLiteral("Steady FM"), server.url(QStringLiteral("/steady")));
    player->setQueue({dying, steady}, 0, std::nullopt, false, PlayMode::sequential);
    player->play();
    ASSERT_TRUE(runEventsUntil([&] { return plays(steady); }, 30000)) << toasts().join(u'\n').toStdString();
    // It had played: its playback stopped, and why.
    EXPECT_EQ(toasts(), QStringList{QStringLiteral("Playback of “Dying FM” stopped: The stream ended")});
    // Ends the playback while the server is still there, so the steady station cannot add a
    // failure of its own.
    player->stop();
}

// A station that stops, then streams that cannot play, one after the other
// as the player moves on: the toasts say that the station stopped and what
// failed last, two at most on screen, never a pile of them.
TEST_F(PlayerFailureToastTest, TheToastsOfMovingOnAfterAStationStoppedDoNotPile) {
    const QString mp3 = dir.filePath(QStringLiteral("radio.mp3"));
    ASSERT_TRUE(writeMediaFixture(mp3, MediaFixture::mp3, 4.0));
    const QByteArray body = readFile(mp3);
    LoopbackHttpServer server;
    // Two seconds of sound, then the stream ends.
    server.on(QStringLiteral("/dying"), [&](const RecordedRequest&) {
        HttpResponse response{200, {{"Content-Type", "audio/mpeg"}}, {}};
        auto sent = std::make_shared<bool>(false);
        response.stream = [&, sent]() -> std::optional<QByteArray> {
            // Returns the old value and sets the new one in one step: false on the first call,
            // true from then on.
            if (std::exchange(*sent, true))
                return std::nullopt;
            return body.left(2 * 16000);
        };
        return response;
    });
    // Listening briefly lets the system pick a free port. It is closed again at the end of the
    // block, so connections to it are refused, and its number is known for the expected text.
    quint16 closedPort = 0;
    {
        QTcpServer listener;
        ASSERT_TRUE(listener.listen(QHostAddress::LocalHost));
        closedPort = listener.serverPort();
    }
    const QString closed = QStringLiteral("127.0.0.1:%1").arg(closedPort);
    // One station that plays and then ends, followed by three, numbered 2 to 4, whose port is
    // closed. In sequential mode the player runs through all four by itself.
    std::vector<std::shared_ptr<Track>> queue{station(QStringLiteral("Dying FM"), server.url(QStringLiteral("/dying")))};
    for (int i = 2; i <= 4; ++i)
        queue.push_back(station(QStringLiteral("Dying FM (%1)").arg(i),
                                QUrl(QStringLiteral("http://%1/live%2").arg(closed).arg(i))));
    // Set before anything plays, so that the toasts are already worded in German when they are
    // made.
    LocalizationManager::shared().setLanguage(SupportedLanguage::german);
    // Collects each message once, in the order of its first appearance, because the middle ones
    // are gone from the screen by the end.
    QStringList seen;
    // The largest number of toasts on screen at one time. It has to be taken at each change, since
    // a short pile would no longer show at the end.
    qsizetype most = 0;
    // Receiver of the connection below. It is declared after the two variables the lambda writes
    // to, so it is destroyed first and the connection ends before they do.
    QObject watching;
    QObject::connect(&ToastManager::shared(), &ToastManager::toastsChanged, &watching, [&] {
        most = std::max(most, toasts().size());
        for (const QString& message : toasts())
            if (!seen.contains(message))
                seen << message;
    });
    player->setQueue(queue, 0, std::nullopt, false, PlayMode::sequential);
    player->play();
    // Both conditions are needed: the fourth message shows that the last station was tried, and
    // the stopped state that the player gave up at the end of the queue.
    ASSERT_TRUE(runEventsUntil([&] { return seen.size() == 4 && player->playbackState() == PlaybackState::stopped(); },
                               30000))
        << seen.join(u'\n').toStdString();
    drainEvents();
    const QHash<QString, QString>& german = translations::table(SupportedLanguage::german);
    // Builds the expected text from the same table the interface uses, so a reworded translation
    // does not break the test.
    const auto text = [&](const char* key, const QStringList& arguments) {
        return LocalizationManager::fillPlaceholders(german.value(QString::fromLatin1(key)), arguments);
    };
    // The reason names the host and port that refused, which are the same for all three stations.
    const QString refused = text("toast.playback.connectionRefused", {closed});
    // A reason is filled in first and then becomes an argument of the outer sentence. The station
    // that had played is reported as stopped, the ones that never started as failed.
    EXPECT_EQ(seen, (QStringList{text("toast.playback.stopped", {QStringLiteral("Dying FM"),
                                                                 text("toast.playback.streamEnded", {})}),
                                 text("toast.playback.failed", {QStringLiteral("Dying FM (2)"), refused}),
                                 text("toast.playback.failed", {QStringLiteral("Dying FM (3)"), refused}),
                                 text("toast.playback.failed", {QStringLiteral("Dying FM (4)"), refused})}));
    EXPECT_LE(most, 2);
    // What stays: why the station went, and what failed last.
    const QStringList left = toasts();
    // Toasts may already have left the screen by now, so the pair is compared only if two remain.
    // They must then be those of the first station and of number 4; the toasts of 2 and 3 have
    // made way.
    if (left.size() == 2) {
        EXPECT_EQ(left, (QStringList{seen.front(), seen.back()}));
    }
    // The language is shared by the whole process, and other tests expect English texts.
    LocalizationManager::shared().setLanguage(SupportedLanguage::english);
}

// Stations that cannot play, or stop, are named with the reason in the
// interface's language; the player then goes on only as the play mode says.
TEST_F(PlayerFailureToastTest, StationsThatFailSayWhyInTheInterfaceLanguage) {
    const QString mp3 = dir.filePath(QStringLiteral("radio.mp3"));
    ASSERT_TRUE(writeMediaFixture(mp3, MediaFixture::mp3, 30.0));
    const QByteArray body = readFile(mp3);
    std::atomic<bool> ending{false};
    LoopbackHttpServer server;
    // The server itself answers here, so this is a different failure from a refused connection and
    // needs its own reason.
    server.on(QStringLiteral("/gone"), HttpResponse{404, {}, "Not here"});
    // Sound in real time: `limit` bytes (about two seconds), or until the test ends.
    auto realTime = [&](qsizetype limit) {
        return [&, limit](const RecordedRequest&) {
            HttpResponse response{200, {{"Content-Type", "audio/mpeg"}, {"icy-name", "Test FM"}}, {}};
            auto sent = std::make_shared<qsizetype>(0);
            response.stream = [&, sent, limit]() -> std::optional<QByteArray> {
                if (*sent > 0)
                    std::this_thread::sleep_for(std::chrono::milliseconds(250));
                // For the dying station the limit is 32000 bytes, which makes eight pieces of
                // 4000. The ninth call ends the stream, after eight pauses of 250 ms, or two
                // seconds.
                if (ending || *sent >= std::min(limit, body.size()))
                    return std::nullopt;
                const QByteArray chunk = body.mid(*sent, 4000);
                *sent += chunk.size();
                return chunk;
            };
            return response;
        };
    };
    server.on(QStringLiteral("/dying"), realTime(2 * 16000));
    // With the whole body as its limit, this station goes on for the full file unless the flag
    // ends it earlier.
    server.on(QStringLiteral("/steady"), realTime(body.size()));
    struct Ending {
        std::atomic<bool>& flag;
        ~Ending() { flag = true; }
    } endStreams{ending};
    quint16 closedPort = 0;
    {
        QTcpServer listener;
        ASSERT_TRUE(listener.listen(QHostAddress::LocalHost));
        closedPort = listener.serverPort();
    }
    // Used twice: as the host in the station's address and as the argument that the toast has to
    // show.
    const QString closed = QStringLiteral("127.0.0.1:%1").arg(closedPort);
    struct Case {
        QUrl url;
        const char* reasonKey;
        // Fills the placeholder of the reason; it stays empty for reasons that name nothing.
        QString argument;
        PlayMode mode;
        const char* toastKey;  // a station that played stopped; the others could not play
    };
    // The dying station appears twice with the same reason and toast. Only the play mode differs:
    // sequential goes on to the next station, single does not.
    const Case cases[] = {
        {QUrl(QStringLiteral("http://%1/live").arg(closed)), "toast.playback.connectionRefused", closed,
         PlayMode::sequential, "toast.playback.failed"},
        {server.url(QStringLiteral("/gone")), "toast.playback.notFound", {}, PlayMode::sequential,
         "toast.playback.failed"},
        {server.url(QStringLiteral("/dying")), "toast.playback.streamEnded", {}, PlayMode::sequential,
         "toast.playback.stopped"},
        {server.url(QStringLiteral("/dying")), "toast.playback.streamEnded", {}, PlayMode::single,
         "toast.playback.stopped"},
    };
    LocalizationManager::shared().setLanguage(SupportedLanguage::arabic);
    const QHash<QString, QString>& arabic = translations::table(SupportedLanguage::arabic);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url.toString().toStdString());
        // A fresh manager for each case, so that the toast of the case before is not counted in
        // this one.
        ToastManager::setShared(std::make_unique<ToastManager>());
        auto failing = station(QStringLiteral("Failing FM"), c.url);
        auto steady = station(QStringLiteral("Steady FM"), server.url(QStringLiteral("/steady")));
        player->setQueue({failing, steady}, 0, std::nullopt, false, c.mode);
        player->play();
        if (c.mode == PlayMode::single) {
            // The toast is awaited first, because the player was stopped at the end of the case
            // before, and that state alone would prove nothing.
            ASSERT_TRUE(runEventsUntil([&] { return !toasts().isEmpty(); }, 30000));
            ASSERT_TRUE(runEventsUntil([&] { return player->playbackState() == PlaybackState::stopped(); }));
            EXPECT_EQ(player->currentTrack(), failing) << "single mode stops after the station";
        } else {
            // Once the steady station plays, the failing one has been dealt with and its toast
            // must be there.
            ASSERT_TRUE(runEventsUntil([&] { return plays(steady); }, 30000)) << toasts().join(u'\n').toStdString();
        }
        const QString reason = LocalizationManager::fillPlaceholders(arabic.value(QString::fromLatin1(c.reasonKey)),
                                                                     {c.argument});
        const QString expected = LocalizationManager::fillPlaceholders(arabic.value(QString::fromLatin1(c.toastKey)),
                                                                       {QStringLiteral("Failing FM"), reason});
        // Exactly one toast: the failure is reported once, and the station that follows adds
        // nothing.
        EXPECT_EQ(toasts(), QStringList{expected});
        // Ends the steady station before the next case sets its queue.
        player->stop();
    }
    LocalizationManager::shared().setLanguage(SupportedLanguage::english);
}

}  // namespace
}  // namespace corvanel::test
