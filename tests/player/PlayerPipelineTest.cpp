// The player over the real audio backend: generated FLAC files decoded by
// GStreamer and played into a fakesink.

#include "library/CloudDownloadWaiter.h"
#include "library/LibraryManager.h"
#include "model/FileAvailabilityService.h"
#include "model/ModelContext.h"
#include "model/SettingsManager.h"
#include "model/StoreStack.h"
#include "model/Track.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/media/GstAudioEngine.h"
#include "playback/AudioService.h"
#include "player/ListeningStatsService.h"
#include "player/PlaybackBackends.h"
#include "player/PlayerAudioSettings.h"
#include "player/PlayerLoading.h"
#include "player/PlayerManager.h"
#include "player/PlayerState.h"
#include "player/PlayerTimeline.h"
#include "support/AudioFixtures.h"
#include "support/ConsoleCapture.h"
#include "support/EventLoopWait.h"
#include "support/FakeMediaPlayerBackends.h"
#include "support/FakeOutputDeviceMonitor.h"
#include "support/FakePlayerServices.h"
#include "support/PlaybackEventCapture.h"

#include <QTemporaryDir>
#include <QTimeZone>
#include <gst/gst.h>
#include <gtest/gtest.h>

namespace corvanel::test {
namespace {

// The store, settings, listening statistics and audio engine are real, with their files in a
// temporary directory; video, podcasts, audio route, now playing, cloud downloads and the output
// device monitor are fakes. SetUp() builds what the player depends on but not the player, because
// the tests differ in how the sink must run: a test calls makePlayer() first, then flacs(), then
// drives the queue.
class PlayerPipelineTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        stack = std::make_unique<StoreStack>(dir.path() + QStringLiteral("/CorvanelModel.sqlite"));
        library = std::make_unique<LibraryManager>(nullptr, stack.get());
        defaults = std::make_unique<UserDefaults>(dir.path() + QStringLiteral("/defaults.conf"));
        settings = std::make_unique<SettingsManager>(defaults.get());
        stats = std::make_unique<ListeningStatsService>(&stack->persistentContainer().viewContext(), QTimeZone::utc());
    }
    // The player goes first because it was given raw pointers to the statistics, settings, library
    // and defaults. The rest follows the same rule: statistics and library go before the store
    // they were built on, settings before defaults.
    void TearDown() override {
        player.reset();
        stats.reset();
        settings.reset();
        defaults.reset();
        library.reset();
        stack.reset();
    }

    // `sync`: the sink plays in real time; otherwise as fast as it can.
    void makePlayer(bool sync) {
        // GStreamer must be initialised before an element can be made from a factory, as the sink
        // lambda below does.
        GstAudioEngine::ensureGStreamer();
        GstAudioEngine::Options options;
        // `sync` is captured by value, since the lambda may be called after makePlayer() has
        // returned and its parameter is gone.
        options.makeSink = [sync] {
            GstElement* sink = gst_element_factory_make("fakesink", nullptr);
            // g_object_set takes untyped variadic arguments, so the value is cast to the
            // property's own type, and the nullptr marks the end of the list.
            g_object_set(sink, "sync", gboolean(sync), nullptr);
            return sink;
        };
        PlayerManager::Dependencies deps;
        deps.audioService = std::make_unique<AudioService>(std::make_unique<GstAudioEngine>(options), &monitor);
        deps.videoPlaybackService = std::make_unique<FakeVideoPlaybackBackend>();
        deps.podcastStreamingService = std::make_unique<FakePodcastStreamingBackend>();
        deps.audioRouteManager = std::make_unique<FakeAudioRouteMonitor>();
        deps.nowPlaying = std::make_shared<RecordingNowPlayingCenter>();
        deps.cloudDownloads = &cloud;
        deps.listeningStatsService = stats.get();
        deps.settings = settings.get();
        deps.library = library.get();
        deps.defaults = defaults.get();
        // A fixed seed makes shuffled queues come out in the same order on each run.
        deps.randomSeed = 7;
        deps.fileHasVideoStream = [](const QString&) { return false; };
        player = std::make_unique<PlayerManager>(std::move(deps));
    }

