// Episodes from hosts that fail, through the real player and GStreamer:
// what is buffered plays, failures from one host stop the queue once with
// one toast, and the requests each host gets stay few.

#include "library/CloudDownloadWaiter.h"
#include "library/LibraryManager.h"
#include "model/LocalizationManager.h"
#include "model/ModelContext.h"
#include "model/SettingsManager.h"
#include "model/StoreStack.h"
#include "model/SupportedLanguage.h"
#include "model/ToastStringKey.h"
#include "model/ToastManager.h"
#include "model/Track.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/media/GstAudioEngine.h"
#include "platform/media/GstMediaPlayerEngine.h"
#include "playback/AudioService.h"
#include "player/ListeningStatsService.h"
#include "player/PlayerManager.h"
#include "podcasts/PodcastResourceLoader.h"
#include "podcasts/PodcastStreamingService.h"
#include "support/ConsoleCapture.h"
#include "support/EpisodeServer.h"
#include "support/EventLoopWait.h"
#include "support/FakeMediaPlayerBackends.h"
#include "support/FakeOutputDeviceMonitor.h"
#include "support/FakePlayerServices.h"
#include "support/MediaFixtures.h"
#include "support/RangeHost.h"

#include <QFile>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTimeZone>
#include <gst/gst.h>
#include <gtest/gtest.h>
#include <iostream>
#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <vector>

namespace corvanel::test {
namespace {

// In real time, so an episode plays as long as its bytes last.
GstElement* clockedSink() {
    GstElement* sink = gst_element_factory_make("fakesink", nullptr);
    g_object_set(sink, "sync", TRUE, nullptr);
    return sink;
}

class PodcastHostFailureTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        GstAudioEngine::ensureGStreamer();
        ToastManager::setShared(std::make_unique<ToastManager>());
        stack = std::make_unique<StoreStack>(dir.filePath(QStringLiteral("CorvanelModel.sqlite")));
        library = std::make_unique<LibraryManager>(nullptr, stack.get());
        defaults = std::make_unique<UserDefaults>(dir.filePath(QStringLiteral("defaults.conf")));
        settings = std::make_unique<SettingsManager>(defaults.get());
        stats = std::make_unique<ListeningStatsService>(&stack->persistentContainer().viewContext(), QTimeZone::utc());
        GstAudioEngine::Options audioOptions;
        audioOptions.makeSink = [] { return clockedSink(); };
        GstMediaPlayerEngine::Options streamOptions;
        streamOptions.makeAudioSink = [] { return clockedSink(); };
        PlayerManager::Dependencies deps;
        deps.audioService = std::make_unique<AudioService>(std::make_unique<GstAudioEngine>(audioOptions), &monitor);
        deps.videoPlaybackService = std::make_unique<FakeVideoPlaybackBackend>();
        auto streaming = std::make_unique<PodcastStreamingService>(std::make_unique<GstMediaPlayerEngine>(streamOptions),
                                                                   dir.filePath(QStringLiteral("stream-cache")));
        podcasts = streaming.get();
        deps.podcastStreamingService = std::move(streaming);
        deps.audioRouteManager = std::make_unique<FakeAudioRouteMonitor>();
        deps.nowPlaying = std::make_shared<RecordingNowPlayingCenter>();
        deps.cloudDownloads = &cloud;
        deps.listeningStatsService = stats.get();
        deps.settings = settings.get();
        deps.library = library.get();
        deps.defaults = defaults.get();
        deps.randomSeed = 1;
        deps.fileHasVideoStream = [](const QString&) { return false; };
        player = std::make_unique<PlayerManager>(std::move(deps));
        // Every report of the service passes here first: the loader of each
        // episode is seen while it is current.
        sampler.forward = podcasts->delegate();
        sampler.seen = [this] {
            if (auto loader = podcasts->resourceLoader(); loader && (loaders.empty() || loaders.back() != loader))
                loaders.push_back(std::move(loader));
        };
        podcasts->setDelegate(&sampler);
        QObject::connect(player.get(), &PlayerManager::currentTrackChanged, player.get(),
                         [this](const std::shared_ptr<Track>& t) {
                             if (t)
                                 tried.insert(t->title());
                         });
        QObject::connect(player.get(), &PlayerManager::timeUpdated, player.get(), [this](double time, double) {
            if (const auto t = player->currentTrack())
                reached[t->title()] = std::max(reached[t->title()], time);
        });
    }
    void TearDown() override {
        if (player)
            player->stop();
        player.reset();
        ToastManager::setShared(nullptr);
        LocalizationManager::setShared(nullptr);
    }

