// Memory over a session, as the real shell runs it in this process (offscreen,
// sound into a private PulseAudio server): a live MP3 stream from a loopback
// server, three generated videos, every stage scene over a song, then back to
// the library, idle. The same round twice; resident memory after each, and
// what the second adds to the first:
// memory.session_rss_round1_mb, memory.session_rss_mb (after the second),
// memory.session_growth_pct (the target is 10 at most).
#include "BenchSupport.h"
#include "app/Application.h"
#include "app/ExternalMediaPlaybackCoordinator.h"
#include "app/WindowManager.h"
#include "model/ModelContext.h"
#include "model/PlayerStageScenePreference.h"
#include "model/SettingsManager.h"
#include "model/StoreStack.h"
#include "model/Track.h"
#include "platform/defaults/UserDefaults.h"
#include "player/PlayerManager.h"
#include "stage/SpectrumAnalyzer.h"
#include "ui/kit/LibrarySection.h"

#include "support/LoopbackHttpServer.h"
#include "support/PulseTestServer.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QUuid>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <malloc.h>
#include <thread>

using namespace corvanel;

namespace {

QString loadAverage() {
    QFile f(QStringLiteral("/proc/loadavg"));
    return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()).trimmed() : QString();
}

// What the resident memory is made of: the heap in use and free in malloc's
// arenas, anonymous and file-backed pages.
QString heapSummary() {
    const struct mallinfo2 heap = mallinfo2();
    return QStringLiteral("heap in use %1 MB, free in the arenas %2 MB; anonymous %3 MB, files %4 MB")
        .arg(double(heap.uordblks + heap.hblkhd) / 1048576.0, 0, 'f', 1)
        .arg(double(heap.fordblks) / 1048576.0, 0, 'f', 1)
        .arg(double(bench::procStatusKiB("RssAnon")) / 1024.0, 0, 'f', 1)
        .arg(double(bench::procStatusKiB("RssFile") + bench::procStatusKiB("RssShmem")) / 1024.0, 0, 'f', 1);
}

double rssMb() { return double(bench::procStatusKiB("VmRSS")) / 1024.0; }

// An endless MP3 stream at about its own bit rate, from a file sent in a loop.
test::HttpResponse liveStream(const QByteArray& mp3, std::shared_ptr<std::atomic<bool>> stop) {
    test::HttpResponse r;
    r.headers = {{"Content-Type", "audio/mpeg"}, {"icy-name", "Kavio bench"}};
    auto offset = std::make_shared<qsizetype>(0);
    r.stream = [mp3, stop, offset]() -> std::optional<QByteArray> {
        if (stop->load())
            return std::nullopt;
        constexpr qsizetype kPiece = 8 * 1024;  // half a second at 128 kbit/s
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        QByteArray piece = mp3.mid(*offset, kPiece);
        *offset = (*offset + piece.size()) % mp3.size();
        return piece;
    };
    return r;
}

void showSection(std::optional<LibrarySection> section) {
    WindowManager& windows = WindowManager::shared();
    if (windows.drawerSection() != section)
        windows.toggleDrawerSection(section);
}

std::shared_ptr<Track> streamTrack(const QUrl& url) {
    auto track = std::make_shared<Track>();
    track->setId(QUuid::createUuid());
    track->setTitle(QStringLiteral("Loopback radio"));
    track->setFileURLString(url.toString(QUrl::FullyEncoded));
    track->setIsLiveStream(true);
    track->setPlayCount(0);
    return track;
}

struct Session {
    AppDelegate& delegate;
    QUrl stream;
    QStringList videos;
    QString song;

