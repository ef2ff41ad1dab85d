/*
 * Checks how the player loads an entry: which backend it picks, where it resumes, and what becomes
 * of a load when the user pauses, stops or moves on before it ends. A test fills the queue with
 * setQueue(), starts a load with play() and then lets it end: audio loads by running the event
 * loop, video loads through completeLoad() or an outcome set beforehand, and cloud waits through
 * finishWait(). What counts is the state after that moment, so actions placed between play() and
 * the end of the load are the point of most cases. Failure counts and unavailable marks are
 * checked as well, because streams and local files are treated differently there.
 */
#include "player/PlayerFixture.h"

#include "model/FileAvailabilityService.h"
#include "player/PlaybackBackendChoice.h"
#include "player/PlaybackBackends.h"
#include "player/PlayerAudioSettings.h"
#include "player/PlayerLoading.h"
#include "player/PlayerState.h"
#include "player/PlayerTimeline.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QThread>

namespace corvanel::test {
namespace {

class PlayerLoadingTest : public PlayerFixture {
protected:
    // Registers the full path with the video probe, which must happen before the player chooses a
    // backend for the track. Without it an .mp4 or .mov file counts as audio.
    std::shared_ptr<Track> videoTrack(const QString& name) {
        auto t = track(name);
        videoFiles.insert(dir.path() + QLatin1Char('/') + name);
        return t;
    }
    // Starts as an ordinary local track and is then pointed at a web address, so it keeps the
    // stored duration of 180 s.
    std::shared_ptr<Track> liveStream(const QString& name) {
        auto t = track(name);
        t->setIsLiveStream(true);
        t->setFileURLString(QStringLiteral("https://radio.example/") + name);
        return t;
    }
    // The counter gives each episode its own local name (ep1, ep2), so that lengths do not
    // overwrite each other. The given address, which may also be a local path, then replaces the
    // file's path.
    std::shared_ptr<Track> episode(const QString& url, double seconds = 300) {
        auto t = track(QStringLiteral("ep%1").arg(++episodes_), seconds);
        t->setIsPodcastEpisode(true);
        t->setFileURLString(url);
        return t;
    }
    int episodes_ = 0;
};

TEST_F(PlayerLoadingTest, BackendChoice) {
    auto mp3Episode = episode(QStringLiteral("https://feeds.example/a.mp3"));
    EXPECT_EQ(player->loading().backend(*mp3Episode), PlaybackBackend::podcastStreaming);
    // An upper-case scheme and a path without extension must still be taken as a podcast stream.
    auto bareEpisode = episode(QStringLiteral("HTTPS://feeds.example/episode"));
    EXPECT_EQ(player->loading().backend(*bareEpisode), PlaybackBackend::podcastStreaming);
    // A playlist address goes to the video backend even for an episode.
    auto hlsEpisode = episode(QStringLiteral("https://feeds.example/a.m3u8"));
    EXPECT_EQ(player->loading().backend(*hlsEpisode), PlaybackBackend::video);
    // The episode flag alone does not mean streaming: a local path goes to the audio backend.
    auto downloaded = episode(dir.path() + QStringLiteral("/ep.mp3"));
    EXPECT_EQ(player->loading().backend(*downloaded), PlaybackBackend::audio);
    auto remoteVideo = track(QStringLiteral("remote"));
    remoteVideo->setFileURLString(QStringLiteral("https://cdn.example/clip.mp4"));
    EXPECT_EQ(player->loading().backend(*remoteVideo), PlaybackBackend::video);
    // With the file removed and the probe answering false, the choice still has to be video. The
    // next case has a similar extension, but its file exists, so there the probe's answer decides
    // and gives audio.
    auto goneVideo = track(QStringLiteral("gone.m4v"));
    QFile::remove(dir.path() + QStringLiteral("/gone.m4v"));
    EXPECT_EQ(player->loading().backend(*goneVideo), PlaybackBackend::video);
    auto audioOnlyMP4 = track(QStringLiteral("cover-only.mp4"));  // no video stream
    EXPECT_EQ(player->loading().backend(*audioOnlyMP4), PlaybackBackend::audio);
    auto realVideo = videoTrack(QStringLiteral("clip.mov"));
    EXPECT_EQ(player->loading().backend(*realVideo), PlaybackBackend::video);
    EXPECT_EQ(player->loading().backend(*liveStream(QStringLiteral("jazz"))), PlaybackBackend::video);
}

TEST_F(PlayerLoadingTest, ResumePositions) {
    struct Case {
        double duration, saved;
        bool podcast;
        double expected;
    };
    // Music at 300 s resumes in a 720 s track but starts over in a 540 s one, so length matters
    // for it. A podcast of only 300 s does resume. Position 2300 of 2400 s, about 96 %, is so near
    // the end that the episode starts over. An unusable duration (NaN) gives 0 for music, while a
    // podcast of duration 0 keeps its saved 100 s.
    for (const Case c : {Case{720, 300, false, 300}, Case{540, 300, false, 0}, Case{300, 120, true, 120},
                         Case{2400, 2300, true, 0}, Case{std::nan(""), 100, false, 0}, Case{0, 100, true, 100}}) {
        // Every round stores a new Track under the same name. The length of 1 s plays no part,
        // because the position is worked out from the three fields set below.
        auto t = track(QStringLiteral("r.flac"), 1);
        t->setDuration(c.duration);
        t->setLastPlaybackPosition(c.saved);
        t->setIsPodcastEpisode(c.podcast);
        EXPECT_DOUBLE_EQ(PlaybackBackendChoice::resumePosition(*t), c.expected) << c.duration << " " << c.saved;
    }
}

TEST_F(PlayerLoadingTest, ALateLoadOfAnEarlierChoiceDoesNothing) {
    auto list = tracks(2);
    player->setQueue(list, 0, std::nullopt, false, std::nullopt);
    player->play();        // A starts loading
    player->playNext();    // the user chose B (not playing yet: no load)
    // The audio backend still installs A's file, and waiting for that proves the late load has
    // really ended. Only then do the checks below mean something: the loader must not have taken A
    // as loaded, logged a success or counted a play.
    ASSERT_TRUE(settle());
    drainEvents();
    EXPECT_EQ(player->currentTrack(), list[1]);
    EXPECT_FALSE(player->loading().loader().loadedTrackID().has_value());
    EXPECT_EQ(events.count(QStringLiteral("player.load.success")), 0);
    EXPECT_NE(player->playbackState(), PlaybackState::playing());
    EXPECT_EQ(list[0]->playCount(), 0);
}

TEST_F(PlayerLoadingTest, APauseDuringTheLoadEndsPaused) {
    auto list = tracks(1);
    player->setQueue(list, 0, std::nullopt, false, std::nullopt);
    player->play();
    player->pause();
    // Waits for the loaded ID instead of waitUntilPlayingCurrent(), which could not succeed here
    // because the track must stay paused.
    ASSERT_TRUE(runEventsUntil([&] { return player->loading().loader().loadedTrackID().has_value(); }));
    EXPECT_EQ(player->playbackState(), PlaybackState::paused());
    EXPECT_FALSE(engine->playerPlaying);
    ASSERT_TRUE(nowPlaying->entry.has_value());
    // Now Playing has to show the track too, but at rate 0, so that the system's clock for it
    // stands still.
    EXPECT_DOUBLE_EQ(nowPlaying->entry->rate, 0);
    EXPECT_EQ(list[0]->playCount(), 0);
}

TEST_F(PlayerLoadingTest, FadesStartSilentAndRampToTheUserVolume) {
    // Fade and volume are set before play(), so that the first start already uses them.
    player->audioSettings().setFadeDuration(2);
    settings->setPlayerVolume(0.8);
    auto list = tracks(1);
    player->setQueue(list, 0, std::nullopt, false, std::nullopt);
    player->play();
    ASSERT_TRUE(waitUntilPlayingCurrent());
    // The test has not moved the fake clock yet, so the ramp is still at its beginning and the
    // node is nearly silent.
    EXPECT_LT(player->backends().audio().playerNodeVolume(), 0.01f);
    // Each check moves the clock by a quarter second, so the 2 s fade takes about eight of them
    // whatever the real time. The small tolerance allows for float steps that do not land exactly
    // on 0.8.
    ASSERT_TRUE(runEventsUntil([&] {
        clock.advance(0.25);
        return std::abs(player->backends().audio().userVolume() - 0.8f) < 1e-4f;
    }));
}

TEST_F(PlayerLoadingTest, ACloudPlaceholderIsLoadedAfterItsDownload) {
    auto list = tracks(2);
    // The placeholder is looked up by file URL, so it must be built from the same path that
    // track() stored, and be there before play().
    cloud.placeholders.insert(QUrl::fromLocalFile(dir.path() + QStringLiteral("/t0.flac")));
    player->setQueue(list, 0, std::nullopt, false, std::nullopt);
    player->play();
    EXPECT_EQ(player->playbackState(), PlaybackState::loading());
    // ASSERT, because the next lines index the first wait and would read past the end of an empty
    // list.
    ASSERT_EQ(cloud.waits.size(), 1u);
    EXPECT_DOUBLE_EQ(cloud.waits[0].configuration.maxTimeout, 1800);
    EXPECT_DOUBLE_EQ(cloud.waits[0].configuration.stallTimeout, 60);
    EXPECT_EQ(cloud.waits[0].configuration.checkInterval, 1'000'000'000u);
    // Until here the player only reports loading. The end of the wait starts the real load, which
    // then runs like that of any local file.
    cloud.finishWait();
    ASSERT_TRUE(waitUntilPlayingCurrent());
}

// Three cases run one after another on the same player: a pause keeps the load but not the
// playing, while a stop or a move to another track cancels the load altogether.
TEST_F(PlayerLoadingTest, ACloudWaitEndsPausedOrNotAtAll) {
    auto list = tracks(2);
    const QUrl first = QUrl::fromLocalFile(dir.path() + QStringLiteral("/t0.flac"));
    player->setQueue(list, 0, std::nullopt, false, std::nullopt);

    // Paused during the wait: the file is loaded but does not play.
    cloud.placeholders.insert(first);
    player->play();
    player->pause();
    cloud.finishWait();
    ASSERT_TRUE(runEventsUntil([&] { return player->loading().loader().loadedTrackID().has_value(); }));
    // Drained once more after the load, so that a start of playback still in the queue would show
    // up in the checks.
    drainEvents();
    EXPECT_EQ(player->playbackState(), PlaybackState::paused());
    EXPECT_FALSE(engine->playerPlaying);

    // Stopped during the wait: nothing is loaded.
    player->stop();
    // Put in again before each case, so that play() meets a wait whatever became of the earlier
    // entry.
    cloud.placeholders.insert(first);
    // The first case has already loaded a track, so the count is compared with this baseline
    // instead of 0. The last case uses the same number, as neither of the two may add a load.
    const int loads = events.count(QStringLiteral("player.load.track"));
    player->play();
    player->stop();
    EXPECT_EQ(player->playbackState(), PlaybackState::stopped());
    cloud.finishWait();
    // The drain gives a load wrongly started by the finished wait the chance to be counted before
    // the comparison.
    drainEvents();
    EXPECT_EQ(events.count(QStringLiteral("player.load.track")), loads);

    // Moved on during the wait: nothing is loaded.
    cloud.placeholders.insert(first);
    player->play();
    // Passing false moves on without playing. Otherwise the second track would load and raise the
    // count for a reason that has nothing to do with the wait.
    player->playNext(false);
    cloud.finishWait();
    drainEvents();
    EXPECT_EQ(events.count(QStringLiteral("player.load.track")), loads);
}

TEST_F(PlayerLoadingTest, VideoLoadsPlayOnTheVideoBackend) {
    auto clip = videoTrack(QStringLiteral("clip.mp4"));
    // Differs from the stored 180 s, so a timeline of 95 shows that the loaded item's duration
    // wins over the track's.
    video->itemDurationValue = 95;
    player->setQueue({clip}, 0, std::nullopt, false, std::nullopt);
    player->play();
    ASSERT_TRUE(video->completeLoad());
    EXPECT_EQ(player->backends().active(), PlaybackBackend::video);
    EXPECT_TRUE(video->calls.contains(QStringLiteral("play")));
    EXPECT_EQ(player->playbackState(), PlaybackState::playing());
    EXPECT_DOUBLE_EQ(player->timeline().duration(), 95);
    EXPECT_TRUE(console.contains(QStringLiteral("   ✅ loadVideo success, duration: 95s")));
    EXPECT_TRUE(player->state().playbackViewState().usesVideoBackend);
    EXPECT_EQ(player->state().currentVisualContentState(), PlaybackVisualContentState::visual);

    // An invalid item duration takes 0 when the track has none either.
    clip->setDuration(0);
    video->itemDurationValue.reset();
    // Stopped first, so that play() begins a new load instead of carrying on with the item that is
    // loaded.
    player->stop();
    player->play();
    ASSERT_TRUE(video->completeLoad());
    EXPECT_DOUBLE_EQ(player->timeline().duration(), 0);
}

TEST_F(PlayerLoadingTest, AVideoLoadPausedOrStoppedMeanwhileDoesNotPlay) {
    auto clip = videoTrack(QStringLiteral("clip.mov"));
    player->setQueue({clip}, 0, std::nullopt, false, std::nullopt);
    player->play();
    player->pause();
    // The load itself still succeeds after the pause; what must not follow is the backend's play
    // call.
    ASSERT_TRUE(video->completeLoad());
    EXPECT_FALSE(video->calls.contains(QStringLiteral("play")));
    EXPECT_EQ(player->playbackState(), PlaybackState::paused());

    // Leaves the paused state, so the second half tests a load of its own. The recorded calls need
    // no clearing, because no play call may be in the list from either half.
    player->stop();
    player->play();
    player->stop();
    ASSERT_TRUE(video->completeLoad());
    EXPECT_FALSE(video->calls.contains(QStringLiteral("play")));
}

TEST_F(PlayerLoadingTest, LiveStreamLoadsKeepTheFailureCountAndMarkNothing) {
    auto radio = liveStream(QStringLiteral("jazz"));
    auto ep = episode(QStringLiteral("https://feeds.example/b.mp3"));
    video->autoReportStates = false;  // reaching playing would clear the count too
    podcast->autoReportStates = false;
    player->setQueue({radio, ep}, 0, std::nullopt, false, std::nullopt);
    // Raises the failure count to 1 without a real failure. If the stream's load cleared the
    // count, the check after play() would find 0.
    player->loading().loader().decideAfterFailure(std::nullopt, false, false);
    // Marked beforehand for the same reason: a load that touched the mark would remove it. The
    // service is shared, but marks go by track ID.
    FileAvailabilityService::shared().markUnavailable(radio->id());
    // An outcome that holds no error lets the load succeed within play() itself, so completeLoad()
    // is not needed.
    video->immediateLoadOutcome = std::optional<AudioError>();
    player->play();
    EXPECT_EQ(player->loading().loader().consecutiveFailures(), 1);
    EXPECT_TRUE(FileAvailabilityService::shared().isUnavailable(radio->id()));
    // Loading a live stream says nothing about a picture, so the content stays unknown until the
    // backend reports it.
    EXPECT_EQ(player->state().currentVisualContentState(), PlaybackVisualContentState::unknown);
    video->reportVisualContent(PlaybackVisualContentState::audioOnly);
    EXPECT_EQ(player->state().currentVisualContentState(), PlaybackVisualContentState::audioOnly);

    // The podcast stream keeps the count (a host that fails right after the
    // probe "loads" each time; reaching playing clears it), marks nothing
    // and takes the stored duration when the item's is indefinite.
    podcast->immediateLoadOutcome = std::optional<AudioError>();
    // Brings the count from 1 to 2, and the podcast load must leave it there.
    player->loading().loader().decideAfterFailure(std::nullopt, false, false);
    FileAvailabilityService::shared().markUnavailable(ep->id());
    // Passing true starts the episode at once, which switches the active backend from video to
    // podcast streaming.
    player->playNext(true);
    EXPECT_EQ(player->backends().active(), PlaybackBackend::podcastStreaming);
    EXPECT_EQ(player->loading().loader().consecutiveFailures(), 2);
    EXPECT_TRUE(FileAvailabilityService::shared().isUnavailable(ep->id()));
    // The 300 s come from the default of episode(), as the podcast double is given no duration
    // here.
    EXPECT_DOUBLE_EQ(player->timeline().duration(), 300);
    ASSERT_EQ(podcast->loadedURLs.size(), 1u);
    EXPECT_EQ(podcast->loadedURLs[0], QUrl(QStringLiteral("https://feeds.example/b.mp3")));
    // The visual report of the video backend is dropped now.
    video->reportVisualContent(PlaybackVisualContentState::visual);
    EXPECT_EQ(player->state().currentVisualContentState(), PlaybackVisualContentState::audioOnly);
}

TEST_F(PlayerLoadingTest, StreamLoadFailuresAreNeverMarked) {
    auto radio = liveStream(QStringLiteral("a"));
    auto clip = videoTrack(QStringLiteral("c.mp4"));
    // Sequential mode makes the failure of the first entry lead on to the second, which the rest
    // of the test depends on.
    player->setQueue({radio, clip}, 0, std::nullopt, false, PlayMode::sequential);
    player->play();
    // The stream's failure makes the player take the clip and begin loading it. The next
    // completeLoad() therefore ends the clip's load, and since that is a local file, its failure
    // is marked.
    ASSERT_TRUE(video->completeLoad(AudioError::loadFailed(QStringLiteral("no route"))));
    EXPECT_FALSE(FileAvailabilityService::shared().isUnavailable(radio->id()));
    EXPECT_TRUE(console.contains(QStringLiteral("❌ VideoPlaybackService error: loadFailed(\"no route\")")) ||
                console.contains(QStringLiteral("❌ VideoPlaybackService error: ")));
    EXPECT_EQ(player->currentTrack(), clip);  // moved on
    ASSERT_TRUE(video->completeLoad(AudioError::fileNotFound()));
    EXPECT_TRUE(FileAvailabilityService::shared().isUnavailable(clip->id()));
}

TEST_F(PlayerLoadingTest, AnEpisodeWithoutAddressFailsAsInvalid) {
    auto ep = episode(QStringLiteral("https://feeds.example/x.mp3"));
    auto next = track(QStringLiteral("next.flac"));
    player->setQueue({ep, next}, 0, std::nullopt, false, PlayMode::sequential);
    // Taken away only after queueing, so the entry gets into the queue as a normal episode and the
    // address is missing just at load time.
    ep->setFileURLString(QString());
    ep->setIsLiveStream(false);
    // Without an address the backend choice falls to audio; force the podcast path.
    player->loading().loader().loadPodcastStream(ep);
    EXPECT_TRUE(console.contains(QStringLiteral("❌ PodcastStreamingService error: invalidURL")));
    // The failure moves the queue on although play() was never called, because the loader was
    // addressed directly.
    EXPECT_EQ(player->currentTrack(), next);
}

TEST_F(PlayerLoadingTest, ResumingALoadedBackendTakesItsDuration) {
    auto clip = videoTrack(QStringLiteral("d.mp4"));
    // Neither the track nor the item has a duration at first, so the timeline must show 0 after
    // the first load.
    clip->setDuration(0);
    player->setQueue({clip}, 0, std::nullopt, false, std::nullopt);
    video->immediateLoadOutcome = std::optional<AudioError>();
    player->play();
    player->pause();
    drainEvents();
    EXPECT_DOUBLE_EQ(player->timeline().duration(), 0);
    // The duration becomes known while playback is paused. Resuming has to read it from the
    // backend again, or the timeline would stay at 0.
    video->itemDurationValue = 61;
    player->play();
    drainEvents();
    EXPECT_DOUBLE_EQ(player->timeline().duration(), 61);
}

TEST_F(PlayerLoadingTest, ACompletedPodcastCacheIsKeptOnlyForTheCurrentEpisode) {
    auto ep = episode(QStringLiteral("https://feeds.example/c.mp3"));
    player->setQueue({ep}, 0, std::nullopt, false, std::nullopt);
    podcast->immediateLoadOutcome = std::optional<AudioError>();
    // The episode has to be current before the reports come in, since a finished cache is matched
    // against the current entry's address.
    player->play();
    // Writes a real file, so that its deletion can be seen on disk. The QFile closes when the
    // lambda returns, before the path is reported.
    const auto cacheFile = [&](const QString& name) {
        const QString path = dir.path() + QLatin1Char('/') + name;
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write("audio");
        return path;
    };
    // Another address: deleted.
    const QString stale = cacheFile(QStringLiteral("stale.cache"));
    // The address does not match the current episode, so the file is deleted within the call; the
    // check follows without running any events.
    podcast->reportCacheCompleted({QUrl(QStringLiteral("https://feeds.example/other.mp3")), QUrl::fromLocalFile(stale),
                                   QStringLiteral("audio/mpeg")});
    EXPECT_FALSE(QFile::exists(stale));
    // The current episode, but the library keeps nothing yet: deleted.
    const QString kept = cacheFile(QStringLiteral("kept.cache"));
    // Here the address matches, so the library is asked first and the file may still exist when
    // the call returns.
    podcast->reportCacheCompleted({QUrl(QStringLiteral("https://feeds.example/c.mp3")), QUrl::fromLocalFile(kept),
                                   QStringLiteral("audio/mpeg")});
    // The library's answer comes back from a worker.
    QDeadlineTimer deadline(10000);
    // Looks every 5 ms for at most 10 s, and runs the events each time so that the library's
    // answer can arrive on this thread. If the time runs out, the check after the loop fails
    // instead of the test hanging.
    while (QFile::exists(kept) && !deadline.hasExpired()) {
        drainEvents();
        QThread::msleep(5);
    }
    EXPECT_FALSE(QFile::exists(kept));
}

}  // namespace
}  // namespace corvanel::test
