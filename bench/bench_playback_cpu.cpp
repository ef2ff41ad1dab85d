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

// utime + stime in clock ticks of a process, or of one of its threads.
long cpuTicks(qint64 pid, qint64 thread = 0) {
    const std::string path = thread > 0 ? "/proc/" + std::to_string(pid) + "/task/" + std::to_string(thread) + "/stat"
                                        : "/proc/" + std::to_string(pid) + "/stat";
    std::ifstream in(path);
    std::string stat;
    std::getline(in, stat);
    // Fields after the command name, which may hold spaces, start past ')'.
    const auto close = stat.rfind(')');
    if (close == std::string::npos)
        return -1;
    std::istringstream fields(stat.substr(close + 2));
    std::string field;
    long utime = 0, stime = 0;
    for (int i = 3; fields >> field; ++i) {
        if (i == 14)
            utime = std::stol(field);
        if (i == 15) {
            stime = std::stol(field);
            break;
        }
    }
    return utime + stime;
}

QString loadAverage() {
    QFile f(QStringLiteral("/proc/loadavg"));
    return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()).trimmed() : QString();
}

// An X server of our own on the first free display number from 140.
class XServer {
public:
    XServer() {
        for (int n = 140; n < 200; ++n) {
            if (QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(n)) ||
                QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(n)))
                continue;
            process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            process_.setStandardOutputFile(QProcess::nullDevice());
            process_.start(QStringLiteral("Xvfb"), {QStringLiteral(":%1").arg(n), QStringLiteral("-screen"),
                                                    QStringLiteral("0"), QStringLiteral("1280x1024x24"),
                                                    QStringLiteral("-nolisten"), QStringLiteral("tcp")});
            if (!process_.waitForStarted(5000))
                return;
            const double until = bench::wallSeconds() + 10;
            while (bench::wallSeconds() < until && process_.state() == QProcess::Running) {
                if (QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(n))) {
                    display_ = QStringLiteral(":%1").arg(n);
                    return;
                }
                QThread::msleep(20);
            }
            test::endProcess(process_);
        }
    }
    ~XServer() { test::endProcess(process_); }
    QString display() const { return display_; }

private:
    QProcess process_;
    QString display_;
};

// The application's folders for one run.
struct Home {
    Home() {
        for (const char* var : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"})
            QDir().mkpath(path(var));
        QFile::setPermissions(path("XDG_RUNTIME_DIR"), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                           QFileDevice::ExeOwner);
    }
    QString path(const char* var) const { return dir.path() + QLatin1Char('/') + QLatin1String(var); }
    // The player's environment: these folders, the given X display, and a
    // bus of nobody's, so that the launch hands nothing to another Kavio.
    QProcessEnvironment playerEnvironment(const QString& display) const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* var : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"})
            env.insert(QString::fromLatin1(var), path(var));
        env.insert(QStringLiteral("HOME"), dir.path());
        env.insert(QStringLiteral("DISPLAY"), display);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                   QStringLiteral("unix:path=") + dir.path() + QStringLiteral("/no-bus"));
        return env;
    }
    QTemporaryDir dir;
};

bool tagCover(const QString& path, const QByteArray& jpeg) {
    TagLib::FLAC::File file(QFile::encodeName(path).constData());
    if (!file.isValid())
        return false;
    auto* picture = new TagLib::FLAC::Picture;
    picture->setType(TagLib::FLAC::Picture::FrontCover);
    picture->setMimeType("image/jpeg");
    picture->setData(TagLib::ByteVector(jpeg.constData(), unsigned(jpeg.size())));
    picture->setWidth(1000);
    picture->setHeight(1000);
    file.addPicture(picture);
    file.xiphComment(true)->setTitle("Pink noise");
    file.xiphComment(true)->setArtist("Kavio bench");
    return file.save();
}

// True once the pulse server has an uncorked stream of the process.
bool isPlaying(test::PulseTestServer& pulse, qint64 pid) {
    QString out;
    if (!pulse.pactl({QStringLiteral("list"), QStringLiteral("sink-inputs")}, &out))
        return false;
    for (const QString& block : out.split(QStringLiteral("Sink Input #"))) {
        if (block.contains(QStringLiteral("application.process.id = \"%1\"").arg(pid)) &&
            block.contains(QStringLiteral("Corked: no")))
            return true;
    }
    return false;
}

