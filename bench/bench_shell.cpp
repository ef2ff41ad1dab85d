// The application shell, as the real kavio program in a home of its own on
// the offscreen platform:
// - process start to the main window's first paint (the launch prints its
//   next line right after that paint), median of 5, with a 50,000-track store
//   and with an empty one in the same run (shell.first_paint.ms, .empty_ms,
//   .ratio);
// - the peak resident memory after the launch and 3 s idle with 50,000
//   tracks (shell.idle_rss_mb);
// - a second `kavio <file>` handing its file to the running instance, start
//   to exit, median of 10 (shell.handover.ms).
#include "BenchSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>
#include <vector>

using namespace corvanel;

namespace {

// The first line the launch prints after the main window's first paint.
constexpr const char* kAfterFirstPaint = "🔄 Initializing default playlist...";
constexpr const char* kLaunched = "✅ Kavio launched";

struct Home {
    explicit Home(int tracks) {
        for (const char* var : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"})
            QDir().mkpath(path(var));
        if (tracks > 0) {
            QDir().mkpath(path("XDG_DATA_HOME") + QStringLiteral("/Corvanel"));
            bench::fillTracks(path("XDG_DATA_HOME") + QStringLiteral("/Corvanel/CorvanelModel.sqlite"), tracks);
        }
    }
    QString path(const char* var) const { return dir.path() + QLatin1Char('/') + QLatin1String(var); }
    QProcessEnvironment environment() const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        // The launch lines mark the moments measured.
        env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("kavio.*=true"));
        for (const char* var : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"})
            env.insert(QString::fromLatin1(var), path(var));
        return env;
    }
    QTemporaryDir dir;
};

bool readUntil(QProcess& process, QByteArray& output, const char* marker) {
    while (!output.contains(marker)) {
        if (!process.waitForReadyRead(30000))
            return false;
        output += process.readAll();
    }
    return true;
}

void finish(QProcess& kavio) {
    kavio.terminate();
    if (!kavio.waitForFinished(30000)) {
        kavio.kill();
        kavio.waitForFinished(5000);
    }
}

// Milliseconds from the start of the process to its first paint.
double firstPaint(const Home& home) {
    QProcess kavio;
    kavio.setProcessEnvironment(home.environment());
    kavio.setProcessChannelMode(QProcess::MergedChannels);
    const double start = bench::wallSeconds();
    kavio.start(QStringLiteral(KAVIO_EXECUTABLE), {});
    QByteArray output;
    if (!kavio.waitForStarted() || !readUntil(kavio, output, kAfterFirstPaint))
        qFatal("kavio did not paint: %s", output.constData());
    const double ms = (bench::wallSeconds() - start) * 1000.0;
    readUntil(kavio, output, kLaunched);  // the rest of the launch ends before the next start
    finish(kavio);
    return ms;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    bench::TempHome scratch;
    Home empty(0);
    Home full(50000);

    // One launch each first: the store's first opening migrates and indexes.
    firstPaint(empty);
    firstPaint(full);
    std::vector<double> fullMs, emptyMs;
    for (int i = 0; i < 5; ++i) {
        emptyMs.push_back(firstPaint(empty));
        fullMs.push_back(firstPaint(full));
    }
    const double fullMedian = bench::median(fullMs), emptyMedian = bench::median(emptyMs);
    bench::report("shell.first_paint.ms", fullMedian);
    bench::report("shell.first_paint.empty_ms", emptyMedian);
    bench::report("shell.first_paint.ratio", fullMedian / emptyMedian);

    QProcess kavio;
    kavio.setProcessEnvironment(full.environment());
    kavio.setProcessChannelMode(QProcess::MergedChannels);
    kavio.start(QStringLiteral(KAVIO_EXECUTABLE), {});
    QByteArray output;
    if (!kavio.waitForStarted() || !readUntil(kavio, output, "✅ Playback state restored") ||
        !readUntil(kavio, output, kLaunched))
        qFatal("kavio did not launch: %s", output.constData());
    const double idleUntil = bench::wallSeconds() + 3.0;
    while (bench::wallSeconds() < idleUntil) {
        if (kavio.waitForReadyRead(100))
            output += kavio.readAll();
    }
    bench::report("shell.idle_rss_mb", double(bench::processStatusKiB(kavio.processId(), "VmHWM")) / 1024.0);

    const QString song = scratch.path() + QStringLiteral("/song.mp3");
    if (!bench::encodeToneMp3(song, 40))
        qFatal("could not write the song");
    std::vector<double> handovers;
    for (int i = 0; i < 10; ++i) {
        QProcess second;
        second.setProcessEnvironment(full.environment());
        const double start = bench::wallSeconds();
        second.start(QStringLiteral(KAVIO_EXECUTABLE), {song});
        if (!second.waitForFinished(30000) || second.exitCode() != 0)
            qFatal("the second start did not hand over");
        handovers.push_back((bench::wallSeconds() - start) * 1000.0);
        if (!readUntil(kavio, output, "external media file(s)"))
            qFatal("the running instance got nothing: %s", output.constData());
        output.clear();
    }
    bench::report("shell.handover.ms", bench::median(handovers));
    finish(kavio);
    return 0;
}
