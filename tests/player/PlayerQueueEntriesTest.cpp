/*
 * Tests the order and index arithmetic of PlayerQueue on its own, without a player, files or an
 * event loop. Most tests run a table of cases, building a queue from fresh tracks with a given
 * current index and comparing the answer for a play mode or a track. Randomness comes from the
 * seed handed to the queue, so shuffles can be repeated, and where the exact order is open the
 * tests check that it is a permutation.
 */
#include "model/Track.h"
#include "player/PlayerQueue.h"

#include <gtest/gtest.h>

namespace corvanel::test {
namespace {

using Tracks = PlayerQueue::Tracks;

// Each call creates new tracks with new IDs, so makeTracks(1).front() serves as a stranger to a
// list made earlier.
Tracks makeTracks(int count) {
    Tracks list;
    for (int i = 0; i < count; ++i) {
        auto t = std::make_shared<Track>();
        t->setId(QUuid::createUuid());
        t->setTitle(QStringLiteral("t%1").arg(i));
        list.push_back(t);
    }
    return list;
}

// Returns an optional because the queue's lookups take one; `i` has to be a valid index, as
// nothing checks it here.
std::optional<QUuid> idAt(const Tracks& list, int i) { return list[std::size_t(i)]->id(); }

// Translates an order back into indexes of `list`, comparing pointers and not IDs. A track missing
// from a list of 8 would give 8, which then fails the comparison with 0 to 7.
std::vector<int> positions(const Tracks& order, const Tracks& list) {
    std::vector<int> result;
    for (const auto& t : order)
        result.push_back(int(std::find(list.begin(), list.end(), t) - list.begin()));
    return result;
}

// The index is passed on unchecked, because some cases need one outside the list, such as 3 in a
// queue of 3.
PlayerQueue queueOf(const Tracks& list, int current, std::uint64_t seed = 7) {
    PlayerQueue queue(seed);
    queue.setTracks(list);
    queue.setCurrentIndex(current);
    return queue;
}

TEST(PlayerQueueEntries, NavigationAvailabilityFollowsModeAndPosition) {
    struct Case {
        int count, current;
        PlayMode mode;
        bool hasPrevious, hasNext;
    };
    // Availability is stricter than navigation: at index 0 in sequential mode there is no
    // previous, although previousIndex() would wrap. A single entry under repeatAll has a next,
    // itself, but no previous. An index outside the queue has neither.
    const Case cases[] = {
        {0, -1, PlayMode::repeatAll, false, false}, {3, -1, PlayMode::sequential, false, false},
        {3, 3, PlayMode::repeatAll, false, false},  {3, 0, PlayMode::sequential, false, true},
        {3, 2, PlayMode::sequential, true, false},  {3, 2, PlayMode::single, true, false},
        {3, 2, PlayMode::repeatAll, true, true},    {3, 2, PlayMode::repeatOne, true, true},
        {3, 2, PlayMode::shuffle, true, true},      {1, 0, PlayMode::repeatAll, false, true},
        {1, 0, PlayMode::sequential, false, false},
    };
    for (const Case& c : cases) {
        const auto queue = queueOf(makeTracks(c.count), c.current);
        const auto available = queue.availability(c.mode);
        EXPECT_EQ(available.hasPrevious, c.hasPrevious) << c.count << " " << c.current << " " << rawValue(c.mode).toStdString();
        EXPECT_EQ(available.hasNext, c.hasNext) << c.count << " " << c.current << " " << rawValue(c.mode).toStdString();
    }
}

TEST(PlayerQueueEntries, PreviousWrapsAndNextFollowsTheMode) {
    struct Case {
        int count, current;
        int previous;
        PlayMode mode;
        std::optional<int> userNext, automaticNext, upcoming;
    };
    // The last three columns are the next after a user's request, the next after an entry ends by
    // itself, and the one to expect. With entry 1 of 3 in repeatOne these are 2, 1 and 1. An empty
    // queue answers -1 for previous but no value for the others.
    const Case cases[] = {
        {3, 0, 2, PlayMode::sequential, 1, 1, 1},
        {3, 2, 1, PlayMode::sequential, 0, std::nullopt, std::nullopt},  // a user's next never stops
        {3, 2, 1, PlayMode::repeatAll, 0, 0, 0},
        {3, 1, 0, PlayMode::repeatOne, 2, 1, 1},
        {3, 1, 0, PlayMode::single, 2, std::nullopt, std::nullopt},
        {0, -1, -1, PlayMode::sequential, std::nullopt, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        const auto queue = queueOf(makeTracks(c.count), c.current);
        EXPECT_EQ(queue.previousIndex(), c.previous) << c.count << " " << c.current;
        EXPECT_EQ(queue.nextIndex(c.mode, false), c.userNext) << c.current << " " << rawValue(c.mode).toStdString();
        EXPECT_EQ(queue.nextIndex(c.mode, true), c.automaticNext) << c.current << " " << rawValue(c.mode).toStdString();
        EXPECT_EQ(queue.upcomingIndex(c.mode), c.upcoming) << c.current << " " << rawValue(c.mode).toStdString();
    }
}

TEST(PlayerQueueEntries, MovesCarryTheCurrentIndexWithItsEntry) {
    struct Case {
        int current, from, to, expected;
    };
    // A move is a removal followed by an insertion. With 2 current, moving 0 to 3 takes an entry
    // from in front, giving 1; moving 0 to 1 does the same but inserts in front again, giving 2.
    // Moving 4 to 1 only inserts in front, giving 3.
    for (const Case c : {Case{2, 2, 0, 0}, Case{2, 0, 3, 1}, Case{2, 0, 2, 1}, Case{2, 4, 1, 3}, Case{2, 4, 2, 3},
                         Case{2, 0, 1, 2}, Case{2, 3, 4, 2}}) {
        EXPECT_EQ(PlayerQueue::indexAfterMove(c.current, c.from, c.to), c.expected)
            << c.current << " " << c.from << "->" << c.to;
    }
}

TEST(PlayerQueueEntries, PlayNextPlacements) {
    using Kind = PlayerQueue::NextPlacement::Kind;
    const auto list = makeTracks(5);
    const auto stranger = makeTracks(1).front();
    struct Case {
        int current;
        std::optional<QUuid> track;
        PlayerQueue::NextPlacement expected;
    };
    // A placement holds the kind, the source index (-1 for a stranger) and the target index after
    // removal. With 3 current, taking out entry 0 shifts the current one to 2, so the target is 3
    // and not 4. When the last entry is current, a stranger goes to 5, one past the end, while a
    // queued track moves to 4.
    const Case cases[] = {
        {1, stranger->id(), {Kind::insert, -1, 2}},   {4, stranger->id(), {Kind::insert, -1, 5}},
        {1, idAt(list, 2), {Kind::alreadyNext, 2, 2}}, {1, idAt(list, 4), {Kind::move, 4, 2}},
        {3, idAt(list, 0), {Kind::move, 0, 3}},        {4, idAt(list, 4), {Kind::alreadyAtEnd, 4, 4}},
        {4, idAt(list, 1), {Kind::moveToEnd, 1, 4}},
    };
    for (const Case& c : cases) {
        const auto queue = queueOf(list, c.current);
        EXPECT_EQ(queue.placementForNext(c.track), c.expected) << c.current << " " << queue.indexOf(c.track);
    }
}

TEST(PlayerQueueEntries, LeavingShuffleRestoresTheListOrderForTheMode) {
    const auto list = makeTracks(5);
    PlayerQueue queue(3);
    // Just the original list is set, so the restored order can't come from the queue's own tracks.
    queue.setOriginalTracks(list);
    struct Case {
        PlayMode mode;
        int firstOriginal, count, index;
    };
    // Sequential keeps the part from the current track on: from index 2 of 5 that is 3 tracks,
    // with the current one at 0. The other modes get the full list back and the index 2 in it.
    for (const Case c : {Case{PlayMode::sequential, 2, 3, 0}, Case{PlayMode::repeatAll, 0, 5, 2},
                         Case{PlayMode::repeatOne, 0, 5, 2}, Case{PlayMode::single, 0, 5, 2}}) {
        const auto restored = queue.restoredOrder(idAt(list, 2), c.mode);
        ASSERT_TRUE(restored) << rawValue(c.mode).toStdString();
        EXPECT_EQ(restored->originalIndex, 2);
        EXPECT_EQ(restored->index, c.index);
        ASSERT_EQ(int(restored->tracks.size()), c.count);
        EXPECT_EQ(restored->tracks.front(), list[std::size_t(c.firstOriginal)]);
        EXPECT_EQ(restored->tracks.back(), list.back());
    }
    // No order is restored when the mode is still shuffle or when the track isn't in the original
    // list.
    EXPECT_FALSE(queue.restoredOrder(idAt(list, 2), PlayMode::shuffle));
    EXPECT_FALSE(queue.restoredOrder(QUuid::createUuid(), PlayMode::sequential));
}

TEST(PlayerQueueEntries, ShuffledStartsKeepTheCurrentOrTheChosenTrackFirst) {
    const auto list = makeTracks(8);
    const auto stranger = makeTracks(1).front();
    using Start = PlayerQueue::ShuffleStart;
    struct Case {
        std::shared_ptr<Track> keep;
        int startIndex;
        Start start;
        int first;  // index in the list; -1: any
    };
    // A kept track wins over the start index when it is in the list: 5 comes first although 2 was
    // asked for. A stranger is ignored and the start index counts. Both -1 and 8, one past the
    // last of eight, leave the first entry to chance.
    const Case cases[] = {
        {list[5], 2, Start::keptCurrent, 5}, {stranger, 2, Start::chosenFirst, 2}, {nullptr, 7, Start::chosenFirst, 7},
        {nullptr, -1, Start::random, -1},    {nullptr, 8, Start::random, -1},
    };
    for (const Case& c : cases) {
        PlayerQueue queue(11);
        const auto shuffled = queue.shuffledForStart(list, c.startIndex, c.keep);
        EXPECT_EQ(shuffled.start, c.start) << c.startIndex;
        auto order = positions(shuffled.tracks, list);
        if (c.first >= 0) {
            EXPECT_EQ(order.front(), c.first) << c.startIndex;
        }
        std::sort(order.begin(), order.end());
        EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));  // a permutation
    }
}

TEST(PlayerQueueEntries, SeededShufflesRepeatAndAWrapNeverRepeatsTheLastEntry) {
    const auto list = makeTracks(6);
    PlayerQueue a(42), b(42);
    auto first = list, second = list;
    a.shuffle(first);
    b.shuffle(second);
    EXPECT_EQ(first, second);

    // A plain shuffle of six would put the old last entry first about once in six rounds, so a
    // single seed could pass by luck. Thirty seeds make a missing guard very likely to show.
    for (int round = 0; round < 30; ++round) {
        auto queue = queueOf(list, 5, std::uint64_t(round));
        const auto order = queue.reshuffledAfterWrap(idAt(list, 5));
        EXPECT_NE(order.front(), list[5]) << round;
        auto sorted = positions(order, list);
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(sorted, (std::vector<int>{0, 1, 2, 3, 4, 5}));
        EXPECT_EQ(queue.shuffledWithFirst(idAt(list, 3)).front(), list[3]);
    }
}

TEST(PlayerQueueEntries, TheListIdentifierBelongsOnlyToItsTracks) {
    const auto list = makeTracks(3);
    PlayerQueue queue;
    queue.setTracks(list);
    const QUuid playlistID = QUuid::createUuid();
    // The third track is in the queue but not in the original list, so it must not be credited to
    // the playlist below.
    queue.setOriginalTracks({list[0], list[1]});
    queue.setOriginalIdentifier(PlaylistIdentifier::custom(playlistID));
    EXPECT_EQ(queue.customPlaylistID(), std::optional<QUuid>(playlistID));
    EXPECT_EQ(queue.identifierForStartedTrack(idAt(list, 1)), PlaylistIdentifier::custom(playlistID));
    EXPECT_FALSE(queue.identifierForStartedTrack(idAt(list, 2)));
    EXPECT_FALSE(queue.identifierForStartedTrack(std::nullopt));

    // An ID that matches no track is ignored; the others keep their order.
    const auto remaining = queue.without({list[0]->id(), QUuid::createUuid()});
    EXPECT_EQ(remaining, (Tracks{list[1], list[2]}));

    // allTracks is an identifier too, but it names no custom playlist.
    queue.setOriginalIdentifier(PlaylistIdentifier::allTracks());
    EXPECT_FALSE(queue.customPlaylistID());
    queue.clearOriginal();
    EXPECT_TRUE(queue.originalTracks().empty());
    EXPECT_FALSE(queue.identifierForStartedTrack(idAt(list, 0)));
}

}  // namespace
}  // namespace corvanel::test
