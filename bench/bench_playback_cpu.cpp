// Playback CPU with the window shown: the real kavio-player on an X server of
// its own (Xvfb) plays a 10-minute FLAC handed to it on the command line,
// into a private PulseAudio server's null sink; beside it, in the same run
// and to the same sink, gst-launch-1.0's playbin plays the same file. Process
// CPU (utime + stime from /proc) over 30 s once both play:
// - without cover art: playback.cpu_pct (ours), playback.cpu_main_pct (our
//   main thread), playback.cpu.reference_pct, playback.cpu.ratio;
// - with a cover tagged into the file: playback.cpu_cover_pct,
//   playback.cpu_cover.ratio;
// - playback.window_cpu.ratio: the window as it opens, ring shown (the same
//   figure as playback.cpu.ratio);
// and, before them, the idle player's resident memory with an empty library
// and with 50,000 songs: memory.idle_rss_mb, memory.idle_rss_50k_mb.
// The stage scenes and the paused window are bench_window_cpu's.
#include "BenchSupport.h"
#include "PlayerWindowBench.h"
#include "model/StoreStack.h"
#include "platform/files/AppPaths.h"

#include "support/EndProcess.h"
#include "support/PulseTestServer.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QUrl>
#include <taglib/flacfile.h>
#include <taglib/flacpicture.h>
#include <taglib/xiphcomment.h>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

using namespace corvanel;

namespace {

constexpr double kSeconds = 30.0;

struct Figures {
    double ours = 0, main = 0, reference = 0;
};

// `settings` go into the player's settings file before it starts.
Figures measure(test::PulseTestServer& pulse, const QString& display, const QString& file,
                const QStringList& settings = {}, double seconds = kSeconds) {
    bench::PlayerHome home;
    if (!settings.isEmpty())
        home.writeSettings(QLatin1String(AppPaths::kAppFolderName), settings);
    QProcess kavio;
    kavio.setProcessEnvironment(home.environment(display));
    kavio.setStandardOutputFile(home.dir.path() + QStringLiteral("/kavio.log"));
    kavio.setStandardErrorFile(home.dir.path() + QStringLiteral("/kavio.err"));
    kavio.start(QStringLiteral(KAVIO_PLAYER_EXECUTABLE), {file});
    QProcess reference;
    bench::startPlaybin(reference, file);
    if (!kavio.waitForStarted(10000) || !reference.waitForStarted(10000))
        qFatal("could not start the players");

    const double deadline = bench::wallSeconds() + 60;
    while (!(bench::streamState(pulse, kavio.processId()) == 1 && bench::streamState(pulse, reference.processId()) == 1)) {
        if (bench::wallSeconds() > deadline || kavio.state() != QProcess::Running) {
            QFile log(home.dir.path() + QStringLiteral("/kavio.log"));
            log.open(QIODevice::ReadOnly);
            qFatal("the players did not start playing:\n%s", log.readAll().constData());
        }
        QThread::msleep(100);
    }
    // The launch finishes its own work (import, first paints) before we count.
    QThread::sleep(3);
    const long ticks = sysconf(_SC_CLK_TCK);
    const qint64 ourPid = kavio.processId(), refPid = reference.processId();
    const long ours0 = bench::cpuTicks(ourPid), main0 = bench::cpuTicks(ourPid, ourPid), ref0 = bench::cpuTicks(refPid);
    const double start = bench::wallSeconds();
    QThread::msleep(int(seconds * 1000));
    const long ours1 = bench::cpuTicks(ourPid), main1 = bench::cpuTicks(ourPid, ourPid), ref1 = bench::cpuTicks(refPid);
    const double elapsed = bench::wallSeconds() - start;
    if (bench::streamState(pulse, ourPid) != 1 || bench::streamState(pulse, refPid) != 1)
        qFatal("a player stopped before the end of the measurement");
    test::endProcess(kavio);
    test::endProcess(reference);
    const auto pct = [&](long a, long b) { return double(b - a) / double(ticks) / elapsed * 100.0; };
    return {pct(ours0, ours1), pct(main0, main1), pct(ref0, ref1)};
}

// Resident memory of the player idle in its window: a fresh profile with a
// library of `tracks` songs (none: empty), nothing playing, some seconds
// after the window shows.
double idleRssMb(const QString& display, int tracks = 0) {
    bench::PlayerHome home;
    if (tracks > 0) {
        const QString data = home.path("XDG_DATA_HOME") + QLatin1Char('/') + QLatin1String(AppPaths::kAppFolderName);
        QDir().mkpath(data);
        bench::fillTracks(data + QLatin1Char('/') + QLatin1String(PersistentContainer::kName) + QStringLiteral(".sqlite"),
                          tracks);
    }
    QProcess kavio;
    kavio.setProcessEnvironment(home.environment(display));
    kavio.setStandardOutputFile(QProcess::nullDevice());
    kavio.setStandardErrorFile(QProcess::nullDevice());
    kavio.start(QStringLiteral(KAVIO_PLAYER_EXECUTABLE), {});
    if (!kavio.waitForStarted(10000))
        qFatal("could not start the player");
    QThread::sleep(8);
    if (kavio.state() != QProcess::Running)
        qFatal("the player ended while idle");
    const long kib = bench::processStatusKiB(kavio.processId(), "VmRSS");
    test::endProcess(kavio);
    return double(kib) / 1024.0;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    bench::TempHome scratch;
    std::printf("# load average before: %s\n", qPrintable(bench::loadAverage()));
    test::PulseTestServer pulse;
    if (!pulse.isRunning())
        qFatal("no PulseAudio server for the bench");
    bench::XDesktop x;
    if (x.display().isEmpty())
        qFatal("no X server for the bench");

    bench::report("memory.idle_rss_mb", idleRssMb(x.display()));
    bench::report("memory.idle_rss_50k_mb", idleRssMb(x.display(), 50000));

    const QString plain = scratch.path() + QStringLiteral("/noise.flac");
    const QString covered = scratch.path() + QStringLiteral("/noise-cover.flac");
    if (!bench::writeNoiseFlac(plain, 600) || !QFile::copy(plain, covered) ||
        !bench::tagFrontCover(covered, bench::makeTexturedCover(7, 1000, 400, 120, 90, QColor(200, 90, 40))))
        qFatal("could not write the music");

    const Figures bare = measure(pulse, x.display(), plain);
    std::printf("# without cover: kavio %.2f %% (main thread %.2f %%), playbin %.2f %%\n", bare.ours, bare.main,
                bare.reference);
    bench::report("playback.cpu_pct", bare.ours);
    bench::report("playback.cpu_main_pct", bare.main);
    bench::report("playback.cpu.reference_pct", bare.reference);
    bench::report("playback.cpu.ratio", bare.ours / bare.reference);
    // The window as it opens, spectrum ring shown: the same run under its own name.
    bench::report("playback.window_cpu.ratio", bare.ours / bare.reference);

    const Figures cover = measure(pulse, x.display(), covered);
    std::printf("# with cover: kavio %.2f %% (main thread %.2f %%), playbin %.2f %%\n", cover.ours, cover.main,
                cover.reference);
    bench::report("playback.cpu_cover_pct", cover.ours);
    bench::report("playback.cpu_cover.ratio", cover.ours / cover.reference);

    std::printf("# load average after: %s\n", qPrintable(bench::loadAverage()));
    return 0;
}
