// Folder monitoring on real inotify and the real clock:
// - folder.arrival.ms: a file closed in a watched folder until its track is
//   in the folder's playlist;
// - folder.burst_5k.*: 5,000 files arriving at once in 50 new subfolders
//   (none may be missed), against importing the same folders straight into a
//   playlist of a fresh store;
// - folder.scan_20k.*: the scan of a 20,000-file tree of which 2,000 are new
//   since the last scan, until they are in the playlist, with the main
//   thread's longest stall (largest gap between turns of a 1 ms timer).
#include "BenchSupport.h"

#include "library/FolderMonitor.h"
#include "library/FolderArrivalChecks.h"
#include "library/FolderScanner.h"
#include "library/ContentFingerprint.h"
#include "library/LibraryManager.h"
#include "library/LibraryImporter.h"
#include "library/PlaylistCatalog.h"
#include "model/StoreStack.h"
#include "model/ModelContext.h"
#include "model/Playlist.h"
#include "platform/store/Database.h"
#include "platform/notify/Console.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QSet>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <qcoro/qcorotask.h>

using namespace corvanel;

namespace {

using SteadyClock = std::chrono::steady_clock;

double msSince(SteadyClock::time_point start) {
    return std::chrono::duration<double, std::milli>(SteadyClock::now() - start).count();
}

// Runs the event loop until `done` holds or nothing changed for `idleLimitMs`
// (progress() tells whether something did). True when done.
bool runUntil(const std::function<bool()>& done, const std::function<int()>& progress, double idleLimitMs) {
    int last = progress();
    auto lastChange = SteadyClock::now();
    while (!done()) {
        QEventLoop loop;
        QTimer::singleShot(20, &loop, &QEventLoop::quit);
        loop.exec();
        const int now = progress();
        if (now != last) {
            last = now;
            lastChange = SteadyClock::now();
        } else if (msSince(lastChange) > idleLimitMs) {
            return false;
        }
    }
    return true;
}

// A count, not the playlist's list: the poll must not weigh on what it measures.
int playlistSize(StoreStack& stack, const QUuid& id) {
    const std::unique_ptr<ModelContext> context = stack.persistentContainer().newBackgroundContext();
    Statement count = context->database()->prepare(
        QStringLiteral("SELECT count(*) FROM \"PlaylistTrack\" WHERE \"playlistID\" = ?1"));
    SqlTraits<QUuid>::bind(count, 1, id);
    return count.step() ? int(count.int64At(0)) : 0;
}

// An ID3v1 tag (the last 128 bytes of an MP3) naming the track and its
// folder: every generated file has content of its own, as a person's songs
// do, since the library takes files of the same content for one song.
QByteArray id3v1Tag(const QString& title, const QString& album) {
    QByteArray tag(128, '\0');
    tag.replace(0, 3, "TAG");
    const auto put = [&tag](int at, const QString& text) {
        const QByteArray latin = text.toLatin1().left(30);
        tag.replace(at, latin.size(), latin);
    };
    put(3, title);
    put(33, QStringLiteral("Kavio bench"));
    put(63, album);
    tag[127] = char(255);  // no genre
    return tag;
}

// `folders` folders of `perFolder` songs below `root`: the tone, each with a
// tag of its own. `name` tells this tree's songs from other trees'.
QList<QUrl> makeTree(const QString& root, const QByteArray& tone, const QString& name, int folders, int perFolder) {
    QList<QUrl> made;
    for (int f = 0; f < folders; ++f) {
        const QString folderName = QStringLiteral("Folder %1").arg(f, 3, 10, QLatin1Char('0'));
        const QString folder = root + QLatin1Char('/') + folderName;
        QDir().mkpath(folder);
        for (int i = 0; i < perFolder; ++i) {
            const QString title = QStringLiteral("%1 Track").arg(i, 3, 10, QLatin1Char('0'));
            QFile song(folder + QLatin1Char('/') + title + QStringLiteral(".mp3"));
            if (!song.open(QIODevice::WriteOnly) ||
                song.write(tone + id3v1Tag(title, name + QLatin1Char(' ') + folderName)) != tone.size() + 128)
                qFatal("could not write a song");
        }
        made << QUrl::fromLocalFile(folder);
    }
    return made;
}

// The library merges files of the same content into one song: the songs
// made here must all differ by it, and a true copy must still match.
void checkContentRule(const QList<QUrl>& folders, const QString& copyPath) {
    QSet<QString> seen;
    int files = 0;
    for (const QUrl& folder : folders) {
        const QDir dir(folder.toLocalFile());
        for (const QString& file : dir.entryList({QStringLiteral("*.mp3")}, QDir::Files)) {
            const auto print = ContentFingerprint::computeForPath(dir.filePath(file));
            if (!print)
                qFatal("a generated song has no fingerprint");
            seen.insert(*print);
            ++files;
        }
    }
    if (seen.size() != files)
        qFatal("generated songs share their content");
    const QString original = QDir(folders.first().toLocalFile()).filePath(QStringLiteral("000 Track.mp3"));
    if (!QFile::copy(original, copyPath) ||
        ContentFingerprint::computeForPath(original) != ContentFingerprint::computeForPath(copyPath))
        qFatal("a true copy no longer has its original's content");
    QFile::remove(copyPath);
}

}  // namespace

