// A position asked for is where playback starts, whatever the player was
// doing: a real audio pipeline on a generated FLAC, a real video pipeline on a
// generated MP4, driven through the facades a listener uses.

#include "library/CloudDownloadWaiter.h"
#include "library/LibraryManager.h"
#include "model/ModelContext.h"
#include "model/SettingsManager.h"
#include "model/StoreStack.h"
#include "model/Track.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/media/GstAudioEngine.h"
#include "playback/AudioService.h"
#include "playback/VideoPlaybackService.h"
#include "player/ListeningStatsService.h"
#include "player/MediaKeyHandler.h"
#include "player/PlaybackBackends.h"
#include "player/PlayerEventRecorder.h"
#include "player/PlayerLoading.h"
#include "player/PlayerManager.h"
#include "player/PlayerPlaybackModes.h"
#include "player/PlayerState.h"
#include "player/PlayerTimeline.h"
#include "support/AudioFixtures.h"
#include "support/ConsoleCapture.h"
#include "support/EventLoopWait.h"
#include "support/FakeDesktopCenters.h"
#include "support/FakeMediaPlayerBackends.h"
#include "support/FakeOutputDeviceMonitor.h"
#include "support/FakePlayerServices.h"
#include "support/MediaFixtures.h"
#include "support/PlaybackEventCapture.h"
#include "ui/kit/PlayerControlsModel.h"
#include "ui/learning/CompanionTranscriptPlayer.h"

#include <QTemporaryDir>
#include <QTimeZone>
#include <algorithm>
#include <gst/gst.h>
#include <gtest/gtest.h>

namespace corvanel::test {
namespace {

// What the player was doing when the position was asked.
enum class Before { playing, paused, stopped, ended, loading, videoBeforePreroll };
// How the listener asked for it, and then for playback if it was not playing.
enum class Ask { linePlay, repeatThisSentence, seekBar, mprisSetPosition };

// These names only label failures. The switch has no default, so a compiler can warn when an
// enumerator is added without a name, and the "?" is left for values outside the enum.
const char* name(Before b) {
    switch (b) {
    case Before::playing: return "playing";
    case Before::paused: return "paused";
    case Before::stopped: return "stopped";
    case Before::ended: return "ended";
    case Before::loading: return "loading";
    case Before::videoBeforePreroll: return "video before preroll";
    }
    return "?";
}

const char* name(Ask a) {
    switch (a) {
    case Ask::linePlay: return "line play";
    case Ask::repeatThisSentence: return "Repeat This Sentence";
    case Ask::seekBar: return "seek bar";
    case Ask::mprisSetPosition: return "MPRIS SetPosition";
    }
    return "?";
}

// The asked position lies in the middle, two seconds from either end. Playback from the start is
// then easy to tell from playback at 2.0, and there is time to watch it pass 2.4 before the file
// ends at 4.0.
constexpr double kLength = 4.0;
constexpr double kAsked = 2.0;

// The store, the settings and the media files are made once for the test, while the player and its
// facades are made anew for each combination with makePlayer() and dropPlayer(). No state of one
// round can then help or hurt the next.
class PlayerAskedPositionTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        stack = std::make_unique<StoreStack>(dir.path() + QStringLiteral("/CorvanelModel.sqlite"));
        library = std::make_unique<LibraryManager>(nullptr, stack.get());
        defaults = std::make_unique<UserDefaults>(dir.path() + QStringLiteral("/defaults.conf"));
        settings = std::make_unique<SettingsManager>(defaults.get());
        stats = std::make_unique<ListeningStatsService>(&stack->persistentContainer().viewContext(), QTimeZone::utc());
        // GStreamer has to be initialised before any element is created, and makePlayer() relies
        // on that.
        GstAudioEngine::ensureGStreamer();
        audioPath = dir.path() + QStringLiteral("/song.flac");
        // 4.0 * 44100 gives 176400 frames, which is kLength seconds at 44100 Hz.
        ASSERT_TRUE(writeAudioFile(audioPath, ToneSpec{std::int64_t(kLength * 44100), 44100, 2,
                                                       QStringLiteral("sine"), 440, 0.5}));
        videoPath = dir.path() + QStringLiteral("/clip.mp4");
        ASSERT_TRUE(writeMediaFixture(videoPath, MediaFixture::mp4Video, kLength));
    }
    // A failed assertion leaves the test with its player still alive, so the player is dropped
    // here too. It has to go first, because it holds plain pointers to the objects released after
    // it, and those go in the reverse order of their making.
    void TearDown() override {
        dropPlayer();
        stats.reset();
        settings.reset();
        defaults.reset();
        library.reset();
        stack.reset();
    }

