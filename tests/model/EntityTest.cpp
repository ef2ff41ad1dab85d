/*
 * Exercises the entity store against a real SQLite file in a temporary folder: validation,
 * rollback, links and list order, columns read on first use, and finding media files. The usual
 * path is to create or edit entities in the view context, save, reopen the stack so that objects
 * held in memory cannot answer for the database, then fetch and compare. Where a second writer is
 * needed, a background context saves its own copy and the view context's objects catch up at the
 * next fetch. Objects made before a reopen serve afterwards just for their ids.
 */
#include "model/StoreStack.h"
#include "model/LearningEntities.h"
#include "model/ModelContext.h"
#include "model/Playlist.h"
#include "model/Track.h"
#include "platform/files/AppPaths.h"
#include "platform/files/FileBookmark.h"
#include "platform/text/UuidText.h"
#include "support/ConsoleCapture.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cmath>
#include <gtest/gtest.h>

using namespace corvanel;
using corvanel::test::ConsoleCapture;

namespace {

class EntityTest : public ::testing::Test {
protected:
    // Declared before stack, so it is destroyed after it: the store closes before its folder is
    // removed.
    QTemporaryDir dir;
    std::unique_ptr<StoreStack> stack;

    void SetUp() override { open(); }
    void open() {
        // The old stack has to be gone before the new one opens the same file. Assigning over it
        // would build the new stack while the old one was still alive.
        stack.reset();
        stack = std::make_unique<StoreStack>(dir.path() + QStringLiteral("/CorvanelModel.sqlite"));
        // A failed ASSERT leaves this helper, not the test that called it; the caller carries on
        // after recording the failure.
        ASSERT_TRUE(stack->persistentContainer().isLoaded());
    }
    // Looked up at each call because open() replaces the stack; a reference kept across a reopen
    // would dangle.
    ModelContext& context() { return stack->persistentContainer().viewContext(); }

    // The defaults pass validation, since the address is filled in even for an empty title and 10
    // is not zero. A test that passes an empty title therefore breaks the title rule alone.
    // Nothing is saved here.
    std::shared_ptr<Track> newTrack(const QString& title, double duration = 10) {
        auto t = context().insertNew<Track>();
        t->setTitle(title);
        t->setFileURLString(QStringLiteral("file:///music/") + title + QStringLiteral(".mp3"));
        t->setDuration(duration);
        return t;
    }
    // The name goes in unchecked, so a test can pass an empty one and meet the error at save time.
    std::shared_ptr<Playlist> newPlaylist(const QString& name) {
        auto p = context().insertNew<Playlist>();
        p->setName(name);
        p->setSortType(QStringLiteral("customOrder"));
        return p;
    }
    std::vector<QString> titles(const std::vector<std::shared_ptr<Track>>& tracks) {
        std::vector<QString> out;
        for (const auto& t : tracks)
            out.push_back(t->title());
        return out;
    }
    // Creates missing folders and replaces an existing file's content. The file is closed when f
    // goes out of scope, so the bytes are written out by the time the caller uses the returned
    // path.
    QString writeFile(const QString& path, const QByteArray& bytes = "audio") {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    }
};

struct TrackValidationCase {
    const char* name;
    QString title;
    QString fileURL;
    double duration;
    bool live;
    int expectedCode;  // 0: saves
};
// GoogleTest finds this by argument lookup and prints the case's name; without it a failure would
// show the struct as raw bytes.
void PrintTo(const TrackValidationCase& c, std::ostream* os) { *os << c.name; }

class TrackValidationTest : public EntityTest, public ::testing::WithParamInterface<TrackValidationCase> {};

TEST_P(TrackValidationTest, SaveFollowsTheRules) {
    const auto& c = GetParam();
    auto t = context().insertNew<Track>();
    t->setTitle(c.title);
    t->setFileURLString(c.fileURL);
    t->setDuration(c.duration);
    t->setIsLiveStream(c.live);
    const SaveResult result = context().save();
    if (c.expectedCode == 0) {
        // The streamed part runs just when the check fails, so error is not read after a
        // successful save.
        EXPECT_TRUE(result.ok()) << result.error->description().toStdString();
        return;
    }
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error->domain, QStringLiteral("Track"));
    EXPECT_EQ(result.error->code, c.expectedCode);
    // The error code is the index into this table. Slot 0 is a filler, since cases with code 0
    // have already returned.
    const char* messages[] = {"", "Title cannot be empty", "File URL is required", "Duration cannot be zero"};
    EXPECT_EQ(result.error->localizedDescription(), QString::fromLatin1(messages[c.expectedCode]));
}