int main(int argc, char** argv) {
    bench::TempHome home;
    QApplication app(argc, argv);
    // Console lines are formed as usual but not written to the terminal.
    Console::setSink([](const QString&) {});
    const QString root = home.path();
    const QString tone = root + QStringLiteral("/tone.mp3");
    if (!bench::encodeToneMp3(tone, 22)) {
        std::fprintf(stderr, "could not encode the tone\n");
        return 1;
    }
    QByteArray toneBytes;
    {
        QFile file(tone);
        if (!file.open(QIODevice::ReadOnly))
            qFatal("could not read the tone");
        toneBytes = file.readAll();
    }

    StoreStack stack(root + QStringLiteral("/store/CorvanelModel.sqlite"));
    stack.persistentContainer();
    LibraryManager library(nullptr, &stack);
    FolderMonitor monitor(stack, library);
    QCoreApplication::processEvents();

    // ---- one arrival ----
    const QString arrivals = root + QStringLiteral("/watched-arrival");
    QDir().mkpath(arrivals);
    const QUuid arrivalList = library.playlistCatalog().createPlaylist(QStringLiteral("Arrival"))->id();
    monitor.addMonitoring(QUrl::fromLocalFile(arrivals), arrivalList);
    QThread::msleep(200);
    QFile::copy(tone, arrivals + QStringLiteral("/arrival.mp3"));
    const auto arrivalStart = SteadyClock::now();
    if (!runUntil([&] { return playlistSize(stack, arrivalList) == 1; }, [] { return 0; }, 60000)) {
        std::fprintf(stderr, "the arrival never reached the playlist\n");
        return 1;
    }
    bench::report("folder.arrival.ms", msSince(arrivalStart));

    // ---- 5,000 files in 50 new subfolders at once ----
    constexpr int kBurstFolders = 50;
    constexpr int kBurstFiles = 100;
    constexpr int kBurst = kBurstFolders * kBurstFiles;
    const QString burstWatched = root + QStringLiteral("/watched-burst");
    QDir().mkpath(burstWatched);
    const QUuid burstList = library.playlistCatalog().createPlaylist(QStringLiteral("Burst"))->id();
    monitor.addMonitoring(QUrl::fromLocalFile(burstWatched), burstList);
    const QList<QUrl> staged =
        makeTree(root + QStringLiteral("/staging"), toneBytes, QStringLiteral("Burst"), kBurstFolders, kBurstFiles);
    const QList<QUrl> direct =
        makeTree(root + QStringLiteral("/direct"), toneBytes, QStringLiteral("Direct"), kBurstFolders, kBurstFiles);
    checkContentRule(staged, root + QStringLiteral("/copy.mp3"));
    QThread::msleep(200);
    const auto burstStart = SteadyClock::now();
    for (const QUrl& folder : staged)
        QDir().rename(folder.toLocalFile(), burstWatched + QLatin1Char('/') + folder.fileName());
    int burstCount = 0;
    runUntil(
        [&] {
            burstCount = playlistSize(stack, burstList);
            return burstCount == kBurst;
        },
        [&] { return burstCount; }, 60000);
    const double burstMs = msSince(burstStart);
    double directMs = 0;
    {
        StoreStack fresh(root + QStringLiteral("/store-direct/CorvanelModel.sqlite"));
        fresh.persistentContainer();
        LibraryManager manager(nullptr, &fresh);
        const auto playlist = manager.playlistCatalog().createPlaylist(QStringLiteral("Direct"));
        const auto directStart = SteadyClock::now();
        QCoro::waitFor(manager.importer().importFilesAndAddToPlaylist(direct, playlist));
        directMs = msSince(directStart);
    }
    bench::report("folder.burst_5k.ms", burstMs);
    bench::report("folder.burst_5k.missed", kBurst - burstCount);
    bench::report("folder.burst_5k.ratio", directMs / burstMs);
    // Every arrival waits for its 1 s event batch and its 2 s size check
    // before it may be read: the ratio of what comes after.
    bench::report("folder.burst_5k.import_ratio",
                  directMs / std::max(1.0, burstMs - 1000.0 * (1.0 + FolderArrivalChecks::kStabilityDelaySeconds)));

    // ---- the scan of a 20,000-file tree, 2,000 of them new ----
    const QString scanRoot = root + QStringLiteral("/scan");
    makeTree(scanRoot + QStringLiteral("/old"), toneBytes, QStringLiteral("Old"), 180, 100);
    // Status-change times have to fall on either side of the last scan.
    QThread::msleep(1100);
    const QDateTime lastScan = QDateTime::currentDateTimeUtc();
    QThread::msleep(1100);
    makeTree(scanRoot + QStringLiteral("/new"), toneBytes, QStringLiteral("New"), 20, 100);
    const QUuid scanList = library.playlistCatalog().createPlaylist(QStringLiteral("Scan"))->id();
    int scanCount = 0;
    bench::StallMeter stalls;
    stalls.start();
    const auto scanStart = SteadyClock::now();
    QCoro::Task<> scanning = monitor.scanner().scanFolder(scanRoot, {scanList}, lastScan);
    Q_UNUSED(scanning);
    runUntil(
        [&] {
            scanCount = playlistSize(stack, scanList);
            return scanCount == 2000 && monitor.scanner().scansInFlight() == 0 && !monitor.isImporting();
        },
        [&] { return scanCount + monitor.scanner().scansInFlight(); }, 60000);
    const double scanMs = msSince(scanStart);
    bench::report("folder.scan_20k.ms", scanMs);
    bench::report("folder.scan_20k.max_stall_ms", stalls.stop());
    bench::report("folder.scan_20k.missed", 2000 - scanCount);
    return 0;
}
