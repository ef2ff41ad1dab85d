/*
 * Checks how time spent listening becomes rows in the store, one for each day, track and kind of
 * activity. Most of the early tests drive a session tracker by hand: prepare() opens a session,
 * each tick() counts the fake clock's time since the one before, and finish() closes it and writes
 * what is still open. The tracker writes through the statistics service, which other tests call
 * directly to see how recordings are merged, dated and classified. The last test leaves the
 * ticking to the player.
 */
#include "player/PlayerFixture.h"

#include "model/LearningEntities.h"
#include "player/ListeningStatsSessionTracker.h"

namespace corvanel::test {
namespace {

// Has a tracker of its own, apart from the player's, on the fixture's clock and service. That lets
// a test decide when each tick falls.
class ListeningStatsTest : public PlayerFixture {
protected:
    // Read through a lambda, so a test can switch statistics off and on while the tracker exists.
    bool enabled = true;
    std::unique_ptr<ListeningStatsSessionTracker> tracker;

    void SetUp() override {
        PlayerFixture::SetUp();
        // The 10 is the number of seconds after which the tracker writes without waiting for
        // finish(): 9.5 s leave no row, 10 s do.
        tracker = std::make_unique<ListeningStatsSessionTracker>(*stats, clock, 10, [this] { return enabled; });
    }
    void TearDown() override {
        // Goes before the base fixture's teardown, because it was given the fixture's service and
        // clock.
        tracker.reset();
        PlayerFixture::TearDown();
    }
    std::vector<std::shared_ptr<ListeningStatsDaily>> rows() {
        // The order is fixed because tests pick rows by index. Within one day "learning" sorts
        // before "music", whichever was recorded first.
        return view().fetch<ListeningStatsDaily>(FetchRequest{{}, {}, QStringLiteral("\"dayStart\", \"activityKind\"")});
    }
    // Plays for `seconds` in ticks of 0.5 s.
    void listen(double seconds) {
        // The clock moves before each tick, so a tick counts the half second just past; 9.5 s are
        // nineteen ticks. The margin keeps rounding from adding one more.
        for (double t = 0; t < seconds - 1e-9; t += 0.5) {
            clock.advance(0.5);
            tracker->tick(true);
        }
    }
    std::shared_ptr<Track> titled(const QString& title, const QString& genre = QString()) {
        // The track is named after its file, extension included, which is why the stored title
        // below reads "Song.flac".
        auto t = track(title + QStringLiteral(".flac"));
        t->setGenre(genre);
        return t;
    }
};

TEST_F(ListeningStatsTest, TwentyTicksWriteTenSeconds) {
    auto song = titled(QStringLiteral("Song"));
    tracker->prepare(song, true, false);
    listen(9.5);
    EXPECT_TRUE(rows().empty());
    listen(0.5);
    ASSERT_EQ(rows().size(), 1u);
    EXPECT_NEAR(rows()[0]->durationSeconds(), 10.0, 1e-9);
    EXPECT_EQ(rows()[0]->playCountApprox(), 1);
    EXPECT_EQ(rows()[0]->activityKind(), QStringLiteral("music"));
    EXPECT_EQ(rows()[0]->titleSnapshot(), QStringLiteral("Song.flac"));
}

TEST_F(ListeningStatsTest, GapsOfAMinuteAreDropped) {
    struct Case {
        double gap;
        double counted;
    };
    // The limit itself is already too long: 60 s count as nothing, 59.9 s in full. In the third
    // case the tick carries a time 5 s before prepare(). It adds nothing but becomes the new
    // starting point, so finish(), at the unmoved clock, counts the 5 s from there.
    for (const Case c : {Case{60, 0}, Case{59.9, 59.9}, Case{-5, 5}}) {
        // Empties the store for each case, so that the first row, if there is one, belongs to this
        // case.
        stats->clearAll();
        auto song = titled(QStringLiteral("Gap"));
        tracker->prepare(song, false, false);
        if (c.gap < 0)  // dropped; counting goes on from the earlier time
            tracker->tick(true, clock.monotonicSeconds() + c.gap);
        else {
            clock.advance(c.gap);
            tracker->tick(true);
        }
        tracker->finish(true);
        const double total = rows().empty() ? 0 : rows()[0]->durationSeconds();
        EXPECT_NEAR(total, c.counted, 1e-9) << c.gap;
    }
}

TEST_F(ListeningStatsTest, ListeningWhileStatisticsAreOffIsDiscarded) {
    auto song = titled(QStringLiteral("Off"));
    enabled = false;
    tracker->prepare(song, true, false);
    // 12 s is past the point where the tracker would write by itself, so both ways to a row are
    // tried: on the way and at finish().
    listen(12);
    tracker->finish(true);
    EXPECT_TRUE(rows().empty());
    enabled = true;
    // The same song and the same tracker after switching on. The 3 s found below show that none of
    // the earlier 12 were kept back.
    tracker->prepare(song, false, false);
    listen(3);
    tracker->finish(true);
    ASSERT_EQ(rows().size(), 1u);
    EXPECT_NEAR(rows()[0]->durationSeconds(), 3, 1e-9);
    EXPECT_EQ(rows()[0]->playCountApprox(), 0);  // the start counted while off is gone
}

TEST_F(ListeningStatsTest, CompanionModeSplitsTheRecord) {
    auto song = titled(QStringLiteral("Split"));
    tracker->prepare(song, true, false);
    listen(4);
    // The switch closes the music part at 4 s and opens a learning part for the same song. The
    // play was started once, so it is counted once, with the first part.
    tracker->companionModeDidChange(song, true, true);
    listen(6);
    tracker->finish(true);
    const auto all = rows();
    ASSERT_EQ(all.size(), 2u);
    // The learning row comes first because of the sorting in rows(), although it was recorded
    // second.
    EXPECT_EQ(all[0]->activityKind(), QStringLiteral("learning"));
    EXPECT_NEAR(all[0]->durationSeconds(), 6, 1e-9);
    EXPECT_EQ(all[0]->playCountApprox(), 0);
    EXPECT_EQ(all[1]->activityKind(), QStringLiteral("music"));
    EXPECT_NEAR(all[1]->durationSeconds(), 4, 1e-9);
    EXPECT_EQ(all[1]->playCountApprox(), 1);
}

TEST_F(ListeningStatsTest, ATrackSkippedUnplayedCountsNothing) {
    auto song = titled(QStringLiteral("Skipped"));
    tracker->prepare(song, true, false);
    // The start was announced but no tick followed, so there is no listened time, and a start by
    // itself makes no row.
    tracker->finish(false);
    EXPECT_TRUE(rows().empty());
}

TEST_F(ListeningStatsTest, DaysAreCutAtMidnightOfTheServiceTimeZone) {
    auto song = titled(QStringLiteral("Night"));
    const auto snapshot = ListeningStatsTrackSnapshot::make(*song);
    // Two seconds apart, on either side of midnight. A recording goes as a whole to the day of the
    // time it is given: the 5 s recorded one second past midnight all count for 2 March, and with
    // the 2 s after them make 7.
    const QDateTime late(QDate(2026, 3, 1), QTime(23, 59, 59), QTimeZone::utc());
    const QDateTime early(QDate(2026, 3, 2), QTime(0, 0, 1), QTimeZone::utc());
    ASSERT_TRUE(stats->recordListening(snapshot, 5, true, late));
    ASSERT_TRUE(stats->recordListening(snapshot, 5, false, early));
    ASSERT_TRUE(stats->recordListening(snapshot, 2, false, early));
    const auto all = rows();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0]->dayStart(), std::optional(QDateTime(QDate(2026, 3, 1), QTime(0, 0), QTimeZone::utc())));
    EXPECT_EQ(all[1]->dayStart(), std::optional(QDateTime(QDate(2026, 3, 2), QTime(0, 0), QTimeZone::utc())));
    EXPECT_NEAR(all[1]->durationSeconds(), 7, 1e-9);
}

