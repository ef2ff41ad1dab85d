/*
 * Checks that a media key on the keyboard and a command from the desktop lead to the same player
 * actions without one press acting twice. A fake command centre takes the desktop's part: a
 * command sent to it goes through the handler to the player, and the handler reports back which
 * commands are enabled and whether the track is liked. Time is the fixture's clock, so debouncing
 * can be tried to the hundredth of a second. SetUp connects commands and observers, while the
 * keyboard filter is installed just by the test that needs it.
 */
#include "player/MediaKeyHandler.h"

#include "library/LibraryFavorites.h"
#include "player/PlayerEventRecorder.h"
#include "player/PlayerFixture.h"
#include "player/PlayerPlaybackModes.h"
#include "player/PlayerState.h"
#include "support/FakeDesktopCenters.h"

#include <QKeyEvent>
#include <QWindow>
#include <gtest/gtest.h>

using namespace corvanel;
using namespace corvanel::test;

class MediaKeyHandlerTest : public PlayerFixture {
protected:
    void SetUp() override {
        PlayerFixture::SetUp();
        handler = std::make_unique<MediaKeyHandler>(
            MediaKeyHandler::Parts{*player, player->state(), player->eventRecorder(), player->modes()}, *library,
            commands);
        handler->setupRemoteCommands();
        handler->setupObservers();
    }
    void TearDown() override {
        // The handler was built from references to the player and the library, so it goes before
        // them.
        handler.reset();
        PlayerFixture::TearDown();
    }
    // Sets the queue without starting it. Draining the events lets the handler's observers react,
    // so the commands are up to date when this returns.
    void queue(int count) {
        list = tracks(count);
        player->setQueue(list, 0, std::nullopt, false, PlayMode::sequential);
        drainEvents();
    }

    FakeRemoteCommandCenter commands;
    std::unique_ptr<MediaKeyHandler> handler;
    std::vector<std::shared_ptr<Track>> list;
};

TEST_F(MediaKeyHandlerTest, WithoutATrackTransportIsOffAndLikeIsOnButInactive) {
    for (const RemoteCommand c : {RemoteCommand::play, RemoteCommand::pause, RemoteCommand::togglePlayPause,
                                  RemoteCommand::nextTrack, RemoteCommand::previousTrack,
                                  RemoteCommand::changePlaybackPosition})
        EXPECT_FALSE(commands.isEnabled(c)) << int(c);
    EXPECT_TRUE(commands.isEnabled(RemoteCommand::like));
    EXPECT_FALSE(commands.isLikeActive());
    EXPECT_EQ(commands.likeTitle, QStringLiteral("Like"));
    // Like stays enabled without a track, so it can be sent; the answer then says that there is
    // nothing to like.
    EXPECT_EQ(commands.send(RemoteCommand::like), RemoteCommandStatus::noSuchContent);

    queue(2);
    EXPECT_TRUE(commands.isEnabled(RemoteCommand::nextTrack));
    EXPECT_TRUE(commands.isEnabled(RemoteCommand::changePlaybackPosition));
}

TEST_F(MediaKeyHandlerTest, NextIsDebouncedAcrossKeyboardAndRemoteOnTheMonotonicClock) {
    queue(4);
    ASSERT_TRUE(handler->handleMediaKeyEvent(MediaKey::nextTrack));
    clock.advance(0.1);
    EXPECT_EQ(commands.send(RemoteCommand::nextTrack), RemoteCommandStatus::success);
    EXPECT_EQ(player->state().currentIndex(), 1) << "one press arriving twice advances once";
    EXPECT_TRUE(console.contains(QStringLiteral("⏭ MediaKeyHandler (Remote): Next track - DEBOUNCED")));

    // Counted from the first press, the four fall at 0, 0.1, 0.79 and 1.59 s. The first and the
    // last act, so the index ends at 2.
    clock.advance(0.69);  // 0.79 s after the press that acted
    commands.send(RemoteCommand::nextTrack);
    EXPECT_EQ(player->state().currentIndex(), 1);
    clock.advance(0.8);
    // A wall clock set back does not matter.
    clock.setWallClock(QDateTime(QDate(2000, 1, 1), QTime(0, 0), Qt::UTC));
    commands.send(RemoteCommand::nextTrack);
    EXPECT_EQ(player->state().currentIndex(), 2);
    commands.send(RemoteCommand::previousTrack);
    EXPECT_EQ(player->state().currentIndex(), 1) << "previous has its own stamp";
}

