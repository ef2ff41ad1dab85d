#pragma once

#include <QString>
#include <functional>

namespace corvanel {

// A logger of the system journal, named by a subsystem and a category
// ("com.corvanel.app", "playback.timeline"). Entries go to journald with the
// subsystem as SYSLOG_IDENTIFIER and both names as fields CORVANEL_SUBSYSTEM
// and CORVANEL_CATEGORY, so `journalctl -t com.corvanel.app` finds them.
// Without journald (or without libsystemd at build time) entries are dropped.
class SystemLog {
public:
    enum class Level { debug, info, notice, error, fault };

    struct Entry {
        QString subsystem;
        QString category;
        Level level;
        QString message;
    };

    SystemLog(QString subsystem, QString category);

    const QString& subsystem() const { return subsystem_; }
    const QString& category() const { return category_; }

    // Whether entries of this level are kept (debug entries are not, unless
    // CORVANEL_LOG_DEBUG is set in the environment).
    bool isEnabled(Level level) const;
    // Writes one entry; never fails. The message is written as given.
    void log(Level level, const QString& message) const;

    // Replaces the journal with a sink (tests); nullptr restores the journal.
    using Sink = std::function<void(const Entry&)>;
    static void setSink(Sink sink);

    // A path or name as the journal may hold it: shown only when
    // CORVANEL_LOG_PRIVATE is set, else "<private>".
    static QString privateValue(const QString& value);

private:
    QString subsystem_;
    QString category_;
};

}  // namespace corvanel