const QString kURL = QStringLiteral("file:///m/a.mp3");
// The cases mark the edges of the rules: a duration of exactly 0 is refused but -3 is accepted, a
// live stream may have 0, and a title of spaces counts as a title. The last case breaks the three
// rules at once and must report 1, which fixes the title check as the first.
INSTANTIATE_TEST_SUITE_P(
    Cases, TrackValidationTest,
    ::testing::Values(TrackValidationCase{"EmptyTitle", QLatin1String(""), kURL, 5, false, 1},
                      TrackValidationCase{"AbsentTitle", QString(), kURL, 5, false, 1},
                      TrackValidationCase{"NoLocation", QStringLiteral("a"), QString(), 5, false, 2},
                      TrackValidationCase{"ZeroDuration", QStringLiteral("a"), kURL, 0, false, 3},
                      TrackValidationCase{"LiveStreamZeroDuration", QStringLiteral("a"), kURL, 0, true, 0},
                      TrackValidationCase{"NegativeDuration", QStringLiteral("a"), kURL, -3, false, 0},
                      TrackValidationCase{"SpacesTitle", QStringLiteral("   "), kURL, 1, false, 0},
                      TrackValidationCase{"TitleCheckedFirst", QString(), QString(), 0, false, 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(EntityTest, PlaylistNameIsRequiredOnInsertAndUpdate) {
    auto p = newPlaylist(QLatin1String(""));
    SaveResult r = context().save();
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error->domain, QStringLiteral("Playlist"));
    EXPECT_EQ(r.error->code, 1);
    EXPECT_EQ(r.error->message, QStringLiteral("Playlist name cannot be empty"));

    auto q = newPlaylist(QStringLiteral("Mix"));
    // This can succeed just because the failed save dropped p: had the unnamed playlist stayed
    // pending, it would fail this save too.
    ASSERT_TRUE(context().save().ok());
    // q has a stored row by now, so this takes the update path where p took the insert path.
    q->setName(QLatin1String(""));
    r = context().save();
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error->code, 1);
    // The failed rename was rolled back in memory too.
    EXPECT_EQ(q->name(), QStringLiteral("Mix"));
}

TEST_F(EntityTest, FailedSaveRollsBackTheWholeUnitAndLaterSavesWork) {
    newTrack(QStringLiteral("good"));
    newTrack(QLatin1String(""));  // invalid
    ASSERT_FALSE(context().save().ok());
    EXPECT_FALSE(context().hasChanges());
    // The valid track goes along with the invalid one; a save does not keep the part that passed.
    EXPECT_EQ(context().count<Track>(), 0);

    // A failure inside SQLite (a duplicate id) rolls back the same way.
    auto first = newTrack(QStringLiteral("first"));
    ASSERT_TRUE(context().save().ok());
    // Built by hand so that it can carry an id already in use before it is inserted. Title,
    // address and duration are valid, which lets it through the entity's own checks and leaves the
    // duplicate id as the cause of failure.
    auto clash = std::make_shared<Track>();
    clash->setId(first->id());
    clash->setTitle(QStringLiteral("clash"));
    clash->setFileURLString(kURL);
    clash->setDuration(1);
    context().insert(clash);
    // A valid neighbour in the failing unit. It must be missing from the stored titles at the end,
    // which are "first" and "third".
    newTrack(QStringLiteral("second"));
    const SaveResult r = context().save();
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error->domain, QStringLiteral("SQLite"));

    newTrack(QStringLiteral("third"));
    ASSERT_TRUE(context().save().ok());
    open();
    std::vector<QString> stored = titles(context().fetch<Track>({{}, {}, QStringLiteral("title")}));
    // Reading after a reopen shows what reached the file, not what the earlier context still
    // remembered.
    EXPECT_EQ(stored, (std::vector<QString>{QStringLiteral("first"), QStringLiteral("third")}));
}

TEST_F(EntityTest, LargeSaveFailingAtItsLastObjectWritesNothingAndTheNextSaveWorks) {
    auto first = newTrack(QStringLiteral("first"));
    // Gives the Artwork table one row before the failing save, so the later count of 1 shows that
    // the earlier picture survived and the new one did not.
    first->setArtworkData("cover");
    ASSERT_TRUE(context().save().ok());
    // Counts rows directly in the table, because the tracks alone do not show how many pictures
    // are stored. A result of -1 stands for a query without a row and cannot be mistaken for a
    // count.
    const auto pictures = [&] {
        Statement s = context().database()->prepare(QStringLiteral("SELECT count(*) FROM \"Artwork\""));
        return s.step() ? int(s.int64At(0)) : -1;
    };
    // Many rows, pictures and list entries written by one save, then a clash
    // on the last insert: all of it goes.
    const auto unit = [&](bool clash) {
        auto list = newPlaylist(QStringLiteral("list"));
        for (int i = 0; i < 40; ++i) {
            // The number is padded to two digits, giving "t00" to "t39", so the titles show the
            // position in the list.
            auto t = newTrack(QStringLiteral("t%1").arg(i, 2, 10, QLatin1Char('0')));
            // Odd tracks get the bytes that first already has and even ones a second picture.
            // Equal pictures share a row, so 41 tracks end up with 2 rows in Artwork.
            t->setArtworkData(i % 2 ? QByteArray("cover") : QByteArray("other"));
            list->addTrack(t->id());
        }
        // Puts an update of a stored row into the same unit as the inserts, so the rollback has to
        // restore a value as well as drop new rows.
        first->setTitle(QStringLiteral("renamed"));
        if (clash) {
            auto copy = std::make_shared<Track>();
            copy->setId(first->id());
            copy->setTitle(QStringLiteral("clash"));
            copy->setFileURLString(kURL);
            copy->setDuration(1);
            context().insert(copy);
        }
        return list;
    };
    unit(true);
    const SaveResult failed = context().save();
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error->domain, QStringLiteral("SQLite"));
    EXPECT_FALSE(context().hasChanges());
    // Just the track saved at the start is left, under its old title; the 40 new ones and their
    // list are gone.
    EXPECT_EQ(context().count<Track>(), 1);
    EXPECT_EQ(context().count<Playlist>(), 0);
    EXPECT_EQ(context().object<Track>(first->id())->title(), "first");
    EXPECT_EQ(pictures(), 1);

    // The same work without the clash, in the same context, shows that the failed save left
    // nothing behind that blocks the next one.
    auto list = unit(false);
    ASSERT_TRUE(context().save().ok());
    open();
    // The 40 new tracks and first make 41.
    EXPECT_EQ(context().count<Track>(), 41);
    EXPECT_EQ(pictures(), 2);
    auto stored = context().object<Playlist>(list->id());
    ASSERT_TRUE(stored);
    const auto tracks = context().tracks(*stored);
    ASSERT_EQ(tracks.size(), 40u);
    EXPECT_EQ(tracks.front()->title(), "t00");
    EXPECT_EQ(tracks.back()->title(), "t39");
    EXPECT_EQ(tracks[1]->artworkData(), "cover");
    EXPECT_EQ(tracks[2]->artworkData(), "other");
    EXPECT_EQ(context().object<Track>(first->id())->title(), "renamed");
}

