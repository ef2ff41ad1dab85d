// The statistics read side on a real store file: rows written as the
// tracker writes them, the dashboard read on its worker, in a fixed time
// zone (with a daylight-saving change) and a fixed first weekday.

#include "model/StoreStack.h"
#include "model/LearningEntities.h"
#include "model/LocalizationManager.h"
#include "model/ModelContext.h"
#include "player/ListeningStatsDashboard.h"
#include "player/ListeningStatsService.h"
#include "support/AwaitTask.h"
#include "support/ConsoleCapture.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTimeZone>
#include <gtest/gtest.h>
#include <cmath>
#include <limits>

namespace corvanel::test {
namespace {

// 2026-03-29 is a Sunday and the day Berlin moves its clocks forward (23 h).
const QTimeZone kBerlin("Europe/Berlin");

// Noon by default, well away from midnight and from the hour the clocks change, so a test that
// does not care about the time of day cannot slip into a neighbouring day.
QDateTime at(int year, int month, int day, int hour = 12) {
    return QDateTime(QDate(year, month, day), QTime(hour, 0), kBerlin);
}

// Each test gets a new database in its own temporary directory. Rows go in through the view
// context and come back out as a finished dashboard, so the tests judge the sums and the order and
// not the queries. `now` is passed in by the test, which keeps the results independent of the day
// they are run.
class ListeningStatsDashboardTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(kBerlin.isValid());
        stack = std::make_unique<StoreStack>(dir.path() + QStringLiteral("/CorvanelModel.sqlite"));
        ASSERT_TRUE(stack->persistentContainer().isLoaded());
        service = std::make_unique<ListeningStatsService>(&view(), kBerlin);
        // Fixed because the first weekday decides which rows belong to the week; with Monday, the
        // sums for a Sunday would change.
        service->setFirstDayOfWeek(Qt::Sunday);
    }
    ModelContext& view() { return stack->persistentContainer().viewContext(); }

    // Filled by position, with the last two fields often left out. A row without a given id gets a
    // random one and so counts as a song of its own; tests that want several rows for one song
    // pass the same id. A null id means a row stored without one.
    struct Row {
        QDateTime day;
        QString title, artist, album;
        double seconds;
        QString kind = QStringLiteral("music");
        QUuid track = QUuid::createUuid();
    };
    // One stored row, dated at the start of its day as the tracker stores it.
    void add(const Row& r) {
        // Each row is saved by itself, so one that the store refuses fails at its own call. The
        // assertion leaves this helper only; the test carries on after it.
        auto row = view().insertNew<ListeningStatsDaily>();
        row->setDayStart(service->dayStart(r.day));
        if (!r.track.isNull())
            row->setTrackID(r.track);
        row->setSourceKind(QStringLiteral("local"));
        row->setTitleSnapshot(r.title);
        row->setArtistSnapshot(r.artist);
        row->setAlbumSnapshot(r.album);
        row->setDurationSeconds(r.seconds);
        row->setActivityKind(r.kind);
        ASSERT_TRUE(view().save().ok());
    }
    // There are two levels to look through: the outer value says that the task delivered
    // something, the inner one that the store could be read. If either is empty the test fails
    // here and gets a blank dashboard, so its own expectations still run without touching an empty
    // optional.
    ListeningStatsDashboard read(const QDateTime& now, int limit = 8) {
        auto outcome = finish(service->dashboardAsync(now, limit));
        EXPECT_TRUE(outcome.done);
        EXPECT_TRUE(outcome.value && *outcome.value);
        return outcome.value && *outcome.value ? **outcome.value : ListeningStatsDashboard{};
    }

    // The order of these three matters at destruction, which runs from the last to the first: the
    // service points into the stack's context, and the stack has its file in the directory.
    QTemporaryDir dir;
    std::unique_ptr<StoreStack> stack;
    std::unique_ptr<ListeningStatsService> service;
};

TEST_F(ListeningStatsDashboardTest, EmptyStoreGivesZerosAndEmptyLists) {
    EXPECT_EQ(read(at(2026, 4, 2)), ListeningStatsDashboard::empty());
}

TEST_F(ListeningStatsDashboardTest, TodaySplitsMusicAndLearningAndTheSongSumsBoth) {
    const QUuid id = QUuid::createUuid();
    add({at(2026, 4, 2, 9), QStringLiteral("Song"), QStringLiteral("Ann"), QStringLiteral("LP"), 600,
         QStringLiteral("music"), id});
    add({at(2026, 4, 2, 9), QStringLiteral("Song"), QStringLiteral("Ann"), QStringLiteral("LP"), 300,
         QStringLiteral("learning"), id});
    const auto d = read(at(2026, 4, 2, 20));
    // The day's summary keeps the two kinds apart, 600 and 300, while the song list adds them up
    // to 900 because both rows carry the same id.
    EXPECT_EQ(d.today, (ListeningStatsSummary{600, 300}));
    ASSERT_EQ(d.topSongs.size(), 1);
    EXPECT_EQ(d.topSongs[0].seconds, 900);
    // The entry's id is the track's UUID in capitals and without braces, behind a prefix.
    EXPECT_EQ(d.topSongs[0].id, QStringLiteral("song-") + id.toString(QUuid::WithoutBraces).toUpper());
    EXPECT_EQ(d.topSongs[0].subtitle, std::optional<QString>(QStringLiteral("Ann · LP")));
}

