// An episode through the real player: streamed by the podcast backend, kept
// as a file in the media folder, played from disk by the audio backend.

#include "library/CloudDownloadWaiter.h"
#include "library/LibraryManager.h"
#include "model/ModelContext.h"
#include "model/SettingsManager.h"
#include "model/StoreStack.h"
#include "model/Track.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/files/AppPaths.h"
#include "platform/media/GstAudioEngine.h"
#include "platform/media/GstMediaPlayerEngine.h"
#include "playback/AudioService.h"
#include "player/ListeningStatsService.h"
#include "player/PlaybackBackend.h"
#include "player/PlaybackBackends.h"
#include "player/PlayerManager.h"
#include "podcasts/PodcastStreamingService.h"
#include "support/ConsoleCapture.h"
#include "support/EpisodeServer.h"
#include "support/EventLoopWait.h"
#include "support/FakeMediaPlayerBackends.h"
#include "support/FakeOutputDeviceMonitor.h"
#include "support/FakePlayerServices.h"
#include "support/MediaFixtures.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimeZone>
#include <gst/gst.h>
#include <gtest/gtest.h>

namespace corvanel::test {
namespace {

// In real time, so the test sees each item playing before it ends.
GstElement* clockedSink() {
    GstElement* sink = gst_element_factory_make("fakesink", nullptr);
    // A fakesink has sync off by default and drops buffers as fast as they arrive, so the
    // two-second episode could be over before a poll saw it playing.
    g_object_set(sink, "sync", TRUE, nullptr);
    return sink;
}

// One episode goes through the player twice with the same queue call. What differs is its
// fileURL(), first the server's address and then a local path, and the test checks that the active
// backend follows from that.
TEST(PodcastPlayer, AnEpisodePlaysStreamedThenFromItsDownloadedFile) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // GStreamer has to be initialised before elements such as the sinks from clockedSink() can be
    // made.
    GstAudioEngine::ensureGStreamer();
    const QString source = dir.filePath(QStringLiteral("source.mp3"));
    ASSERT_TRUE(writeMediaFixture(source, MediaFixture::mp3, 2.0));
    QFile sourceFile(source);
    ASSERT_TRUE(sourceFile.open(QIODevice::ReadOnly));
    EpisodeServer server(sourceFile.readAll(), QStringLiteral("/show/episode-1.mp3"));

    StoreStack stack(dir.filePath(QStringLiteral("CorvanelModel.sqlite")));
    LibraryManager library(nullptr, &stack);
    UserDefaults defaults(dir.filePath(QStringLiteral("defaults.conf")));
    SettingsManager settings(&defaults);
    ListeningStatsService stats(&stack.persistentContainer().viewContext(), QTimeZone::utc());
    FakeOutputDeviceMonitor monitor;
    FakeCloudDownloadWaiter cloud;
    ConsoleCapture console;

    GstAudioEngine::Options audioOptions;
    audioOptions.makeSink = [] { return clockedSink(); };
    GstMediaPlayerEngine::Options streamOptions;
    streamOptions.makeAudioSink = [] { return clockedSink(); };
    PlayerManager::Dependencies deps;
    deps.audioService = std::make_unique<AudioService>(std::make_unique<GstAudioEngine>(audioOptions), &monitor);
    deps.videoPlaybackService = std::make_unique<FakeVideoPlaybackBackend>();
    // The cache folder lies inside the temporary directory, apart from the media folder, so the
    // check for leftover *.cache files sees this run's files alone.
    deps.podcastStreamingService = std::make_unique<PodcastStreamingService>(
        std::make_unique<GstMediaPlayerEngine>(streamOptions), dir.filePath(QStringLiteral("stream-cache")));
    deps.audioRouteManager = std::make_unique<FakeAudioRouteMonitor>();
    deps.nowPlaying = std::make_shared<RecordingNowPlayingCenter>();
    // This and the following addresses are plain pointers to locals declared before the player, so
    // those objects outlive it.
    deps.cloudDownloads = &cloud;
    deps.listeningStatsService = &stats;
    deps.settings = &settings;
    deps.library = &library;
    deps.defaults = &defaults;
    deps.randomSeed = 1;
    // Answers no for every path, so the kept file is not taken for a video when it is played from
    // disk.
    deps.fileHasVideoStream = [](const QString&) { return false; };
    auto player = std::make_unique<PlayerManager>(std::move(deps));

    ModelContext& view = stack.persistentContainer().viewContext();
    auto episode = view.insertNew<Track>();
    episode->setTitle(QStringLiteral("Episode 1"));
    episode->setDuration(2.0);
    episode->setIsPodcastEpisode(true);
    episode->setPodcastAudioURLString(server.url().toString());
    // Starts as the remote address; the second wait below ends when this has become a local file.
    episode->setFileURLString(server.url().toString());
    ASSERT_TRUE(view.save().ok());

    // With a single item in single mode nothing follows the episode, so isPlaying() can turn false
    // by itself at its end.
    player->setQueue({episode}, 0, std::nullopt, false, PlayMode::single);
    player->play();
    ASSERT_TRUE(runEventsUntil([&] {
        return player->backends().active() == PlaybackBackend::podcastStreaming && player->playbackState().isPlaying();
    }));
    // Downloaded once while it played, then kept in the media folder.
    ASSERT_TRUE(runEventsUntil([&] { return episode->fileURL() && episode->fileURL()->isLocalFile(); }, 30000));
    // The wait above has shown that fileURL() holds a value, so it can be dereferenced here.
    const QString kept = episode->fileURL()->toLocalFile();
    EXPECT_TRUE(kept.startsWith(AppPaths::mediaDir()));
    EXPECT_TRUE(QFile::exists(kept));
    EXPECT_FALSE(episode->contentFingerprint().isEmpty());
    // The stream must have ended before the cache folder is checked and the requests are counted.
    ASSERT_TRUE(runEventsUntil([&] { return !player->playbackState().isPlaying(); }, 30000));
    EXPECT_TRUE(QDir(dir.filePath(QStringLiteral("stream-cache"))).entryList({QStringLiteral("*.cache")}).isEmpty());
    // Taken after streaming has ended, as the baseline for the second play: an equal count later
    // means that the server was not asked again.
    const int requests = server.requestCount();

    // Next time from disk, through the audio backend, without the network.
    player->setQueue({episode}, 0, std::nullopt, false, PlayMode::single);
    player->play();
    ASSERT_TRUE(runEventsUntil(
        [&] { return player->backends().active() == PlaybackBackend::audio && player->playbackState().isPlaying(); }));
    EXPECT_EQ(server.requestCount(), requests);
    player->stop();
    // The episode is declared after the player and would be destroyed first at the end of the
    // scope; the reset makes the player go while the episode still exists.
    player.reset();
}

}  // namespace
}  // namespace corvanel::test