    QByteArray episodeFile(double seconds) {
        const QString path = dir.filePath(QStringLiteral("source.mp3"));
        EXPECT_TRUE(writeMediaFixture(path, MediaFixture::mp3, seconds));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return file.readAll();
    }
    std::vector<std::shared_ptr<Track>> episodes(const QUrl& url, int count, double seconds) {
        ModelContext& view = stack->persistentContainer().viewContext();
        std::vector<std::shared_ptr<Track>> list;
        for (int i = 1; i <= count; ++i) {
            auto episode = view.insertNew<Track>();
            episode->setTitle(QStringLiteral("Episode %1").arg(i));
            episode->setDuration(seconds);
            episode->setIsPodcastEpisode(true);
            QUrl address = url;
            address.setQuery(QStringLiteral("n=%1").arg(i));
            episode->setPodcastAudioURLString(address.toString());
            episode->setFileURLString(address.toString());
            list.push_back(episode);
        }
        EXPECT_TRUE(view.save().ok());
        return list;
    }
    // Plays the queue until the player gives up (or a broken test's deadline).
    void playUntilStopped(const std::vector<std::shared_ptr<Track>>& queue) {
        player->setQueue(queue, 0, std::nullopt, false, PlayMode::sequential);
        player->play();
        const bool stopped = runEventsUntil(
            [&] {
                const PlaybackState s = player->playbackState();
                return !tried.empty() && (s == PlaybackState::stopped() || s == PlaybackState::idle());
            },
            60000);
        EXPECT_TRUE(stopped) << player->playbackState().diagnosticName().toStdString();
        // The toasts shown by then are on the list once the loop turns.
        drainEvents();
    }
    QStringList toastTexts() const {
        QStringList texts;
        for (const ToastItem& t : ToastManager::shared().toasts())
            texts << t.message;
        return texts;
    }

    QTemporaryDir dir;
    std::unique_ptr<StoreStack> stack;
    std::unique_ptr<LibraryManager> library;
    std::unique_ptr<UserDefaults> defaults;
    std::unique_ptr<SettingsManager> settings;
    std::unique_ptr<ListeningStatsService> stats;
    FakeOutputDeviceMonitor monitor;
    FakeCloudDownloadWaiter cloud;
    ConsoleCapture console;
    std::unique_ptr<PlayerManager> player;
    std::set<QString> tried;
    std::map<QString, double> reached;
    PodcastStreamingService* podcasts = nullptr;
    // The loader of each episode tried, kept to read what it asked for.
    std::vector<std::shared_ptr<PodcastResourceLoader>> loaders;

    struct Sampler : PodcastStreamingServiceDelegate {
        PodcastStreamingServiceDelegate* forward = nullptr;
        std::function<void()> seen;
        void podcastStreamingServiceDidChangeState(const PlaybackState& state) override {
            seen();
            forward->podcastStreamingServiceDidChangeState(state);
        }
        void podcastStreamingServiceDidUpdateTime(double seconds) override {
            forward->podcastStreamingServiceDidUpdateTime(seconds);
        }
        void podcastStreamingServiceDidFinishPlaying() override { forward->podcastStreamingServiceDidFinishPlaying(); }
        void podcastStreamingServiceDidFail(const AudioError& error) override {
            seen();
            forward->podcastStreamingServiceDidFail(error);
        }
        void podcastStreamingServiceDidNotify() override { forward->podcastStreamingServiceDidNotify(); }
        void podcastStreamingServiceDidCompleteCache(const PodcastStreamCacheFile& file) override {
            forward->podcastStreamingServiceDidCompleteCache(file);
        }
    } sampler;
    // What each episode's loader asked for, [first, end) in order. The host
    // may see more: the HTTP client sends a request again by itself when the
    // host closed before any answer.
    std::vector<std::vector<std::pair<qint64, qint64>>> asked() const {
        std::vector<std::vector<std::pair<qint64, qint64>>> all;
        for (const auto& loader : loaders)
            all.push_back(loader->rangesAsked());
        return all;
    }
};

