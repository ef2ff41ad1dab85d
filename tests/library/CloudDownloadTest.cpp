// Cloud placeholders on a scripted provider and the fake clock: the
// download manager's polls and retries, the two-slot queue, and placeholder
// tracks that become full tracks once their file arrives.
#include "LibraryManagerFixture.h"

#include "library/CloudDownloadImportHandler.h"
#include "library/CloudDownloadManager.h"
#include "library/CloudDownloadState.h"
#include "model/LearningEntities.h"
#include "model/NetworkStatusMonitor.h"
#include "platform/files/CloudItemProvider.h"
#include "platform/files/FileBookmark.h"
#include "support/ConsoleCapture.h"
#include "support/EventLoopWait.h"
#include "support/FakeClock.h"
#include "support/FakeNetworkPathMonitor.h"
#include "library/LibraryImporter.h"
#include "library/TrackFileMetadata.h"

#include <QFuture>
#include <QThreadPool>
#include <QPromise>
#include <qcoro/qcorofuture.h>

using namespace corvanel;
using namespace corvanel::test;

namespace {

using Status = CloudItemProvider::DownloadingStatus;

// A provider whose answers the test sets; records when downloads were asked for.
class ScriptedProvider : public CloudItemProvider {
public:
    QHash<QString, ItemStatus> items;  // by path; others are no cloud items
    QHash<QString, qint64> local;
    // Makes itemStatus fail for every path, while isCloudItem and needsDownload go on answering
    // from `items`.
    bool unreadable = false;
    std::vector<double> starts;  // monotonic times of startDownloading
    bool isCloudItem(const QString& path) const override { return items.contains(path); }
    bool needsDownload(const QString& path) const override {
        return items.value(path).downloadingStatus == Status::notDownloaded;
    }
    CoordinatedListing coordinatedListing(const QString&) const override { return {}; }
    std::optional<ItemStatus> itemStatus(const QString& path, QString* error) const override {
        if (unreadable) {
            if (error)
                *error = QStringLiteral("unreadable");
            return std::nullopt;
        }
        // A path without an entry gets a default-built status, not nullopt; nullopt is kept for a
        // status that cannot be read.
        return items.value(path);
    }
    // Accepts the request and notes the time, but changes no status. A download therefore moves
    // only when the test edits `items` or `local`, and until then the manager sees one that never
    // gets going.
    bool startDownloading(const QString&, QString*) override {
        starts.push_back(Clock::shared().monotonicSeconds());
        return true;
    }
    std::optional<qint64> localSize(const QString& path) const override {
        if (!local.contains(path))
            return std::nullopt;
        return local.value(path);
    }
};

// How a download run by a test ended.
struct Finished {
    std::optional<bool> value;
    bool done = false;
};

// The result is stored before `done` is set, so whoever sees `done` may read `value`. `out` is a
// plain pointer and must outlive the task; if the task throws, `done` stays false.
QCoro::Task<> runInto(QCoro::Task<bool> task, Finished* out) {
    const bool value = co_await task;
    out->value = value;
    out->done = true;
}

class CloudDownloadManagerTest : public ::testing::Test {
protected:
    // The provider stamps its starts from Clock::shared(), and the tests compare those times with
    // this clock.
    FakeClock clock;
    ScriptedProvider provider;
    const QUrl url = QUrl::fromLocalFile(QStringLiteral("/cloud/Song.m4a"));
    std::vector<double> reports;

    // The provider is a member of the fixture, so the shared pointer is cleared again before the
    // object goes away.
    void SetUp() override { CloudItemProvider::setShared(&provider); }
    void TearDown() override { CloudItemProvider::setShared(nullptr); }
    // operator[] inserts a missing entry, so a mere call turns the url into a cloud item. The test
    // for files outside the cloud must not use it.
    CloudItemProvider::ItemStatus& item() { return provider.items[url.toLocalFile()]; }

