/*
 * Builds a whole PlayerManager for each test, so a test can queue tracks, play them and watch the
 * outcome through the doubles. SetUp() opens the store, puts the services on it and ends in
 * makePlayer(), which hands everything to the player and keeps raw pointers to the doubles it
 * gives away. track() registers a length under a file name, and open() looks that name up when the
 * audio service loads the file. Loads end on the event loop, so tests go through settle() or
 * waitUntilPlayingCurrent() before they check anything.
 */
#pragma once
// A player on doubles: the audio service on the fake engine with an opener
// that knows each file's length by name, the media-player backends, route
// monitor, Now Playing, dock icon and cloud wait as scriptable doubles, a real
// SQLite store and library, settings on their own defaults file, statistics on
// the store, and a fake clock.

#include "library/CloudDownloadWaiter.h"
#include "library/LibraryManager.h"
#include "model/ModelContext.h"
#include "model/Playlist.h"
#include "model/SettingsManager.h"
#include "model/StoreStack.h"
#include "model/Track.h"
#include "platform/defaults/UserDefaults.h"
#include "playback/AudioService.h"
#include "playback/AudioServiceDelegate.h"
#include "player/ListeningStatsService.h"
#include "player/PlaybackBackends.h"
#include "player/PlayerLoading.h"
#include "player/PlayerManager.h"
#include "support/ConsoleCapture.h"
#include "support/EventLoopWait.h"
#include "support/FakeAudioEngine.h"
#include "support/FakeClock.h"
#include "support/FakeMediaPlayerBackends.h"
#include "support/FakeOutputDeviceMonitor.h"
#include "support/FakePlayerServices.h"
#include "support/PlaybackEventCapture.h"

#include <QFile>
#include <QHash>
#include <QTemporaryDir>
#include <QTimeZone>
#include <gtest/gtest.h>
#include <mutex>

namespace corvanel::test {

// Counts the emissions of one signal while it lives.
class SignalCounter {
public:
    template <class Sender, class Signal>
    SignalCounter(Sender* sender, Signal signal) {
        // The lambda takes no arguments, so it fits a signal of any signature. With context_ as
        // receiver, an emission from another thread is queued and counted only once this thread
        // runs its events.
        connection_ = QObject::connect(sender, signal, &context_, [this] { ++count_; });
    }
    // Disconnecting first keeps an emission from reaching count_ while the members go away. It
    // does no harm when the sender has already been destroyed.
    ~SignalCounter() { QObject::disconnect(connection_); }
    int count() const { return count_; }

private:
    QObject context_;
    QMetaObject::Connection connection_;
    int count_ = 0;
};

class PlayerFixture : public ::testing::Test {
protected:
    static constexpr double kRate = 44100;

    // The order matters: library and statistics take pointers into the store, settings take the
    // defaults, and the player takes all of them. A failed ASSERT leaves SetUp() early and the
    // test body is skipped, but TearDown() still runs and then resets some null pointers.
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        stack = std::make_unique<StoreStack>(dir.path() + QStringLiteral("/CorvanelModel.sqlite"));
        ASSERT_TRUE(stack->persistentContainer().isLoaded());
        library = std::make_unique<LibraryManager>(nullptr, stack.get());
        defaults = std::make_unique<UserDefaults>(dir.path() + QStringLiteral("/defaults.conf"));
        settings = std::make_unique<SettingsManager>(defaults.get());
        stats = std::make_unique<ListeningStatsService>(&view(), QTimeZone::utc());
        makePlayer();
    }
    // Reverse order of SetUp(): the player holds raw pointers to the statistics, settings,
    // defaults and library, so it goes first, and the store goes last.
    void TearDown() override {
        player.reset();
        stats.reset();
        settings.reset();
        defaults.reset();
        library.reset();
        stack.reset();
    }

    // `center` (when given) hears Now Playing instead of the recorder.
    void makePlayer(std::shared_ptr<NowPlayingCenter> center = nullptr) {
        // The old player goes before its doubles are replaced. A second call thus gives a fresh
        // player on the same store, settings and statistics, much like a restart of the program.
        player.reset();
        PlayerManager::Dependencies deps;
        auto fakeEngine = std::make_unique<FakeAudioEngine>();
        // The pointer is taken before the move, because the service owns the engine afterwards.
        // The same goes for the video, podcast and route doubles below; none of them may be used
        // once this player is gone.
        engine = fakeEngine.get();
        deps.audioService = std::make_unique<AudioService>(std::move(fakeEngine), &monitor,
                                                           [this](const QUrl& url) { return open(url); });
        auto v = std::make_unique<FakeVideoPlaybackBackend>();
        video = v.get();
        deps.videoPlaybackService = std::move(v);
        auto p = std::make_unique<FakePodcastStreamingBackend>();
        podcast = p.get();
        deps.podcastStreamingService = std::move(p);
        auto r = std::make_unique<FakeAudioRouteMonitor>();
        routes = r.get();
        deps.audioRouteManager = std::move(r);
        nowPlaying = std::make_shared<RecordingNowPlayingCenter>();
        deps.nowPlaying = center ? std::move(center) : nowPlaying;
        dock = std::make_shared<RecordingWindowIcon>();
        deps.windowIcon = dock;
        deps.cloudDownloads = &cloud;
        deps.listeningStatsService = stats.get();
        deps.settings = settings.get();
        deps.library = library.get();
        deps.defaults = defaults.get();
        deps.clock = &clock;
        // A fixed seed makes the player's random choices repeat from run to run.
        deps.randomSeed = 42;
        // Looked up by full path, unlike lengths and broken, which go by the bare file name. A
        // file that is not listed has no video stream.
        deps.fileHasVideoStream = [this](const QString& path) { return videoFiles.contains(path); };
        player = std::make_unique<PlayerManager>(std::move(deps));
    }

