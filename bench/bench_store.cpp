// Opening the library store and loading the non-archived tracks in display
// order, as the library does at launch, beside a raw SQLite SELECT of the
// same rows and columns.
#include "BenchSupport.h"
#include "model/StoreStack.h"
#include "model/ModelContext.h"
#include "model/Track.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <cstdio>
#include <algorithm>
#include <sqlite3.h>
#include <string>
#include <vector>

using namespace corvanel;

namespace {

// One in twenty is archived, so 47,500 of these are loaded.
constexpr int kTracks = 50000;

void fill(const QString& path) {
    bench::fillTracks(path, kTracks, [](Track& t, int i) {
        t.setFileURLString(QStringLiteral("file:///home/user/Music/Artist%20%1/Album/%2.mp3").arg(i % 500).arg(i));
        t.setBookmarkData(QByteArray(120, 'b'));
        t.setContentFingerprint(QStringLiteral("v1:4000000:%1").arg(QString(64, QLatin1Char('a'))));
        t.setIsArchived(i % 20 == 0);
        // At 20,000 bytes a track the artwork comes to about 1 GB in all, so a load that did read
        // it would stand out in the peak memory.
        t.setArtworkData(QByteArray(20000, 'j'));  // deferred: never read by the load
    });
}

size_t rawLoad(const QString& path, const QString& columns) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    const QByteArray sql =
        QStringLiteral("SELECT %1 FROM Track WHERE isArchived = 0 ORDER BY displayOrder ASC").arg(columns).toUtf8();
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, sql.constData(), -1, &stmt, nullptr);
    // Keeps every row in memory, as the store's load keeps its tracks, so the two peaks can be
    // compared.
    std::vector<std::vector<std::string>> rows;
    const int n = sqlite3_column_count(stmt);
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        std::vector<std::string> row;
        row.resize(static_cast<size_t>(n));
        for (int c = 0; c < n; ++c) {
            // The pointer is good only until the next step, hence the copy into the row. The size
            // is asked for after the blob, the order SQLite advises. NULL and zero-length values
            // both give a null pointer and leave the string empty.
            const void* data = sqlite3_column_blob(stmt, c);
            const int bytes = sqlite3_column_bytes(stmt, c);
            if (data)
                row[size_t(c)].assign(static_cast<const char*>(data), size_t(bytes));
        }
        rows.push_back(std::move(row));
    }
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return rows.size();
}

size_t ourLoad(const QString& path) {
    // The stack owns the context and has to outlive the tracks; declared first, it is destroyed
    // last. Opening and closing it both fall within the time runChild takes.
    StoreStack stack(path);
    ModelContext& context = stack.persistentContainer().viewContext();
    auto tracks = context.fetch<Track>({QStringLiteral("isArchived = 0"), {}, QStringLiteral("displayOrder ASC"), -1});
    return tracks.size();
}

// One load in a process of its own, so that its peak memory is its own.
// Prints "<ms> <peak KiB above the start>".
int runChild(const QString& mode, const QString& path) {
    const long start = bench::procStatusKiB("VmRSS");
    QElapsedTimer t;
    t.start();
    const size_t rows = mode == QLatin1String("raw") ? rawLoad(path, Track::entityDescription().selectColumns)
                                                     : ourLoad(path);
    const double ms = double(t.nsecsElapsed()) / 1e6;
    // Three fields in fact, the row count first, and runIn depends on that order. The peak is the
    // process's high-water mark less what was resident before the load.
    std::printf("%zu %.3f %ld\n", rows, ms, bench::procStatusKiB("VmHWM") - start);
    return 0;
}

struct Sample {
    size_t rows;
    double ms;
    long peakKiB;
};

Sample runIn(const QString& self, const QString& mode, const QString& path) {
    QProcess child;
    child.start(self, {mode, path});
    // Waits without a time limit. Only the last line is parsed, so earlier output does no harm,
    // and a child that printed nothing gives one empty part and ends the run.
    child.waitForFinished(-1);
    const QList<QByteArray> lines = child.readAllStandardOutput().trimmed().split('\n');
    const QList<QByteArray> parts = lines.last().split(' ');
    if (parts.size() != 3)
        qFatal("child failed");
    return Sample{size_t(parts[0].toULongLong()), parts[1].toDouble(), parts[2].toLong()};
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // Two arguments mark a child started by runIn. It must return here, before the parent's work
    // of making a temporary home and filling a store.
    if (argc == 3)
        return runChild(QString::fromLocal8Bit(argv[1]), QString::fromLocal8Bit(argv[2]));
    bench::TempHome home;
    const QString path = home.path() + QStringLiteral("/CorvanelModel.sqlite");
    fill(path);
    const QString self = QCoreApplication::applicationFilePath();
    std::vector<double> ours, raw;
    long ourPeak = 0, rawPeak = 0;
    // The two loads alternate, so a slow spell on the machine touches both. Of the seven times the
    // median is reported, the fourth in order; of the peaks, the largest.
    for (int round = 0; round < 7; ++round) {
        const Sample r = runIn(self, QStringLiteral("raw"), path);
        const Sample o = runIn(self, QStringLiteral("ours"), path);
        // Equal, non-zero counts show that both read the same number of rows. A raw load whose
        // query failed counts none and stops the bench here.
        if (r.rows != o.rows || o.rows == 0)
            qFatal("row counts differ");
        raw.push_back(r.ms);
        ours.push_back(o.ms);
        rawPeak = std::max(rawPeak, r.peakKiB);
        ourPeak = std::max(ourPeak, o.peakKiB);
    }
    const double oursMs = bench::median(ours), rawMs = bench::median(raw);
    bench::report("store.load_50k.ms", oursMs);
    bench::report("store.load_50k.raw_ms", rawMs);
    bench::report("store.load_50k.ratio", oursMs / rawMs);
    bench::report("store.load_50k.peak_mib", double(ourPeak) / 1024.0);
    bench::report("store.load_50k.raw_peak_mib", double(rawPeak) / 1024.0);
    return 0;
}