    // Starts a download and lets it reach its first sleep.
    std::shared_ptr<Finished> start(QCoro::Task<bool> task) {
        auto outcome = std::make_shared<Finished>();
        running_.push_back(runInto(std::move(task), outcome.get()));
        // Nothing moves the fake clock here, so the wait ends either with a finished task or with
        // one asleep on the clock. Tests can then change the provider before the next poll.
        EXPECT_TRUE(runEventsUntil([&] { return outcome->done || clock.pendingCount() > 0; }));
        return outcome;
    }
    // Moves the clock in poll-sized steps until `seconds` have passed or the download ended.
    void advance(double seconds, const std::shared_ptr<Finished>& outcome) {
        // The tolerance keeps rounding in the repeated 0.2 from adding a step: 1.0 seconds are
        // five steps, not six. Events are drained after each step so that a woken task can go back
        // to sleep before the clock moves again; a single big jump would skip the polls in
        // between.
        for (double t = 0; t < seconds - 1e-9 && !outcome->done; t += 0.2) {
            clock.advance(0.2);
            drainEvents();
        }
    }

private:
    std::vector<QCoro::Task<>> running_;
};

TEST_F(CloudDownloadManagerTest, NotACloudItemNeedsNothing) {
    ConsoleCapture console;
    EXPECT_FALSE(CloudDownloadManager::needsDownload(url));
    EXPECT_TRUE(console.contains(QStringLiteral("   downloadStatus: none (not a cloud item)")));
    auto done = start(CloudDownloadManager::downloadWithProgress(url, {}, [&](double p) { reports.push_back(p); }));
    // No clock step is needed: a file outside the cloud ends at once with true and a single report
    // of 1.0, and no download is asked for.
    ASSERT_TRUE(done->done);
    EXPECT_TRUE(*done->value);
    EXPECT_EQ(reports, std::vector<double>{1.0});
    EXPECT_TRUE(provider.starts.empty());
    // From here the status itself fails. That counts as "no download needed", and the wait ends
    // with true instead of blocking the caller.
    provider.unreadable = true;
    EXPECT_FALSE(CloudDownloadManager::needsDownload(url));
    auto silent = start(CloudDownloadManager::ensureDownloaded(url));
    EXPECT_TRUE(silent->done && *silent->value) << "an unreadable status lets the caller try the file";
}

TEST_F(CloudDownloadManagerTest, AStoppedDownloadIsRetriedThreeTimesQuicklyThenPerStallTimeout) {
    item().downloadingStatus = Status::notDownloaded;
    item().isCloudItem = true;
    EXPECT_TRUE(CloudDownloadManager::needsDownload(url));
    ConsoleCapture console;
    const double t0 = clock.monotonicSeconds();
    // The wait gives up after 200 seconds, which is why the clock runs to 205. The 60 is the stall
    // time that spaces the later retries. The status never changes, so the outcome is false.
    auto done = start(CloudDownloadManager::downloadWithProgress(url, {200, 60, 1000000000},
                                                                 [&](double p) { reports.push_back(p); }));
    advance(205, done);
    ASSERT_TRUE(done->done);
    EXPECT_FALSE(*done->value);
    EXPECT_TRUE(console.contains(QStringLiteral("⚠️ [CloudDownloadManager] Timeout: Song.m4a")));
    // The first start and three quick retries take at most 3 x 5.5 = 16.5 seconds. Two more at up
    // to 60.5 seconds each end by 137.5, so six starts must fit into the 200.
    ASSERT_GE(provider.starts.size(), 6u);
    EXPECT_NEAR(provider.starts[0], t0, 1e-6);
    for (size_t i = 1; i <= 3; ++i) {
        const double gap = provider.starts[i] - provider.starts[i - 1];
        // A retry may come only after the full delay has passed; the half second above it leaves
        // room for the poll that notices.
        EXPECT_GT(gap, 5.0) << "retry #" << i;
        EXPECT_LT(gap, 5.5) << "retry #" << i;
    }
    for (size_t i = 4; i < provider.starts.size(); ++i) {
        const double gap = provider.starts[i] - provider.starts[i - 1];
        EXPECT_GT(gap, 60.0) << "retry #" << i;
        EXPECT_LT(gap, 60.5) << "retry #" << i;
    }
    EXPECT_TRUE(console.contains(QStringLiteral("🔄 [CloudDownloadManager] Retry #4: Song.m4a")));
    EXPECT_EQ(reports.front(), 0.01);
    EXPECT_EQ(reports[1], 0.02);
}

TEST_F(CloudDownloadManagerTest, ProgressFollowsThePartialFileAndNeverClaimsCompletionEarly) {
    item().downloadingStatus = Status::notDownloaded;
    item().isDownloading = true;
    // With no total size the manager falls back to fileSize, so 600 local bytes of 1000 give 0.6.
    item().totalFileSize = 0;
    item().fileSize = 1000;
    provider.local[url.toLocalFile()] = 600;
    ConsoleCapture console;
    auto done = start(CloudDownloadManager::downloadWithProgress(url, {}, [&](double p) { reports.push_back(p); }));
    EXPECT_TRUE(console.contains(QStringLiteral("☁️ [CloudDM] Expected file size: 1000 bytes")));
    advance(0.2, done);
    EXPECT_DOUBLE_EQ(reports.back(), 0.6);
    advance(0.6, done);
    // The two reports are the opening one and the 0.6. Three further polls found the same 600
    // bytes and stayed silent.
    EXPECT_EQ(reports.size(), 2u) << "no change, no report";
    // 995 of 1000 would be 0.995, which is held at 0.99. The size alone never yields 1.0, even
    // with nearly all bytes there; that takes the status `current`, set further down.
    provider.local[url.toLocalFile()] = 995;
    advance(1.0, done);
    EXPECT_DOUBLE_EQ(reports.back(), 0.99);
    EXPECT_GE(std::count(reports.begin(), reports.end(), 0.99), 4) << "the cap repeats on every poll";
    EXPECT_EQ(std::count(reports.begin(), reports.end(), 1.0), 0);
    item().downloadingStatus = Status::current;
    advance(0.2, done);
    ASSERT_TRUE(done->done);
    EXPECT_TRUE(*done->value);
    EXPECT_EQ(reports.back(), 1.0);
}

TEST_F(CloudDownloadManagerTest, EstimateWhileTheSizeIsUnknown) {
    // The estimate depends on its argument alone, so neither the clock nor the provider is
    // involved. It starts from 0.05 and is still at 0.95 for 300, short of a finished download.
    EXPECT_NEAR(CloudDownloadManager::estimatedProgress(30), 0.324, 0.001);
    EXPECT_DOUBLE_EQ(CloudDownloadManager::estimatedProgress(1), 0.05);
    EXPECT_DOUBLE_EQ(CloudDownloadManager::estimatedProgress(300), 0.95);
}

TEST_F(CloudDownloadManagerTest, TheSilentWaitReportsStallsAndEndsOnErrorOrCancel) {
    item().downloadingStatus = Status::notDownloaded;
    item().isDownloading = true;
    // The local size stays at 10 bytes while the item claims to be downloading, which is what
    // counts as a stall.
    provider.local[url.toLocalFile()] = 10;
    ConsoleCapture console;
    auto done = start(CloudDownloadManager::ensureDownloaded(url, {400, 60, 1000000000}));
    advance(200, done);
    EXPECT_FALSE(done->done);
    // 200 seconds hold three full stall times of 60, at about 60, 120 and 180, so there are three
    // warnings. A stall does not end the wait; the limit here is 400 seconds.
    EXPECT_EQ(console.count(QStringLiteral("⚠️ Download stalled for Song.m4a")), 3);
    item().downloadingError = QStringLiteral("quota exceeded");
    advance(1.2, done);
    ASSERT_TRUE(done->done);
    EXPECT_FALSE(*done->value);
    EXPECT_TRUE(console.contains(QStringLiteral("❌ Cloud item download error for Song.m4a: quota exceeded")));

    // Without this the next wait could end on the old error, and its false would prove nothing
    // about cancelling.
    item().downloadingError.reset();
    CancellationToken token;
    auto cancelled = start(CloudDownloadManager::ensureDownloaded(url, {}, token));
    // The task is already asleep when the token is cancelled, and the clock is not moved
    // afterwards. Cancelling must wake the sleeper itself, and the wait then ends with false, not
    // with an exception.
    token.cancel();
    ASSERT_TRUE(runEventsUntil([&] { return cancelled->done; }));
    EXPECT_FALSE(*cancelled->value);
}

// ---- the queue ----

class CloudDownloadStateTest : public ::testing::Test {
protected:
    FakeClock clock;
    // Downloads that have started and not ended, by file name. A name missing here was never
    // started or has been finished.
    QHash<QString, std::shared_ptr<QPromise<bool>>> running;
    QHash<QString, std::function<void(double)>> progressOf;
    std::unique_ptr<CloudDownloadState> queue;
    QStringList order;