// A host that dies at 40 % of each file: each episode plays what arrived,
// and a second one failing the same way stops the queue with one toast.
TEST_F(PodcastHostFailureTest, AHostThatDiesMidEpisodePlaysWhatArrivedThenStopsOnce) {
    const double seconds = 4.0;
    const QByteArray content = episodeFile(seconds);
    RangeHost server(content);
    server.closeFromByte = content.size() * 4 / 10;
    playUntilStopped(episodes(server.url("/show/episode.mp3"), 5, seconds));
    // The first episode played the most of what arrived (40 %) before it
    // failed; the time is told a few times a second, late on a busy machine.
    EXPECT_GE(reached[QStringLiteral("Episode 1")], seconds * 0.2);
    EXPECT_EQ(tried.size(), 2u);
    const QStringList toasts = toastTexts();
    ASSERT_EQ(toasts.size(), 1) << toasts.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(toasts.front().contains(QStringLiteral("127.0.0.1"))) << toasts.front().toStdString();
    // Per episode (one chunk holds the whole file): the probe, then the
    // chunk three times, the last two from where the host hung up.
    const qint64 size = content.size();
    const qint64 dead = size * 4 / 10;
    ASSERT_EQ(loaders.size(), 2u);
    for (const auto& episode : asked()) {
        ASSERT_EQ(episode.size(), 4u);
        EXPECT_EQ(episode[0], std::make_pair(qint64(0), qint64(2)));
        EXPECT_EQ(episode[1], std::make_pair(qint64(2), size));
        EXPECT_EQ(episode[2], episode[3]);
        EXPECT_GT(episode[2].first, 2);
        EXPECT_LE(episode[2].first, dead);
        EXPECT_EQ(episode[2].second, size);
    }
    std::cout << "[ dying host ] requests: " << server.requestCount() << "\n";
}

