/*
 * Sends each entry to one process-wide sink if one is installed, else to journald when built with
 * libsystemd. The sink and its mutex are function-local statics shared by all loggers, so
 * setSink() redirects every SystemLog at once. log() does not consult isEnabled(), so leaving out
 * debug entries is up to the caller.
 */
#include "platform/notify/SystemLog.h"

#include <QMutex>

#ifdef CORVANEL_HAVE_LIBSYSTEMD
#include <syslog.h>
#include <systemd/sd-journal.h>
#endif

namespace corvanel {
namespace {
QMutex& sinkMutex() {
    static QMutex m;
    return m;
}
SystemLog::Sink& installedSink() {
    static SystemLog::Sink sink;
    return sink;
}

#ifdef CORVANEL_HAVE_LIBSYSTEMD
int priority(SystemLog::Level level) {
    switch (level) {
    case SystemLog::Level::debug:
        return LOG_DEBUG;
    case SystemLog::Level::info:
        return LOG_INFO;
    case SystemLog::Level::notice:
        return LOG_NOTICE;
    case SystemLog::Level::error:
        return LOG_ERR;
    case SystemLog::Level::fault:
        return LOG_CRIT;
    }
    return LOG_INFO;
}
#endif
}  // namespace

QString SystemLog::privateValue(const QString& value) {
    // Read once, on the first call: changing the variable later in the process has no effect.
    static const bool shown = qEnvironmentVariableIsSet("CORVANEL_LOG_PRIVATE");
    return shown ? value : QStringLiteral("<private>");
}

SystemLog::SystemLog(QString subsystem, QString category)
    : subsystem_(std::move(subsystem)), category_(std::move(category)) {}

bool SystemLog::isEnabled(Level level) const {
    if (level != Level::debug)
        return true;
    static const bool debugWanted = qEnvironmentVariableIsSet("CORVANEL_LOG_DEBUG");
    return debugWanted;
}

void SystemLog::log(Level level, const QString& message) const {
    {
        // The sink runs with this non-recursive mutex held, so it must not call log() or setSink()
        // itself, or it would deadlock.
        QMutexLocker lock(&sinkMutex());
        if (installedSink()) {
            installedSink()(Entry{subsystem_, category_, level, message});
            return;
        }
    }
#ifdef CORVANEL_HAVE_LIBSYSTEMD
    // Named locals keep the UTF-8 bytes alive until sd_journal_send() has read the pointers.
    const QByteArray text = message.toUtf8();
    const QByteArray subsystem = subsystem_.toUtf8();
    const QByteArray category = category_.toUtf8();
    // Passed as "%s" arguments: the message is data, never a format.
    sd_journal_send("MESSAGE=%s", text.constData(), "PRIORITY=%i", priority(level), "SYSLOG_IDENTIFIER=%s",
                    subsystem.constData(), "CORVANEL_SUBSYSTEM=%s", subsystem.constData(),
                    "CORVANEL_CATEGORY=%s", category.constData(), nullptr);
#else
    Q_UNUSED(level);
#endif
}

void SystemLog::setSink(Sink sink) {
    QMutexLocker lock(&sinkMutex());
    installedSink() = std::move(sink);
}

}  // namespace corvanel
