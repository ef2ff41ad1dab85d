// The lyrics cache on disk:
// - loadLyrics of a track whose 60-line cache file is there (indexes built),
//   beside parsing the same text in memory (lyrics.cache_hit.us, .ratio);
// - the library classification's question "has this track a cache file?"
//   for 10,000 tracks against a folder of 5,000 cache files, the index build
//   included (lyrics.classify_10k.ms);
// - the ZIP export of 5,000 cache files of 3 KB, and the longest the main
//   thread went without turning its event loop meanwhile
//   (lyrics.zip_5k.ms, lyrics.zip_5k.max_stall_ms).
#include "BenchSupport.h"

#include "lyrics/LyricsManager.h"
#include "lyrics/LyricsProviderProtocol.h"
#include "lyrics/LyricsTextParser.h"
#include "platform/notify/Console.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <vector>

using namespace corvanel;

namespace {

// Each call makes a new id, so info(7) in fillCache and info(7) in classify share title, artist,
// album and path but not the id. The classification finds its files only as long as the file name
// does not depend on the id.
LyricsTrackInfo info(int i) {
    LyricsTrackInfo t;
    t.id = QUuid::createUuid();
    t.title = QStringLiteral("Song number %1").arg(i);
    // Artists repeat every 300 tracks: tracks 5 and 305 are both by Artist 5, and only the title
    // and the path tell them apart.
    t.artist = QStringLiteral("Artist %1").arg(i % 300);
    t.album = QStringLiteral("Album %1").arg(i % 900);
    t.duration = 215;
    t.fileURLString = QStringLiteral("/home/user/Music/Artist %1/Song number %2.flac").arg(i % 300).arg(i);
    t.lyricsID = t.id.toString(QUuid::WithoutBraces);
    return t;
}

// `lineCount` lines of about `lineLength` characters, 3.5 s apart.
Lyrics document(const LyricsTrackInfo& track, int lineCount, int lineLength) {
    Lyrics lyrics;
    lyrics.id = track.lyricsID;
    lyrics.source = QStringLiteral("LRCLIB");
    lyrics.downloadedAt = QDateTime::currentDateTimeUtc();
    lyrics.matchedTitle = track.title;
    lyrics.matchedArtist = track.artist;
    for (int i = 0; i < lineCount; ++i) {
        QString text = QStringLiteral("Line %1 of the song, words that go with the tune").arg(i);
        while (text.size() < lineLength)
            text += QStringLiteral(" and more words");
        text.truncate(lineLength);
        lyrics.lines.push_back(LyricLine{3.5 * i + 1.0, text.trimmed(), std::nullopt});
    }
    return lyrics;
}

// Takes the task by reference, so the task and the flag must outlive this coroutine. Callers
// declare the task first, and locals are destroyed in reverse order.
QCoro::Task<> watch(QCoro::Task<>& task, bool& done) {
    co_await task;
    done = true;
}

// As above, with the result stored before the flag is set, so whoever sees the flag can read the
// result.
QCoro::Task<> watchBool(QCoro::Task<bool>& task, bool& done, bool& result) {
    result = co_await task;
    done = true;
}

// A flag that is already set skips the event loop, so work that finished without suspending pays
// no wait. Otherwise the loop turns in slices of about 1 ms, and completion is noticed only at the
// end of a slice.
void runUntil(const bool& done) {
    while (!done) {
        QEventLoop loop;
        QTimer::singleShot(1, &loop, &QEventLoop::quit);
        loop.exec();
    }
}

void cacheHit(LyricsManager& manager) {
    // The number -1 is outside the range used by fillCache and classify, so this file never counts
    // as one of theirs.
    const LyricsTrackInfo track = info(-1);
    if (!manager.cacheStore().saveLyricsToCache(document(track, 60, 40), track))
        qFatal("could not write the cache file");
    // The name is optional and is dereferenced unchecked, so this track must have one.
    QFile file(manager.cacheStore().cacheDirectory() + QLatin1Char('/') + *track.fileName());
    if (!file.open(QIODevice::ReadOnly))
        qFatal("the cache file is not where expected: %s", qPrintable(file.fileName()));
    const QString text = QString::fromUtf8(file.readAll());
    // Both results are dropped. The calls get the indexes built now, outside the timed loads.
    manager.cacheStore().cachedLyricsFilenames();
    manager.cacheStore().blacklist().filenames();

    std::vector<double> loads, parses;
    qsizetype lines = 0;
    for (int round = 0; round < 15; ++round) {
        constexpr int kIterations = 200;
        QElapsedTimer timer;
        timer.start();
        for (int i = 0; i < kIterations; ++i) {
            bool done = false;
            QCoro::Task<> load = manager.loadLyrics(track);
            QCoro::Task<> watcher = watch(load, done);
            runUntil(done);
            // A load that leaves no lyrics adds 0, which the check of the total below notices.
            lines += manager.currentLyrics() ? manager.currentLyrics()->lines.size() : 0;
        }
        loads.push_back(double(timer.nsecsElapsed()) / 1e3 / kIterations);
        // The same number of iterations on the same timer, alternating with the loads, so slow
        // phases of the machine touch both figures.
        timer.restart();
        for (int i = 0; i < kIterations; ++i)
            lines += LyricsTextParser::parseLyricsText(text, QStringLiteral("Local Cache"), track.lyricsID).lines.size();
        parses.push_back(double(timer.nsecsElapsed()) / 1e3 / kIterations);
    }
    // 15 rounds of 200 iterations with 60 lines make 180,000 lines for the loads and as many for
    // the parses, 360,000 together. Any other sum stops the run before a figure is reported.
    if (lines != qsizetype(15) * 200 * 60 * 2)
        qFatal("a load missed the cache (%lld lines)", static_cast<long long>(lines));
    const double load = bench::median(loads), parse = bench::median(parses);
    std::printf("# cache hit: load %.1f us, in-memory parse %.1f us\n", load, parse);
    bench::report("lyrics.cache_hit.us", load);
    bench::report("lyrics.cache_hit.ratio", load / parse);
}

// 5,000 cache files of about 3 KB, written as the cache writes them.
void fillCache(LyricsManager& manager, int count) {
    for (int i = 0; i < count; ++i) {
        const LyricsTrackInfo track = info(i);
        // 48 lines of up to 48 characters give about 2.3 KB of words, and the time stamps and
        // other data the cache writes come on top.
        if (!manager.cacheStore().saveLyricsToCache(document(track, 48, 48), track))
            qFatal("could not write cache file %d", i);
    }
}

void classify(LyricsManager& manager) {
    std::vector<LyricsTrackInfo> tracks;
    for (int i = 0; i < 10000; ++i)
        tracks.push_back(info(i));  // the first 5,000 have a file
    std::vector<double> times;
    int found = 0;
    for (int round = 0; round < 7; ++round) {
        manager.cacheStore().postLyricsCacheDidChange(tracks.front());  // drops the indexes: the build is timed
        QElapsedTimer timer;
        timer.start();
        // Reset in each round, so the check after the loop sees the last round alone and not a
        // sum.
        found = 0;
        for (const LyricsTrackInfo& track : tracks) {
            const auto name = track.fileName();
            // A track without a file name counts as not cached. The set is asked for anew per
            // track, so the cost of that call is part of the figure.
            if (name && manager.cacheStore().cachedLyricsFilenames().contains(*name))
                ++found;
        }
        times.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    // A wrong count is only printed as a remark, and the time is reported all the same.
    if (found != 5000)
        std::printf("# classification found %d of 5000 cache files\n", found);
    bench::report("lyrics.classify_10k.ms", bench::median(times));
}

void zipExport(LyricsManager& manager, const QString& folder) {
    std::vector<double> totals, stalls;
    for (int round = 0; round < 3; ++round) {
        const QString destination = folder + QStringLiteral("/lyrics-%1.zip").arg(round);
        bool done = false;
        bool ok = false;
        double lastTick = bench::wallSeconds();
        double maxStall = 0;
        QTimer ticker;
        ticker.setTimerType(Qt::PreciseTimer);
        // The timer can fire only while the main thread turns its event loop, so the gap between
        // two ticks shows how long the thread was busy. A block of 30 ms appears as a gap of about
        // 30 ms.
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            const double now = bench::wallSeconds();
            maxStall = std::max(maxStall, now - lastTick);
            lastTick = now;
        });
        ticker.start(1);
        const double start = bench::wallSeconds();
        // Moves the last tick to the start of the export, so the setup of the timer is not counted
        // as a stall.
        lastTick = start;
        QCoro::Task<bool> exportTask = manager.cacheStore().exportLyricsAsZip(destination);
        QCoro::Task<> watcher = watchBool(exportTask, done, ok);
        // The call itself runs on the main thread until its first suspension.
        maxStall = std::max(maxStall, bench::wallSeconds() - start);
        // Every short loop in here also delivers the ticks of the ticker.
        runUntil(done);
        const double total = bench::wallSeconds() - start;
        // Covers the stretch after the last tick, since a block that ends together with the export
        // has no tick to record it.
        maxStall = std::max(maxStall, bench::wallSeconds() - lastTick);
        ticker.stop();
        // The size of a missing file is 0, so this catches an absent archive as well as an empty
        // one.
        if (!ok || QFileInfo(destination).size() <= 0)
            qFatal("the export failed");
        QFile::remove(destination);
        totals.push_back(total * 1000.0);
        stalls.push_back(maxStall * 1000.0);
    }
    bench::report("lyrics.zip_5k.ms", bench::median(totals));
    // The worst of the three rounds, where the total above is a median, so a single long stall
    // stays visible.
    bench::report("lyrics.zip_5k.max_stall_ms", *std::max_element(stalls.begin(), stalls.end()));
}

}  // namespace

int main(int argc, char** argv) {
    bench::TempHome home;
    QCoreApplication app(argc, argv);
    Console::setSink([](const QString&) {});
    // Without providers a load can be answered only from the disk, so a miss cannot be hidden by a
    // search.
    LyricsManager manager(std::vector<std::unique_ptr<LyricsProviderProtocol>>{});
    cacheHit(manager);
    // Must run before the next two steps: classify expects exactly these 5,000 files and zipExport
    // packs them.
    fillCache(manager, 5000);
    classify(manager);
    zipExport(manager, home.path());
    return 0;
}
