// The real kavio-player's CPU in its window (Xvfb + openbox), driven as a
// person drives it, into a private PulseAudio server's null sink; process CPU
// (utime + stime from /proc) over a stretch of seconds:
// - paused: a 10-minute FLAC handed on the command line plays, Space pauses
//   it, then the compact window rests (playback.paused_cpu.study_closed_pct);
//   the STUDY button of the section strip is clicked, and the study section
//   waits on the speech-consent question (playback.paused_cpu.study_open_pct);
//   playback.paused_cpu_pct is the worse of the two;
// - a title three times as wide as its box (it scrolls): the same track
//   tagged so, paused with Space (playback.paused_cpu.scrolling_title_pct),
//   then stopped with the Stop button (playback.stopped_cpu.scrolling_title_pct);
// - each stage scene: the STAGE button is clicked while the track (with a
//   front cover) plays, as the default window opens it
//   (stage.window_cpu.<scene>), with gst-launch-1.0's playbin playing the same
//   file in the same run (stage.window_cpu.playbin_ratio, all scenes).
// KAVIO_BENCH_PLAYER names another kavio-player to measure (an older build).
// WINDOW_BENCH_ONLY=paused, =scrolling_title or =stage, or a list of scene
// names, runs only those.
#include "BenchSupport.h"
#include "PlayerWindowBench.h"

#include "model/PlayerStageScenePreference.h"
#include "platform/files/AppPaths.h"
#include "ui/kit/LibrarySection.h"
#include "ui/kit/ThemeTokens.h"
#include "ui/player/SectionToggleStrip.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QUrl>
#include <taglib/flacfile.h>
#include <taglib/flacpicture.h>
#include <taglib/xiphcomment.h>
#include <cstdio>

using namespace corvanel;
using namespace corvanel::bench;