TEST_F(EntityTest, PlaylistTracksAreTheHeldObjectsOrTheStoredRowsInListOrder) {
    auto a = newTrack(QStringLiteral("a"));
    auto b = newTrack(QStringLiteral("b"));
    auto c = newTrack(QStringLiteral("c"));
    auto d = newTrack(QStringLiteral("d"));
    auto p = newPlaylist(QStringLiteral("p"));
    p->setTrackIDs({a->id(), b->id(), c->id(), d->id()});
    ASSERT_TRUE(context().save().ok());

    auto unit = stack->persistentContainer().newBackgroundContext();
    // Loads b into this context before the list is read, so that the list has a held, edited
    // object to return for it while c and a still have to come from their rows.
    auto held = unit->object<Track>(b->id());
    held->setTitle(QStringLiteral("b edited"));  // pending here: not read again
    // Deleted here but not saved, so the row of d is still in the database; the list must leave it
    // out because of the pending deletion.
    unit->deleteObject(unit->object<Track>(d->id()));
    auto list = unit->object<Playlist>(p->id());
    ASSERT_TRUE(list);
    // An id with no row and a deleted track, as a list may hold in memory.
    list->setTrackIDs({c->id(), b->id(), QUuid::createUuid(), a->id(), d->id()});
    const auto tracks = unit->tracks(*list);
    // Of the five ids, the random one and d give no track. The others keep the list's order c, b,
    // a, not the order in which they were created.
    EXPECT_EQ(titles(tracks), (std::vector<QString>{QStringLiteral("c"), QStringLiteral("b edited"), QStringLiteral("a")}));
    EXPECT_EQ(tracks[1], held);
    // Pointer equality: the object made while reading the list is now the context's own, so a
    // lookup by id must not make a second copy that could be edited apart from it.
    EXPECT_EQ(tracks[0], unit->object<Track>(c->id()));
}

TEST_F(EntityTest, AFetchHoldsEachRowOnceBesideTheObjectsAlreadyHeld) {
    auto a = newTrack(QStringLiteral("a"));
    auto b = newTrack(QStringLiteral("b"));
    auto c = newTrack(QStringLiteral("c"));
    ASSERT_TRUE(context().save().ok());

    auto unit = stack->persistentContainer().newBackgroundContext();
    auto held = unit->object<Track>(b->id());
    held->setTitle(QStringLiteral("b edited"));
    const FetchRequest byTitle{{}, {}, QStringLiteral("title"), -1};
    const auto first = unit->fetch<Track>(byTitle);
    EXPECT_EQ(titles(first), (std::vector<QString>{QStringLiteral("a"), QStringLiteral("b edited"), QStringLiteral("c")}));
    ASSERT_EQ(first.size(), 3U);
    // The fetch returns the very object that was held, with its unsaved title, instead of a fresh
    // copy of the row.
    EXPECT_EQ(first[1], held);
    // The rows made by the fetch are held: found by id and fetched again as the same objects.
    EXPECT_EQ(unit->object<Track>(a->id()), first[0]);
    EXPECT_EQ(unit->object<Track>(c->id()), first[2]);
    // Comparing the vectors compares pointers, so equal values in new objects would not pass.
    EXPECT_EQ(unit->fetch<Track>(byTitle), first);
}

TEST_F(EntityTest, AttributesRoundTripThroughTheStore) {
    auto t = newTrack(QStringLiteral("Song"));
    // The odd 123 milliseconds would be lost if dates were stored in whole seconds.
    const QDateTime added = QDateTime::fromMSecsSinceEpoch(1700000000123, Qt::UTC);
    t->setArtist(QLatin1String(""));  // empty is kept apart from absent
    t->setAddedDate(added);
    t->setYear(1999);
    t->setDisplayOrder(-4);
    // The explicit length matters: the data begins with a zero byte, and without a length
    // QByteArray would stop there and be empty.
    t->setBookmarkData(QByteArray("\0\1\2", 3));
    t->setArtworkData(QByteArray(5000, 'x'));
    t->setLoudnessGain(-3.25);
    t->setIsPodcastEpisode(true);
    const QUuid id = t->id();
    ASSERT_TRUE(context().save().ok());
    open();
    auto back = context().object<Track>(id);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->title(), QStringLiteral("Song"));
    EXPECT_FALSE(back->artist().isNull());
    EXPECT_TRUE(back->artist().isEmpty());
    EXPECT_TRUE(back->album().isNull());
    EXPECT_EQ(back->addedDate(), added);
    EXPECT_FALSE(back->archivedAt().has_value());
    EXPECT_EQ(back->year(), 1999);
    EXPECT_EQ(back->displayOrder(), -4);
    EXPECT_EQ(back->bookmarkData(), QByteArray("\0\1\2", 3));
    EXPECT_EQ(back->artworkData().size(), 5000);
    // -3.25 has an exact binary form, so a plain comparison is fair.
    EXPECT_EQ(back->loudnessGain(), -3.25);
    EXPECT_TRUE(back->isPodcastEpisode());

    // Clearing deferred artwork without reading it first clears it.
    back->setArtworkData(QByteArray());
    ASSERT_TRUE(context().save().ok());
    open();
    EXPECT_TRUE(context().object<Track>(id)->artworkData().isNull());
}