    void SetUp() override {
        // The queue gets this runner in place of the real download, so a slot stays taken until
        // the test calls finish().
        queue = std::make_unique<CloudDownloadState>(
            [this](QUrl url, CloudDownloadManager::Configuration, std::function<void(double)> progress) {
                return fake(url, std::move(progress));
            });
    }
    QCoro::Task<bool> fake(QUrl url, std::function<void(double)> progress) {
        auto promise = std::make_shared<QPromise<bool>>();
        promise->start();
        running.insert(url.fileName(), promise);
        progressOf.insert(url.fileName(), progress);
        QFuture<bool> future = promise->future();
        const bool ok = co_await future;
        co_return ok;
    }
    void finish(const QString& name, bool ok) {
        // `name` must belong to a running download. Taking it out of the map lets a later request
        // for the same file register a new promise.
        auto promise = running.take(name);
        promise->addResult(ok);
        promise->finish();
        ASSERT_TRUE(runEventsUntil([&] { return true; }));
        // Lets the queue react before finish() returns: the completion is called, the slot is
        // freed and a waiting download starts. The checks after finish() rely on this.
        drainEvents();
    }
    // The coroutine's captures live in the lambda object, not in its frame. The body runs through
    // without suspending, so they are read while the lambda still exists; a co_await ahead of the
    // append would break that.
    CloudDownloadState::Completion record(const QString& tag) {
        return [this, tag](bool ok) -> QCoro::Task<> {
            order << tag + (ok ? QStringLiteral(":ok") : QStringLiteral(":failed"));
            co_return;
        };
    }
    static QUrl file(const QString& name) { return QUrl::fromLocalFile(QStringLiteral("/cloud/") + name); }
};

TEST_F(CloudDownloadStateTest, TwoRunAtOnceInTheOrderAsked) {
    const QUuid a = QUuid::createUuid(), b = QUuid::createUuid(), c = QUuid::createUuid();
    ConsoleCapture console;
    queue->enqueueDownload(a, file("A.m4a"), std::nullopt, {}, record("A"));
    queue->enqueueDownload(b, file("B.m4a"), std::nullopt, {}, record("B"));
    queue->enqueueDownload(c, file("C.m4a"), std::nullopt, {}, record("C"));
    EXPECT_TRUE(console.contains(QStringLiteral("🚀 [CloudQueue] Starting: A.m4a (active: 1, remaining: 0)")));
    EXPECT_TRUE(console.contains(QStringLiteral("🚀 [CloudQueue] Starting: B.m4a (active: 2, remaining: 0)")));
    EXPECT_TRUE(console.contains(QStringLiteral("📥 [CloudQueue] Enqueued: C.m4a (queue size: 1)")));
    EXPECT_EQ(queue->status(c), CloudTrackDownloadStatus::queued());
    // Running and waiting downloads both count as pending: two active and one queued.
    EXPECT_EQ(queue->pendingDownloadCount(), 3);

    progressOf.value("A.m4a")(0.5);
    progressOf.value("A.m4a")(0.3);
    drainEvents();
    EXPECT_EQ(queue->status(a), CloudTrackDownloadStatus::downloading(0.5)) << "never goes down";
    // A report above 1 is held at 1.0, and even then the entry stays in the downloading state;
    // only the end of the task changes that.
    progressOf.value("B.m4a")(1.2);
    drainEvents();
    EXPECT_EQ(queue->status(b), CloudTrackDownloadStatus::downloading(1.0));

    finish("A.m4a", true);
    // Success removes the entry, so there is no status left, and the free slot goes to C at once.
    // A failure, as for B below, keeps its entry so that it can still be shown.
    EXPECT_EQ(queue->status(a), std::nullopt);
    EXPECT_EQ(queue->status(c), CloudTrackDownloadStatus::downloading(0));
    EXPECT_EQ(queue->activeDownloadCount(), 2);
    finish("B.m4a", false);
    EXPECT_EQ(queue->status(b), CloudTrackDownloadStatus::failed());
    finish("C.m4a", true);
    EXPECT_FALSE(queue->hasPendingDownloads()) << "a failed entry is not pending";
    EXPECT_EQ(order, (QStringList{"A:ok", "B:failed", "C:ok"}));
}

TEST_F(CloudDownloadStateTest, RepeatedRequestsJoinAndFailuresOfflineAreMarked) {
    const QUuid a = QUuid::createUuid(), b = QUuid::createUuid(), c = QUuid::createUuid();
    // B and C take both slots, so A has to wait and the second request for it meets an entry that
    // is still queued.
    queue->enqueueDownload(b, file("B.m4a"), std::nullopt, {}, record("B"));
    queue->enqueueDownload(c, file("C.m4a"), std::nullopt, {}, record("C"));
    ConsoleCapture console;
    queue->enqueueDownload(a, file("A.m4a"), std::nullopt, {}, record("first"));
    // Same id, other file: the request joins the first one, whose URL is kept. Only its completion
    // is added.
    queue->enqueueDownload(a, file("A-other.m4a"), std::nullopt, {}, record("second"));
    EXPECT_TRUE(console.contains(QStringLiteral("♻️ [CloudQueue] Coalesced observer: A-other.m4a")));
    finish("B.m4a", true);
    EXPECT_FALSE(running.contains("A-other.m4a"));

    auto path = std::make_unique<FakeNetworkPathMonitor>();
    // The monitor takes ownership of the path monitor, so this pointer is kept to drive it
    // afterwards.
    FakeNetworkPathMonitor* network = path.get();
    NetworkStatusMonitor::setShared(std::make_unique<NetworkStatusMonitor>(std::move(path)));
    network->deliver(false);
    drainEvents();
    ASSERT_TRUE(NetworkStatusMonitor::shared().isOffline());
    // The network state at the moment of failure decides the mark: offline gives
    // offlineUnavailable where the earlier test got failed. Both joined completions are told.
    finish("A.m4a", false);
    EXPECT_EQ(queue->status(a), CloudTrackDownloadStatus::offlineUnavailable());
    EXPECT_EQ(order, (QStringList{"B:ok", "first:failed", "second:failed"}));

    // The marked entry does not block a new request. It starts again from 0, and only the new
    // completion is called when it ends.
    queue->enqueueDownload(a, file("A.m4a"), std::nullopt, {}, record("again"));
    EXPECT_EQ(queue->status(a), CloudTrackDownloadStatus::downloading(0));
    finish("A.m4a", true);
    EXPECT_EQ(order.last(), QStringLiteral("again:ok"));
    // Ends the last task, so none is left waiting on its promise when the fixture goes down.
    finish("C.m4a", true);
    NetworkStatusMonitor::setShared(nullptr);
}

// ---- placeholders in the library ----

class PendingCloudTracksTest : public LibraryManagerFixture {
protected:
    FakeClock clock;
    ScriptedProvider provider;
    QHash<QString, std::shared_ptr<QPromise<bool>>> running;
    std::unique_ptr<CloudDownloadState> queue;
    // Built with a raw pointer to the queue, so it comes after the queue and is destroyed before
    // it.
    std::unique_ptr<CloudDownloadImportHandler> handler;

