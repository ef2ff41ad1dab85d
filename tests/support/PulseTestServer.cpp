/*
 * Runs a pulseaudio process whose home, configuration and socket lie in a temporary folder. The
 * constructor saves PULSE_SERVER, starts the process, points the variable at the socket and waits
 * until pactl gets an answer. The destructor ends the process before it puts the variable back.
 */
#include "support/PulseTestServer.h"

#include "support/EndProcess.h"
#include "support/EventLoopWait.h"

#include <QFile>
#include <QProcessEnvironment>
#include <QStandardPaths>

namespace corvanel::test {

PulseTestServer::PulseTestServer() {
    // Read before any return, because the destructor restores the variable however far the setup
    // got.
    hadServer_ = qEnvironmentVariableIsSet("PULSE_SERVER");
    savedServer_ = qgetenv("PULSE_SERVER");
    const QString program = QStandardPaths::findExecutable(QStringLiteral("pulseaudio"));
    if (program.isEmpty() || !dir_.isValid())
        return;
    const QString socket = dir_.path() + QStringLiteral("/native");
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), dir_.path());
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir_.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir_.path());
    env.remove(QStringLiteral("PULSE_SERVER"));
    // Off the session bus: two servers would fight over its well-known name.
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
               QStringLiteral("unix:path=") + dir_.path() + QStringLiteral("/no-bus"));
    env.remove(QStringLiteral("DISPLAY"));
    process_.setProcessEnvironment(env);
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_.setStandardOutputFile(QProcess::nullDevice());
    // With -n the default startup script is skipped, so only the modules listed here are loaded at
    // startup. An idle time of -1 keeps the server up while no client is connected.
    process_.start(
        program,
        {QStringLiteral("-n"), QStringLiteral("--daemonize=no"), QStringLiteral("--exit-idle-time=-1"),
         QStringLiteral("--disable-shm=yes"), QStringLiteral("--use-pid-file=no"), QStringLiteral("--log-level=error"),
         QStringLiteral("-L"), QStringLiteral("module-native-protocol-unix socket=%1 auth-anonymous=1").arg(socket),
         QStringLiteral("-L"), QStringLiteral("module-null-sink sink_name=one sink_properties=device.description=One"),
         QStringLiteral("-L"),
         QStringLiteral("module-null-sink sink_name=two sink_properties=device.description=Two")});
    if (!process_.waitForStarted(5000))
        return;
    // Set before the wait below, because pactl finds the server through this variable, which it
    // inherits.
    qputenv("PULSE_SERVER", QByteArray("unix:") + QFile::encodeName(socket));
    // The socket file can exist before the server answers on it, so pactl must succeed too.
    running_ = runEventsUntil([&] { return QFile::exists(socket) && pactl({QStringLiteral("info")}); }, 10000);
}

PulseTestServer::~PulseTestServer() {
    stop();
    if (hadServer_)
        qputenv("PULSE_SERVER", savedServer_);
    else
        qunsetenv("PULSE_SERVER");
}

bool PulseTestServer::pactl(const QStringList& arguments, QString* output) {
    QProcess p;
    p.setStandardErrorFile(QProcess::nullDevice());
    p.start(QStringLiteral("pactl"), arguments);
    const bool ok = p.waitForFinished(5000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    if (output)
        *output = QString::fromUtf8(p.readAllStandardOutput());
    return ok;
}

void PulseTestServer::stop() {
    endProcess(process_);
    running_ = false;
}

}  // namespace corvanel::test