    // Writes `count` stereo tones and inserts one Track per file into the view context, saving
    // them together at the end. The length is given in samples: 0.5 seconds become 22050 at 44100
    // Hz.
    std::vector<std::shared_ptr<Track>> flacs(int count, double seconds, bool truncated = false) {
        std::vector<std::shared_ptr<Track>> list;
        ModelContext& view = stack->persistentContainer().viewContext();
        for (int i = 0; i < count; ++i) {
            // The running number keeps paths distinct when a test calls flacs() more than once,
            // because the list size starts again at 0. The first two files are f0-1.flac and
            // f1-2.flac.
            const QString path = dir.path() + QStringLiteral("/f%1-%2.flac").arg(list.size()).arg(++made_);
            EXPECT_TRUE(writeAudioFile(path, ToneSpec{std::int64_t(seconds * 44100), 44100, 2,
                                                      QStringLiteral("sine"), 440, 0.5}));
            // The cut comes after a complete write, and the Track below still gets the full
            // duration, so the damage shows up when the file is read and not in the model.
            if (truncated) {
                EXPECT_TRUE(truncateFile(path, 300));
            }
            auto t = view.insertNew<Track>();
            t->setTitle(QStringLiteral("F%1").arg(i));
            t->setFileURLString(path);
            t->setDuration(seconds);
            list.push_back(t);
        }
        EXPECT_TRUE(view.save().ok());
        return list;
    }

    // Both halves are needed: the playing state alone may still belong to the previous track
    // during a change, and the loaded ID alone doesn't show that playback has begun. With nothing
    // loaded the empty optional matches no track.
    bool playingTrack(const std::shared_ptr<Track>& t) {
        return player->playbackState().isPlaying() &&
               player->loading().loader().loadedTrackID() == std::optional<QUuid>(t->id());
    }

    int made_ = 0;
    PlaybackEventCapture events;
    ConsoleCapture console;
    // The player gets the addresses of the monitor and the cloud fake, so they are declared above
    // it and outlive it.
    FakeOutputDeviceMonitor monitor;
    FakeCloudDownloadWaiter cloud;
    QTemporaryDir dir;
    std::unique_ptr<StoreStack> stack;
    std::unique_ptr<LibraryManager> library;
    std::unique_ptr<UserDefaults> defaults;
    std::unique_ptr<SettingsManager> settings;
    std::unique_ptr<ListeningStatsService> stats;
    std::unique_ptr<PlayerManager> player;
};

TEST_F(PlayerPipelineTest, TheEndOfEachItemAdvancesThroughTheQueue) {
    makePlayer(false);
    auto list = flacs(3, 0.5);
    player->setQueue(list, 0, std::nullopt, false, PlayMode::sequential);
    player->play();
    // Not playing is also true before the first file has loaded, so the wait needs the last play
    // count as well.
    ASSERT_TRUE(runEventsUntil([&] { return list[2]->playCount() == 1 && !player->playbackState().isPlaying(); }));
    for (const auto& t : list)
        EXPECT_EQ(t->playCount(), 1) << t->title().toStdString();
    EXPECT_EQ(player->state().currentIndex(), 2);
}

// Playback starts on the last of two entries, so the first can gain a play count only through the
// wrap.
TEST_F(PlayerPipelineTest, RepeatAllWrapsToTheFirstEntry) {
    makePlayer(false);
    auto list = flacs(2, 0.3);
    player->setQueue(list, 1, std::nullopt, false, PlayMode::repeatAll);
    player->play();
    // The unsynchronised sink may get round the queue again before the condition is checked, hence
    // at least one play and not exactly one. This mode doesn't end by itself, so the test stops
    // it.
    ASSERT_TRUE(runEventsUntil([&] { return list[0]->playCount() >= 1; }));
    player->stop();
}

TEST_F(PlayerPipelineTest, NextAndPreviousLoadTheEntryTheModeGives) {
    // In real time a three second file leaves room to press next and previous before it ends by
    // itself.
    makePlayer(true);
    auto list = flacs(3, 3);
    struct Case {
        PlayMode mode;
        int start;
        int afterNext;
        int afterPrevious;
    };
    // The numbers are queue positions. A user's next wraps even in sequential mode, from 2 to 0,
    // and previous wraps back to 2; in repeatOne it leaves the repeated entry, from 0 to 1.
    for (const Case c : {Case{PlayMode::sequential, 2, 0, 2}, Case{PlayMode::repeatOne, 0, 1, 0},
                         Case{PlayMode::repeatAll, 1, 2, 1}, Case{PlayMode::single, 2, 0, 2},
                         Case{PlayMode::shuffle, 0, 1, 0}}) {
        player->setQueue(list, c.start, std::nullopt, false, c.mode);
        player->play();
        ASSERT_TRUE(runEventsUntil([&] { return playingTrack(player->currentTrack()); })) << rawValue(c.mode).toStdString();
        // Taken after setQueue() because shuffle reorders the queue: the positions in the table
        // refer to this order, not to `list`.
        const auto queue = player->state().queue();
        ASSERT_TRUE(player->playNext());
        ASSERT_TRUE(runEventsUntil([&] { return playingTrack(queue[std::size_t(c.afterNext)]); })) << rawValue(c.mode).toStdString();
        player->playPrevious();
        ASSERT_TRUE(runEventsUntil([&] { return playingTrack(queue[std::size_t(c.afterPrevious)]); }))
            << rawValue(c.mode).toStdString();
        player->stop();
    }
}