TEST_F(EntityTest, FieldsFewTracksFillInRoundTripAndFollowOtherUnitsSaves) {
    // Streams, episodes and archived tracks fill in fields that plain songs
    // leave absent: both kinds read back as saved, absent apart from empty.
    const QDateTime when = QDateTime::fromMSecsSinceEpoch(1700000000456, Qt::UTC);
    auto episode = newTrack(QStringLiteral("Episode"));
    episode->setIsPodcastEpisode(true);
    episode->setPodcastGUID(QStringLiteral("guid-1"));
    episode->setPodcastChannelTitle(QStringLiteral("Channel"));
    episode->setPodcastExplicit(QLatin1String(""));
    episode->setPodcastPubDate(when);
    episode->setPodcastDownloadPinned(true);
    episode->setRemoteStreamReferrer(QStringLiteral("https://example.org/"));
    episode->setArchivedAt(when);
    auto song = newTrack(QStringLiteral("Song"));
    const QUuid episodeID = episode->id(), songID = song->id();
    ASSERT_TRUE(context().save().ok());
    open();
    auto e = context().object<Track>(episodeID);
    auto s = context().object<Track>(songID);
    // Both pointers are used without further checks below, so the test has to stop here if a row
    // is missing.
    ASSERT_TRUE(e && s);
    EXPECT_EQ(e->podcastGUID(), QStringLiteral("guid-1"));
    EXPECT_EQ(e->podcastChannelTitle(), QStringLiteral("Channel"));
    EXPECT_FALSE(e->podcastExplicit().isNull());
    EXPECT_TRUE(e->podcastExplicit().isEmpty());
    EXPECT_TRUE(e->podcastSummary().isNull());
    EXPECT_EQ(e->podcastPubDate(), when);
    EXPECT_FALSE(e->podcastUpdatedAt().has_value());
    EXPECT_TRUE(e->podcastDownloadPinned());
    EXPECT_EQ(e->remoteStreamReferrer(), QStringLiteral("https://example.org/"));
    EXPECT_EQ(e->archivedAt(), when);
    EXPECT_TRUE(s->podcastGUID().isNull());
    EXPECT_TRUE(s->streamIdentifier().isNull());
    EXPECT_FALSE(s->archivedAt().has_value());
    EXPECT_FALSE(s->podcastDownloadPinned());

    // Setting what a song already has (absent) is no change; empty is one.
    s->setPodcastGUID(QString());
    s->setPodcastPubDate(std::nullopt);
    s->setPodcastDownloadPinned(false);
    EXPECT_FALSE(s->hasChanges());
    // Absent and empty are different values, so this counts as a change. It is saved before the
    // other unit starts and is checked again at the very end.
    s->setPodcastAuthor(QLatin1String(""));
    EXPECT_TRUE(s->hasChanges());
    ASSERT_TRUE(context().save().ok());

    // Another unit clears the episode's fields and fills the song's: a fetch
    // brings the objects held here up to date.
    auto unit = stack->persistentContainer().newBackgroundContext();
    // A separate object for the same row: what is changed here stays unknown to e until this unit
    // saves and the other context fetches.
    auto otherEpisode = unit->object<Track>(episodeID);
    otherEpisode->setPodcastGUID(QString());
    otherEpisode->setPodcastPubDate(std::nullopt);
    otherEpisode->setPodcastDownloadPinned(false);
    otherEpisode->setArchivedAt(std::nullopt);
    auto otherSong = unit->object<Track>(songID);
    otherSong->setStreamIdentifier(QStringLiteral("station-7"));
    otherSong->setPodcastUpdatedAt(when);
    ASSERT_TRUE(unit->save().ok());
    const auto fetched = context().fetch<Track>(FetchRequest{{}, {}, QStringLiteral("title"), -1});
    ASSERT_EQ(fetched.size(), 2U);
    // "Episode" sorts before "Song". Pointer equality shows that the fetch updated the held
    // objects in place, so code still holding e and s sees the new values.
    EXPECT_EQ(fetched[0], e);
    EXPECT_EQ(fetched[1], s);
    EXPECT_TRUE(e->podcastGUID().isNull());
    EXPECT_FALSE(e->podcastPubDate().has_value());
    EXPECT_FALSE(e->podcastDownloadPinned());
    EXPECT_FALSE(e->archivedAt().has_value());
    // The other unit did not touch this field, and clearing its neighbours must not clear it.
    EXPECT_EQ(e->podcastChannelTitle(), QStringLiteral("Channel"));
    EXPECT_EQ(s->streamIdentifier(), QStringLiteral("station-7"));
    EXPECT_EQ(s->podcastUpdatedAt(), when);
    // Saved from this context earlier; the other unit's save of the same row must leave it alone.
    EXPECT_FALSE(s->podcastAuthor().isNull());
}

TEST_F(EntityTest, ValuesReadOnFirstUseFollowTheStore) {
    // A track's bookmark and fingerprint are read when first used, not with
    // the row: they read as stored, as another unit left them, and keep
    // their change tracking.
    auto t = newTrack(QStringLiteral("Song"));
    t->setBookmarkData(QByteArray("\0bookmark", 9));
    t->setContentFingerprint(QStringLiteral("v1:10:aa"));
    auto plain = newTrack(QStringLiteral("Plain"));
    const QUuid id = t->id(), plainID = plain->id();
    ASSERT_TRUE(context().save().ok());
    open();
    auto listed = context().fetch<Track>(FetchRequest{{}, {}, QStringLiteral("title"), -1});
    ASSERT_EQ(listed.size(), 2U);
    // "Plain" sorts before "Song", so index 0 is the track without a bookmark or fingerprint and
    // index 1 the one with both.
    auto back = listed[1];
    ASSERT_EQ(back->id(), id);
    EXPECT_EQ(back->bookmarkData(), QByteArray("\0bookmark", 9));
    EXPECT_TRUE(listed[0]->bookmarkData().isNull());
    EXPECT_TRUE(listed[0]->contentFingerprint().isNull());
    // This object has not read its fingerprint yet. To see that nothing changes, the setter has to
    // compare with the stored value; treating an unread value as absent would mark the track as
    // changed.
    back->setContentFingerprint(QStringLiteral("v1:10:aa"));
    EXPECT_FALSE(back->hasChanges());

    auto unit = stack->persistentContainer().newBackgroundContext();
    unit->object<Track>(id)->setContentFingerprint(QStringLiteral("v1:10:bb"));
    unit->object<Track>(plainID)->setBookmarkData(QByteArray("mark"));
    ASSERT_TRUE(unit->save().ok());
    // Run for its effect on the objects already held, so the result is dropped. The bookmark of
    // listed[0] was read earlier as absent, and that remembered answer has to give way to the one
    // the other unit saved.
    context().fetch<Track>(FetchRequest{{}, {}, QStringLiteral("title"), -1});
    EXPECT_EQ(back->contentFingerprint(), QStringLiteral("v1:10:bb"));
    EXPECT_EQ(listed[0]->bookmarkData(), QByteArray("mark"));

    back->setContentFingerprint(QStringLiteral("v1:10:cc"));
    EXPECT_TRUE(back->hasChanges());
    ASSERT_TRUE(context().save().ok());
    // Filters on the column in SQL, which shows that the new fingerprint is in the table and not
    // just in the object.
    EXPECT_EQ(context().fetch<Track>(FetchRequest{QStringLiteral("contentFingerprint = ?1"),
                                                  {QStringLiteral("v1:10:cc")}, {}, -1}).size(),
              1U);
    open();
    auto again = context().object<Track>(id);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->contentFingerprint(), QStringLiteral("v1:10:cc"));
    // The bookmark was not part of the later saves, and saving the fingerprint must not have
    // blanked it.
    EXPECT_EQ(again->bookmarkData(), QByteArray("\0bookmark", 9));
}