    // Resident memory once the round is over and the player has come to rest.
    double round(int number) {
        const double start = bench::wallSeconds();
        // A stream, with the visualizer and then the stage over it.
        const std::shared_ptr<Track> live = streamTrack(stream);
        StoreStack::shared().persistentContainer().viewContext().insert(live);  // a station's track lives in the view context
        ExternalMediaPlaybackCoordinator::playImportedTracks({live});  // as the radio tab starts one
        bench::runEventsFor(8);
        showSection(LibrarySection::stage);
        bench::runEventsFor(4);
        // Three videos, each to its end, on the stage.
        for (const QString& video : videos) {
            delegate.handleOpenedFiles({QUrl::fromLocalFile(video)});
            bench::runEventsFor(7);
        }
        // Every scene over a song.
        delegate.handleOpenedFiles({QUrl::fromLocalFile(song)});
        bench::runEventsFor(2);
        for (const char* scene : RawValues<PlayerStageScenePreference>::names) {
            const auto preference = fromRawValue<PlayerStageScenePreference>(QString::fromLatin1(scene));
            if (!preference || *preference == PlayerStageScenePreference::automatic ||
                *preference == PlayerStageScenePreference::off)
                continue;
            SettingsManager::shared().setPlayerStageScenePreference(*preference);
            bench::runEventsFor(2.5);
        }
        // Back to the library, nothing playing.
        PlayerManager::shared().stop();
        SettingsManager::shared().setPlayerStageScenePreference(PlayerStageScenePreference::automatic);
        showSection(LibrarySection::playlist);
        bench::runEventsFor(10);
        const double rss = rssMb();
        std::printf("# round %d: %.0f s, %.1f MB resident (peak so far %.1f MB)\n", number,
                    bench::wallSeconds() - start, rss, double(bench::procStatusKiB("VmHWM")) / 1024.0);
        std::printf("#   %s\n", qPrintable(heapSummary()));
        std::fflush(stdout);
        return rss;
    }
};

}  // namespace

int main(int argc, char** argv) {
    bench::TempHome home;  // tunes the allocator as the application's start does
    QApplication app(argc, argv);
    std::printf("# load average before: %s\n", qPrintable(loadAverage()));
    test::PulseTestServer pulse;
    if (!pulse.isRunning())
        qFatal("no PulseAudio server for the bench");
    const QString dir = home.path() + QStringLiteral("/media");
    QDir().mkpath(dir);
    const QString mp3 = dir + QStringLiteral("/stream.mp3");
    const QString song = dir + QStringLiteral("/song.mp3");
    if (!bench::encodeToneMp3(mp3, 900) || !bench::encodeToneMp3(song, 3000))
        qFatal("could not write the music");
    QStringList videos;
    for (int i = 0; i < 3; ++i) {
        const QString video = dir + QStringLiteral("/video%1.mp4").arg(i);
        const QByteArray make = QStringLiteral(
                                    "videotestsrc num-buffers=150 pattern=%1 ! "
                                    "video/x-raw,width=1280,height=720,framerate=30/1 ! videoconvert ! "
                                    "openh264enc ! h264parse ! mp4mux ! filesink location=%2")
                                    .arg(i == 0 ? 0 : i == 1 ? 18 : 24)
                                    .arg(video)
                                    .toUtf8();
        if (!bench::runPipelineToEos(make, 300))
            qFatal("could not write the videos");
        videos << video;
    }
    QFile stream(mp3);
    if (!stream.open(QIODevice::ReadOnly))
        qFatal("could not read the stream");
    const QByteArray streamBytes = stream.readAll();
    auto stop = std::make_shared<std::atomic<bool>>(false);
    test::LoopbackHttpServer server;
    server.on(QStringLiteral("/live"), liveStream(streamBytes, stop));

    StoreStack::shared().persistentContainer();
    PlayerManager::shared();
    {
        AppDelegate delegate;
        delegate.performLaunch();
        bench::runEventsFor(4);
        std::printf("# launched: %.1f MB resident\n#   %s\n", rssMb(), qPrintable(heapSummary()));
        Session session{delegate, server.url(QStringLiteral("/live")), videos, song};
        const double first = session.round(1);
        const double second = session.round(2);
        bench::report("memory.session_rss_round1_mb", first);
        bench::report("memory.session_rss_mb", second);
        bench::report("memory.session_growth_pct", (second - first) / first * 100.0);
        std::printf("# peak: %.1f MB; load average after: %s\n", double(bench::procStatusKiB("VmHWM")) / 1024.0,
                    qPrintable(loadAverage()));
        std::fflush(stdout);
        stop->store(true);
        delegate.applicationWillTerminate();
        // As when the last window closes: the windows go before the application.
        QApplication::closeAllWindows();
        bench::runEventsFor(1);
    }
    SpectrumAnalyzer::shutDownShared();
    PlayerManager::setShared(nullptr);
    UserDefaults::standard().sync();
    return 0;
}