// A host that breaks off one answer (the probe right after its headers, or
// the first one after it right after the headers or after 1 KiB) and serves
// every other one: the episode plays to its end, and nothing is said.
TEST_F(PodcastHostFailureTest, AHostThatBreaksOffOneAnswerStillPlaysTheEpisode) {
    const double seconds = 1.5;
    const QByteArray content = episodeFile(seconds);
    const qint64 size = content.size();
    struct Case {
        const char* name;
        int answer;  // 1: the probe
        qint64 sent;
        std::vector<std::pair<qint64, qint64>> asked;
    };
    // The probe's headers tell the length, so the start is asked for before
    // the probe is asked again.
    const Case cases[] = {
        {"probe closed after its headers", 1, 0, {{0, 2}, {2, size}, {0, 2}}},
        {"start closed after its headers", 2, 0, {{0, 2}, {2, size}, {2, size}}},
        {"start closed after 1 KiB", 2, 1024, {{0, 2}, {2, size}, {2 + 1024, size}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tried.clear();
        reached.clear();
        loaders.clear();
        ToastManager::setShared(std::make_unique<ToastManager>());
        EpisodeServer server(content, QStringLiteral("/show/episode.mp3"));
        server.breakAnswerNumber = c.answer;
        server.breakAfterBytes = c.sent;
        playUntilStopped(episodes(server.url(), 1, seconds));
        EXPECT_EQ(toastTexts(), QStringList()) << toastTexts().join(QLatin1Char('\n')).toStdString();
        EXPECT_GE(reached[QStringLiteral("Episode 1")], seconds * 0.5);
        ASSERT_EQ(loaders.size(), 1u);
        const auto seen = asked().front();
        if (c.answer == 1) {
            // Whether the start is asked again after the probe's second
            // answer depends on where the reader waits by then; the probe is
            // asked twice, never a third time.
            ASSERT_GE(seen.size(), c.asked.size());
            EXPECT_EQ(decltype(seen)(seen.begin(), seen.begin() + c.asked.size()), c.asked);
            EXPECT_EQ(std::count(seen.begin(), seen.end(), c.asked.front()), 2);
        } else {
            EXPECT_EQ(seen, c.asked);
        }
        player->stop();
    }
}

// Failures at once, whether the load itself fails (nothing listens) or
// "succeeds" and the first chunk never comes: two episodes, then a stop.
TEST_F(PodcastHostFailureTest, FailuresFromOneHostStopAfterTheSecondEpisodeWithOneToast) {
    struct Case {
        const char* name;
        bool listening;
    };
    for (const Case& c : {Case{"unreachable", false}, Case{"dies after the probe", true}}) {
        SCOPED_TRACE(c.name);
        tried.clear();
        ToastManager::setShared(std::make_unique<ToastManager>());
        const QByteArray content = episodeFile(2.0);
        RangeHost server(content);
        server.closeFromByte = 2;
        QUrl url = server.url("/show/episode.mp3");
        if (!c.listening) {
            QTcpServer closed;
            ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
            url.setPort(closed.serverPort());
            closed.close();
        }
        playUntilStopped(episodes(url, 6, 2.0));
        EXPECT_EQ(tried.size(), 2u);
        const QStringList toasts = toastTexts();
        ASSERT_EQ(toasts.size(), 1) << toasts.join(QLatin1Char('\n')).toStdString();
        EXPECT_TRUE(toasts.front().contains(QStringLiteral("127.0.0.1"))) << toasts.front().toStdString();
        // Per episode: the probe and, when the host answered it, two tries
        // of the start (the second at once), which fail the episode.
        const std::vector<std::pair<qint64, qint64>> expected =
            c.listening ? std::vector<std::pair<qint64, qint64>>{{0, 2}, {2, content.size()}, {2, content.size()}}
                        : std::vector<std::pair<qint64, qint64>>{{0, 2}};
        EXPECT_EQ(asked(), (std::vector<std::vector<std::pair<qint64, qint64>>>{expected, expected}));
        loaders.clear();
        std::cout << "[ " << c.name << " ] requests: " << server.requestCount() << "\n";
        player->stop();
    }
}

// An episode whose host dies after part of it played: the toast says, in
// the interface's language, that its playback stopped, and why.
TEST_F(PodcastHostFailureTest, AHostThatDiesAfterTheEpisodePlayedSaysPlaybackStoppedAndWhy) {
    LocalizationManager::setShared(std::make_unique<LocalizationManager>(settings.get(), [] { return QStringList(); }));
    LocalizationManager& l10n = LocalizationManager::shared();
    l10n.setLanguage(SupportedLanguage::german);
    const double seconds = 4.0;
    const QByteArray content = episodeFile(seconds);
    RangeHost server(content);
    server.closeFromByte = content.size() * 4 / 10;
    playUntilStopped(episodes(server.url("/show/episode.mp3"), 1, seconds));
    EXPECT_GT(reached[QStringLiteral("Episode 1")], 0.0);
    const QString host = QStringLiteral("127.0.0.1:%1").arg(server.url().port());
    const QString why = l10n.localizedString(ToastStringKey::playbackConnectionLost, {host});
    EXPECT_EQ(toastTexts(),
              QStringList{l10n.localizedString(ToastStringKey::playbackStopped, {QStringLiteral("Episode 1"), why})});
}

}  // namespace
}  // namespace corvanel::test