    ModelContext& view() { return stack->persistentContainer().viewContext(); }

    // A stored track whose (empty) file exists; the opener reports `seconds` for it.
    std::shared_ptr<Track> track(const QString& name, double seconds = 180) {
        const QString path = dir.path() + QLatin1Char('/') + name;
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.close();
        auto t = view().insertNew<Track>();
        t->setTitle(name);
        t->setFileURLString(path);
        t->setDuration(seconds);
        // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a
        // value.
        EXPECT_TRUE(view().save().ok());
        std::lock_guard<std::mutex> guard(lengthsLock);
        // Length in frames: 180 s * 44100 = 7,938,000, with any fraction cut off. A name used
        // twice keeps the last length, though each call stores a new Track.
        lengths[name] = std::int64_t(seconds * kRate);
        return t;
    }
    // The names run from t0.flac upwards, so a second call in one test reuses the same files and
    // overwrites their lengths.
    std::vector<std::shared_ptr<Track>> tracks(int count, double seconds = 180) {
        std::vector<std::shared_ptr<Track>> list;
        for (int i = 0; i < count; ++i)
            list.push_back(track(QStringLiteral("t%1.flac").arg(i), seconds));
        return list;
    }

    // Stands in for opening a file: a known name that is not in broken gives a stereo file of the
    // registered length, and anything else gives an error text without a file. The disk is not
    // looked at, so a file deleted after track() still opens. The lock lets the loader call this
    // from another thread while a test adds tracks.
    AudioFileOpenResult open(const QUrl& url) {
        std::lock_guard<std::mutex> guard(lengthsLock);
        const QString name = url.fileName();
        if (!lengths.contains(name) || broken.contains(name))
            return AudioFileOpenResult{nullptr, QStringLiteral("The operation couldn't be completed.")};
        auto file = std::make_shared<AudioFile>();
        file->url = url;
        file->path = url.toLocalFile();
        file->sampleRate = kRate;
        file->channelCount = 2;
        file->lengthFrames = lengths[name];
        return AudioFileOpenResult{file, QString()};
    }

    // Runs the event loop until the audio backend has installed the file it was loading.
    bool settle() {
        // Satisfied by any installed file, so it cannot tell a new load from an earlier one whose
        // file is still there. The drain afterwards delivers what the install has queued.
        const bool installed = runEventsUntil([this] { return player->backends().audio().audioFile() != nullptr; });
        drainEvents();
        return installed;
    }
    bool loading() const { return player->playbackState() == PlaybackState::loading(); }

    // Plays the current entry and waits until its load ended and it plays.
    bool playAndWait() {
        player->play();
        return waitUntilPlayingCurrent();
    }
    // Playing alone is not enough, since it could still belong to the previous track; the loaded
    // ID must also match the current entry. The null check comes before id() is read.
    bool waitUntilPlayingCurrent() {
        return runEventsUntil([this] {
            return player->playbackState().isPlaying() && player->currentTrack() &&
                   player->loading().loader().loadedTrackID() == std::optional<QUuid>(player->currentTrack()->id());
        });
    }
    // A time report of the audio backend, as its timer sends it.
    void reportTime(double seconds) { player->backends().audio().delegate()->audioServiceDidUpdateTime(seconds); }

    // The doubles are declared ahead of the player, which gets the addresses of clock, monitor and
    // cloud, so they outlive it.
    FakeClock clock;
    PlaybackEventCapture events;
    ConsoleCapture console;
    FakeOutputDeviceMonitor monitor;
    FakeCloudDownloadWaiter cloud;
    // Declared before the store and defaults, whose files lie in it, so that the directory is
    // removed after they are closed.
    QTemporaryDir dir;
    std::unique_ptr<StoreStack> stack;
    std::unique_ptr<LibraryManager> library;
    std::unique_ptr<UserDefaults> defaults;
    std::unique_ptr<SettingsManager> settings;
    std::unique_ptr<ListeningStatsService> stats;
    std::mutex lengthsLock;
    QHash<QString, std::int64_t> lengths;
    // File names whose opening fails although their length is known.
    QSet<QString> broken;
    QSet<QString> videoFiles;
    // Non-owning views into the current player, set anew by each makePlayer().
    FakeAudioEngine* engine = nullptr;
    FakeVideoPlaybackBackend* video = nullptr;
    FakePodcastStreamingBackend* podcast = nullptr;
    FakeAudioRouteMonitor* routes = nullptr;
    std::shared_ptr<RecordingNowPlayingCenter> nowPlaying;
    std::shared_ptr<RecordingWindowIcon> dock;
    std::unique_ptr<PlayerManager> player;
};

}  // namespace corvanel::test