TEST_F(ListeningStatsDashboardTest, WeekFromThePreviousMonthAcrossTheClockChange) {
    // The week (Sunday first) began on 29 March; today is 2 April.
    add({at(2026, 3, 28), QStringLiteral("Saturday"), {}, {}, 1});       // last week
    add({at(2026, 3, 29, 1), QStringLiteral("DST day, early"), {}, {}, 10});
    add({at(2026, 3, 29, 23), QStringLiteral("DST day, late"), {}, {}, 20});
    add({at(2026, 3, 31), QStringLiteral("Tuesday"), {}, {}, 40});
    add({at(2026, 4, 1), QStringLiteral("Yesterday"), {}, {}, 100});
    // Hour 0 is the first moment of the day and already belongs to today.
    add({at(2026, 4, 2, 0), QStringLiteral("Today"), {}, {}, 1000});
    const auto d = read(at(2026, 4, 2, 10));
    // The amounts are chosen so that the total tells which rows went in. Today is 1000. The week
    // takes 10 + 20 + 40 + 100 + 1000 = 1170 and leaves out Saturday's 1. The month has just the
    // two April rows, 100 + 1000 = 1100, so here the week reaches further back than the month.
    EXPECT_EQ(d.today.musicSeconds, 1000);
    EXPECT_EQ(d.week.musicSeconds, 1170);
    EXPECT_EQ(d.month.musicSeconds, 1100);
    // The two rows of the 23-hour day are one day, counted once each.
    EXPECT_EQ(ListeningStatsDashboardBuilder::weekStart(at(2026, 4, 2), {kBerlin, Qt::Sunday}),
              QDateTime(QDate(2026, 3, 29), QTime(0, 0), kBerlin));
    // One hour lies before the clock change and the other after it. Both must give the same
    // midnight, which counting back in fixed 24-hour days would not ensure.
    EXPECT_EQ(service->dayStart(at(2026, 3, 29, 1)), service->dayStart(at(2026, 3, 29, 23)));
}

TEST_F(ListeningStatsDashboardTest, DaysOfOneTrackFormOneEntry) {
    const QUuid id = QUuid::createUuid();
    for (int day = 1; day <= 3; ++day)
        add({at(2026, 2, day), QStringLiteral("Song"), {}, {}, 100.0 * day, QStringLiteral("music"), id});
    const auto d = read(at(2026, 4, 2));
    ASSERT_EQ(d.topSongs.size(), 1);
    // 100 + 200 + 300 from three days in February. The top list reaches back beyond the current
    // month, while the month's own summary stays at zero.
    EXPECT_EQ(d.topSongs[0].seconds, 600);
    EXPECT_EQ(d.month, ListeningStatsSummary{});
}

TEST_F(ListeningStatsDashboardTest, NineSongsKeepTheEightLargestAndTiesGoByTitle) {
    for (int i = 1; i <= 9; ++i)
        add({at(2026, 4, 1), QStringLiteral("S%1").arg(i), {}, {}, 10.0 * i});
    auto d = read(at(2026, 4, 2));
    ASSERT_EQ(d.topSongs.size(), 8);
    // The rows run from 10 s for S1 to 90 s for S9. The limit of eight cuts the smallest, so S2 is
    // the last one left.
    EXPECT_EQ(d.topSongs.front().title, QStringLiteral("S9"));
    EXPECT_EQ(d.topSongs.back().title, QStringLiteral("S2"));

    ASSERT_TRUE(service->clearAll());
    // Nine equal amounts stored in mixed order: the title alone decides, and it also decides who
    // is cut, here "i".
    for (const char* title : {"b", "i", "a", "h", "c", "g", "d", "f", "e"})
        add({at(2026, 4, 1), QString::fromLatin1(title), {}, {}, 30});
    d = read(at(2026, 4, 2));
    QStringList titles;
    for (const auto& item : d.topSongs)
        titles << item.title;
    EXPECT_EQ(titles, QStringList({"a", "b", "c", "d", "e", "f", "g", "h"}));
}

