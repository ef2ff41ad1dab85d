/*
 * Checks what is kept of a playback session between launches: position and play count in the track
 * store, the last played track and list in the settings, and the startup snapshot in the user
 * defaults. The tests run on a fresh store and defaults file in a temporary directory. Track
 * values are refreshed from the store and snapshots loaded anew before they are compared, so a
 * value that was set but not saved fails. The in-memory rules are covered too: the five-second
 * buckets that limit how often something is written, and the play that waits for a running
 * restore.
 */
#include "library/LibraryManager.h"
#include "library/PlaylistCatalog.h"
#include "model/StoreStack.h"
#include "model/ModelContext.h"
#include "model/Playlist.h"
#include "model/SettingsManager.h"
#include "model/Track.h"
#include "playback/StartupPlaybackSnapshot.h"
#include "platform/defaults/UserDefaults.h"
#include "player/PlayerSessionPersistence.h"
#include "support/ConsoleCapture.h"
#include "support/FakeClock.h"

#include <QTemporaryDir>
#include <QTimeZone>
#include <cmath>
#include <gtest/gtest.h>

namespace corvanel::test {
namespace {

class PlayerSessionPersistenceTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        stack = std::make_unique<StoreStack>(dir.path() + QStringLiteral("/CorvanelModel.sqlite"));
        ASSERT_TRUE(stack->persistentContainer().isLoaded());
        library = std::make_unique<LibraryManager>(nullptr, stack.get());
        defaults = std::make_unique<UserDefaults>(dir.path() + QStringLiteral("/defaults.conf"));
        settings = std::make_unique<SettingsManager>(defaults.get());
        // The library and the defaults are passed as functions that follow the fixture's pointers
        // at the time of the call.
        session = std::make_unique<PlayerSessionPersistence>(
            *settings, [this]() -> LibraryManager& { return *library; },
            [this]() -> UserDefaults& { return *defaults; }, clock);
    }
    ModelContext& view() { return stack->persistentContainer().viewContext(); }
    // Saved at once, so that a later refresh has a stored row to read. The check is an EXPECT
    // because ASSERT macros cannot be used in a function that returns a value.
    std::shared_ptr<Track> storedTrack(double seconds) {
        auto t = view().insertNew<Track>();
        t->setTitle(QStringLiteral("book"));
        t->setFileURLString(dir.path() + QStringLiteral("/book.flac"));
        t->setDuration(seconds);
        EXPECT_TRUE(view().save().ok());
        return t;
    }
    double storedPosition(const std::shared_ptr<Track>& t) {
        // Without the refresh the value in memory would be returned, whether or not it was saved.
        view().refresh(t);
        return t->lastPlaybackPosition();
    }

    // Members are destroyed in reverse order, so the declaration order matters: the session goes
    // before the objects it uses, the library before the store it was given as a raw pointer, and
    // the store before the directory that holds its file.
    FakeClock clock;
    ConsoleCapture console;
    QTemporaryDir dir;
    std::unique_ptr<StoreStack> stack;
    std::unique_ptr<LibraryManager> library;
    std::unique_ptr<UserDefaults> defaults;
    std::unique_ptr<SettingsManager> settings;
    std::unique_ptr<PlayerSessionPersistence> session;
};

TEST_F(PlayerSessionPersistenceTest, PositionsToStore) {
    const double nan = std::nan("");
    struct Case {
        double position, duration, stored;
        bool force;
        std::optional<double> expected;
    };
    // An empty result means nothing is written, while 0 means the track starts over. Unforced, 4
    // is too close to the stored 0, but force writes it; 12 over a stored 12 is skipped even with
    // force. 580 of 600 counts as the end and gives 0, unless 0 is stored already. A negative or
    // NaN position is refused even with force. A length of 0 or NaN switches off the end check,
    // and a NaN stored value does not block the write.
    const Case cases[] = {
        {12, 600, 0, false, 12},          {4, 600, 0, false, std::nullopt},  {4, 600, 0, true, 4},
        {12, 600, 12, true, std::nullopt}, {580, 600, 300, false, 0},        {580, 600, 0, false, std::nullopt},
        {-1, 600, 0, true, std::nullopt},  {nan, 600, 0, true, std::nullopt}, {30, 0, 0, false, 30},
        {30, nan, 0, false, 30},           {30, 600, nan, false, 30},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PlayerSessionPersistence::positionToStore(c.position, c.duration, c.stored, c.force), c.expected)
            << c.position << " " << c.duration << " " << c.stored << " " << c.force;
    }
}

TEST_F(PlayerSessionPersistenceTest, BucketsAreTakenOncePerFiveSeconds) {
    struct Step {
        double position;
        bool taken;
    };
    // With five-second buckets, 0.5 and 4.9 share bucket 0, and 5.0 and 9.0 share bucket 1. Going
    // back to 3.0 is taken again, because the comparison is with the last bucket and not with the
    // highest one; a backward seek is therefore saved too.
    for (const Step s : {Step{0.5, true}, Step{4.9, false}, Step{5.0, true}, Step{9.0, false}, Step{3.0, true},
                         Step{12.0, true}}) {
        EXPECT_EQ(session->takePositionBucket(s.position), s.taken) << s.position;
    }
    EXPECT_TRUE(session->takeSnapshotBucket(12.0));  // the two buckets are apart
    session->resetBuckets();
    // 12.0 was the last value taken by both kinds, so it is accepted again just because of the
    // reset.
    EXPECT_TRUE(session->takePositionBucket(12.0));
    EXPECT_TRUE(session->takeSnapshotBucket(12.0));
}