TEST_F(EntityTest, NonFiniteNumbersAreStoredAsAbsent) {
    // NaN compares unequal to 0, which is why it gets past the rule against a zero duration; it
    // comes back as 0 all the same.
    auto t = newTrack(QStringLiteral("nan"), std::nan(""));
    t->setLastPlaybackPosition(INFINITY);
    const QUuid id = t->id();
    ASSERT_TRUE(context().save().ok());  // NaN is not 0: validation passes
    open();
    auto back = context().object<Track>(id);
    EXPECT_EQ(back->duration(), 0.0);
    EXPECT_EQ(back->lastPlaybackPosition(), 0.0);
    // Follows from the duration having come back as 0, for which there is no formatted text.
    EXPECT_FALSE(back->formattedDuration().has_value());
    // Junk written into the file by something else reads as defaults.
    context().database()->exec(
        QStringLiteral("UPDATE Track SET year = 99999999, duration = 'abc', addedDate = 1e300"));
    open();
    back = context().object<Track>(id);
    // A number that does not fit gives the default 0, not some cut-down part of 99999999.
    EXPECT_EQ(back->year(), 0);
    // 1e300 is far beyond what a 64-bit millisecond count can hold, so the date reads as absent.
    EXPECT_FALSE(back->addedDate().has_value());
}

TEST_F(EntityTest, PlaylistOrderIsKeptAndMembershipIsInverse) {
    auto a = newTrack(QStringLiteral("a"));
    auto b = newTrack(QStringLiteral("b"));
    auto c = newTrack(QStringLiteral("c"));
    auto mix = newPlaylist(QStringLiteral("Mix"));
    auto other = newPlaylist(QStringLiteral("Other"));
    // Traced through: c, then c a; the second c changes nothing; b at index 1 gives c b a, the
    // order expected after the reopen.
    mix->addTrack(*c);
    mix->addTrack(*a);
    mix->addTrack(*c);  // already there: stays where it is
    EXPECT_TRUE(mix->insertTrack(b->id(), 1));
    // False means that the track was already in the list; it is not moved to the front either.
    EXPECT_FALSE(mix->insertTrack(a->id(), 0));
    other->addTrack(*a);
    // The inverse is visible before saving.
    EXPECT_EQ(context().playlists(*a).size(), 2u);
    ASSERT_TRUE(context().save().ok());

    open();
    auto stored = context().object<Playlist>(mix->id());
    EXPECT_EQ(titles(context().tracks(*stored)),
              (std::vector<QString>{QStringLiteral("c"), QStringLiteral("b"), QStringLiteral("a")}));
    auto storedA = context().object<Track>(a->id());
    EXPECT_EQ(context().playlists(*storedA).size(), 2u);
    stored->removeTrack(a->id());
    // With a removed the list is c b, so index 99 becomes 2 and a goes to the end. It is then
    // removed again, which leaves the count of 2 checked last.
    EXPECT_TRUE(stored->insertTrack(a->id(), 99));  // limited to the end
    stored->removeTrack(a->id());
    ASSERT_TRUE(context().save().ok());
    // Just "Other" still holds a.
    EXPECT_EQ(context().playlists(*storedA).size(), 1u);
    open();
    EXPECT_EQ(context().object<Playlist>(mix->id())->trackCount(), 2);
}

TEST_F(EntityTest, DeletingATrackTakesItOutOfEveryPlaylist) {
    auto a = newTrack(QStringLiteral("a"));
    auto b = newTrack(QStringLiteral("b"));
    auto one = newPlaylist(QStringLiteral("one"));
    auto two = newPlaylist(QStringLiteral("two"));
    one->addTrack(*a);
    one->addTrack(*b);
    two->addTrack(*a);
    // The cover is a link of its own beside the membership, so the deletion has to clear it
    // separately.
    two->setCoverTrackID(a->id());
    ASSERT_TRUE(context().save().ok());

    context().deleteObject(a);
    // The held list changes as soon as the track is deleted, before the save.
    EXPECT_EQ(one->trackIDs(), std::vector<QUuid>{b->id()});
    two->setName(QStringLiteral("two renamed"));  // a later save of the list cannot bring it back
    ASSERT_TRUE(context().save().ok());
    open();
    EXPECT_EQ(context().object<Playlist>(one->id())->trackIDs(), std::vector<QUuid>{b->id()});
    auto storedTwo = context().object<Playlist>(two->id());
    EXPECT_TRUE(storedTwo->trackIDs().empty());
    EXPECT_TRUE(storedTwo->coverTrackID().isNull());
    EXPECT_FALSE(context().object<Track>(a->id()));
}

TEST_F(EntityTest, LibraryFetchUsesDisplayOrderAndSkipsArchived) {
    for (int i = 0; i < 5; ++i) {
        auto t = newTrack(QStringLiteral("t%1").arg(i));
        // The numbers run 10, 9, 8, 7, 6, so ascending order reverses creation: t4 (6), t3 (7), t1
        // (9), t0 (10). t2 would have stood third but is archived.
        t->setDisplayOrder(10 - i);
        t->setIsArchived(i == 2);
    }
    ASSERT_TRUE(context().save().ok());
    auto tracks = context().fetch<Track>({QStringLiteral("isArchived = 0"), {}, QStringLiteral("displayOrder ASC")});
    EXPECT_EQ(titles(tracks), (std::vector<QString>{QStringLiteral("t4"), QStringLiteral("t3"), QStringLiteral("t1"),
                                                   QStringLiteral("t0")}));
    // Values go in as arguments, never into the SQL text.
    auto none = context().fetch<Track>({QStringLiteral("title = ?1"), {QStringLiteral("x' OR 1=1 --")}, {}, -1});
    EXPECT_TRUE(none.empty());
}

