/*
 * Checks how playback work is shared between an audio, a video and a podcast backend. The first
 * two tests call the choice and position rules directly on tracks held in memory. The rest go
 * through PlaybackBackends in a fixture whose video and podcast backends are fakes, so that a
 * load, fade or cloud wait ends only when the test completes it. That gap lets a test start
 * something, overtake it with supersede(), another load or the end of its receiver, and then see
 * which callbacks still arrive.
 */
#include "model/Track.h"
#include "playback/AudioService.h"
#include "player/PlaybackBackendChoice.h"
#include "player/PlaybackBackends.h"
#include "support/FakeAudioEngine.h"
#include "support/FakeMediaPlayerBackends.h"
#include "support/FakeOutputDeviceMonitor.h"
#include "support/FakePlayerServices.h"

#include <QObject>
#include <QSet>
#include <QTemporaryDir>
#include <cmath>
#include <gtest/gtest.h>

namespace corvanel::test {
namespace {

// The track lives outside any model context, so it gets its own fresh id here.
std::shared_ptr<Track> makeTrack(const QString& url, double seconds = 180) {
    auto t = std::make_shared<Track>();
    t->setId(QUuid::createUuid());
    t->setFileURLString(url);
    t->setDuration(seconds);
    return t;
}

// An episode goes to podcast streaming only while it is a plain remote file: its HLS address goes
// to video and a local copy to audio. A live stream goes to video even though its address has no
// file ending.
TEST(PlaybackBackendChoice, EachKindOfTrackGoesToItsBackend) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Creates an empty file, because the choice depends on whether a local file exists. No media
    // content is needed, since the probe below answers from a set of paths.
    const auto local = [&](const QString& name) {
        QFile file(dir.path() + QLatin1Char('/') + name);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        return file.fileName();
    };
    // Only clip.mov counts as having pictures. cover.mp4 has a video file ending but no picture
    // stream, so it must be played as audio.
    const QSet<QString> pictures{local(QStringLiteral("clip.mov"))};
    const QString coverOnly = local(QStringLiteral("cover.mp4"));
    const QString song = local(QStringLiteral("song.flac"));
    // The probe captures the set by reference, so the set has to outlive the choice.
    PlaybackBackendChoice choice([&](const QString& path) { return pictures.contains(path); });
    struct Case {
        QString url;
        bool episode, live;
        PlaybackBackend expected;
    };
    // The file ending decides when there is nothing to probe: the remote clip.mp4 and the missing
    // gone.m4v both go to video. For a local file that exists the probe's answer wins, which is
    // why cover.mp4 and clip.mov part ways.
    const Case cases[] = {
        {QStringLiteral("https://feeds.example/a.mp3"), true, false, PlaybackBackend::podcastStreaming},
        {QStringLiteral("https://feeds.example/a.m3u8"), true, false, PlaybackBackend::video},
        {song, true, false, PlaybackBackend::audio},
        {song, false, false, PlaybackBackend::audio},
        {QStringLiteral("https://radio.example/jazz"), false, true, PlaybackBackend::video},
        {QStringLiteral("https://cdn.example/clip.mp4"), false, false, PlaybackBackend::video},
        {dir.path() + QStringLiteral("/gone.m4v"), false, false, PlaybackBackend::video},
        {coverOnly, false, false, PlaybackBackend::audio},
        {*pictures.begin(), false, false, PlaybackBackend::video},
    };
    for (const Case& c : cases) {
        auto t = makeTrack(c.url);
        t->setIsPodcastEpisode(c.episode);
        t->setIsLiveStream(c.live);
        EXPECT_EQ(choice.backend(*t), c.expected) << c.url.toStdString();
    }
    // No track, no address and a plain audio file must all answer false.
    EXPECT_FALSE(choice.isVideoTrack(nullptr));
    EXPECT_FALSE(choice.hasVideoContent(std::nullopt));
    EXPECT_FALSE(choice.hasVideoContent(QUrl::fromLocalFile(song)));
}

// An ordinary audio track must be long enough to have its position kept: 720 seconds is, 540 is
// not. Episodes and videos are kept at any length, even 60 seconds or an unknown 0, while a live
// stream is refused although it is also marked as an episode and lasts 7200.
TEST(PlaybackBackendChoice, PositionsAreKeptForLongItemsEpisodesAndVideos) {
    struct Case {
        QString url;
        double duration, saved;
        bool episode, live;
        // A length passed only to remembersPosition(). With 700 here a track that claims 540
        // seconds is remembered, yet resumePosition() goes by the track alone and still gives 0.
        double known;
        double resume;
        bool remembers;
    };
    const QString flac = QStringLiteral("/music/a.flac");
    const QString mp4 = QStringLiteral("/music/a.mp4");
    // Resuming and remembering are separate answers. Saved at 2300 of 2400 seconds, the episode
    // starts over but keeps being remembered, and so does the long track with the invalid saved
    // position of -5. A NaN length counts as not long.
    const Case cases[] = {
        {flac, 720, 300, false, false, 0, 300, true},
        {flac, 540, 300, false, false, 0, 0, false},
        {flac, 540, 300, false, false, 700, 0, true},  // the backend knows better
        {flac, 300, 120, true, false, 0, 120, true},
        {flac, 2400, 2300, true, false, 0, 0, true},  // near the end
        {flac, std::nan(""), 100, false, false, 0, 0, false},
        {flac, 0, 100, true, false, 0, 100, true},
        {flac, 720, -5, false, false, 0, 0, true},
        {mp4, 60, 30, false, false, 0, 30, true},
        {QStringLiteral("https://radio.example/x"), 7200, 300, true, true, 0, 0, false},
    };
    for (const Case& c : cases) {
        auto t = makeTrack(c.url, c.duration);
        t->setLastPlaybackPosition(c.saved);
        t->setIsPodcastEpisode(c.episode);
        t->setIsLiveStream(c.live);
        EXPECT_DOUBLE_EQ(PlaybackBackendChoice::resumePosition(*t), c.resume) << c.duration << " " << c.saved;
        EXPECT_EQ(PlaybackBackendChoice::remembersPosition(*t, c.known), c.remembers) << c.duration << " " << c.known;
    }
}

class PlaybackBackendsTest : public ::testing::Test {
protected:
    // The raw pointers are taken before ownership moves into PlaybackBackends, and they stay valid
    // as long as it lives. The audio service gets an opener that fails for every file, so no test
    // here can load local audio.
    PlaybackBackendsTest() {
        auto v = std::make_unique<FakeVideoPlaybackBackend>();
        video = v.get();
        auto p = std::make_unique<FakePodcastStreamingBackend>();
        podcast = p.get();
        auto a = std::make_unique<AudioService>(std::make_unique<FakeAudioEngine>(), &monitor, [](const QUrl&) {
            return AudioFileOpenResult{nullptr, QStringLiteral("no file")};
        });
        backends = std::make_unique<PlaybackBackends>(std::move(a), std::move(v), std::move(p), cloud);
        // Loaded items report paused: states of an earlier item must not matter here.
        video->autoReportStates = false;
        podcast->autoReportStates = false;
    }

