/*
 * Checks what follows a failed load: which errors mark the file as unavailable, which move on to
 * another entry, and how many failures in a row end playback. The rule tests feed tables to static
 * functions; the others use the loader inside a player built on doubles. There decideAfterFailure
 * counts the failure and names the next step, and apply carries that step out. The last test
 * covers a cloud download whose wait ends after the current track has changed.
 */
#include "PlayerFixture.h"

#include "playback/PlaybackState.h"
#include "player/PlayerLoading.h"
#include "player/PlayerState.h"
#include "player/PlayerTrackLoader.h"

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
    // Marking and advancing are separate decisions. A missing file is marked with the audio
    // backend but not with podcast streaming, and a live stream that fails to load is not marked
    // either, yet both advance. A decode failure advances without a mark, and the last three rows
    // do neither.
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
    // The limit is 5 unless a live list is longer: 40 ordinary tracks keep 5, while 6 stations get
    // 6 and 40 get 40.
    const Row rows[] = {{false, 0, 5}, {false, 40, 5}, {true, 3, 5}, {true, 5, 5}, {true, 6, 6}, {true, 40, 40}};
    for (const Row& r : rows)
        EXPECT_EQ(PlayerTrackLoader::failureLimit(r.live, r.queue), r.limit) << r.live << " " << r.queue;
}

// The loader of a player on doubles.
class PlayerTrackLoaderTest : public PlayerFixture {
protected:
    PlayerTrackLoader& loader() { return player->loading().loader(); }
};

TEST_F(PlayerTrackLoaderTest, FailuresAdvanceUntilTheLimitThenStop) {
    struct Row {
        bool live;
        int queue, advancesBeforeStop;
    };
    // The failure that reaches the limit stops instead of advancing. Three files have limit 5, so
    // four advances come before the stop; eight stations have limit 8, so seven do.
    const Row rows[] = {{false, 3, 4}, {true, 8, 7}};
    for (const Row& r : rows) {
        auto list = tracks(r.queue);
        for (const auto& t : list)
            t->setIsLiveStream(r.live);
        player->setQueue(list, 0, std::nullopt, false, PlayMode::sequential);
        // The count lives on in the loader between calls, so a leftover failure would bring the
        // stop forward.
        loader().resetFailures();
        int attempts = 0, advances = 0;
        bool stopped = false;
        // The bound of 50 turns a decision that never stops into a failed check below instead of
        // an endless loop.
        while (!stopped && attempts < 50) {
            const LoadOutcome::Next next = loader().decideAfterFailure(std::nullopt, false, true);
            if (next == LoadOutcome::Next::advance)
                ++advances;
            else
                stopped = next == LoadOutcome::Next::stop;
            ++attempts;
        }
        EXPECT_TRUE(stopped);
        EXPECT_EQ(advances, r.advancesBeforeStop) << r.live << " " << r.queue;
        // Reaching the stop also clears the count, so a later play starts with all its tries.
        EXPECT_EQ(loader().consecutiveFailures(), 0);
    }
    // Nothing follows the failed entry: the advance it asks for stops playback.
    auto list = tracks(3);
    // Index 2 is the last of three entries and the mode is sequential, so there is nothing to
    // advance to. The decision still says advance, as the end of the queue is noticed when the
    // outcome is applied.
    player->setQueue(list, 2, std::nullopt, false, PlayMode::sequential);
    loader().resetFailures();
    LoadOutcome failed;
    failed.kind = LoadOutcome::Kind::failed;
    failed.track = list[2];
    failed.reason = AudioError::loadFailed(QStringLiteral("gone"));
    failed.next = loader().decideAfterFailure(std::nullopt, false, true);
    ASSERT_EQ(failed.next, LoadOutcome::Next::advance);
    player->loading().apply(failed);
    EXPECT_TRUE(console.contains(QStringLiteral("   🛑 No further track to try, stopping playback")));
    EXPECT_EQ(events.count(QStringLiteral("player.stop.request")), 1);
    EXPECT_EQ(player->currentTrack(), list[2]);
    EXPECT_EQ(loader().consecutiveFailures(), 0);
}

TEST_F(PlayerTrackLoaderTest, AFailureThatDoesNotAdvanceOnlyCounts) {
    auto list = tracks(2);
    player->setQueue(list, 0, std::nullopt, false, PlayMode::sequential);
    // With false as the last argument the loader stays on the entry, but the failure still counts
    // towards the limit.
    EXPECT_EQ(loader().decideAfterFailure(std::nullopt, false, false), LoadOutcome::Next::stay);
    EXPECT_EQ(loader().consecutiveFailures(), 1);
    EXPECT_EQ(player->currentTrack(), list[0]);
}

TEST_F(PlayerTrackLoaderTest, AnEpisodeWithoutAddressCountsAsAFailedLoad) {
    auto ep = track(QStringLiteral("ep.mp3"));
    auto next = track(QStringLiteral("next.flac"));
    player->setQueue({ep, next}, 0, std::nullopt, false, PlayMode::sequential);
    ep->setFileURLString(QString());
    // The address was emptied after the episode became current. The failure is handled within this
    // call: the count and the new current track are checked with no event turn in between.
    loader().loadPodcastStream(ep);
    EXPECT_EQ(loader().consecutiveFailures(), 1);
    EXPECT_EQ(player->currentTrack(), next);  // advanced
    // The next entry is current, but no track is recorded as loaded yet.
    EXPECT_FALSE(loader().loadedTrackID().has_value());
}

TEST_F(PlayerTrackLoaderTest, ACloudWaitEndsOnlyForTheTrackItWasFor) {
    auto waiting = track(QStringLiteral("a.mov"));
    auto other = track(QStringLiteral("b.flac"));
    // A placeholder stands for a file that is not downloaded yet, so playTrack has to wait and
    // reports downloading and loading.
    cloud.placeholders.insert(*waiting->fileURL());
    player->setQueue({waiting, other}, 0, std::nullopt, false, PlayMode::sequential);
    loader().playTrack(waiting, 0);
    EXPECT_EQ(player->state().trackDownloadState(), TrackDownloadState::downloading(0));
    EXPECT_EQ(player->playbackState(), PlaybackState::loading());
    // Index and track are set directly in the state, so no load of the other track touches the
    // download state.
    player->state().entries().setCurrentIndex(1);
    player->state().assignCurrentTrack(other);  // another track since
    // The wait was for the first track, so its end must change nothing now: the download state
    // keeps its old value.
    cloud.finishWait(false);
    EXPECT_EQ(player->state().trackDownloadState(), TrackDownloadState::downloading(0));
}

}  // namespace
}  // namespace corvanel::test