struct Figures {
    double ours = 0, main = 0, reference = 0;
};

// `settings` go into the player's settings file before it starts.
Figures measure(test::PulseTestServer& pulse, const QString& display, const QString& file,
                const QStringList& settings = {}, double seconds = kSeconds) {
    Home home;
    if (!settings.isEmpty()) {
        const QString folder =
            home.path("XDG_CONFIG_HOME") + QLatin1Char('/') + QLatin1String(AppPaths::kAppFolderName);
        QDir().mkpath(folder);
        QFile conf(folder + QStringLiteral("/Corvanel.conf"));
        if (!conf.open(QIODevice::WriteOnly))
            qFatal("could not write the player's settings");
        conf.write(("[General]\n" + settings.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8());
    }
    QProcess kavio;
    kavio.setProcessEnvironment(home.playerEnvironment(display));
    kavio.setStandardOutputFile(home.dir.path() + QStringLiteral("/kavio.log"));
    kavio.setStandardErrorFile(home.dir.path() + QStringLiteral("/kavio.err"));
    kavio.start(QStringLiteral(KAVIO_PLAYER_EXECUTABLE), {file});
    QProcess reference;
    QProcessEnvironment plain = QProcessEnvironment::systemEnvironment();
    plain.remove(QStringLiteral("DISPLAY"));
    reference.setProcessEnvironment(plain);
    reference.setStandardOutputFile(QProcess::nullDevice());
    reference.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    reference.start(QStringLiteral("gst-launch-1.0"),
                    {QStringLiteral("-q"), QStringLiteral("playbin"),
                     QStringLiteral("uri=") + QString::fromUtf8(QUrl::fromLocalFile(file).toEncoded()),
                     QStringLiteral("video-sink=fakesink")});
    if (!kavio.waitForStarted(10000) || !reference.waitForStarted(10000))
        qFatal("could not start the players");

    const double deadline = bench::wallSeconds() + 60;
    while (!(isPlaying(pulse, kavio.processId()) && isPlaying(pulse, reference.processId()))) {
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
    const long ours0 = cpuTicks(ourPid), main0 = cpuTicks(ourPid, ourPid), ref0 = cpuTicks(refPid);
    const double start = bench::wallSeconds();
    QThread::msleep(int(seconds * 1000));
    const long ours1 = cpuTicks(ourPid), main1 = cpuTicks(ourPid, ourPid), ref1 = cpuTicks(refPid);
    const double elapsed = bench::wallSeconds() - start;
    if (!isPlaying(pulse, ourPid) || !isPlaying(pulse, refPid))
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
    Home home;
    if (tracks > 0) {
        const QString data = home.path("XDG_DATA_HOME") + QLatin1Char('/') + QLatin1String(AppPaths::kAppFolderName);
        QDir().mkpath(data);
        bench::fillTracks(data + QLatin1Char('/') + QLatin1String(PersistentContainer::kName) + QStringLiteral(".sqlite"),
                          tracks);
    }
    QProcess kavio;
    kavio.setProcessEnvironment(home.playerEnvironment(display));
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
    std::printf("# load average before: %s\n", qPrintable(loadAverage()));
    test::PulseTestServer pulse;
    if (!pulse.isRunning())
        qFatal("no PulseAudio server for the bench");
    XServer x;
    if (x.display().isEmpty())
        qFatal("no X server for the bench");

    bench::report("memory.idle_rss_mb", idleRssMb(x.display()));
    bench::report("memory.idle_rss_50k_mb", idleRssMb(x.display(), 50000));

    const QString plain = scratch.path() + QStringLiteral("/noise.flac");
    const QString covered = scratch.path() + QStringLiteral("/noise-cover.flac");
    if (!bench::writeNoiseFlac(plain, 600) || !QFile::copy(plain, covered) ||
        !tagCover(covered, bench::makeTexturedCover(7, 1000, 400, 120, 90, QColor(200, 90, 40))))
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

    std::printf("# load average after: %s\n", qPrintable(loadAverage()));
    return 0;
}