    void makePlayer() {
        GstAudioEngine::Options options;
        options.makeSink = [] {
            GstElement* sink = gst_element_factory_make("fakesink", nullptr);
            // A fakesink needs no sound device, but by default it takes data as fast as it comes.
            // With sync on it follows the clock, so four seconds of sound last four seconds and
            // the reported times mean something.
            g_object_set(sink, "sync", TRUE, nullptr);
            return sink;
        };
        PlayerManager::Dependencies deps;
        deps.audioService = std::make_unique<AudioService>(std::make_unique<GstAudioEngine>(options), &monitor);
        deps.videoPlaybackService = std::make_unique<VideoPlaybackService>();
        deps.podcastStreamingService = std::make_unique<FakePodcastStreamingBackend>();
        deps.audioRouteManager = std::make_unique<FakeAudioRouteMonitor>();
        deps.nowPlaying = std::make_shared<RecordingNowPlayingCenter>();
        deps.cloudDownloads = &cloud;
        deps.listeningStatsService = stats.get();
        deps.settings = settings.get();
        deps.library = library.get();
        deps.defaults = defaults.get();
        deps.randomSeed = 7;
        // The file ending answers in place of a look into the file: clip.mp4 goes to the video
        // pipeline and song.flac to the audio one.
        deps.fileHasVideoStream = [](const QString& path) { return path.endsWith(QStringLiteral(".mp4")); };
        player = std::make_unique<PlayerManager>(std::move(deps));
        // The transcript, the controls and the media keys all work on the player made above, so
        // they can only be built after it.
        transcript.reset(CompanionTranscriptPlayer::forPlayerManager(*player, nullptr));
        controls = std::make_unique<PlayerManagerControls>(*player, *settings);
        commands = std::make_unique<FakeRemoteCommandCenter>();
        keys = std::make_unique<MediaKeyHandler>(
            MediaKeyHandler::Parts{*player, player->state(), player->eventRecorder(), player->modes()}, *library,
            *commands);
        // The handlers have to be in place before ask() sends a remote command and expects
        // success.
        keys->setupRemoteCommands();
        keys->setupObservers();
    }
    // The facades refer to the player and the key handler also to the command centre, so they are
    // released from the outside in. The events are drained last, so that nothing queued by this
    // player runs during the next round. It also works when there is no player.
    void dropPlayer() {
        keys.reset();
        commands.reset();
        controls.reset();
        transcript.reset();
        if (player)
            player->stop();
        player.reset();
        drainEvents();
    }

    // Each call inserts a new track, so its play count starts afresh; the wait for the ended state
    // depends on that.
    std::shared_ptr<Track> track(const QString& path) {
        ModelContext& view = stack->persistentContainer().viewContext();
        auto t = view.insertNew<Track>();
        t->setTitle(QFileInfo(path).fileName());
        t->setFileURLString(path);
        t->setDuration(kLength);
        EXPECT_TRUE(view.save().ok());
        return t;
    }

    // The player's state alone could still belong to an earlier item, so the loader must also hold
    // this very track.
    bool isPlaying(const std::shared_ptr<Track>& t) {
        return player->playbackState().isPlaying() &&
               player->loading().loader().loadedTrackID() == std::optional<QUuid>(t->id());
    }

    // Brings the player into `before` with the track it plays.
    ::testing::AssertionResult bringInto(Before before, std::shared_ptr<Track>& t) {
        t = track(before == Before::videoBeforePreroll ? videoPath : audioPath);
        player->setQueue({t}, 0, std::nullopt, false, PlayMode::sequential);
        player->play();
        if (before == Before::loading || before == Before::videoBeforePreroll)
            return ::testing::AssertionSuccess();  // asked at once, nothing has prerolled
        // The remaining states all start from real playback, so this wait comes before any of
        // them.
        if (!runEventsUntil([&] { return isPlaying(t); }))
            return ::testing::AssertionFailure() << "it never played";
        switch (before) {
        case Before::paused:
            player->pause();
            // Waits for the audio node itself to stand still, not just for the player to call
            // itself paused.
            if (!runEventsUntil([&] { return !player->backends().audio().isPlayerNodePlaying(); }))
                return ::testing::AssertionFailure() << "it never paused";
            break;
        case Before::stopped:
            player->stop();
            if (!runEventsUntil([&] { return player->playbackState() == PlaybackState::stopped(); }))
                return ::testing::AssertionFailure() << "it never stopped";
            break;
        case Before::ended:
            // Leaves 0.4 seconds, from 3.6 to 4.0, so the track ends by itself soon.
            player->seek(kLength - 0.4);
            // The play count tells a track that ran to its end from one that merely is not playing
            // at the moment.
            if (!runEventsUntil([&] { return t->playCount() == 1 && !player->playbackState().isPlaying(); }))
                return ::testing::AssertionFailure() << "it never ended";
            // Lets whatever the end of the track has queued run first, so that the position is
            // asked of a player that has settled.
            drainEvents();
            break;
        // Nothing more to do for the playing state; the two loading states have returned above.
        default:
            break;
        }
        return ::testing::AssertionSuccess();
    }

