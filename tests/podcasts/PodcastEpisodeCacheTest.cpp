// The episode cache on a real store: completed streams promoted into the
// media folder, downloads pruned by age and size, and the eviction choice.

#include "library/CloudDownloadState.h"
#include "library/LibraryManagerFixture.h"
#include "library/PodcastEpisodeDownloadCoordinator.h"
#include "podcasts/PodcastCacheEviction.h"
#include "podcasts/PodcastEpisodeOrder.h"
#include "support/AwaitTask.h"
#include "support/EventLoopWait.h"
#include "support/LoopbackHttpServer.h"
#include "support/MediaFixtures.h"
#include "podcasts/PodcastEpisodeCache.h"

#include <QBuffer>
#include <QCoro/QCoroFuture>
#include <QImage>
#include <QPromise>
#include <QUuid>
#include <gtest/gtest.h>
#include <limits>

namespace corvanel::test {
namespace {

// Pads n with zeros to twelve decimal digits, so for the small numbers used here the text order of
// the ids equals the order of the numbers. The tie case below relies on that.
QUuid idNumber(int n) { return QUuid(QStringLiteral("00000000-0000-0000-0000-%1").arg(n, 12, 10, QLatin1Char('0'))); }

TEST(PodcastCacheEviction, ChoosesOldFilesThenTheLeastRecentlyUsedOverTheBudget) {
    // A fixed time keeps the age limits exact; with the real clock the case at exactly the maximum
    // age would drift.
    const QDateTime now(QDate(2026, 3, 1), QTime(12, 0), Qt::UTC);
    const qint64 gib = qint64(1) << 30;
    // In seconds: 30 days of 86400.
    const double month = 2592000;
    struct Case {
        const char* name;
        std::vector<PodcastCacheCandidate> candidates;
        qint64 budget;
        std::vector<QUuid> expected;
    };
    // Candidates hold an id, a size in bytes and the time of last use. Age is tested regardless of
    // the budget, and a file exactly 30 days old already goes. For the budget, files go from the
    // least recently used until the rest fits: three files of 1 GiB against 2 GiB lose one,
    // because exactly 2 GiB is allowed. In the overflow case a plain sum of the two sizes would
    // wrap to a negative total and evict nothing. A budget of -1 cannot be met even by zero bytes,
    // so both files go.
    const std::vector<Case> cases = {
        {"none", {}, 2 * gib, {}},
        {"young and small", {{idNumber(1), 100, now.addDays(-2)}, {idNumber(2), 100, now.addDays(-1)}}, 2 * gib, {}},
        {"40 days old under budget", {{idNumber(1), 100, now.addDays(-40)}, {idNumber(2), 100, now}}, 2 * gib,
         {idNumber(1)}},
        {"exactly the maximum age", {{idNumber(1), 100, now.addSecs(-2592000)}}, 2 * gib, {idNumber(1)}},
        {"three 1 GiB files, 2 GiB budget",
         {{idNumber(3), gib, now.addDays(-3)}, {idNumber(2), gib, now.addDays(-2)}, {idNumber(1), gib, now.addDays(-1)}},
         2 * gib,
         {idNumber(3)}},
        {"equal dates go by id text", {{idNumber(9), gib, now.addDays(-1)}, {idNumber(4), gib, now.addDays(-1)}}, gib,
         {idNumber(4)}},
        {"overflowing sizes",
         {{idNumber(1), std::numeric_limits<qint64>::max(), now.addDays(-2)}, {idNumber(2), gib, now.addDays(-1)}},
         2 * gib,
         {idNumber(1)}},
        {"negative budget", {{idNumber(1), 10, now.addDays(-1)}, {idNumber(2), 10, now}}, -1,
         {idNumber(1), idNumber(2)}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(selectPodcastCacheEvictions(c.candidates, now, c.budget, month), c.expected) << c.name;
}

// Builds podcast rows in the state a test needs and runs pruning to completion. A row streams when
// its file address equals its podcast address, and counts as downloaded when the file address
// points into the media folder; the tests below tell eviction from keeping by that difference.
class PodcastEpisodeCacheTest : public LibraryManagerFixture {
protected:
    std::shared_ptr<Track> episode(const QString& title, const QString& remote) {
        auto t = view().insertNew<Track>();
        t->setTitle(title);
        // A length of -1 marks it as unknown, which lets a later test see the length being taken
        // from the stored file.
        t->setDuration(-1);
        t->setIsPodcastEpisode(true);
        t->setPodcastAudioURLString(remote);
        t->setFileURLString(remote);
        t->setAddedDate(QDateTime::currentDateTimeUtc());
        EXPECT_TRUE(view().save().ok());
        return t;
    }
    // A downloaded episode whose file was last used `daysAgo` days ago.
    std::shared_ptr<Track> downloaded(const QString& title, const QString& remote, int daysAgo, qint64 bytes,
                                      const QString& fileName = {}) {
        // Starts as a streaming row and is then pointed at a local file, so the podcast address
        // stays behind as the place to return to after eviction.
        auto t = episode(title, remote);
        const QString path =
            QDir(AppPaths::mediaDir()).filePath(fileName.isEmpty() ? title + QStringLiteral(".mp3") : fileName);
        QDir().mkpath(AppPaths::mediaDir());
        QFile f(path);
        // An existing file is left as it is. Two calls with the same fileName therefore give two
        // rows sharing one file, whose size comes from the first call.
        if (!f.exists()) {
            EXPECT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(QByteArray(int(bytes), 'a'));
            f.close();
        }
        t->setFileURLString(QUrl::fromLocalFile(path).toString());
        // The value just has to be non-empty: eviction must clear it, and a failed deletion must
        // bring it back.
        t->setContentFingerprint(QStringLiteral("v1:fp"));
        t->setLastPlayedDate(QDateTime::currentDateTimeUtc().addDays(-daysAgo));
        EXPECT_TRUE(view().save().ok());
        return t;
    }
    // The defaults are a budget of 2 GiB and a maximum age of 30 days. The files in these tests
    // are tiny, so age alone decides what is due. If pruning yields no value, the expectation
    // fails and an empty result is returned, which lets the test run on.
    PodcastEpisodeCache::PodcastPruneResult prune(const QSet<QUuid>& protectedIDs = {}, qint64 budget = 2147483648) {
        auto outcome = finish(PodcastEpisodeCache::of(*library).prunePodcastEpisodeDownloads(
            QDateTime::currentDateTimeUtc(), budget, protectedIDs, 2592000));
        EXPECT_TRUE(outcome.value);
        return outcome.value.value_or(PodcastEpisodeCache::PodcastPruneResult{});
    }
    // Needs a row with a file address. For a row that streams again the path is empty, since a
    // remote address has no local file, so take the path before pruning if it is needed
    // afterwards.
    QString pathOf(const std::shared_ptr<Track>& t) { return t->fileURL()->toLocalFile(); }
};

TEST_F(PodcastEpisodeCacheTest, PruningTable) {
    // A file shared by two rows goes once and both rows stream again.
    auto a = downloaded(QStringLiteral("Shared A"), QStringLiteral("https://cdn.example/a.mp3"), 40, 1000,
                        QStringLiteral("shared.mp3"));
    auto b = downloaded(QStringLiteral("Shared B"), QStringLiteral("https://cdn.example/b.mp3"), 45, 1000,
                        QStringLiteral("shared.mp3"));
    const QString shared = pathOf(a);
    // A file of a pinned row and an unpinned one stays.
    auto pinned = downloaded(QStringLiteral("Pinned"), QStringLiteral("https://cdn.example/p.mp3"), 50, 10,
                             QStringLiteral("pinned.mp3"));
    pinned->setPodcastDownloadPinned(true);
    // This row is not pinned itself and is past the maximum age. What protects it is sharing a
    // file with the pinned row: deleting the file would break the other one.
    auto pinnedShare = downloaded(QStringLiteral("Pinned share"), QStringLiteral("https://cdn.example/q.mp3"), 50, 10,
                                  QStringLiteral("pinned.mp3"));
    // The current track, one with an episode download and one with a cloud download stay.
    auto current = downloaded(QStringLiteral("Current"), QStringLiteral("https://cdn.example/c.mp3"), 60, 10);
    auto fetching = downloaded(QStringLiteral("Fetching"), QStringLiteral("https://cdn.example/f.mp3"), 60, 10);
    // This state is shared by the whole process, so the matching endDownload below is needed to
    // keep it from leaking into other tests.
    PodcastEpisodeDownloadCoordinator::shared().beginDownload(fetching->id());
    auto cloud = downloaded(QStringLiteral("Cloud"), QStringLiteral("https://cdn.example/g.mp3"), 60, 10);
    // Holds the cloud download open: the future stays unfinished until release.finish(), so the
    // download is still running during both prune calls.
    QPromise<void> release;
    release.start();
    const QFuture<void> gate = release.future();
    CloudDownloadState cloudQueue([gate](QUrl, CloudDownloadManager::Configuration,
                                         std::function<void(double)>) -> QCoro::Task<bool> {
        // The copy lives in the coroutine's own frame, so the waiting does not depend on the
        // captures of the lambda.
        QFuture<void> waiting = gate;
        co_await waiting;
        co_return true;
    });
    // The shared pointer now refers to a local object, and it has to be reset before that object
    // goes out of scope at the end of the test.
    CloudDownloadState::setShared(&cloudQueue);
    cloudQueue.enqueueDownload(cloud->id(), QUrl::fromLocalFile(pathOf(cloud)), std::nullopt,
                               CloudDownloadManager::Configuration{}, {});
    // Makes sure the download is really under way; otherwise the row's survival would prove
    // nothing about cloud downloads.
    ASSERT_TRUE(cloudQueue.downloadingTracks().contains(cloud->id()));
    // Not a remote stream address: never evicted.
    auto php = downloaded(QStringLiteral("Php"), QStringLiteral("https://cdn.example/get.php"), 60, 10);
    // Young and small: stays.
    auto young = downloaded(QStringLiteral("Young"), QStringLiteral("https://cdn.example/y.mp3"), 1, 10);
    ASSERT_TRUE(view().save().ok());

    // The current track is 60 days unused and has no download or pin, so the id passed here is
    // what keeps it.
    const auto result = prune({current->id()});
    // Nothing more is due: nothing changes.
    const auto again = prune({current->id()});
    EXPECT_EQ(again.evictedCount, 0);
    // Both downloads are released after the second prune. Ending them earlier would make their
    // rows due, and the second call would no longer find nothing to do.
    PodcastEpisodeDownloadCoordinator::shared().endDownload(fetching->id());
    release.finish();
    // Waits up to five seconds for the coroutine to finish, so the queue is not destroyed with a
    // download in progress.
    processEventsUntil([&] { return !cloudQueue.downloadingTracks().contains(cloud->id()); }, 5000);
    CloudDownloadState::setShared(nullptr);

    // Rows and bytes are counted differently: both rows that shared the file count as evicted, but
    // its 1000 bytes are freed once.
    EXPECT_EQ(result.evictedCount, 2);
    EXPECT_EQ(result.freedBytes, 1000);
    EXPECT_FALSE(QFile::exists(shared));
    // An evicted row gets its podcast address back as its file address, and loses the fingerprint
    // that described the deleted file.
    for (const auto& t : {a, b}) {
        EXPECT_EQ(t->fileURLString(), t->podcastAudioURLString()) << t->title().toStdString();
        EXPECT_TRUE(t->contentFingerprint().isEmpty());
    }
    for (const auto& t : {pinned, pinnedShare, current, fetching, cloud, php, young}) {
        EXPECT_TRUE(t->fileURL()->isLocalFile()) << t->title().toStdString();
        EXPECT_TRUE(QFile::exists(pathOf(t))) << t->title().toStdString();
    }
}

TEST_F(PodcastEpisodeCacheTest, AFileThatCannotBeDeletedIsRestoredToItsRows) {
    auto old = downloaded(QStringLiteral("Old"), QStringLiteral("https://cdn.example/o.mp3"), 90, 100);
    auto older = downloaded(QStringLiteral("Older"), QStringLiteral("https://cdn.example/p.mp3"), 95, 300);
    // Gives the row one more value tied to its local file, so the test can check that a failed
    // deletion brings back more than the address.
    old->setBookmarkData(QByteArray("bookmark"));
    ASSERT_TRUE(view().save().ok());
    const QString locked = pathOf(old);
    // The last argument replaces the deletion itself. It refuses one path and really removes the
    // others, so a single run holds both a failure and a success.
    auto outcome = finish(PodcastEpisodeCache::of(*library).prunePodcastEpisodeDownloads(
        QDateTime::currentDateTimeUtc(), 2147483648, {}, 2592000,
        [locked](const QString& path) { return path != locked && QFile::remove(path); }));
    ASSERT_TRUE(outcome.value);
    // Both files are past the maximum age, but the one that could not be deleted counts neither as
    // evicted nor as freed: 300 bytes, not 400.
    EXPECT_EQ(outcome.value->evictedCount, 1);
    EXPECT_EQ(outcome.value->freedBytes, 300);
    EXPECT_EQ(older->fileURLString(), older->podcastAudioURLString());
    EXPECT_TRUE(old->fileURL()->isLocalFile());
    EXPECT_EQ(old->contentFingerprint(), QStringLiteral("v1:fp"));
    EXPECT_EQ(old->bookmarkData(), QByteArray("bookmark"));
    // The restored values must not be left as pending changes in the context, where a later save
    // or rollback would act on them.
    EXPECT_FALSE(view().hasChanges());
    EXPECT_TRUE(QFile::exists(locked));
}

TEST_F(PodcastEpisodeCacheTest, ACompletedStreamBecomesTheEpisodesFile) {
    // The address has no extension, so the .mp3 expected below cannot be copied from it.
    const QString remote = QStringLiteral("https://cdn.example/show/episode");
    auto row = episode(QStringLiteral("Episode one"), remote);
    const QString temporary = dir.filePath(QStringLiteral("stream.cache"));
    ASSERT_TRUE(writeMediaFixture(temporary, MediaFixture::mp3, 1.0));
    auto outcome = finish(PodcastEpisodeCache::of(*library).storeCompletedPodcastStream(
        row->id(), QUrl(remote), QUrl::fromLocalFile(temporary), QStringLiteral("audio/mpeg")));
    // There are two levels: the outer value is missing when the task gave no result, the inner one
    // when the stream was refused. Both must be set before the double dereference below.
    ASSERT_TRUE(outcome.value && *outcome.value);
    const QUrl stored = **outcome.value;
    EXPECT_TRUE(stored.toLocalFile().startsWith(AppPaths::mediaDir()));
    EXPECT_TRUE(stored.toLocalFile().endsWith(QStringLiteral(".mp3")));
    // The stream's temporary file is used up by a successful store, so a caller must not go on
    // reading from that path.
    EXPECT_FALSE(QFile::exists(temporary));
    EXPECT_TRUE(QFile::exists(stored.toLocalFile()));
    EXPECT_EQ(row->fileURL(), stored);
    EXPECT_TRUE(row->contentFingerprint().startsWith(QStringLiteral("v1:")));
    EXPECT_GT(row->duration(), 0.5);  // taken from the file: the row had none
    // Looks for leftover staging files in the media folder. Their names start with a dot, so they
    // are not listed without the Hidden filter.
    EXPECT_TRUE(QDir(AppPaths::mediaDir()).entryList({QStringLiteral(".*.stream-cache")}, QDir::Hidden).isEmpty());

    // Streamed again and completed again: the file is replaced in one step.
    row->setFileURLString(remote);
    ASSERT_TRUE(view().save().ok());
    // The first store took the temporary file away, so it has to be written again.
    ASSERT_TRUE(writeMediaFixture(temporary, MediaFixture::mp3, 1.0));
    auto second = finish(PodcastEpisodeCache::of(*library).storeCompletedPodcastStream(
        row->id(), QUrl(remote), QUrl::fromLocalFile(temporary), QStringLiteral("audio/mpeg")));
    ASSERT_TRUE(second.value && *second.value);
    // The second store must land on the same path; a different name would leave the first copy
    // behind as an orphan.
    EXPECT_EQ(**second.value, stored);
}

// A downloaded episode plays where its host is out of reach: its cover is
// kept with it when the download is kept, from the feed's image address.
TEST_F(PodcastEpisodeCacheTest, AKeptEpisodeKeepsItsCoverForPlayingOffline) {
    QImage picture(64, 64, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    const QString remote = QStringLiteral("https://cdn.example/show/covered.mp3");
    auto row = episode(QStringLiteral("Covered"), remote);
    row->setDuration(60);  // from the feed: the file's length is not taken
    // Declared outside the block because it is compared after the server has been destroyed.
    std::optional<QUrl> stored;
    {
        // The block sets the lifetime of the image server. Once it ends, nothing answers at the
        // cover's address, so the later checks cannot be met by a new request.
        LoopbackHttpServer images;
        HttpResponse cover;
        cover.headers = {{"Content-Type", "image/png"}};
        cover.body = png;
        images.on(QStringLiteral("/cover.png"), cover);
        // The address comes from the running server, so it is set here and saved before the stream
        // is stored.
        row->setPodcastImageURLString(images.url(QStringLiteral("/cover.png")).toString());
        ASSERT_TRUE(view().save().ok());
        const QString temporary = dir.filePath(QStringLiteral("covered.cache"));
        ASSERT_TRUE(writeMediaFixture(temporary, MediaFixture::mp3, 1.0));
        auto outcome = finish(PodcastEpisodeCache::of(*library).storeCompletedPodcastStream(
            row->id(), QUrl(remote), QUrl::fromLocalFile(temporary), QStringLiteral("audio/mpeg")));
        ASSERT_TRUE(outcome.value && *outcome.value);
        stored = *outcome.value;
        // The store task may finish before the cover has arrived, so the event loop runs until the
        // row has its picture.
        runEventsUntil([&] { return !row->artworkData().isEmpty(); });
        EXPECT_EQ(images.requestCount(), 1);
    }
    // The host is gone; the row has the picture, in the store too.
    ASSERT_FALSE(row->artworkData().isEmpty());
    EXPECT_EQ(QImage::fromData(row->artworkData()).size(), QSize(64, 64));
    EXPECT_EQ(row->fileURL(), stored);
    // Rollback drops unsaved changes. A picture that is still there afterwards was therefore
    // saved, and not just set in memory.
    view().rollback();
    EXPECT_FALSE(row->artworkData().isEmpty());
}

TEST_F(PodcastEpisodeCacheTest, StreamsThatCannotBeKeptAreRefused) {
    const QString remote = QStringLiteral("https://cdn.example/e.mp3");
    auto row = episode(QStringLiteral("E"), remote);
    struct Case {
        const char* name;
        qint64 bytes;  // -1: no file
        QString url;
        QString type;
    };
    // Each row must be refused without an error being raised: the task gives a value, that value
    // holds no address, and the episode keeps streaming from its remote address. In the case of
    // the moved row, the finished stream belongs to an address the episode does not have, so its
    // bytes must not be attached.
    const std::vector<Case> cases = {
        {"empty file", 0, remote, QStringLiteral("audio/mpeg")},
        {"no file", -1, remote, QStringLiteral("audio/mpeg")},
        {"html", 100, remote, QStringLiteral("text/html")},
        {"the row moved to another enclosure", 100, QStringLiteral("https://cdn.example/other.mp3"),
         QStringLiteral("audio/mpeg")},
        {"not a stream address", 100, QStringLiteral("ftp://cdn.example/e.mp3"), QStringLiteral("audio/mpeg")},
    };
    for (const Case& c : cases) {
        const QString temporary = dir.filePath(QStringLiteral("t.cache"));
        // A refused stream may leave its file behind. Without this removal the "no file" case
        // would find the one from the case before.
        QFile::remove(temporary);
        // The inner scope closes the file, which flushes its bytes before the cache looks at the
        // size.
        if (c.bytes >= 0) {
            QFile f(temporary);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(QByteArray(int(c.bytes), 'z'));
        }
        auto outcome = finish(PodcastEpisodeCache::of(*library).storeCompletedPodcastStream(
            row->id(), QUrl(c.url), QUrl::fromLocalFile(temporary), c.type));
        ASSERT_TRUE(outcome.value) << c.name;
        EXPECT_FALSE(*outcome.value) << c.name;
        EXPECT_EQ(row->fileURLString(), remote) << c.name;
    }
    // Over 262144000 bytes (a sparse file).
    const QString huge = dir.filePath(QStringLiteral("huge.cache"));
    {
        QFile f(huge);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // One byte over the limit of 250 * 1048576. Resizing sets the length without writing the
        // content, so the test stays quick.
        ASSERT_TRUE(f.resize(262144001));
    }
    auto outcome = finish(PodcastEpisodeCache::of(*library).storeCompletedPodcastStream(
        row->id(), QUrl(remote), QUrl::fromLocalFile(huge), QStringLiteral("audio/mpeg")));
    // If the task gave no value, value_or would return a set optional holding an empty address,
    // and the check would fail. It passes just for a proper refusal.
    EXPECT_FALSE(outcome.value.value_or(QUrl()));
    EXPECT_EQ(row->fileURLString(), remote);
}

}  // namespace
}  // namespace corvanel::test