TEST_F(ListeningStatsTest, RowsWithoutAnyIdentifierMeetInOneRow) {
    auto loose = std::make_shared<Track>();  // no id, no file
    // Blanks around the title are trimmed. The brackets and the star must survive as they are and
    // still find the same row the second time, so they may not be read as a pattern.
    loose->setTitle(QStringLiteral("  Loose [a](b)*  "));
    loose->setArtist(QStringLiteral("Band"));
    const auto snapshot = ListeningStatsTrackSnapshot::make(*loose);
    // With neither identifier in the snapshot, the two recordings have to find each other by what
    // is left, and end in one row of 3 + 4 = 7 s.
    EXPECT_FALSE(snapshot.trackID.has_value());
    EXPECT_FALSE(snapshot.libraryPersistentID.has_value());
    const QDateTime at(QDate(2026, 3, 1), QTime(12, 0), QTimeZone::utc());
    ASSERT_TRUE(stats->recordListening(snapshot, 3, true, at));
    ASSERT_TRUE(stats->recordListening(snapshot, 4, false, at));
    ASSERT_EQ(rows().size(), 1u);
    EXPECT_NEAR(rows()[0]->durationSeconds(), 7, 1e-9);
    EXPECT_EQ(rows()[0]->titleSnapshot(), QStringLiteral("Loose [a](b)*"));

    // A recording whose artist became absent clears it.
    auto noArtist = snapshot;
    // Giving the copy a new id makes it a different track from the loose one above, so it starts a
    // second row.
    noArtist.trackID = QUuid::createUuid();
    noArtist.artist.reset();
    ASSERT_TRUE(stats->recordListening(noArtist, 1, false, at));
    auto withArtist = noArtist;
    withArtist.artist = QStringLiteral("X");
    ASSERT_TRUE(stats->recordListening(withArtist, 1, false, at));
    ASSERT_TRUE(stats->recordListening(noArtist, 1, false, at));
    // Three recordings under one id, without an artist, with one, and without again, still share
    // one row. Together with the loose track that makes two.
    ASSERT_EQ(rows().size(), 2u);
}

