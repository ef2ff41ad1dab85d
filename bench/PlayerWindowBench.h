#pragma once
// What the benchmarks of the real player window share: an X server of their
// own with a window manager, the player's folders, process CPU from /proc,
// and a person's hands (xdotool clicks and keys, a look at the window).
#include "BenchSupport.h"

#include "support/EndProcess.h"
#include "support/PulseTestServer.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRect>
#include <QTemporaryDir>
#include <QThread>
#include <QUrl>
#include <algorithm>
#include <taglib/flacfile.h>
#include <taglib/flacpicture.h>
#include <taglib/xiphcomment.h>
#include <unistd.h>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

namespace corvanel::bench {

// utime + stime in clock ticks of a process, or of one of its threads.
inline long cpuTicks(qint64 pid, qint64 thread = 0) {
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

inline QString loadAverage() {
    QFile f(QStringLiteral("/proc/loadavg"));
    return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()).trimmed() : QString();
}

// Waits up to `seconds` for `done`, looking every 100 ms.
inline bool waitFor(const std::function<bool()>& done, double seconds) {
    const double until = wallSeconds() + seconds;
    while (!done()) {
        if (wallSeconds() > until)
            return false;
        QThread::msleep(100);
    }
    return true;
}

// An X server of our own on the first free display number from `first`, with
// openbox managing its windows as a desktop would.
class XDesktop {
public:
    explicit XDesktop(int first = 140) {
        for (int n = first; n < first + 60; ++n) {
            if (QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(n)) ||
                QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(n)))
                continue;
            server_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            server_.setStandardOutputFile(QProcess::nullDevice());
            server_.start(QStringLiteral("Xvfb"), {QStringLiteral(":%1").arg(n), QStringLiteral("-screen"),
                                                   QStringLiteral("0"), QStringLiteral("1280x1024x24"),
                                                   QStringLiteral("-nolisten"), QStringLiteral("tcp")});
            if (!server_.waitForStarted(5000))
                return;
            if (waitFor([&] { return QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(n)) ||
                                     server_.state() != QProcess::Running; },
                        10) &&
                server_.state() == QProcess::Running) {
                display_ = QStringLiteral(":%1").arg(n);
                break;
            }
            test::endProcess(server_);
        }
        if (display_.isEmpty())
            return;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), display_);
        manager_.setProcessEnvironment(env);
        manager_.setStandardOutputFile(QProcess::nullDevice());
        manager_.setStandardErrorFile(QProcess::nullDevice());
        manager_.start(QStringLiteral("openbox"), {});
        // openbox has taken the screen once it names itself on the root window.
        if (!manager_.waitForStarted(5000) ||
            !waitFor([&] { return run({QStringLiteral("xprop"), QStringLiteral("-root"),
                                       QStringLiteral("_NET_SUPPORTING_WM_CHECK")})
                                  .contains(QStringLiteral("window id")); },
                     10))
            display_.clear();
    }
    ~XDesktop() {
        test::endProcess(manager_);
        test::endProcess(server_);
    }
    QString display() const { return display_; }

    // Runs an X client on this display; its standard output.
    QString run(const QStringList& command) const {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), display_);
        p.setProcessEnvironment(env);
        p.setStandardErrorFile(QProcess::nullDevice());
        p.start(command.first(), command.mid(1));
        p.waitForFinished(10000);
        return QString::fromUtf8(p.readAllStandardOutput());
    }
    // The visible windows of a process, largest first.
    QList<std::pair<QString, QRect>> windowsOf(qint64 pid) const {
        QList<std::pair<QString, QRect>> out;
        const QString ids = run({QStringLiteral("xdotool"), QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                 QStringLiteral("--pid"), QString::number(pid)});
        for (const QString& id : ids.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            const QString shape = run({QStringLiteral("xdotool"), QStringLiteral("getwindowgeometry"),
                                       QStringLiteral("--shell"), id.trimmed()});
            QRect r;
            for (const QString& line : shape.split(QLatin1Char('\n'))) {
                const QString value = line.section(QLatin1Char('='), 1);
                if (line.startsWith(QLatin1String("X=")))
                    r.moveLeft(value.toInt());
                else if (line.startsWith(QLatin1String("Y=")))
                    r.moveTop(value.toInt());
                else if (line.startsWith(QLatin1String("WIDTH=")))
                    r.setWidth(value.toInt());
                else if (line.startsWith(QLatin1String("HEIGHT=")))
                    r.setHeight(value.toInt());
            }
            if (r.width() > 8 && r.height() > 8)
                out.append({id.trimmed(), r});
        }
        std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
            return a.second.width() * a.second.height() > b.second.width() * b.second.height();
        });
        return out;
    }
    // What the window shows now.
    QImage look(const QString& window) const {
        QTemporaryDir dir;
        const QString file = dir.path() + QStringLiteral("/look.png");
        run({QStringLiteral("import"), QStringLiteral("-window"), window, file});
        return QImage(file);
    }
    void click(const QString& window, const QPoint& at) const {
        run({QStringLiteral("xdotool"), QStringLiteral("windowactivate"), QStringLiteral("--sync"), window});
        run({QStringLiteral("xdotool"), QStringLiteral("mousemove"), QStringLiteral("--window"), window,
             QString::number(at.x()), QString::number(at.y()), QStringLiteral("click"), QStringLiteral("1")});
        // The pointer leaves, as a person's hand would: no hover glow stays lit.
        run({QStringLiteral("xdotool"), QStringLiteral("mousemove"), QStringLiteral("1270"), QStringLiteral("1014")});
    }
    void key(const QString& window, const QString& keys) const {
        run({QStringLiteral("xdotool"), QStringLiteral("windowactivate"), QStringLiteral("--sync"), window});
        run({QStringLiteral("xdotool"), QStringLiteral("key"), keys});
    }

