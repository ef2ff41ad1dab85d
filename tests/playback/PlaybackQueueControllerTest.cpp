/*
 * Checks which queue index follows the current one in each play mode, once per way of moving on:
 * automatically (true), by the user (false), or after a failed load (nullopt). upcomingIndex has
 * to agree with the automatic case.
 */
#include "playback/PlaybackQueueController.h"

#include <gtest/gtest.h>

using namespace corvanel;

namespace {

constexpr std::optional<int> none = std::nullopt;

struct Row {
    PlayMode mode;
    int count, current;
    std::optional<int> automatic, user, afterFailure;
};

TEST(PlaybackQueueControllerTest, NextIndexForEveryModeAndKindOfAdvance) {
    // A user's next wraps from index 4 to 0 in each mode, even where the automatic advance stops.
    // In repeatOne a failed load moves on from 2 to 3 instead of trying the same track again,
    // though a queue of one has only index 0 to offer. Shuffle gives the same indices as
    // repeatAll, so no random choice is made here.
    const std::vector<Row> rows = {
        // mode, count, current: automatic, user, after a failed load
        {PlayMode::sequential, 5, 2, 3, 3, 3},
        {PlayMode::sequential, 5, 4, none, 0, none},
        {PlayMode::sequential, 1, 0, none, 0, none},
        {PlayMode::repeatOne, 5, 2, 2, 3, 3},
        {PlayMode::repeatOne, 5, 4, 4, 0, 0},
        {PlayMode::repeatOne, 1, 0, 0, 0, 0},
        {PlayMode::repeatAll, 5, 2, 3, 3, 3},
        {PlayMode::repeatAll, 5, 4, 0, 0, 0},
        {PlayMode::repeatAll, 1, 0, 0, 0, 0},
        {PlayMode::shuffle, 5, 2, 3, 3, 3},
        {PlayMode::shuffle, 5, 4, 0, 0, 0},
        {PlayMode::shuffle, 1, 0, 0, 0, 0},
        {PlayMode::single, 5, 2, none, 3, none},
        {PlayMode::single, 5, 4, none, 0, none},
        {PlayMode::single, 1, 0, none, 0, none},
    };
    const PlaybackQueueController q;
    for (const Row& r : rows) {
        SCOPED_TRACE(rawValue(r.mode).toStdString() + " count " + std::to_string(r.count) + " current " +
                     std::to_string(r.current));
        EXPECT_EQ(q.nextIndex(r.count, r.current, r.mode, true), r.automatic);
        EXPECT_EQ(q.nextIndex(r.count, r.current, r.mode, false), r.user);
        EXPECT_EQ(q.nextIndex(r.count, r.current, r.mode, std::nullopt), r.afterFailure);
        EXPECT_EQ(q.upcomingIndex(r.count, r.current, r.mode), r.automatic);
    }
}

TEST(PlaybackQueueControllerTest, InvalidPositionsGiveNoEntry) {
    const PlaybackQueueController q;
    // Pairs of count and current. An index equal to the count, such as 5 of 5, is already past the
    // end.
    const std::vector<std::pair<int, int>> invalid = {{0, 0}, {0, -1}, {5, -1}, {5, 5}, {5, 9}, {-3, 0}, {1, 1}};
    for (const PlayMode mode : allCases<PlayMode>()) {
        for (const auto& [count, current] : invalid) {
            for (const std::optional<bool> automatic : {std::optional<bool>(true), std::optional<bool>(false),
                                                        std::optional<bool>()}) {
                EXPECT_EQ(q.nextIndex(count, current, mode, automatic), none)
                    << rawValue(mode).toStdString() << " " << count << "/" << current;
            }
            EXPECT_EQ(q.upcomingIndex(count, current, mode), none);
        }
    }
}

}  // namespace
