#include "model/Track.h"
#include "playback/AudioService.h"
#include "playback/PlaybackState.h"
#include "player/PlaybackBackends.h"
#include "player/PlayerTrackLoader.h"
#include "support/FakeAudioEngine.h"
#include "support/FakeMediaPlayerBackends.h"
#include "support/FakeOutputDeviceMonitor.h"
#include "support/FakePlayerServices.h"

#include <QObject>
#include <gtest/gtest.h>

namespace corvanel::test {
namespace {

using Case = AudioError::Case;

TEST(PlayerTrackLoaderRules, WhichFailuresMarkTheFileAndAdvance) {
    struct Row {
        Case kind;
        PlaybackBackend backend;
        bool live, marks, advances;
    };
    const Row rows[] = {
        {Case::loadFailed, PlaybackBackend::audio, false, true, true},
        {Case::audioFileError, PlaybackBackend::video, false, true, true},
        {Case::fileNotFound, PlaybackBackend::audio, false, true, true},
        {Case::fileNotFound, PlaybackBackend::podcastStreaming, false, false, true},
        {Case::loadFailed, PlaybackBackend::video, true, false, true},
        {Case::decodeFailed, PlaybackBackend::audio, false, false, true},
        {Case::unsupportedFormat, PlaybackBackend::audio, false, false, false},
        {Case::invalidURL, PlaybackBackend::podcastStreaming, false, false, false},
        {Case::engineNotRunning, PlaybackBackend::audio, false, false, false},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(PlayerTrackLoader::marksUnavailable(r.kind, r.backend, r.live), r.marks) << int(r.kind);
        EXPECT_EQ(PlayerTrackLoader::advancesAfter(r.kind), r.advances) << int(r.kind);
    }
}

TEST(PlayerTrackLoaderRules, ALongStationListGivesEachStationItsTry) {
    struct Row {
        bool live;
        int queue, limit;
    };
    const Row rows[] = {{false, 0, 5}, {false, 40, 5}, {true, 3, 5}, {true, 5, 5}, {true, 6, 6}, {true, 40, 40}};
    for (const Row& r : rows)
        EXPECT_EQ(PlayerTrackLoader::failureLimit(r.live, r.queue), r.limit) << r.live << " " << r.queue;
}

// Records what the loader asks of its player.
class RecordingLoaderHost final : public PlayerTrackLoaderHost {
public:
    std::shared_ptr<Track> current;
    PlaybackBackend backend = PlaybackBackend::video;
    int queueLength = 3;
    bool hasNext = true;
    int advances = 0, stops = 0, cloudStarts = 0;
    std::vector<bool> cloudEnds;
    std::vector<PlaybackState> states;
    double duration = 0;

    std::shared_ptr<Track> trackBeingLoaded() const override { return current; }
    PlaybackBackend backendForLoad(const Track&) const override { return backend; }
    void loaderDidChangeState(const PlaybackState& state) override { states.push_back(state); }
    QString loaderStateName() const override { return QStringLiteral("idle"); }
    void loaderCloudDownloadStarted() override { ++cloudStarts; }
    void loaderCloudDownloadEnded(bool downloaded) override { cloudEnds.push_back(downloaded); }
    float loaderAudioRate() const override { return 1.0f; }
    float loaderVideoRate() const override { return 1.0f; }
    double loaderFadeSeconds() const override { return 0; }
    float loaderUserVolume() const override { return 0.5f; }
    double loaderDuration() const override { return duration; }
    void setLoaderDuration(double seconds) override { duration = seconds; }
    void loaderApplyStartPosition(const std::shared_ptr<Track>&) override {}
    void loaderHoldPaused(const std::shared_ptr<Track>&) override { states.push_back(PlaybackState::paused()); }
    void loaderRecordEvent(const QString&, const QString&, const QString&) override {}
    void loaderDidStartTrack(double, const std::shared_ptr<Track>&) override {}
    void loaderDidStartAudio(const std::shared_ptr<Track>&) override {}
    int loaderQueueLength() const override { return queueLength; }
    bool loaderAdvanceAfterFailure() override {
        ++advances;
        return hasNext;
    }
    void loaderStopAfterFailures() override { ++stops; }
};

std::shared_ptr<Track> makeTrack(const QString& url) {
    auto t = std::make_shared<Track>();
    t->setId(QUuid::createUuid());
    if (!url.isEmpty())
        t->setFileURLString(url);
    t->setDuration(120);
    return t;
}

class PlayerTrackLoaderTest : public ::testing::Test {
protected:
    PlayerTrackLoaderTest() {
        auto a = std::make_unique<AudioService>(std::make_unique<FakeAudioEngine>(), &monitor, [](const QUrl&) {
            return AudioFileOpenResult{nullptr, QStringLiteral("no file")};
        });
        backends = std::make_unique<PlaybackBackends>(std::move(a), std::make_unique<FakeVideoPlaybackBackend>(),
                                                      std::make_unique<FakePodcastStreamingBackend>(), cloud);
        loader = std::make_unique<PlayerTrackLoader>(host, *backends, cloud, context);
    }

