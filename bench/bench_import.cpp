// Importing 1,000 and 10,000 tagged MP3 files (albums of 10 tracks in their
// own folders, 600 px covers), and 2,000 with 3000 px covers, into a
// playlist, beside the limit measured in
// the same run: a plain TagLib read of each file plus the SHA-256 of its
// first 256 KiB, one file after another. Each import runs in a process of its
// own (this program started again), so its peak memory is its own. The main
// thread's longest stall is the largest gap between turns of a 1 ms timer
// while the import runs. The store's size after the 1,000 files gives the
// bytes per track (each album's cover is stored once).
#include "BenchSupport.h"

#include "library/LibraryManager.h"
#include "library/LibraryImporter.h"
#include "library/PlaylistCatalog.h"
#include "model/StoreStack.h"
#include "model/Playlist.h"
#include "platform/notify/Console.h"

#include <QApplication>
#include <QProcess>
#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QRandomGenerator>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <qcoro/qcorotask.h>

#include <gst/gst.h>
#include <taglib/attachedpictureframe.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>

using namespace corvanel;

namespace {

using SteadyClock = std::chrono::steady_clock;
constexpr int kCovers = 100;

using bench::Library;
using bench::makeLibrary;

// The limit: what reading each file's tags and hashing its start costs alone.
size_t plainRead(const QString& path) {
    size_t sink = 0;
    {
        TagLib::MPEG::File file(QFile::encodeName(path).constData(), true, TagLib::AudioProperties::Average);
        if (TagLib::ID3v2::Tag* tag = file.ID3v2Tag()) {
            sink += tag->title().size() + tag->artist().size() + tag->album().size() + tag->genre().size() +
                    tag->year();
            const auto frames = tag->frameListMap()["APIC"];
            if (!frames.isEmpty()) {
                const auto* picture = static_cast<TagLib::ID3v2::AttachedPictureFrame*>(frames.front());
                sink += QByteArray(picture->picture().data(), qsizetype(picture->picture().size())).size();
            }
        }
        if (file.audioProperties())
            sink += size_t(file.audioProperties()->lengthInMilliseconds());
    }
    QFile file(path);
    if (file.open(QIODevice::ReadOnly))
        sink += size_t(QCryptographicHash::hash(file.read(262144), QCryptographicHash::Sha256).size());
    return sink;
}

double limitFilesPerSecond(const QStringList& files, size_t& sink) {
    const auto start = SteadyClock::now();
    for (const QString& f : files)
        sink += plainRead(f);
    const std::chrono::duration<double> elapsed = SteadyClock::now() - start;
    return files.size() / elapsed.count();
}

struct ImportFigures {
    double filesPerSecond = 0;
    double maxStallMs = 0;
    int added = 0;
};

ImportFigures importIntoPlaylist(const QString& storeFolder, const Library& library) {
    StoreStack stack(storeFolder + QStringLiteral("/CorvanelModel.sqlite"));
    stack.persistentContainer();
    ImportFigures figures;
    {
        LibraryManager manager(nullptr, &stack);
        const auto playlist = manager.playlistCatalog().createPlaylist(QStringLiteral("Bench"));

        bench::StallMeter stalls;
        const auto start = SteadyClock::now();
        stalls.start();
        const PlaylistImportResult result =
            QCoro::waitFor(manager.importer().importFilesAndAddToPlaylist(library.albumFolders, playlist));
        figures.maxStallMs = stalls.stop();
        const std::chrono::duration<double> elapsed = SteadyClock::now() - start;
        figures.filesPerSecond = library.files.size() / elapsed.count();
        figures.added = result.addedCount;
    }
    return figures;
}


// Child: imports the album folders listed in `listFile` into a new store in
// `storeFolder` and prints "<files/s> <max stall ms> <peak KiB> <added>".
int runImportChild(const QString& listFile, const QString& storeFolder) {
    QFile list(listFile);
    if (!list.open(QIODevice::ReadOnly))
        return 1;
    Library library;
    for (const QByteArray& line : list.readAll().split('\n')) {
        if (line.startsWith("D "))
            library.albumFolders << QUrl::fromLocalFile(QString::fromUtf8(line.mid(2)));
        else if (line.startsWith("F "))
            library.files << QString::fromUtf8(line.mid(2));
    }
    const ImportFigures figures = importIntoPlaylist(storeFolder, library);
    std::printf("%f %f %ld %d\n", figures.filesPerSecond, figures.maxStallMs, bench::peakRssKiB(), figures.added);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    bench::TempHome home;
    QApplication app(argc, argv);
    // Console lines are formed as usual but not written to the terminal.
    Console::setSink([](const QString&) {});
    if (argc == 4 && QByteArray(argv[1]) == "--import")
        return runImportChild(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));

