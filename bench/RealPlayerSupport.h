#pragma once
// What the benchmarks that run the real player in a window share: an X
// server of their own (with openbox on it when installed), the application's
// folders for one run, and the load average to print beside the figures.
#include "BenchSupport.h"

#include "support/EndProcess.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

namespace corvanel::bench {

inline QString loadAverage() {
    QFile f(QStringLiteral("/proc/loadavg"));
    return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()).trimmed() : QString();
}

// An Xvfb of our own on the first free display number from `first`, with
// openbox managing its windows when it is installed.
class OwnXServer {
public:
    explicit OwnXServer(int first = 140) {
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
            const double until = wallSeconds() + 10;
            while (wallSeconds() < until && server_.state() == QProcess::Running) {
                if (QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(n))) {
                    display_ = QStringLiteral(":%1").arg(n);
                    startWindowManager();
                    return;
                }
                QThread::msleep(20);
            }
            test::endProcess(server_);
        }
    }
    ~OwnXServer() {
        test::endProcess(windowManager_);
        test::endProcess(server_);
    }
    QString display() const { return display_; }

private:
    void startWindowManager() {
        const QString openbox = QStandardPaths::findExecutable(QStringLiteral("openbox"));
        if (openbox.isEmpty())
            return;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), display_);
        windowManager_.setProcessEnvironment(env);
        windowManager_.setStandardOutputFile(QProcess::nullDevice());
        windowManager_.setStandardErrorFile(QProcess::nullDevice());
        windowManager_.start(openbox, {});
        windowManager_.waitForStarted(5000);
        QThread::msleep(300);  // it takes the screen before the first window maps
    }

    QProcess server_;
    QProcess windowManager_;
    QString display_;
};

// The application's folders for one run of the player.
struct PlayerHome {
    PlayerHome() {
        for (const char* var : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"})
            QDir().mkpath(path(var));
        QFile::setPermissions(path("XDG_RUNTIME_DIR"),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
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

}  // namespace corvanel::bench
