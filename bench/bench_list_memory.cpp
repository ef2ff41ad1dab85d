// A large list in the real window: the real kavio-player on an X server of
// its own (with openbox when installed) and a fresh profile whose store holds
// 50,000 tagged songs, all in one playlist, with the playlist section open
// in the window (that list shown): its resident memory once it has settled
// (memory.list_50k_rss_mb). Beside it, in the same run, the same profile
// with no section open and an empty profile, so that what the rows cost and
// what the list shown adds can be told apart.
#include "PlayerWindowBench.h"

#include "library/LibraryManager.h"
#include "library/PlaylistCatalog.h"
#include "model/ModelContext.h"
#include "model/Playlist.h"
#include "model/StoreStack.h"
#include "model/Track.h"
#include "platform/files/AppPaths.h"

#include <QCoreApplication>
#include <cmath>
#include <cstdio>

using namespace corvanel;

namespace {

constexpr int kTracks = 50000;

// 50,000 songs as the library's importer leaves them, in one playlist.
void fillStore(const QString& storePath) {
    bench::fillTracks(storePath, kTracks, [](Track& t, int i) {
        t.setBookmarkData(QByteArray(120, 'b'));
        t.setContentFingerprint(QStringLiteral("v1:4000000:%1").arg(i, 64, 16, QLatin1Char('0')));
        t.setYear(qint16(1960 + i % 60));
    });
    StoreStack stack(storePath);
    stack.persistentContainer();
    LibraryManager library(nullptr, &stack);
    ModelContext& context = stack.persistentContainer().viewContext();
    std::vector<QUuid> ids;
    for (const auto& track :
         context.fetch<Track>({QStringLiteral("isArchived = 0"), {}, QStringLiteral("displayOrder ASC"), -1}))
        ids.push_back(track->id());
    const auto playlist = library.playlistCatalog().createPlaylist(QStringLiteral("Everything"));
    playlist->setTrackIDs(ids);
    if (ids.size() != size_t(kTracks) || !context.save().ok())
        qFatal("could not fill the playlist");
}

// The player's resident memory in MiB once it has settled: sampled every
// half second from the window's start, until it has moved less than 1 MiB
// for 4 s (at least 10 s, at most 60 s).
double settledRssMb(const QString& display, const bench::PlayerHome& home) {
    QProcess kavio;
    kavio.setProcessEnvironment(home.environment(display));
    kavio.setStandardOutputFile(QProcess::nullDevice());
    kavio.setStandardErrorFile(QProcess::nullDevice());
    kavio.start(QStringLiteral(KAVIO_PLAYER_EXECUTABLE), {});
    if (!kavio.waitForStarted(10000))
        qFatal("could not start the player");
    const double start = bench::wallSeconds();
    double steadySince = start;
    long steadyKiB = 0, kib = 0;
    while (true) {
        QThread::msleep(500);
        if (kavio.state() != QProcess::Running)
            qFatal("the player ended while showing the list");
        kib = bench::processStatusKiB(kavio.processId(), "VmRSS");
        const double now = bench::wallSeconds();
        if (std::abs(kib - steadyKiB) > 1024) {
            steadyKiB = kib;
            steadySince = now;
        }
        if ((now - start >= 10 && now - steadySince >= 4) || now - start >= 60)
            break;
    }
    test::endProcess(kavio);
    return double(kib) / 1024.0;
}

// A profile whose settings open `section` in the window ("" for none), with
// the 50,000 songs copied in from `store` (empty: no library).
double measure(const QString& display, const QString& store, const QString& section) {
    bench::PlayerHome home;
    const QString folder = QLatin1Char('/') + QLatin1String(AppPaths::kAppFolderName);
    if (!store.isEmpty()) {
        const QString data = home.path("XDG_DATA_HOME") + folder;
        QDir().mkpath(data);
        if (!QFile::copy(store, data + QLatin1Char('/') + QLatin1String(PersistentContainer::kName) +
                                    QStringLiteral(".sqlite")))
            qFatal("could not copy the store");
    }
    const QString config = home.path("XDG_CONFIG_HOME") + folder;
    QDir().mkpath(config);
    QFile conf(config + QStringLiteral("/Corvanel.conf"));
    if (!conf.open(QIODevice::WriteOnly))
        qFatal("could not write the player's settings");
    conf.write(("[General]\nlibraryDrawerSection=" + section + QLatin1Char('\n')).toUtf8());
    conf.close();
    return settledRssMb(display, home);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // `--make-store <file>`: only writes the store, for a look with a profiler.
    if (argc == 3 && QByteArray(argv[1]) == "--make-store") {
        fillStore(QString::fromLocal8Bit(argv[2]));
        return 0;
    }
    bench::TempHome scratch;
    std::printf("# load average before: %s\n", qPrintable(bench::loadAverage()));
    bench::XDesktop x;
    if (x.display().isEmpty())
        qFatal("no X server for the bench");

    // One store, made once and closed (its write-ahead log folded in), copied
    // into each profile.
    const QString store = scratch.path() + QStringLiteral("/store/") + QLatin1String(PersistentContainer::kName) +
                          QStringLiteral(".sqlite");
    QDir().mkpath(scratch.path() + QStringLiteral("/store"));
    fillStore(store);

    const double empty = measure(x.display(), {}, {});
    const double closed = measure(x.display(), store, {});
    const double shown = measure(x.display(), store, QStringLiteral("playlist"));
    std::printf("# empty library %.1f MiB; 50,000 songs, no section open %.1f MiB; the list shown %.1f MiB\n", empty,
                closed, shown);
    bench::report("memory.list_50k_rss_mb", shown);
    std::printf("# load average after: %s\n", qPrintable(bench::loadAverage()));
    return 0;
}