private:
    QProcess server_;
    QProcess manager_;
    QString display_;
};

// The labels of a row of text buttons in `look` (between the rows `top` and
// `bottom`), left to right: runs of bright columns, gaps of a few pixels apart.
inline QList<QRect> labelsInRow(const QImage& look, int top, int bottom) {
    QList<QRect> labels;
    if (look.isNull())
        return labels;
    const QRgb background = look.pixel(2, (top + bottom) / 2);
    const auto ink = [&](int x) {
        for (int y = std::max(top, 0); y < std::min(bottom, look.height()); ++y) {
            const QRgb c = look.pixel(x, y);
            const int d = std::max({std::abs(qRed(c) - qRed(background)), std::abs(qGreen(c) - qGreen(background)),
                                    std::abs(qBlue(c) - qBlue(background))});
            if (d > 60)
                return true;
        }
        return false;
    };
    int start = -1, last = -100;
    for (int x = 0; x < look.width(); ++x) {
        if (!ink(x))
            continue;
        if (start < 0 || x - last > 6) {
            if (start >= 0)
                labels.append(QRect(start, top, last - start + 1, bottom - top));
            start = x;
        }
        last = x;
    }
    if (start >= 0)
        labels.append(QRect(start, top, last - start + 1, bottom - top));
    return labels;
}

// The player's folders for one run.
struct PlayerHome {
    PlayerHome() {
        for (const char* var : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"})
            QDir().mkpath(path(var));
        QFile::setPermissions(path("XDG_RUNTIME_DIR"),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    QString path(const char* var) const { return dir.path() + QLatin1Char('/') + QLatin1String(var); }
    // These folders, the given X display, and a bus of nobody's, so that the
    // launch hands nothing to another Kavio.
    QProcessEnvironment environment(const QString& display) const {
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
    // Lines of the settings file, written before the player starts.
    void writeSettings(const QString& folderName, const QStringList& lines) const {
        const QString folder = path("XDG_CONFIG_HOME") + QLatin1Char('/') + folderName;
        QDir().mkpath(folder);
        QFile conf(folder + QStringLiteral("/Corvanel.conf"));
        if (!conf.open(QIODevice::WriteOnly))
            qFatal("could not write the player's settings");
        conf.write(("[General]\n" + lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8());
    }
    QTemporaryDir dir;
};

// Tags a FLAC file with a front cover, as a person's tagged album has.
inline bool tagFrontCover(const QString& path, const QByteArray& jpeg) {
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

// The pulse server's stream of a process: 1 playing, 0 corked, -1 none.
inline int streamState(test::PulseTestServer& pulse, qint64 pid) {
    QString out;
    if (!pulse.pactl({QStringLiteral("list"), QStringLiteral("sink-inputs")}, &out))
        return -1;
    for (const QString& block : out.split(QStringLiteral("Sink Input #"))) {
        if (block.contains(QStringLiteral("application.process.id = \"%1\"").arg(pid)))
            return block.contains(QStringLiteral("Corked: no")) ? 1 : 0;
    }
    return -1;
}

// Starts the reference beside the player: gst-launch-1.0's playbin playing
// `file` to the default sink, with no display and no video window.
inline void startPlaybin(QProcess& reference, const QString& file) {
    QProcessEnvironment plain = QProcessEnvironment::systemEnvironment();
    plain.remove(QStringLiteral("DISPLAY"));
    reference.setProcessEnvironment(plain);
    reference.setStandardOutputFile(QProcess::nullDevice());
    reference.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    reference.start(QStringLiteral("gst-launch-1.0"),
                    {QStringLiteral("-q"), QStringLiteral("playbin"),
                     QStringLiteral("uri=") + QString::fromUtf8(QUrl::fromLocalFile(file).toEncoded()),
                     QStringLiteral("video-sink=fakesink")});
}

// Percent of a core that `pid` spends over `seconds` from now.
inline double cpuPercent(qint64 pid, double seconds) {
    const long ticks = sysconf(_SC_CLK_TCK);
    const long before = cpuTicks(pid);
    const double start = wallSeconds();
    QThread::msleep(int(seconds * 1000));
    const long after = cpuTicks(pid);
    return double(after - before) / double(ticks) / (wallSeconds() - start) * 100.0;
}

}  // namespace corvanel::bench