namespace {

constexpr double kPausedSeconds = 30.0;
constexpr double kStageSeconds = 20.0;
constexpr double kTitleSeconds = 20.0;
// The compact window's title box, and where its Stop button and title sit
// (the player's layout: 16 px margin, the 120 px disc, 20 px, then the
// title above the Previous, Play and Stop buttons).
constexpr double kTitleBoxWidth = 200;
constexpr QPoint kStopButton(16 + 120 + 20 + 28 + 6 + 34 + 6 + 14, 70);
const QRect kTitleBand(156, 26, 200, 26);
const QRect kStatusLine(30, 138, 140, 22);  // "Paused", "Stopped" under the disc

bool wanted(const QString& name) {
    static const QStringList only =
        qEnvironmentVariable("WINDOW_BENCH_ONLY").split(QLatin1Char(','), Qt::SkipEmptyParts);
    return only.isEmpty() || only.contains(name);
}

QString playerExecutable() {
    const QString other = qEnvironmentVariable("KAVIO_BENCH_PLAYER");
    return other.isEmpty() ? QStringLiteral(KAVIO_PLAYER_EXECUTABLE) : other;
}

// The player started on a file, with `settings` in its settings file.
class Player {
public:
    Player(const XDesktop& desktop, const QString& file, const QStringList& settings = {}) : desktop_(desktop) {
        if (!settings.isEmpty())
            home_.writeSettings(QLatin1String(AppPaths::kAppFolderName), settings);
        process_.setProcessEnvironment(home_.environment(desktop.display()));
        process_.setStandardOutputFile(home_.dir.path() + QStringLiteral("/kavio.log"));
        process_.setStandardErrorFile(home_.dir.path() + QStringLiteral("/kavio.err"));
        process_.start(playerExecutable(), {file});
        if (!process_.waitForStarted(10000))
            qFatal("could not start the player");
    }
    ~Player() { test::endProcess(process_); }
    qint64 pid() const { return process_.processId(); }
    bool isRunning() const { return process_.state() == QProcess::Running; }
    [[noreturn]] void fail(const char* what) {
        QFile log(home_.dir.path() + QStringLiteral("/kavio.log"));
        log.open(QIODevice::ReadOnly);
        qFatal("%s:\n%s", what, log.readAll().constData());
    }
    // The main window: the largest of the process's windows.
    QString window() {
        QString id;
        if (!waitFor([&] {
                const auto windows = desktop_.windowsOf(pid());
                if (!windows.isEmpty())
                    id = windows.first().first;
                return !id.isEmpty();
            },
                     30))
            fail("the player showed no window");
        return id;
    }
    // Clicks the strip's button of `section`, found by its label in the window.
    void openSection(LibrarySection section) {
        const QString id = window();
        const QImage look = desktop_.look(id);
        // The strip is the compact window's last row.
        const int bottom = look.height() - 3, top = look.height() - SectionToggleStrip::kHeight + 4;
        const QList<QRect> labels = labelsInRow(look, top, bottom);
        const QList<LibrarySection> order = LibrarySections::toggleStripSections();
        if (labels.size() != order.size())
            fail(qPrintable(QStringLiteral("the section strip shows %1 labels, not %2")
                                .arg(labels.size())
                                .arg(order.size())));
        desktop_.click(id, labels[order.indexOf(section)].center());
    }

private:
    const XDesktop& desktop_;
    PlayerHome home_;
    QProcess process_;
};

void waitUntilPlaying(test::PulseTestServer& pulse, Player& player, int state = 1) {
    if (!waitFor([&] { return streamState(pulse, player.pid()) == state || !player.isRunning(); }, 60) ||
        !player.isRunning())
        player.fail(state == 1 ? "the player did not start playing" : "the player did not pause");
}

void paused(test::PulseTestServer& pulse, const XDesktop& desktop, const QString& file) {
    Player player(desktop, file);
    waitUntilPlaying(pulse, player);
    const QString window = player.window();
    QThread::sleep(3);  // the launch's own work (import, first paints)
    desktop.key(window, QStringLiteral("space"));
    waitUntilPlaying(pulse, player, 0);
    QThread::sleep(3);
    const double closed = cpuPercent(player.pid(), kPausedSeconds);
    std::printf("# paused, compact window: kavio %.3f %%\n", closed);

    const int windowsBefore = int(desktop.windowsOf(player.pid()).size());
    player.openSection(LibrarySection::study);
    // The consent question opens its own window beside the player's.
    if (!waitFor([&] { return int(desktop.windowsOf(player.pid()).size()) > windowsBefore; }, 30))
        player.fail("the study section asked no consent question");
    QThread::sleep(3);  // the drawer's animation and the section's first paints
    const double open = cpuPercent(player.pid(), kPausedSeconds);
    std::printf("# paused, study section open, consent question waiting: kavio %.3f %%\n", open);
    if (streamState(pulse, player.pid()) == 1)
        player.fail("the track played on");
    report("playback.paused_cpu.study_closed_pct", closed);
    report("playback.paused_cpu.study_open_pct", open);
    report("playback.paused_cpu_pct", std::max(closed, open));
}

// "artist - title" at least `times` the title box wide, in the title's font.
std::pair<QString, QString> longTitle(double times) {
    const QFontMetricsF metrics(ThemeTokens::systemFont(14, QFont::DemiBold));
    const QString artist = QStringLiteral("The Kavio Bench Orchestra and Choir");
    QString title = QStringLiteral("A Song");
    const QStringList words = {QStringLiteral("Whose"), QStringLiteral("Name"), QStringLiteral("Goes"),
                               QStringLiteral("On"), QStringLiteral("and")};
    for (int i = 0; metrics.horizontalAdvance(artist + QStringLiteral(" - ") + title) < times * kTitleBoxWidth; ++i)
        title += QLatin1Char(' ') + words[i % words.size()];
    return {artist, title};
}

bool tagTitle(const QString& path, const QString& artist, const QString& title) {
    TagLib::FLAC::File file(QFile::encodeName(path).constData());
    if (!file.isValid())
        return false;
    file.xiphComment(true)->setTitle(TagLib::String(title.toStdString(), TagLib::String::UTF8));
    file.xiphComment(true)->setArtist(TagLib::String(artist.toStdString(), TagLib::String::UTF8));
    return file.save();
}

// Whether the title moves: two looks of its band a little apart differ.
bool titleMoves(const XDesktop& desktop, const QString& window) {
    for (int attempt = 0; attempt < 12; ++attempt) {
        const QImage first = desktop.look(window).copy(kTitleBand);
        QThread::msleep(300);
        if (desktop.look(window).copy(kTitleBand) != first)
            return true;
    }
    return false;
}

void scrollingTitle(test::PulseTestServer& pulse, const XDesktop& desktop, const QString& plain,
                    const QString& folder) {
    const QString file = folder + QStringLiteral("/long-title.flac");
    const auto [artist, title] = longTitle(3.0);
    if (!QFile::copy(plain, file) || !tagTitle(file, artist, title))
        qFatal("could not write the long-titled music");
    Player player(desktop, file);
    waitUntilPlaying(pulse, player);
    const QString window = player.window();
    QThread::sleep(3);
    desktop.key(window, QStringLiteral("space"));
    waitUntilPlaying(pulse, player, 0);
    if (!titleMoves(desktop, window))
        player.fail("the long title does not scroll");
    QThread::sleep(2);
    const double paused = cpuPercent(player.pid(), kTitleSeconds);
    std::printf("# paused, scrolling title: kavio %.3f %% (load %s)\n", paused, qPrintable(loadAverage()));
    std::fflush(stdout);

    const QImage pausedStatus = desktop.look(window).copy(kStatusLine);
    desktop.click(window, kStopButton);
    // The line under the disc says so.
    if (!waitFor([&] { return desktop.look(window).copy(kStatusLine) != pausedStatus || !player.isRunning(); }, 30) ||
        !player.isRunning() || streamState(pulse, player.pid()) == 1)
        player.fail("the Stop button did not stop the track");
    if (!titleMoves(desktop, window))
        player.fail("the long title does not scroll when stopped");
    QThread::sleep(2);
    const double stopped = cpuPercent(player.pid(), kTitleSeconds);
    std::printf("# stopped, scrolling title: kavio %.3f %% (load %s)\n", stopped, qPrintable(loadAverage()));
    report("playback.paused_cpu.scrolling_title_pct", paused);
    report("playback.stopped_cpu.scrolling_title_pct", stopped);
}

struct StageFigures {
    double ours = 0, reference = 0;
};

StageFigures stage(test::PulseTestServer& pulse, const XDesktop& desktop, const QString& file, const char* scene) {
    Player player(desktop, file, {QStringLiteral("playerStageScenePreference=") + QLatin1String(scene)});
    QProcess reference;
    startPlaybin(reference, file);
    if (!reference.waitForStarted(10000))
        qFatal("could not start playbin");
    waitUntilPlaying(pulse, player);
    if (!waitFor([&] { return streamState(pulse, reference.processId()) == 1; }, 60))
        qFatal("playbin did not start playing");
    QThread::sleep(3);
    player.openSection(LibrarySection::stage);
    QThread::sleep(3);  // the drawer's animation, the scene's first frames
    const long ticks = sysconf(_SC_CLK_TCK);
    const long ours0 = cpuTicks(player.pid()), ref0 = cpuTicks(reference.processId());
    const double start = wallSeconds();
    QThread::msleep(int(kStageSeconds * 1000));
    const long ours1 = cpuTicks(player.pid()), ref1 = cpuTicks(reference.processId());
    const double elapsed = wallSeconds() - start;
    if (streamState(pulse, player.pid()) != 1 || streamState(pulse, reference.processId()) != 1)
        player.fail("a player stopped before the end of the measurement");
    test::endProcess(reference);
    const auto pct = [&](long a, long b) { return double(b - a) / double(ticks) / elapsed * 100.0; };
    return {pct(ours0, ours1), pct(ref0, ref1)};
}

}  // namespace

