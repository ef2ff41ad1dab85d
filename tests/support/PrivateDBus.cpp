/*
 * Starts dbus-daemon in the foreground and reads the address it prints on standard output. That
 * address doubles as the sign that the bus is up, so an early return leaves it empty.
 */
#include "support/PrivateDBus.h"

#include "support/EndProcess.h"
#include "support/EventLoopWait.h"

#include <QStandardPaths>

namespace corvanel::test {

PrivateDBus::PrivateDBus() {
    const QString program = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
    if (program.isEmpty())
        return;
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_.start(program, {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--nopidfile"),
                             QStringLiteral("--print-address=1")});
    if (!process_.waitForStarted(5000))
        return;
    QByteArray line;
    runEventsUntil(
        [&] {
            // Output can arrive in pieces, so it is gathered until a newline comes or the daemon
            // exits.
            line += process_.readAllStandardOutput();
            return line.contains('\n') || process_.state() == QProcess::NotRunning;
        },
        10000);
    address_ = QString::fromUtf8(line).section(QLatin1Char('\n'), 0, 0).trimmed();
}

PrivateDBus::~PrivateDBus() { endProcess(process_); }

}  // namespace corvanel::test