TEST_F(ListeningStatsTest, AStoreThatRefusesTheRowRollsBack) {
    auto song = titled(QStringLiteral("Refused"));
    const auto snapshot = ListeningStatsTrackSnapshot::make(*song);
    const QDateTime at(QDate(2026, 3, 1), QTime(12, 0), QTimeZone::utc());
    ASSERT_TRUE(stats->recordListening(snapshot, 3, true, at));
    // A second row with the same identity, made behind the service's back, is refused.
    auto duplicate = view().insertNew<ListeningStatsDaily>();
    duplicate->setDayStart(stats->dayStart(at));
    duplicate->setTrackID(song->id());
    duplicate->setActivityKind(QStringLiteral("music"));
    duplicate->setSourceKind(QStringLiteral("local"));
    // A title of its own does not make the row a different one; day, track, kind and source are
    // those of the stored row.
    duplicate->setTitleSnapshot(QStringLiteral("dup"));
    EXPECT_FALSE(view().save().ok());
    // The refused row must also be gone from the context. Left there it would spoil the next save,
    // but the recording that follows goes through and brings the first row to 3 + 1 = 4 s.
    ASSERT_EQ(rows().size(), 1u);
    EXPECT_TRUE(stats->recordListening(snapshot, 1, false, at));
    EXPECT_NEAR(rows()[0]->durationSeconds(), 4, 1e-9);
    EXPECT_TRUE(stats->clearAll());
    EXPECT_TRUE(rows().empty());
    // Clearing a store that is already empty counts as success.
    EXPECT_TRUE(stats->clearAll());
}