int main(int argc, char** argv) {
    // A GUI application for the title's font metrics (offscreen, as bench/run.sh runs it).
    QGuiApplication app(argc, argv);
    TempHome scratch;
    std::printf("# load average before: %s\n", qPrintable(loadAverage()));
    test::PulseTestServer pulse;
    if (!pulse.isRunning())
        qFatal("no PulseAudio server for the bench");
    XDesktop desktop;
    if (desktop.display().isEmpty())
        qFatal("no X server with a window manager for the bench");

    const QString plain = scratch.path() + QStringLiteral("/noise.flac");
    const QString covered = scratch.path() + QStringLiteral("/noise-cover.flac");
    if (!writeNoiseFlac(plain, 600) || !QFile::copy(plain, covered) ||
        !tagFrontCover(covered, makeTexturedCover(7, 1000, 400, 120, 90, QColor(200, 90, 40))))
        qFatal("could not write the music");

    if (wanted(QStringLiteral("paused")))
        paused(pulse, desktop, plain);
    if (wanted(QStringLiteral("scrolling_title")))
        scrollingTitle(pulse, desktop, plain, scratch.path());

    double scenes = 0, references = 0;
    for (const char* scene : RawValues<PlayerStageScenePreference>::names) {
        if (QByteArray(scene) == "off" || !(wanted(QStringLiteral("stage")) || wanted(QLatin1String(scene))))
            continue;
        const StageFigures f = stage(pulse, desktop, covered, scene);
        std::printf("# stage %s: kavio %.2f %%, playbin %.2f %%\n", scene, f.ours, f.reference);
        report((QByteArray("stage.window_cpu.") + scene).constData(), f.ours);
        scenes += f.ours;
        references += f.reference;
    }
    if (references > 0)
        report("stage.window_cpu.playbin_ratio", scenes / references);
    std::printf("# load average after: %s\n", qPrintable(loadAverage()));
    return 0;
}