TEST_F(ListeningStatsDashboardTest, NamesDifferingInCaseAccentsOrWidthAreOneEntryEachFoldedOnce) {
    add({at(2026, 4, 1), QStringLiteral("1"), QStringLiteral("Zoë"), QStringLiteral("Café Blue"), 300});
    add({at(2026, 4, 1), QStringLiteral("2"), QStringLiteral("ZOE"), QStringLiteral("cafe blue"), 200});
    add({at(2026, 4, 1), QStringLiteral("3"), QStringLiteral("ＺＯＥ"), QStringLiteral("ＣＡＦＥ ＢＬＵＥ"), 100});
    // A blank artist and an empty album make no entry in their lists, so the 50 s are missing from
    // the sums of 600 below. The row still counts as a song.
    add({at(2026, 4, 1), QStringLiteral("4"), QStringLiteral("  "), QStringLiteral(""), 50});
    const auto d = read(at(2026, 4, 2));
    ASSERT_EQ(d.topAlbums.size(), 1);
    EXPECT_EQ(d.topAlbums[0].seconds, 600);
    // The name shown is the last visited row's: the smallest.
    EXPECT_EQ(d.topAlbums[0].title, QStringLiteral("ＣＡＦＥ ＢＬＵＥ"));
    // The id comes from the folded name, so it stays the same whichever spelling is shown.
    EXPECT_EQ(d.topAlbums[0].id, QStringLiteral("album-cafe blue"));
    ASSERT_EQ(d.topArtists.size(), 1);
    EXPECT_EQ(d.topArtists[0].seconds, 600);
    EXPECT_EQ(d.topArtists[0].subtitle, std::nullopt);
    // Four rows with four random ids: songs are told apart by track, even where artist and album
    // fold together.
    EXPECT_EQ(d.topSongs.size(), 4);
}

TEST_F(ListeningStatsDashboardTest, BadRowsCountAsNothingAndNeverCrash) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    add({at(2026, 4, 2), QStringLiteral("NaN"), QStringLiteral("A"), {}, nan});
    add({at(2026, 4, 2), QStringLiteral("Negative"), QStringLiteral("A"), {}, -500});
    add({at(2026, 4, 2), QStringLiteral("Inf"), QStringLiteral("A"), {}, std::numeric_limits<double>::infinity()});
    // Everything that can be absent is absent: no title, no artist, no album, no id, and a kind
    // nobody knows. Its 60 s still count.
    add({at(2026, 4, 2), QString(), QString(), QString(), 60, QStringLiteral("podcast?"), QUuid()});
    const auto d = read(at(2026, 4, 2));
    EXPECT_EQ(d.today, (ListeningStatsSummary{60, 0}));  // an unknown kind is music
    // The three unusable durations count as 0 but their rows are not dropped: artist A is listed
    // with 0 seconds, and all four rows appear as songs.
    ASSERT_EQ(d.topArtists.size(), 1);
    EXPECT_EQ(d.topArtists[0].seconds, 0);
    ASSERT_EQ(d.topSongs.size(), 4);
    // With 60 s against three times nothing, the nameless row comes first, under the localized
    // placeholder title. It gets an id with the usual prefix even though it has no track id.
    EXPECT_EQ(d.topSongs[0].title, LocalizationManager::shared().localizedString(QStringLiteral("track.unknown.title")));
    EXPECT_TRUE(d.topSongs[0].id.startsWith(QStringLiteral("song-")));
}

TEST_F(ListeningStatsDashboardTest, AStoreThatCannotBeReadGivesNothingAndSaysSo) {
    ConsoleCapture console;
    // A service on a context without a store.
    ModelContext empty(nullptr);
    ListeningStatsService broken(&empty, kBerlin);
    auto outcome = finish(broken.dashboardAsync(at(2026, 4, 2), 8));
    // The task does finish and deliver a value; it is the inner one that is empty. That keeps a
    // failed read distinct from an empty store, which gives a dashboard of zeros.
    ASSERT_TRUE(outcome.value);
    EXPECT_FALSE(*outcome.value);
    EXPECT_TRUE(console.contains(QStringLiteral("Failed to read listening stats: ")));
}

TEST(ListeningStatsDuration, FormatsWholeMinutes) {
    // Minutes are cut off, not rounded: 3599 s is 59m and not an hour. 7500 s is two hours and 300
    // s, so 2h 5m, and a full hour keeps its 0m. Anything below a minute, negative, NaN or
    // infinite gives the same "<1m".
    const struct {
        double seconds;
        const char* text;
    } cases[] = {{0, "<1m"},      {59, "<1m"},       {60, "1m"},     {3599, "59m"},
                 {3600, "1h 0m"}, {7500, "2h 5m"},   {-10, "<1m"},   {std::nan(""), "<1m"},
                 {2700, "45m"},   {std::numeric_limits<double>::infinity(), "<1m"}};
    for (const auto& c : cases)
        EXPECT_EQ(formatListeningDuration(c.seconds), QString::fromLatin1(c.text)) << c.seconds;
}

}  // namespace
}  // namespace corvanel::test