TEST_F(PlayerPipelineTest, AFadedPauseUndoneBeforeTheFadeEndsKeepsPlaying) {
    makePlayer(true);
    player->audioSettings().setFadeDuration(0.6);
    auto list = flacs(1, 4);
    player->setQueue(list, 0, std::nullopt, false, std::nullopt);
    player->play();
    ASSERT_TRUE(runEventsUntil([&] { return playingTrack(list[0]); }));
    player->pause();
    player->play();
    // The fade lasts 0.6 seconds, so a full second of further progress lies beyond its end. If the
    // abandoned fade still paused the backend, the time would stall and the wait would fail.
    const double resumedAt = player->timeline().currentTime();
    // Well past the fade's end, the backend still plays.
    ASSERT_TRUE(runEventsUntil([&] { return player->timeline().currentTime() > resumedAt + 1.0; }));
    EXPECT_TRUE(player->backends().audio().isPlayerNodePlaying());
    EXPECT_EQ(player->playbackState(), PlaybackState::playing());
    player->stop();
}

TEST_F(PlayerPipelineTest, ASeekBeforeTheLoadStartsThere) {
    makePlayer(true);
    auto list = flacs(1, 3);
    player->setQueue(list, 0, std::nullopt, false, std::nullopt);
    player->seek(1.5);
    player->play();
    ASSERT_TRUE(runEventsUntil([&] { return playingTrack(list[0]); }));
    // The position is already advancing when it is read, so only a lower bound can be checked; the
    // small margin absorbs rounding.
    EXPECT_GE(player->backends().audio().currentPlaybackTime(), 1.5 - 1e-6);
    player->stop();
}

TEST_F(PlayerPipelineTest, FiveTruncatedFilesStopPlayback) {
    makePlayer(false);
    // Six files for a limit of five: one entry is left over, so the stop comes from the limit and
    // not from the end of the queue.
    auto list = flacs(6, 1, true);
    player->setQueue(list, 0, std::nullopt, false, PlayMode::sequential);
    player->play();
    ASSERT_TRUE(runEventsUntil(
        [&] { return console.contains(QStringLiteral("   🛑 Max consecutive failures reached, stopping playback")); }));
    for (int i = 1; i <= 5; ++i)
        EXPECT_TRUE(console.contains(QStringLiteral("   ⚠️ Consecutive failures: %1/5").arg(i))) << i;
    EXPECT_FALSE(console.contains(QStringLiteral("   ⚠️ Consecutive failures: 6/5")));
    EXPECT_FALSE(player->playbackState().isPlaying());
    // The counter is back at zero after the stop, so a later attempt starts with a full allowance.
    EXPECT_EQ(player->loading().loader().consecutiveFailures(), 0);
}

TEST_F(PlayerPipelineTest, ALateLoadOfAnEarlierChoiceDoesNothing) {
    makePlayer(false);
    auto list = flacs(2, 1);
    player->setQueue(list, 0, std::nullopt, false, std::nullopt);
    player->play();    // A is opened off the main thread
    player->playNext(false);  // the user chose B before A's load came back
    // The backend installs A; the player drops the result.
    ASSERT_TRUE(runEventsUntil([&] { return player->backends().audio().audioFile() != nullptr; }));
    // The backend can hold A's file before the player has handled the result. Running the queued
    // events first keeps the checks below from passing merely because they came too early.
    drainEvents();
    EXPECT_EQ(player->currentTrack(), list[1]);
    EXPECT_FALSE(player->loading().loader().loadedTrackID().has_value());
    EXPECT_EQ(list[0]->playCount(), 0);
    EXPECT_FALSE(player->playbackState().isPlaying());
}

}  // namespace
}  // namespace corvanel::test