TEST_F(PlayerSessionPersistenceTest, PositionsAndPlaysAreSavedToTheStore) {
    auto book = storedTrack(2400);
    session->savePosition(book, 300, 0, false);
    EXPECT_DOUBLE_EQ(storedPosition(book), 300);
    session->savePosition(book, 303, 0, false);  // within the threshold
    EXPECT_DOUBLE_EQ(storedPosition(book), 300);
    // The length passed in wins over the track's own 2400 seconds: 290 of 300 is near the end, so
    // 0 is stored.
    session->savePosition(book, 290, 300, false);  // the known length says: at the end
    EXPECT_DOUBLE_EQ(storedPosition(book), 0);

    clock.setWallClock(QDateTime(QDate(2026, 3, 1), QTime(12, 0), QTimeZone::utc()));
    session->recordPlayStart(book);
    // The second call must add to the first, and both have to reach the store, since the count is
    // read after a refresh.
    session->recordPlayStart(book);
    view().refresh(book);
    EXPECT_EQ(book->playCount(), 2);
    EXPECT_EQ(book->lastPlayedDate(), clock.now());
}

TEST_F(PlayerSessionPersistenceTest, LastPlayedTrackAndList) {
    auto book = storedTrack(2400);
    auto playlist = library->playlistCatalog().createPlaylist(QStringLiteral("Books"));
    const auto identifier = PlaylistIdentifier::custom(playlist->id());

    session->saveLastPlayed(book, identifier);
    EXPECT_EQ(settings->lastPlayedTrackID(), std::optional<QUuid>(book->id()));
    EXPECT_EQ(settings->lastPlayedPlaylistID(), std::optional<QString>(identifier.storageString()));
    // The two values are treated differently: a null track leaves the stored track alone, while a
    // missing list clears the stored list.
    session->saveLastPlayed(nullptr, std::nullopt);
    EXPECT_EQ(settings->lastPlayedTrackID(), std::optional<QUuid>(book->id()));
    EXPECT_FALSE(settings->lastPlayedPlaylistID());

    // Unlike saveLastPlayed above, this is also checked to write the track into the playlist
    // itself, which is fetched again from the catalog.
    session->persistLastPlayed(book, identifier);
    EXPECT_EQ(settings->lastPlayedPlaylistID(), std::optional<QString>(identifier.storageString()));
    EXPECT_EQ(library->playlistCatalog().fetchPlaylist(playlist->id())->lastPlayedTrackID(), book->id());
    session->persistLastPlayed(book, std::nullopt);
    EXPECT_FALSE(settings->lastPlayedPlaylistID());
}

TEST_F(PlayerSessionPersistenceTest, TheStartupSnapshotNamesTrackListModeAndStop) {
    auto book = storedTrack(2400);
    const auto identifier = PlaylistIdentifier::custom(QUuid::createUuid());
    clock.setWallClock(QDateTime(QDate(2026, 3, 1), QTime(12, 0), QTimeZone::utc()));
    // The position of 3000 lies beyond the length of 2400, so the snapshot must hold 2400. The
    // time passed last comes back as the moment the user stopped.
    session->persistStartupSnapshot(*book, {PlaybackBackend::audio, identifier, PlayMode::repeatAll}, 3000, 2400,
                                    clock.now());
    auto snapshot = StartupPlaybackSnapshot::load(*defaults);
    ASSERT_TRUE(snapshot);
    EXPECT_EQ(snapshot->trackID, book->id());
    EXPECT_EQ(snapshot->playlistID, std::optional<QString>(identifier.storageString()));
    EXPECT_EQ(snapshot->playMode, QStringLiteral("repeatAll"));
    EXPECT_DOUBLE_EQ(snapshot->lastPosition, 2400);  // limited to the length
    EXPECT_EQ(snapshot->lastUserStoppedAt, std::optional<QDateTime>(clock.now()));

    // A deletion removes the snapshot just when the track identifiers match; an unrelated one must
    // leave the next launch its track to restore.
    session->forgetDeletedTrack(QUuid::createUuid());
    EXPECT_TRUE(StartupPlaybackSnapshot::load(*defaults));
    session->forgetDeletedTrack(book->id());
    EXPECT_FALSE(StartupPlaybackSnapshot::load(*defaults));
}

TEST_F(PlayerSessionPersistenceTest, APlayWaitsForTheRestoreOnlyWithNothingToPlay) {
    EXPECT_FALSE(session->deferPlay(false));  // no restore running
    session->setRestoreInProgress(true);
    EXPECT_TRUE(session->restoreInProgress());
    // The argument says whether there is something to play. If so, the play goes ahead even during
    // a restore; a true result tells the caller to hold it back.
    EXPECT_FALSE(session->deferPlay(true));
    EXPECT_FALSE(session->setRestoreInProgress(false));  // nothing waited
    session->setRestoreInProgress(true);
    EXPECT_TRUE(session->deferPlay(false));
    // Setting the flag to true again neither releases nor loses the waiting play. It is handed out
    // by the next change to false, and a further false returns nothing.
    EXPECT_FALSE(session->setRestoreInProgress(true));
    EXPECT_TRUE(session->setRestoreInProgress(false));  // the waiting play goes now
    EXPECT_FALSE(session->setRestoreInProgress(false));  // once
}

}  // namespace
}  // namespace corvanel::test