    // The listener asks for `seconds`, then for playback when it is not playing.
    void ask(Ask how, double seconds) {
        switch (how) {
        case Ask::linePlay:
            // The transcript's line: seek there, play when not playing.
            transcript->loggedSeek(seconds);
            if (!transcript->isPlaying())
                transcript->play();
            return;
        case Ask::repeatThisSentence:
            // The loop starts there; Space plays.
            transcript->loggedSeek(seconds);
            // The toggle would pause a player that is already playing, hence the check before it.
            if (!player->playbackState().isPlaying())
                player->togglePlayPause();
            return;
        case Ask::seekBar:
            controls->seek(seconds);
            if (!player->playbackState().isPlaying())
                player->togglePlayPause();
            return;
        case Ask::mprisSetPosition:
            // What the sound menu's SetPosition and Play become.
            ASSERT_EQ(commands->send(RemoteCommand::changePlaybackPosition, seconds), RemoteCommandStatus::success);
            // A failed ASSERT here leaves only ask(), not the test. The test then runs on into its
            // own wait for playback.
            if (!player->playbackState().isPlaying())
                ASSERT_EQ(commands->send(RemoteCommand::play), RemoteCommandStatus::success);
            return;
        }
    }

    ConsoleCapture console;
    PlaybackEventCapture events;
    // The player gets the monitor and the cloud waiter by pointer, so both have to outlive it.
    FakeOutputDeviceMonitor monitor;
    FakeCloudDownloadWaiter cloud;
    QTemporaryDir dir;
    QString audioPath;
    QString videoPath;
    std::unique_ptr<StoreStack> stack;
    std::unique_ptr<LibraryManager> library;
    std::unique_ptr<UserDefaults> defaults;
    std::unique_ptr<SettingsManager> settings;
    std::unique_ptr<ListeningStatsService> stats;
    std::unique_ptr<PlayerManager> player;
    std::unique_ptr<CompanionTranscriptPlayer> transcript;
    std::unique_ptr<PlayerManagerControls> controls;
    std::unique_ptr<FakeRemoteCommandCenter> commands;
    std::unique_ptr<MediaKeyHandler> keys;
};

// Six states times four ways of asking make 24 rounds, and the trace names the one that failed.
TEST_F(PlayerAskedPositionTest, PlaybackStartsWhereThePositionWasAskedInEveryState) {
    for (const Before before : {Before::playing, Before::paused, Before::stopped, Before::ended, Before::loading,
                                Before::videoBeforePreroll}) {
        for (const Ask how : {Ask::linePlay, Ask::repeatThisSentence, Ask::seekBar, Ask::mprisSetPosition}) {
            SCOPED_TRACE(std::string(name(how)) + " while " + name(before));
            makePlayer();
            std::shared_ptr<Track> t;
            ASSERT_TRUE(bringInto(before, t));
            std::vector<double> times;
            // Connected only after bringInto(), so that times from the preparation do not count as
            // played after the request.
            const auto connection = QObject::connect(player.get(), &PlayerManager::timeUpdated,
                                                     [&](double time, double) { times.push_back(time); });
            ask(how, kAsked);
            // A seek alone would already show 2.0. Waiting for more than 2.4 proves that playback
            // really runs on from there.
            ASSERT_TRUE(runEventsUntil([&] { return isPlaying(t) && player->timeline().currentTime() > kAsked + 0.4; }))
                << "it never played past the asked position; at " << player->timeline().currentTime() << " s";
            QObject::disconnect(connection);
            // From the start it would have shown the seconds before the asked one.
            const double earliest = times.empty() ? kAsked : *std::min_element(times.begin(), times.end());
            // Allows 0.3 seconds for a start slightly early: 1.7 passes, while playback from the
            // beginning would show times near 0.
            EXPECT_GE(earliest, kAsked - 0.3) << "it played from " << earliest << " s";
            EXPECT_EQ(player->playbackState(), PlaybackState::playing());
            dropPlayer();
        }
    }
}

}  // namespace
}  // namespace corvanel::test