TEST_F(ListeningStatsTest, Classification) {
    struct Case {
        const char* genre;
        bool podcast;
        ListeningStatsActivityKind kind;
    };
    // Case and blanks around a genre do not matter, and a telling word may stand among others, as
    // in "Pop culture podcast". The plurals "Audiobooks" and "Lessons" remain music. The Chinese
    // genre is recognised without spaces around the word. The podcast flag wins over a genre like
    // Rock. The last two contain pattern characters, which must neither fail nor match everything:
    // the first stays music, the second is learning.
    const Case cases[] = {
        {"", false, ListeningStatsActivityKind::music},
        {"  AUDIO BOOK ", false, ListeningStatsActivityKind::learning},
        {"Audiobooks", false, ListeningStatsActivityKind::music},
        {"Lessons", false, ListeningStatsActivityKind::music},
        {"Pop culture podcast", false, ListeningStatsActivityKind::learning},
        {"中文有声书", false, ListeningStatsActivityKind::learning},
        {"Rock", true, ListeningStatsActivityKind::learning},
        {"(.*)[+?", false, ListeningStatsActivityKind::music},
        {"esl\\b|x", false, ListeningStatsActivityKind::learning},
    };
    for (const Case& c : cases) {
        Track t;
        t.setTitle(QStringLiteral("x"));
        t.setGenre(QString::fromUtf8(c.genre));
        t.setIsPodcastEpisode(c.podcast);
        EXPECT_EQ(ListeningStatsService::activityKind(t), c.kind) << c.genre;
    }
    Track local;
    local.setId(QUuid::createUuid());
    local.setFileURLString(QStringLiteral("/music/a.flac"));
    EXPECT_EQ(ListeningStatsService::sourceKind(local), ListeningStatsSourceKind::local);
    // A track with an id needs no second identifier, so none is given although it has a file. The
    // anonymous track below has no id and falls back to its trimmed path; the episode gives its
    // trimmed GUID.
    EXPECT_FALSE(ListeningStatsService::libraryPersistentID(local).has_value());
    Track anonymous;
    anonymous.setFileURLString(QStringLiteral("  /music/b.flac "));
    EXPECT_EQ(ListeningStatsService::libraryPersistentID(anonymous), std::optional(QStringLiteral("/music/b.flac")));
    Track remote;
    remote.setFileURLString(QStringLiteral("https://radio.example/live"));
    EXPECT_EQ(ListeningStatsService::sourceKind(remote), ListeningStatsSourceKind::remote);
    Track episode;
    episode.setIsPodcastEpisode(true);
    episode.setPodcastGUID(QStringLiteral("  guid-1 "));
    EXPECT_EQ(ListeningStatsService::libraryPersistentID(episode), std::optional(QStringLiteral("guid-1")));
    Track blank;
    blank.setTitle(QStringLiteral("   "));
    // A title of blanks is as good as none and gets a placeholder, so the snapshot has something
    // to show.
    EXPECT_EQ(ListeningStatsTrackSnapshot::make(blank).title, QStringLiteral("Unknown"));
}

TEST_F(ListeningStatsTest, ThePlayerFeedsTheTracker) {
    auto list = tracks(2);
    player->setQueue(list, 0, std::nullopt, false, std::nullopt);
    ASSERT_TRUE(playAndWait());
    // Clock and reported position move together, eight times half a second, which makes the 4 s
    // expected below. The reports are what reaches the player's own tracker; the one made in SetUp
    // is not used.
    for (int i = 1; i <= 8; ++i) {
        clock.advance(0.5);
        reportTime(i * 0.5);
    }
    // Leaving the track closes its session, so the 4 s are written although they are fewer than
    // ten. The second track has no listened time yet and therefore no row.
    player->playNext();
    const auto all = rows();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0]->trackID(), list[0]->id());
    EXPECT_NEAR(all[0]->durationSeconds(), 4, 1e-6);
    EXPECT_EQ(all[0]->playCountApprox(), 1);
}

}  // namespace
}  // namespace corvanel::test