    // The monitor and the cloud waiter are used by the backends, so they are declared first and
    // destroyed last.
    FakeOutputDeviceMonitor monitor;
    FakeCloudDownloadWaiter cloud;
    FakeVideoPlaybackBackend* video = nullptr;
    FakePodcastStreamingBackend* podcast = nullptr;
    std::unique_ptr<PlaybackBackends> backends;
    // Receiver for callbacks that should arrive; a test that needs a vanished receiver makes its
    // own.
    QObject context;
};

TEST_F(PlaybackBackendsTest, ALoadMakesItsBackendActiveAndStopsTheOthers) {
    const auto clip = makeTrack(QStringLiteral("https://cdn.example/clip.mp4"));
    int results = 0;
    backends->loadVideo(clip, &context, [&](const std::optional<AudioError>& error) {
        EXPECT_FALSE(error);
        ++results;
    });
    // The switch and the stops happen when the load starts, not when it succeeds: the load is
    // still open here.
    EXPECT_EQ(backends->active(), PlaybackBackend::video);
    EXPECT_EQ(&backends->activeService(), static_cast<PlaybackBackendService*>(video));
    EXPECT_TRUE(podcast->calls.contains(QStringLiteral("stop")));
    EXPECT_FALSE(video->calls.contains(QStringLiteral("stop")));
    ASSERT_TRUE(video->completeLoad());
    EXPECT_EQ(results, 1);

    backends->loadPodcast(QUrl(QStringLiteral("https://feeds.example/a.mp3")), &context,
                          [&](const std::optional<AudioError>&) { ++results; });
    EXPECT_EQ(backends->active(), PlaybackBackend::podcastStreaming);
    EXPECT_TRUE(video->calls.contains(QStringLiteral("stop")));
    ASSERT_TRUE(podcast->completeLoad());
    EXPECT_EQ(results, 2);
}

// Three ways for a result to come too late: a new generation, a load on another backend, and a
// receiver that is gone. In each case the fake still completes its load, so the drop has to happen
// in PlaybackBackends.
TEST_F(PlaybackBackendsTest, ResultsOfAnOlderGenerationOrAnotherBackendAreDropped) {
    const auto clip = makeTrack(QStringLiteral("https://cdn.example/clip.mp4"));
    int results = 0;
    const auto count = [&](const std::optional<AudioError>&) { ++results; };

    backends->loadVideo(clip, &context, count);
    backends->supersede();
    ASSERT_TRUE(video->completeLoad());
    EXPECT_EQ(results, 0);

    backends->loadVideo(clip, &context, count);
    backends->loadPodcast(QUrl(QStringLiteral("https://feeds.example/a.mp3")), &context, count);
    ASSERT_TRUE(video->completeLoad());  // the video backend is no longer the active one
    EXPECT_EQ(results, 0);
    ASSERT_TRUE(podcast->completeLoad());
    EXPECT_EQ(results, 1);

    {
        // The receiver dies at the end of this block while the load is still open. The counter
        // itself lives on, so a delivered result would show up as 2.
        QObject gone;
        backends->loadVideo(clip, &gone, count);
    }
    ASSERT_TRUE(video->completeLoad());  // its receiver went away
    EXPECT_EQ(results, 1);
}

TEST_F(PlaybackBackendsTest, CloudWaitsEndOnlyForTheCurrentGeneration) {
    const QUrl url = QUrl::fromLocalFile(QStringLiteral("/cloud/a.flac"));
    // Keeps each answer in order, so that a wrongly delivered second one would show as an extra
    // entry.
    std::vector<bool> ends;
    backends->awaitCloudDownload(url, &context, [&](bool downloaded) { ends.push_back(downloaded); });
    EXPECT_TRUE(backends->cloudWaitPending());
    ASSERT_EQ(cloud.waits.size(), 1u);
    // The caller passes only the address; these limits come from PlaybackBackends.
    EXPECT_DOUBLE_EQ(cloud.waits.front().configuration.maxTimeout, 1800);
    EXPECT_DOUBLE_EQ(cloud.waits.front().configuration.stallTimeout, 60);
    ASSERT_TRUE(cloud.finishWait(false));
    EXPECT_EQ(ends, std::vector<bool>{false});

    backends->awaitCloudDownload(url, &context, [&](bool downloaded) { ends.push_back(downloaded); });
    // The wait that is now outdated finishes with true, and the list must still hold only the
    // false of the first one.
    backends->supersede();
    ASSERT_TRUE(cloud.finishWait(true));
    EXPECT_EQ(ends, std::vector<bool>{false});
}

TEST_F(PlaybackBackendsTest, FadesVolumesAndRatesReachTheRightBackends) {
    backends->loadVideo(makeTrack(QStringLiteral("https://cdn.example/clip.mp4")), &context,
                        [](const std::optional<AudioError>&) {});
    video->volume = 0.8f;
    bool faded = false;
    // The fade to 0 is requested at once, but the callback has to wait for the backend to finish
    // it.
    backends->fadeOutActive(1.0, [&] { faded = true; });
    EXPECT_EQ(video->fadeTargets, std::vector<float>{0.0f});
    ASSERT_TRUE(video->finishFade());
    EXPECT_TRUE(faded);
    backends->fadeInActive(0.6f, 1.0);
    EXPECT_EQ(video->fadeTargets.back(), 0.6f);
    backends->silenceActive();
    EXPECT_FLOAT_EQ(video->volume, 0.0f);
    backends->setActiveVolume(0.5f);
    EXPECT_FLOAT_EQ(video->volume, 0.5f);

    // Unlike setActiveVolume(), this also reaches backends that are not active: video is active
    // here, yet podcast and audio both take 0.3.
    backends->setVolume(0.3f);
    EXPECT_FLOAT_EQ(podcast->volume, 0.3f);
    EXPECT_FLOAT_EQ(backends->audio().userVolume(), 0.3f);

    // Set by hand, because the fixture turned off the fakes' own state reports.
    video->state = PlaybackState::playing();
    // The rates are given in the order audio, video, podcast. Each backend stores its own, but
    // only one that is playing passes it on to its player straight away.
    backends->applyRates(1.5f, 1.25f, 2.0f);
    EXPECT_FLOAT_EQ(backends->audio().playbackRate(), 1.5f);
    EXPECT_FLOAT_EQ(video->rate, 1.25f);
    EXPECT_EQ(video->playerRate, std::optional<float>(1.25f));  // it plays: at once
    EXPECT_FLOAT_EQ(podcast->rate, 2.0f);
    EXPECT_FALSE(podcast->playerRate);  // it does not

    backends->requestReclaimOnNextPlay();
    EXPECT_TRUE(video->reclaimRequested);
    EXPECT_TRUE(podcast->reclaimRequested);
}

}  // namespace
}  // namespace corvanel::test