    const QString root = home.path();
    const QString tone = root + QStringLiteral("/tone.mp3");
    if (!bench::encodeToneMp3(tone, 22)) {
        std::fprintf(stderr, "could not encode the tone\n");
        return 1;
    }
    const QList<QByteArray> covers = bench::makeAlbumCovers(kCovers, 600, 200, 40, 85);
    const Library small = makeLibrary(root + QStringLiteral("/lib1k"), 1000, tone, covers);
    const Library large = makeLibrary(root + QStringLiteral("/lib10k"), 10000, tone, covers);
    // Covers as large as scans of a sleeve: 3000 px, a few hundred KB each
    // (about 1 GB of files, removed after their run).
    QList<QByteArray> bigCovers = bench::makeAlbumCovers(kCovers, 3000, 1500, 60, 90);
    const QString bigRoot = root + QStringLiteral("/lib2k-bigcover");
    const Library big = makeLibrary(bigRoot, 2000, tone, bigCovers);
    bigCovers.clear();

    size_t sink = 0;
    // Both sides read from the page cache.
    limitFilesPerSecond(small.files, sink);
    limitFilesPerSecond(large.files, sink);
    limitFilesPerSecond(big.files, sink);

    struct Run {
        const char* name;
        const Library& library;
    };
    for (const Run run : {Run{"1k", small}, Run{"10k", large}, Run{"2k_bigcover", big}}) {
        const double limit = limitFilesPerSecond(run.library.files, sink);
        const QString store = root + QStringLiteral("/store-") + QLatin1String(run.name);
        QDir().mkpath(store);
        const QString listFile = store + QStringLiteral("/files.txt");
        QFile list(listFile);
        if (!list.open(QIODevice::WriteOnly))
            return 1;
        for (const QUrl& folder : run.library.albumFolders)
            list.write("D " + folder.toLocalFile().toUtf8() + "\n");
        for (const QString& file : run.library.files)
            list.write("F " + file.toUtf8() + "\n");
        list.close();

        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--import"), listFile, store});
        if (!child.waitForFinished(-1) || child.exitCode() != 0) {
            std::fprintf(stderr, "%s: the import process failed\n", run.name);
            return 1;
        }
        const QList<QByteArray> fields = child.readAllStandardOutput().trimmed().split(' ');
        if (fields.size() != 4 || fields[3].toInt() != run.library.files.size()) {
            std::fprintf(stderr, "%s: unexpected result from the import process\n", run.name);
            return 1;
        }
        const double filesPerSecond = fields[0].toDouble();
        const QByteArray prefix = QByteArray("import.") + run.name;
        bench::report((prefix + ".files_per_s").constData(), filesPerSecond);
        bench::report((prefix + ".limit.files_per_s").constData(), limit);
        bench::report((prefix + ".ratio").constData(), filesPerSecond / limit);
        bench::report((prefix + ".max_stall_ms").constData(), fields[1].toDouble());
        bench::report((prefix + ".peak_mb").constData(), fields[2].toDouble() / 1024);
        if (QByteArray(run.name) == "1k") {
            qint64 bytes = 0;
            for (const QFileInfo& f : QDir(store).entryInfoList({QStringLiteral("CorvanelModel.sqlite*")}, QDir::Files)) {
                if (!f.fileName().endsWith(QStringLiteral("-shm")))
                    bytes += f.size();
            }
            bench::report("store.bytes_per_track", double(bytes) / run.library.files.size());
            // What the distinct pictures themselves take (each is stored
            // once, as it came), and everything else.
            qint64 pictures = 0;
            for (int album = 0; album < std::min<int>(kCovers, run.library.albumFolders.size()); ++album)
                pictures += covers[album].size();
            bench::report("store.picture_bytes_per_track", double(pictures) / run.library.files.size());
            bench::report("store.other_bytes_per_track", double(bytes - pictures) / run.library.files.size());
        }
    }
    QDir(bigRoot).removeRecursively();
    std::fprintf(stderr, "sink=%zu\n", sink);
    return 0;
}