TEST_F(MediaKeyHandlerTest, PlayPauseShareOneShortDebounceAndTheToggleFollowsTheState) {
    queue(2);
    commands.send(RemoteCommand::togglePlayPause);
    ASSERT_TRUE(settle());
    EXPECT_EQ(player->playbackState(), PlaybackState::playing());
    clock.advance(0.2);
    commands.send(RemoteCommand::pause);
    EXPECT_EQ(player->playbackState(), PlaybackState::playing()) << "swallowed within 0.3 s";
    // Now 0.5 s after the toggle that acted, so this one gets through and pauses.
    clock.advance(0.3);
    commands.send(RemoteCommand::togglePlayPause);
    drainEvents();
    EXPECT_NE(player->playbackState(), PlaybackState::playing());
    clock.advance(0.5);
    ASSERT_TRUE(handler->handleMediaKeyEvent(MediaKey::play)) << "the play key toggles by itself";
    ASSERT_TRUE(settle());
    EXPECT_EQ(player->playbackState(), PlaybackState::playing());

    commands.send(RemoteCommand::changePlaybackPosition, 83.456);
    EXPECT_TRUE(console.contains(QStringLiteral("⏩ MediaKeyHandler (Remote): Seek to 83.5s")));
    // NaN is turned down with an error and does not reach the player as a speed.
    EXPECT_EQ(commands.send(RemoteCommand::changePlaybackRate, std::nan("")), RemoteCommandStatus::commandFailed);
}

TEST_F(MediaKeyHandlerTest, LikeTogglesTheFavouriteAndMirrorsIt) {
    queue(1);
    EXPECT_EQ(commands.send(RemoteCommand::like), RemoteCommandStatus::success);
    EXPECT_TRUE(library->favorites().isFavorite(*list[0]));
    // The favourite itself changes at once; its mirror in the command centre follows through
    // events, which have to run first.
    drainEvents();
    EXPECT_TRUE(commands.isLikeActive());
    commands.send(RemoteCommand::like);
    EXPECT_FALSE(library->favorites().isFavorite(*list[0])) << "a like on a favourite removes it";
    // The last argument marks the command as a dislike. The track is no favourite at this point,
    // and a dislike must not toggle it back into one.
    commands.send(RemoteCommand::like, 0, true);
    EXPECT_FALSE(library->favorites().isFavorite(*list[0])) << "a dislike always removes";
    drainEvents();
    EXPECT_FALSE(commands.isLikeActive());

    handler->teardown();
    // Goes through every command, Like included, which was enabled even without a track.
    for (int i = 0; i < kRemoteCommandCount; ++i) {
        EXPECT_FALSE(commands.isEnabled(RemoteCommand(i)));
        EXPECT_FALSE(commands.hasHandler(RemoteCommand(i)));
    }
}

TEST_F(MediaKeyHandlerTest, TheKeyboardFilterTakesPressesButNotRepeatsOrReleases) {
    queue(4);
    handler->setupKeyboardMonitoring();
    QWindow window;
    auto press = [&](int key, bool repeat, QEvent::Type type = QEvent::KeyPress) {
        QKeyEvent event(type, key, Qt::NoModifier, QString(), repeat);
        QCoreApplication::sendEvent(&window, &event);
    };
    // A held key's repeat and a release are let pass, so the index is still 0 and the real press
    // that follows is the first to count.
    press(Qt::Key_MediaNext, true);
    press(Qt::Key_MediaNext, false, QEvent::KeyRelease);
    EXPECT_EQ(player->state().currentIndex(), 0);
    press(Qt::Key_MediaNext, false);
    EXPECT_EQ(player->state().currentIndex(), 1);
    handler->teardown();
    // Waits out the debounce interval, so that an index standing still can only be due to the
    // teardown.
    clock.advance(1.0);
    press(Qt::Key_MediaNext, false);
    EXPECT_EQ(player->state().currentIndex(), 1) << "gone after teardown";
}