    void SetUp() override {
        LibraryManagerFixture::SetUp();
        CloudItemProvider::setShared(&provider);
        queue = std::make_unique<CloudDownloadState>(
            [this](QUrl url, CloudDownloadManager::Configuration, std::function<void(double)>) { return fake(url); });
        handler = std::make_unique<CloudDownloadImportHandler>(
            CloudDownloadImportHandler::Parts{library->metadataService(), library->trackFileMetadata(),
                                              library->storeStack(), library->trackList(), library->importer()},
            queue.get());
        library->importer().setCloudImportHandler(handler.get());
    }
    void TearDown() override {
        // The order matters. The importer first lets go of its raw pointer, then the pool finishes
        // work that may still use the handler, and only then is the handler destroyed, before the
        // base class takes down its part.
        library->importer().setCloudImportHandler(nullptr);
        CloudItemProvider::setShared(nullptr);
        QThreadPool::globalInstance()->waitForDone();  // row work of the handler
        handler.reset();
        LibraryManagerFixture::TearDown();
    }
    QCoro::Task<bool> fake(QUrl url) {
        auto promise = std::make_shared<QPromise<bool>>();
        promise->start();
        running.insert(url.fileName(), promise);
        QFuture<bool> future = promise->future();
        const bool ok = co_await future;
        co_return ok;
    }
    void finish(const QString& name, bool ok) {
        auto promise = running.take(name);
        ASSERT_TRUE(promise);
        promise->addResult(ok);
        promise->finish();
        drainEvents();
    }
};

TEST_F(PendingCloudTracksTest, PlaceholdersFillInAsTheirDownloadsEnd) {
    QList<QUrl> files;
    for (const char* name : {"one", "two", "three", "four"})
        files << fileURL(addMedia(QStringLiteral("cloud/") + name + QStringLiteral(".mp3"), MediaFixture::mp3,
                                  titled(QStringLiteral("Tagged ") + name)));
    // All four files are complete on disk; just the scripted status says that "two" and "four" are
    // missing. Their tags can therefore be read as soon as finish() ends the download.
    for (int i : {1, 3}) {
        provider.items[files[i].toLocalFile()].downloadingStatus = Status::notDownloaded;
        provider.items[files[i].toLocalFile()].isCloudItem = true;
    }
    NotificationRecorder failed(TrackFileMetadata::kTrackMetadataRefreshDidFail);

    const TrackImportResult result = wait(library->importer().importFiles(files));
    // Placeholders count as imported as well: four tracks, two of them pending.
    EXPECT_EQ(result.imported, 4);
    EXPECT_EQ(result.pending, 2);
    ASSERT_TRUE(runEventsUntil([&] { return running.size() == 2; }));
    const QUuid pendingID = result.fileTrackIDs[1];
    // A new background context reads the saved row, not an object the view context may hold. The
    // title is the bare file name, and -1 stands for a duration not known yet.
    auto placeholder = stack->persistentContainer().newBackgroundContext()->object<Track>(pendingID);
    EXPECT_EQ(placeholder->title(), QStringLiteral("two"));
    EXPECT_EQ(placeholder->duration(), -1);
    EXPECT_TRUE(placeholder->contentFingerprint().isEmpty());
    EXPECT_TRUE(library->isImporting());
    // Two of the four files are done, which makes 0.5; each finished download adds a quarter.
    EXPECT_DOUBLE_EQ(library->importProgress(), 0.5);

    finish("two.mp3", true);
    // The progress follows on the fake clock, so it has to be moved before the new value can be
    // seen.
    clock.advance(0.5);
    drainEvents();
    EXPECT_DOUBLE_EQ(library->importProgress(), 0.75);
    // The row is filled in by background work, so the test waits for the saved duration and does
    // not expect it right after finish().
    ASSERT_TRUE(runEventsUntil([&] {
        auto t = stack->persistentContainer().newBackgroundContext()->object<Track>(pendingID);
        return t && t->duration() > 0;
    }));
    auto full = stack->persistentContainer().newBackgroundContext()->object<Track>(pendingID);
    EXPECT_EQ(full->title(), QStringLiteral("Tagged two"));
    EXPECT_TRUE(full->contentFingerprint().startsWith(QStringLiteral("v1:")));

    finish("four.mp3", true);
    clock.advance(0.5);
    ASSERT_TRUE(runEventsUntil([&] { return library->importProgress() == 1.0; }));
    // The full bar stays for a moment: the import ends, and progress returns to 0, only after
    // another step of the clock.
    EXPECT_TRUE(library->isImporting());
    clock.advance(0.2);
    ASSERT_TRUE(runEventsUntil([&] { return !library->isImporting(); }));
    EXPECT_EQ(library->importProgress(), 0);
    EXPECT_TRUE(failed.posted.empty());
}

TEST_F(PendingCloudTracksTest, AFailedDownloadLeavesThePlaceholderAndUnreadableTagsAreReported) {
    const QUrl broken = fileURL(dir.path() + QStringLiteral("/cloud/broken.mp3"));
    QDir().mkpath(dir.path() + QStringLiteral("/cloud"));
    provider.items[broken.toLocalFile()].downloadingStatus = Status::notDownloaded;
    const QUrl lost = fileURL(dir.path() + QStringLiteral("/cloud/lost.mp3"));
    provider.items[lost.toLocalFile()].downloadingStatus = Status::notDownloaded;
    for (const QUrl& u : {broken, lost}) {
        QFile f(u.toLocalFile());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // Both files hold text, but only "broken" is ever read, since the download of "lost"
        // fails.
        f.write("not audio at all");
    }
    NotificationRecorder failed(TrackFileMetadata::kTrackMetadataRefreshDidFail);
    ConsoleCapture console;
    const TrackImportResult result = wait(library->importer().importFiles({broken, lost}));
    ASSERT_EQ(result.pending, 2);
    ASSERT_TRUE(runEventsUntil([&] { return running.size() == 2; }));
    finish("lost.mp3", false);
    EXPECT_TRUE(console.contains(QStringLiteral("❌ Failed to download cloud item: lost.mp3")));
    finish("broken.mp3", true);
    // Exactly one notification, for the file that arrived without readable tags. The failed
    // download is logged and posts none.
    ASSERT_TRUE(runEventsUntil([&] { return failed.posted.size() == 1; }));
    EXPECT_EQ(failed.posted[0].value(QStringLiteral("fileName")).toString(), QStringLiteral("broken.mp3"));
    // Index 1 is "lost", as the ids follow the order of the files given. Its row is still the
    // placeholder.
    auto placeholder = stack->persistentContainer().newBackgroundContext()->object<Track>(result.fileTrackIDs[1]);
    EXPECT_EQ(placeholder->title(), QStringLiteral("lost"));
    EXPECT_EQ(placeholder->duration(), -1);
}

// The subtitles that come with a downloaded file become the track's study
// segments.
TEST_F(PendingCloudTracksTest, SidecarSubtitlesAreAttachedAfterTheDownload) {
    const QUrl song = fileURL(addMedia(QStringLiteral("cloud/song.mp3"), MediaFixture::mp3, titled(QStringLiteral("Song"))));
    provider.items[song.toLocalFile()].downloadingStatus = Status::notDownloaded;
    const TrackImportResult result = wait(library->importer().importFiles({song}));
    ASSERT_EQ(result.pending, 1);
    ASSERT_TRUE(runEventsUntil([&] { return running.size() == 1; }));
    const QUuid id = result.fileTrackIDs[0];
    // The subtitles lie beside the song under the same base name. They hold two cues, hence the
    // two segments expected at the end.
    QFile srt(QFileInfo(song.toLocalFile()).path() + QStringLiteral("/song.srt"));
    ASSERT_TRUE(srt.open(QIODevice::WriteOnly));
    srt.write("1\n00:00:00,100 --> 00:00:00,500\nFirst line\n\n2\n00:00:00,600 --> 00:00:00,900\nSecond line\n");
    srt.close();
    const auto segments = [&] {
        return stack->persistentContainer().newBackgroundContext()->count<LearningSegment>(
            FetchRequest{QStringLiteral("\"trackID\" = ?1"), {QVariant::fromValue(id)}, QString(), -1});
    };
    // The placeholder is called "song" after the file and the tag says "Song", so the capital
    // letter shows that the downloaded file was read.
    const auto title = [&] { return stack->persistentContainer().newBackgroundContext()->object<Track>(id)->title(); };
    finish("song.mp3", true);
    // The import may have read the subtitles already, before the download
    // ends; the title is the file's own once the download is handled.
    ASSERT_TRUE(runEventsUntil([&] { return segments() == 2 && title() == QStringLiteral("Song"); }));
}

// The metadata editor reads a track's file through its bookmark, renewing a
// stale one, and falls back to the stored location when the bookmark fails.
class EditSheetTest : public LibraryManagerFixture {};

TEST_F(EditSheetTest, ReadsTheFileThroughItsBookmarkOrItsStoredLocation) {
    const QString path = addMedia(QStringLiteral("edit/song.mp3"), MediaFixture::mp3, titled(QStringLiteral("Tagged")));
    const QString location = fileURL(path).toString();
    auto plain = insertTrack(QStringLiteral("plain"), location);
    auto broken = insertTrack(QStringLiteral("broken"), location);
    broken->setBookmarkData("not a bookmark");
    auto stale = insertTrack(QStringLiteral("stale"), location);
    // Taken while the first file is still in place, so that replacing the file below makes it
    // stale.
    const std::optional<QByteArray> oldBookmark = FileBookmark::create(path);
    ASSERT_TRUE(oldBookmark);
    stale->setBookmarkData(*oldBookmark);
    // Has neither a bookmark nor a file at its location, so both ways of reading it fail.
    auto gone = insertTrack(QStringLiteral("gone"), fileURL(dir.path() + QStringLiteral("/edit/gone.mp3")).toString());
    ASSERT_TRUE(view().save().ok());
    // The same name now holds another file (another inode): the bookmark is stale.
    ASSERT_TRUE(QFile::copy(path, path + QStringLiteral(".new")));
    // The copy exists before the original is removed, so the two cannot share an inode number.
    ASSERT_TRUE(QFile::remove(path));
    ASSERT_TRUE(QFile::rename(path + QStringLiteral(".new"), path));

    ConsoleCapture console;
    for (const auto& track : {plain, broken, stale}) {
        const std::optional<TrackMetadata> metadata = wait(library->trackFileMetadata().metadataForEditSheet(track));
        ASSERT_TRUE(metadata) << track->title().toStdString();
        EXPECT_EQ(metadata->title, QStringLiteral("Tagged"));
    }
    EXPECT_TRUE(
        console.contains(QStringLiteral("⚠️ Failed to resolve pending cloud import bookmark, using stored URL: ")));
    // Reading through the stale bookmark has put a fresh one on the track, and it resolves to the
    // file now there.
    EXPECT_NE(stale->bookmarkData(), *oldBookmark);
    const auto renewed = FileBookmark::resolve(stale->bookmarkData());
    ASSERT_TRUE(renewed);
    EXPECT_FALSE(renewed->stale);

    // A file that cannot be read gives an empty result and a log line, not an exception.
    EXPECT_FALSE(wait(library->trackFileMetadata().metadataForEditSheet(gone)));
    EXPECT_TRUE(console.contains(QStringLiteral("⚠️ Failed to extract metadata for edit sheet: gone.mp3")));
}

}  // namespace