TEST_F(EntityTest, LearningEntitiesKeepTheirLinks) {
    auto segment = context().insertNew<LearningSegment>();
    segment->setText(QStringLiteral("Hello there"));
    // No track has this id, and the save below still succeeds: a segment may name a track that is
    // not stored.
    segment->setTrackID(QUuid::createUuid());
    auto token = context().insertNew<LearningToken>();
    token->setText(QStringLiteral("Hello"));
    token->setSegmentID(segment->id());
    auto card = context().insertNew<VocabCard>();
    card->setTokenID(token->id());
    card->setEaseFactor(2.5);
    auto stats = context().insertNew<ListeningStatsDaily>();
    stats->setSourceKind(QStringLiteral("local"));
    stats->setActivityKind(QStringLiteral("music"));
    ASSERT_TRUE(context().save().ok());

    // Deleting the segment takes its tokens; the card stays without its token.
    context().deleteObject(segment);
    ASSERT_TRUE(context().save().ok());
    open();
    EXPECT_EQ(context().count<LearningToken>(), 0);
    auto storedCard = context().object<VocabCard>(card->id());
    ASSERT_TRUE(storedCard);
    // The card loses its link two steps away from the deletion: the segment took the token, and
    // the token's removal cleared the reference. The card's own values stay.
    EXPECT_TRUE(storedCard->tokenID().isNull());
    EXPECT_EQ(storedCard->easeFactor(), 2.5);
    EXPECT_EQ(context().count<ListeningStatsDaily>(), 1);
}

// Stored ids are read from the column's bytes; any other text is judged as
// QUuid would judge it, and what is not an id reads as none.
TEST_F(EntityTest, StoredIdTextsReadAsTheirIds) {
    const QUuid id = QUuid::fromString(QStringLiteral("0F8FAD5B-D9CB-469F-A165-70867728950E"));
    // The bad cases sit right at the edges of the digit ranges: G follows F, the colon follows 9,
    // @ precedes A and the backtick precedes a. Others shift a dash, drop a digit or end in a
    // space. The last has 36 characters but 37 bytes, as its final letter takes two, so counting
    // bytes and counting characters disagree.
    const struct {
        const char* stored;
        QUuid expected;
    } cases[] = {
        {"0F8FAD5B-D9CB-469F-A165-70867728950E", id},
        {"0f8fad5b-d9cb-469f-a165-70867728950e", id},
        {"{0f8fad5b-d9cb-469f-a165-70867728950e}", id},
        {"0f8FAD5b-D9cb-469F-a165-70867728950E", id},
        {"0F8FAD5B-D9CB-469F-A165-70867728950G", QUuid()},
        {"GF8FAD5B-D9CB-469F-A165-70867728950E", QUuid()},
        {"0F8FAD5B-D9CB-469F-A165-7086772895:E", QUuid()},
        {"@F8FAD5B-D9CB-469F-A165-70867728950E", QUuid()},
        {"0F8FAD5B-D9CB-469F-A165-70867728950`", QUuid()},
        {"0F8FAD5B-D9CB-469F-A165-70867728950 ", QUuid()},
        {"0F8FAD5BD-9CB-469F-A165-70867728950E", QUuid()},
        {"0F8FAD5B-D9CB-469F-A165-70867728950", QUuid()},
        {"not an id", QUuid()},
        {"", QUuid()},
        {"0F8FAD5B-D9CB-469F-A165-70867728950\xC3\xA9", QUuid()},
    };
    Database* db = context().database();
    for (const auto& c : cases) {
        auto segment = context().insertNew<LearningSegment>();
        // The setter for trackID takes a QUuid and could not carry malformed text, so the text
        // goes in through a text column and is copied across in SQL.
        segment->setText(QString::fromUtf8(c.stored));
        ASSERT_TRUE(context().save().ok());
        Statement write = db->prepare(QStringLiteral("UPDATE LearningSegment SET trackID = text WHERE id = ?1"));
        // Ids are stored in upper case without braces; another spelling would match no row, and
        // the update would silently do nothing.
        write.bind(1, segment->id().toString(QUuid::WithoutBraces).toUpper());
        write.run();
        // The update went past the context, so the held segment has to be read again to see it.
        context().refresh(segment);
        EXPECT_EQ(segment->trackID(), c.expected) << c.stored;
    }
    // The rows' own ids come back as they went in, each object once.
    const auto rows = context().fetch<LearningSegment>();
    ASSERT_EQ(rows.size(), std::size(cases));
    // Pointer equality once more: the last row is found by its own id as the object that the fetch
    // returned.
    EXPECT_EQ(context().object<LearningSegment>(rows.back()->id()), rows.back());
}

TEST_F(EntityTest, IdsAreWrittenAsUpperCaseCanonicalTextAndDeleteByIt) {
    // Nearly all zeros, all f, and one id that contains each of the sixteen hex digits; random ids
    // follow for breadth.
    std::vector<QUuid> ids = {QUuid::fromString(QStringLiteral("00000000-0000-0000-0000-000000000001")),
                              QUuid::fromString(QStringLiteral("ffffffff-ffff-ffff-ffff-ffffffffffff")),
                              QUuid::fromString(QStringLiteral("0a1b2c3d-4e5f-6a7b-8c9d-aebfc0d1e2f3"))};
    for (int i = 0; i < 200; ++i)
        ids.push_back(QUuid::createUuid());
    for (const QUuid& id : ids)
        ASSERT_EQ(uuidText(id), id.toString(QUuid::WithoutBraces).toUpper());

    Database* db = context().database();
    std::vector<std::shared_ptr<LearningSegment>> rows;
    for (int i = 0; i < 3; ++i) {
        rows.push_back(context().insertNew<LearningSegment>());
        rows.back()->setId(ids[size_t(i)]);
        // The ids are crossed over: row 0 holds the id of row 2 and the other way round. Mixing up
        // the two columns would therefore show in the read below.
        rows.back()->setTrackID(ids[size_t(2 - i)]);
    }
    ASSERT_TRUE(context().save().ok());
    for (int i = 0; i < 3; ++i) {
        Statement read = db->prepare(QStringLiteral("SELECT trackID FROM LearningSegment WHERE id = ?1"));
        // The text is built with Qt here, not with uuidText, so a mistake in that function cannot
        // cancel itself out.
        read.bind(1, ids[size_t(i)].toString(QUuid::WithoutBraces).toUpper());
        ASSERT_TRUE(read.step());
        EXPECT_EQ(read.textAt(0), ids[size_t(2 - i)].toString(QUuid::WithoutBraces).toUpper());
    }
    // The deletion finds its row by the id's text, so a differing spelling would leave three rows
    // instead of two.
    context().deleteObject(rows[1]);
    ASSERT_TRUE(context().save().ok());
    Statement count = db->prepare(QStringLiteral("SELECT count(*) FROM LearningSegment"));
    ASSERT_TRUE(count.step());
    EXPECT_EQ(count.int64At(0), 2);
    // Also shows that uuidText gives the spelling to use when an id is passed as a query argument.
    EXPECT_EQ(
        context().fetch<LearningSegment>(FetchRequest{QStringLiteral("id = ?1"), {uuidText(ids[1])}, QString(), -1}).size(),
        0u);
}