    FakeOutputDeviceMonitor monitor;
    FakeCloudDownloadWaiter cloud;
    std::unique_ptr<PlaybackBackends> backends;
    QObject context;
    RecordingLoaderHost host;
    std::unique_ptr<PlayerTrackLoader> loader;
};

TEST_F(PlayerTrackLoaderTest, FailuresAdvanceUntilTheLimitThenStop) {
    struct Row {
        bool live, hasNext;
        int queue, advancesBeforeStop;
    };
    const Row rows[] = {{false, true, 3, 4}, {false, false, 3, 1}, {true, true, 8, 7}};
    for (const Row& r : rows) {
        host = RecordingLoaderHost();
        host.current = makeTrack(QStringLiteral("https://radio.example/a"));
        host.current->setIsLiveStream(r.live);
        host.hasNext = r.hasNext;
        host.queueLength = r.queue;
        loader->resetFailures();
        int attempts = 0;
        bool stopped = false;
        while (!stopped && attempts < 50) {
            stopped = loader->advanceAfterFailure(std::nullopt, false, true);
            ++attempts;
        }
        EXPECT_TRUE(stopped);
        EXPECT_EQ(host.advances, r.advancesBeforeStop) << r.live << " " << r.queue;
        EXPECT_EQ(host.stops, 1);
        EXPECT_EQ(loader->consecutiveFailures(), 0);
    }
}

TEST_F(PlayerTrackLoaderTest, AFailureThatDoesNotAdvanceOnlyCounts) {
    host.current = makeTrack(QStringLiteral("/music/a.flac"));
    EXPECT_FALSE(loader->advanceAfterFailure(std::nullopt, false, false));
    EXPECT_EQ(loader->consecutiveFailures(), 1);
    EXPECT_EQ(host.advances, 0);
    EXPECT_EQ(host.stops, 0);
}

TEST_F(PlayerTrackLoaderTest, AnEpisodeWithoutAddressCountsAsAFailedLoad) {
    host.current = makeTrack(QString());
    host.backend = PlaybackBackend::podcastStreaming;
    loader->loadTrack(host.current, true);
    EXPECT_EQ(loader->consecutiveFailures(), 1);
    EXPECT_EQ(host.advances, 1);
    EXPECT_FALSE(loader->loadedTrackID().has_value());
}

TEST_F(PlayerTrackLoaderTest, ACloudWaitEndsOnlyForTheTrackItWasFor) {
    const QUrl url = QUrl::fromLocalFile(QStringLiteral("/cloud/a.mov"));
    cloud.placeholders.insert(url);
    host.current = makeTrack(url.toString());
    loader->playTrack(host.current, 0);
    ASSERT_EQ(host.cloudStarts, 1);
    ASSERT_FALSE(host.states.empty());
    EXPECT_EQ(host.states.back(), PlaybackState::loading());
    host.current = makeTrack(QStringLiteral("/music/b.flac"));  // another track since
    cloud.finishWait(false);
    EXPECT_TRUE(host.cloudEnds.empty());
}

}  // namespace
}  // namespace corvanel::test
