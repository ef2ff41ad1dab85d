// The stage section comes on screen by itself for a picture the listener
// chose, never for one the player moved to because a station stopped or
// failed: the person stays in the section they are in.

#include "app/LibrarySectionLayoutStore.h"
#include "app/StageVideoFollower.h"
#include "player/PlayerFixture.h"
#include "player/PlayerState.h"

#include <QObject>

namespace corvanel::test {
namespace {

class StageVideoFollowerTest : public PlayerFixture {
protected:
    std::shared_ptr<Track> stream(const QString& name) {
        auto t = view().insertNew<Track>();
        t->setTitle(name);
        t->setIsLiveStream(true);
        t->setFileURLString(QStringLiteral("http://127.0.0.1:9/") + name);
        EXPECT_TRUE(view().save().ok());
        return t;
    }
    // Loads the current entry in the video backend and lets it play with
    // the given picture.
    void playsWith(PlaybackVisualContentState content) {
        ASSERT_TRUE(runEventsUntil([&] { return !video->pendingLoads.empty(); }));
        ASSERT_TRUE(video->completeLoad());
        ASSERT_TRUE(runEventsUntil([&] { return player->playbackState().isPlaying(); }));
        video->reportVisualContent(content);
        drainEvents();
    }
};

TEST_F(StageVideoFollowerTest, APictureReachedAfterAStationStoppedOrFailedLeavesTheSectionAsItIs) {
    LibrarySectionLayoutStore layout(*settings, {});
    layout.setDrawerSection(LibrarySection::playlist);
    int opened = 0;
    StageVideoFollower follower(layout, [] { return nullptr; }, {}, [&] { ++opened; });
    QObject context;
    follower.follow(*player, &context);

    struct Case {
        const char* what;
        std::function<void()> stop;
    };
    const Case cases[] = {
        {"the station stopped sending", [&] { video->reportFinished(); }},
        {"the station failed", [&] { video->reportFailure(AudioError::loadFailed(QStringLiteral("gone"))); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto radio = stream(QStringLiteral("radio"));
        auto tv = stream(QStringLiteral("tv"));
        player->setQueue({radio, tv}, 0, std::nullopt, false, PlayMode::sequential);
        player->play();
        playsWith(PlaybackVisualContentState::audioOnly);
        c.stop();
        ASSERT_TRUE(runEventsUntil([&] { return player->currentTrack() == tv; })) << "the play mode goes on";
        EXPECT_TRUE(player->state().currentTrackFollowsFailure());
        playsWith(PlaybackVisualContentState::visual);
        EXPECT_EQ(follower.content(), PlaybackVisualSectionContent::video);
        EXPECT_EQ(opened, 0);
        EXPECT_EQ(layout.drawerSection(), LibrarySection::playlist);
        player->stop();
    }

    // A channel the listener picks opens the stage.
    auto channel = stream(QStringLiteral("channel"));
    player->play(channel);
    EXPECT_FALSE(player->state().currentTrackFollowsFailure());
    playsWith(PlaybackVisualContentState::visual);
    EXPECT_EQ(opened, 1);
}

// A video the listener starts again after other tracks played (from the
// playlist, its search open or not) opens the stage again: only the same
// video reporting its picture again in a row leaves a closed drawer closed.
TEST_F(StageVideoFollowerTest, AVideoStartedAgainAfterOtherTracksOpensTheStageAgain) {
    LibrarySectionLayoutStore layout(*settings, {});
    layout.setDrawerSection(LibrarySection::playlist);
    int opened = 0;
    StageVideoFollower follower(layout, [] { return nullptr; }, {}, [&] { ++opened; });
    QObject context;
    follower.follow(*player, &context);
    auto tv = stream(QStringLiteral("tv"));
    auto radio = stream(QStringLiteral("radio"));
    player->setQueue({tv, radio}, 0, std::nullopt, false, PlayMode::sequential);
    player->play();
    playsWith(PlaybackVisualContentState::visual);
    ASSERT_EQ(opened, 1);
    // The person goes back to the playlist; the same video goes on.
    layout.setDrawerSection(LibrarySection::playlist);
    video->reportVisualContent(PlaybackVisualContentState::unknown);
    video->reportVisualContent(PlaybackVisualContentState::visual);
    drainEvents();
    EXPECT_EQ(opened, 1) << "the same video in a row leaves the section alone";
    player->play(radio);
    playsWith(PlaybackVisualContentState::audioOnly);
    player->play(tv);
    playsWith(PlaybackVisualContentState::visual);
    EXPECT_EQ(opened, 2);
}

// The video that has just played, picked again (a row of the playlist after
// the person went back to it, or the same file opened again), opens the
// stage again: it plays with its picture, not as sound alone.
TEST_F(StageVideoFollowerTest, TheVideoJustPlayedPickedAgainOpensTheStageAgain) {
    LibrarySectionLayoutStore layout(*settings, {});
    layout.setDrawerSection(LibrarySection::playlist);
    int opened = 0;
    StageVideoFollower follower(layout, [] { return nullptr; }, {}, [&] {
        ++opened;
        layout.setDrawerSection(LibrarySection::stage);
    });
    QObject context;
    follower.follow(*player, &context);
    auto tv = stream(QStringLiteral("tv"));
    auto radio = stream(QStringLiteral("radio"));
    player->setQueue({tv, radio}, 0, std::nullopt, false, PlayMode::sequential);
    player->play();
    playsWith(PlaybackVisualContentState::visual);
    ASSERT_EQ(opened, 1);

    const struct {
        const char* how;
        bool stoppedFirst;
        std::function<void()> pick;
    } cases[] = {
        {"its row, while it plays", false,
         [&] {
             player->setQueue({tv, radio}, 0, std::nullopt, false, std::nullopt);
             player->play();
         }},
        {"its row, after it stopped", true,
         [&] {
             player->setQueue({tv, radio}, 0, std::nullopt, false, std::nullopt);
             player->play();
         }},
        {"the same file opened", true, [&] { player->play(tv); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        if (c.stoppedFirst) {
            player->stop();
            drainEvents();
        }
        layout.setDrawerSection(LibrarySection::playlist);
        const int before = opened;
        c.pick();
        drainEvents();
        EXPECT_EQ(opened, before + 1);
        EXPECT_EQ(follower.content(), PlaybackVisualSectionContent::video);
        EXPECT_EQ(layout.drawerSection(), LibrarySection::stage);
    }
    // Pausing and playing on is no pick: a drawer closed meanwhile stays closed.
    layout.setDrawerSection(std::nullopt);
    const int before = opened;
    player->pause();
    player->play();
    drainEvents();
    EXPECT_EQ(opened, before);
}

}  // namespace
}  // namespace corvanel::test