TEST_F(EntityTest, FetchedTextsKeepTheirValuesWhenRowsRepeatThem) {
    // Rows of one fetch share repeated short texts; every value must still
    // read as stored, absent apart from empty, and edits stay with their row.
    const QString thirtyTwo(32, QLatin1Char('a'));
    const QString thirtyThree(33, QLatin1Char('a'));
    // "word" and "Word" must stay apart, as must absent and empty. The accented and Japanese texts
    // take more bytes than characters, and both long texts come in pairs so that repeats of either
    // length are covered.
    const std::optional<QString> texts[] = {
        QStringLiteral("word"), QStringLiteral("word"), QStringLiteral("Word"), std::nullopt, QLatin1String(""),
        QLatin1String(""), QStringLiteral("caf\u00e9"), QStringLiteral("\u98f2\u307f\u307e\u3059"), QStringLiteral("caf\u00e9"),
        thirtyTwo, thirtyTwo, thirtyThree, thirtyThree, std::nullopt, QStringLiteral("word"),
    };
    const QUuid segmentID = context().insertNew<LearningSegment>()->id();
    for (int i = 0; i < int(std::size(texts)); ++i) {
        auto token = context().insertNew<LearningToken>();
        token->setSegmentID(segmentID);
        token->setOrder(i);
        token->setText(texts[i].value_or(QString()));
        // The lemma repeats the text, so a value occurs twice within a row as well as across rows.
        token->setLemma(texts[i].value_or(QString()));
    }
    ASSERT_TRUE(context().save().ok());
    open();
    // order is an SQL keyword, so the column name needs its quotes. Sorting by it lines row i up
    // with texts[i].
    auto rows = context().fetch<LearningToken>(FetchRequest{QString(), {}, QStringLiteral("\"order\""), -1});
    ASSERT_EQ(rows.size(), std::size(texts));
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(int(i));
        EXPECT_EQ(rows[i]->text().isNull(), !texts[i].has_value());
        EXPECT_EQ(rows[i]->text(), texts[i].value_or(QString()));
        EXPECT_EQ(rows[i]->lemma(), rows[i]->text());
        EXPECT_TRUE(rows[i]->reading().isNull());
    }
    // Rows 0, 1 and 14 hold the same word. If an edit wrote into shared storage, the other two
    // would change with it.
    rows[0]->setText(QStringLiteral("changed"));
    EXPECT_EQ(rows[1]->text(), QStringLiteral("word"));
    EXPECT_EQ(rows[14]->text(), QStringLiteral("word"));
    ASSERT_TRUE(context().save().ok());
    open();
    const auto again = context().fetch<LearningToken>(FetchRequest{QString(), {}, QStringLiteral("\"order\""), -1});
    ASSERT_EQ(again.size(), std::size(texts));
    EXPECT_EQ(again[0]->text(), QStringLiteral("changed"));
    // The text and lemma of this row began as the same word; just the edited one may differ after
    // the save.
    EXPECT_EQ(again[0]->lemma(), QStringLiteral("word"));
    EXPECT_EQ(again[1]->text(), QStringLiteral("word"));
}

TEST_F(EntityTest, DerivedValues) {
    struct {
        double duration;
        std::optional<QString> expected;
    } durations[] = {{0, std::nullopt},
                     {-5, std::nullopt},
                     {59.9, QStringLiteral("0:59")},
                     {3600, QStringLiteral("60:00")},
                     {4512.7, QStringLiteral("75:12")},
                     {INFINITY, std::nullopt}};
    // This track belongs to no context, so the derived values must work from its own fields alone.
    Track t;
    for (const auto& c : durations) {
        t.setDuration(c.duration);
        EXPECT_EQ(t.formattedDuration(), c.expected) << c.duration;
    }
    struct {
        QString location;
        // The ending is matched without regard to case, and an address without it is not taken for
        // HLS even if it is a stream.
        bool hls;
    } streams[] = {{QStringLiteral("https://example.com/live/index.M3U8"), true},
                   {QStringLiteral("https://example.com/live/stream"), false},
                   {QString(), false}};
    for (const auto& c : streams) {
        t.setFileURLString(c.location);
        EXPECT_EQ(t.isHLSStream(), c.hls) << c.location.toStdString();
    }
    t.setFileURLString(QStringLiteral("/music/My Song.mp3"));  // a bare path
    ASSERT_TRUE(t.fileURL().has_value());
    EXPECT_EQ(t.fileURL()->toLocalFile(), QStringLiteral("/music/My Song.mp3"));
    t.setFileURL(QUrl::fromLocalFile(QStringLiteral("/music/My Song.mp3")));
    // The setter stores a full address with the space encoded, unlike the bare path above, which
    // is read as it stands.
    EXPECT_EQ(t.fileURLString(), QStringLiteral("file:///music/My%20Song.mp3"));
    t.setFileURL(std::nullopt);
    EXPECT_FALSE(t.fileURL().has_value());
}

