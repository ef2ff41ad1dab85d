#pragma once
// Folder monitoring on real inotify in temporary folders, with the fake
// clock driving the 1 s batches, the 2 s stability checks and the scans;
// a relaunch is a new library and monitor on the same store and folders.
#include "LibraryManagerFixture.h"

#include "library/FolderArrivalChecks.h"
#include "library/FolderMonitor.h"
#include "library/FolderScanner.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/files/FolderEventStream.h"
#include "platform/notify/SystemLog.h"
#include "support/EventLoopWait.h"
#include "support/FakeClock.h"

#include <functional>

namespace corvanel::test {

class FolderMonitorTest : public LibraryManagerFixture {
protected:
    std::unique_ptr<FakeClock> clock;
    std::unique_ptr<FolderMonitor> monitor;
    std::vector<SystemLog::Entry> journal;
    QString watched;

    void SetUp() override {
        clock = std::make_unique<FakeClock>();
        UserDefaults::standard().remove(FolderMonitor::kConfigKey);
        UserDefaults::standard().remove(FolderMonitor::kPendingMappingKey);
        SystemLog::setSink([this](const SystemLog::Entry& e) {
            if (e.category == QStringLiteral("FolderMonitor"))
                journal.push_back(e);
        });
        LibraryManagerFixture::SetUp();
        watched = dir.path() + QStringLiteral("/watched");
        QDir().mkpath(watched);
        startMonitor();
    }
    void TearDown() override {
        monitor.reset();
        FolderEventStream::setWatchLimitForTesting(-1);
        LibraryManagerFixture::TearDown();
        SystemLog::setSink(nullptr);
        UserDefaults::standard().remove(FolderMonitor::kConfigKey);
        UserDefaults::standard().remove(FolderMonitor::kPendingMappingKey);
        clock.reset();
    }
    void startMonitor() {
        monitor = std::make_unique<FolderMonitor>(*stack, *library);
        drainEvents();  // the launch step
    }
    int journalCount(const QString& prefix) const {
        int n = 0;
        for (const auto& e : journal)
            n += e.message.startsWith(prefix) ? 1 : 0;
        return n;
    }

    // A copy of a generated MP3 with its own tags (so its own fingerprint).
    QByteArray songBytes(const QString& title) {
        const QString made = addMedia(QStringLiteral("sources/") + title + QStringLiteral(".mp3"), MediaFixture::mp3,
                                      titled(title));
        QFile f(made);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        return f.readAll();
    }
    static void writeBytes(const QString& path, const QByteArray& bytes, QIODevice::OpenMode mode = QIODevice::WriteOnly) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        ASSERT_TRUE(f.open(mode));
        ASSERT_EQ(f.write(bytes), bytes.size());
    }

    // Lets every stream read what the kernel reported, then moves the fake
    // clock by `seconds` (running batches and checks that fall due).
    void tick(double seconds) {
        for (int round = 0; round < 50; ++round) {
            drainEvents();
            bool unread = false;
            for (const auto& [path, config] : monitor->folderConfigs().asKeyValueRange()) {
                if (auto* s = monitor->stream(path))
                    unread |= s->hasUnreadEvents();
            }
            if (!unread)
                break;
        }
        clock->advance(seconds);
        // A scan that fell due walks on a worker: let it report within the
        // same tick, so a test sees one order of events.
        EXPECT_TRUE(processEventsUntil([&] { return monitor->scanner().scansInFlight() == 0; }));
        drainEvents();
    }
    // Runs the imports the queue holds until it is idle.
    void waitForImports() {
        ASSERT_TRUE(processEventsUntil([&] {
            return monitor->scanner().scansInFlight() == 0 && !monitor->isImporting() && monitor->queuedCount() == 0 &&
                   !library->isImporting();
        }));
        drainEvents();
    }
    // Reports, batches, checks twice and imports whatever arrived.
    void settle() {
        tick(1.0);
        tick(FolderArrivalChecks::kStabilityDelaySeconds);
        waitForImports();
    }
    std::shared_ptr<Playlist> watchedPlaylist(const QString& name, const QString& folder) {
        auto playlist = library->playlistCatalog().createPlaylist(name);
        monitor->addMonitoring(QUrl::fromLocalFile(folder), playlist->id());
        // The first scan walks on a worker: one that lists the folder after a
        // test has begun writing into it would queue the file itself.
        EXPECT_TRUE(processEventsUntil([&] { return monitor->scanner().scansInFlight() == 0; }));
        return playlist;
    }
    // Quits and starts again on the same store, settings and folders: a new
    // library and monitor, whose launch scan has run and imported what it
    // queued. `whileClosed` runs in between.
    void relaunch(const std::function<void()>& whileClosed = {}) {
        monitor.reset();
        library.reset();
        stack.reset();
        if (whileClosed)
            whileClosed();
        openStore();
        startLibrary();
        startMonitor();
        const int before = monitor->scanner().finishedScanCount();
        tick(FolderScanner::kInitialScanDelaySeconds);
        ASSERT_TRUE(processEventsUntil([&] { return monitor->scanner().finishedScanCount() > before; }));
        waitForImports();
    }
    std::vector<std::shared_ptr<Track>> tracksTitled(const QString& title) {
        std::vector<std::shared_ptr<Track>> out;
        for (const auto& t : stack->persistentContainer().newBackgroundContext()->fetch<Track>())
            if (t->title() == title)
                out.push_back(t);
        return out;
    }
};

}  // namespace corvanel::test