TEST_F(EntityTest, BookmarkResolutionRenewsStaleBookmarksOnce) {
    const QString file = writeFile(dir.path() + QStringLiteral("/music/a.mp3"));
    auto t = newTrack(QStringLiteral("a"));
    t->setFileURL(QUrl::fromLocalFile(file));
    t->setBookmarkData(*FileBookmark::create(file));
    ASSERT_TRUE(context().save().ok());

    // The file is replaced by another one at the same path.
    const QString replacement = writeFile(dir.path() + QStringLiteral("/music/new.tmp"), "new audio");
    // Renaming another file over the path puts a different file there. Writing into a.mp3 would
    // have kept the same file, and the bookmark might not have become stale.
    ASSERT_EQ(::rename(QFile::encodeName(replacement).constData(), QFile::encodeName(file).constData()), 0);

    ConsoleCapture console;
    auto resolved = t->resolvedFileURL();
    ASSERT_TRUE(resolved.has_value());
    EXPECT_EQ(resolved->url.toLocalFile(), file);
    resolved->stopAccessing();
    EXPECT_EQ(console.lines, QStringList{QStringLiteral("♻️ Regenerated stale bookmark: a.mp3")});
    EXPECT_FALSE(context().hasChanges());  // the new bookmark was saved

    open();
    // Reads the bookmark back from the file, so the check below covers the stored bytes and not
    // those in the old object.
    auto stored = context().object<Track>(t->id());
    const auto again = FileBookmark::resolve(stored->bookmarkData());
    ASSERT_TRUE(again.has_value());
    EXPECT_FALSE(again->stale);
    // The capture keeps adding lines; cleared here, it stays empty if the second resolution has
    // nothing to renew.
    console.lines.clear();
    EXPECT_TRUE(stored->resolvedFileURL().has_value());
    EXPECT_TRUE(console.lines.isEmpty());
}

TEST_F(EntityTest, UnresolvableBookmarkGivesNoLocationEvenWithAReadableURL) {
    const QString file = writeFile(dir.path() + QStringLiteral("/b.mp3"));
    auto t = newTrack(QStringLiteral("b"));
    t->setFileURL(QUrl::fromLocalFile(file));
    // The address still points to a readable file. A track with a bookmark is located by the
    // bookmark, and its failure is not covered up by falling back to the address.
    t->setBookmarkData(QByteArray("not a bookmark"));
    ConsoleCapture console;
    EXPECT_FALSE(t->resolvedFileURL().has_value());
    EXPECT_TRUE(console.contains(QStringLiteral("❌ Failed to resolve bookmark: ")));

    // A removed file fails the same way.
    t->setBookmarkData(*FileBookmark::create(file));
    QFile::remove(file);
    EXPECT_FALSE(t->resolvedFileURL().has_value());
}

TEST_F(EntityTest, AppManagedMediaIsFoundAfterTheDataFolderMoved) {
    // Recorded under an old data folder that no longer exists.
    const QString oldPath = dir.path() + QStringLiteral("/old-home/.local/share/Corvanel/Media/Album/a b.mp3");
    // The two paths share "Album/a b.mp3" below the media folder, and that common part is how the
    // file is found again. No file is written at the old path.
    const QString current = writeFile(AppPaths::mediaDir() + QStringLiteral("/Album/a b.mp3"));
    auto t = newTrack(QStringLiteral("moved"));
    t->setFileURL(QUrl::fromLocalFile(oldPath));
    ASSERT_TRUE(context().save().ok());

    ConsoleCapture console;
    auto resolved = t->resolvedFileURL();
    ASSERT_TRUE(resolved.has_value());
    EXPECT_EQ(resolved->url.toLocalFile(), current);
    EXPECT_EQ(console.lines,
              QStringList{QStringLiteral("📍 Re-anchored app-managed media to current container: a b.mp3")});
    open();
    // The test does not save after resolving, so the new address in the database was stored by the
    // resolution itself.
    EXPECT_EQ(context().object<Track>(t->id())->fileURL()->toLocalFile(), current);

    // Paths outside the app's folder, and ones that climb out of it, stay as stored.
    for (const QString& stored : {QStringLiteral("/nowhere/Music/x.mp3"),
                                  dir.path() + QStringLiteral("/gone/Corvanel/../../etc/passwd")}) {
        auto other = newTrack(QStringLiteral("plain"));
        other->setFileURL(QUrl::fromLocalFile(stored));
        auto r = other->resolvedFileURL();
        // Neither path has a file behind it. Without a bookmark a missing file is no failure: the
        // stored address comes back unchanged.
        ASSERT_TRUE(r.has_value());
        EXPECT_EQ(r->url, QUrl::fromLocalFile(stored));
    }
}

}  // namespace

namespace {

TEST_F(EntityTest, ReadsSeeTheUnitsPendingChanges) {
    auto kept = newTrack(QStringLiteral("kept"));
    auto gone = newTrack(QStringLiteral("gone"));
    ASSERT_TRUE(context().save().ok());
    newTrack(QStringLiteral("new"));
    context().deleteObject(gone);
    kept->setTitle(QStringLiteral("renamed"));
    const FetchRequest byTitle{{}, {}, QStringLiteral("title"), -1};
    // The order depends on the pending title too: the stored "kept" would sort before "new", while
    // "renamed" comes after it.
    EXPECT_EQ(titles(context().fetch<Track>(byTitle)),
              (std::vector<QString>{QStringLiteral("new"), QStringLiteral("renamed")}));
    // Conditions run against the edited value as well, so a search for the new title finds the
    // track before it is saved.
    EXPECT_EQ(context().count<Track>({QStringLiteral("title = ?1"), {QStringLiteral("renamed")}, {}, -1}), 1);
    EXPECT_FALSE(context().object<Track>(gone->id()));
    // Nothing was written by reading: a rollback brings the stored state back.
    context().rollback();
    // The rollback undoes the three kinds of change together: the insert is gone, the deleted
    // track is back and the title is the old one.
    EXPECT_EQ(titles(context().fetch<Track>(byTitle)),
              (std::vector<QString>{QStringLiteral("gone"), QStringLiteral("kept")}));
}

}  // namespace
