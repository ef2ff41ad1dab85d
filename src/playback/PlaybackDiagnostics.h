#pragma once

#include <QString>
#include <QUuid>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QObject;

namespace corvanel {

class SystemLog;

// The playback timeline: one line of key=value fields per event, written to
// the system log (identifier "com.corvanel.app", category "playback.timeline")
// and appended to the size-capped file "kavio-playback.log" in the data folder.
// Values are cleaned before they are written: line breaks become spaces, a
// value holding a "/" is replaced by "<redacted-path>" and long values are cut
// to 120 characters. Safe to call from any thread.
class PlaybackDiagnostics {
public:
    // Further key=value fields, written after the standard ones in this order.
    using ExtraValues = std::vector<std::pair<QString, QString>>;

    static constexpr qint64 kDefaultFileLogCapBytes = 1024 * 1024;
    static constexpr int kMaxValueLength = 120;

    // The file log "kavio-playback.log" in the data folder.
    PlaybackDiagnostics();
    // The file log at `fileLogPath` (none: no file log), trimmed to stay
    // under `fileLogCapBytes`.
    PlaybackDiagnostics(std::optional<QString> fileLogPath, qint64 fileLogCapBytes);
    ~PlaybackDiagnostics();
    PlaybackDiagnostics(const PlaybackDiagnostics&) = delete;
    PlaybackDiagnostics& operator=(const PlaybackDiagnostics&) = delete;

    // The process-wide instance, created on first use; its creation is the
    // zero of every elapsed value.
    static PlaybackDiagnostics& shared();
    // Replaces the process-wide instance (tests); nullptr restores lazy creation.
    static void setShared(std::unique_ptr<PlaybackDiagnostics> diagnostics);

    // Records one event. `event` is a dotted lower-case name ("audio.play.request"),
    // `backend` "audio", "video" or "podcast-streaming", the states usually
    // PlaybackState::diagnosticName() or a session status. Never fails.
    void recordEvent(const QString& event, const QString& source,
                     const std::optional<QString>& reason = std::nullopt,
                     const std::optional<QUuid>& trackID = std::nullopt,
                     const std::optional<QString>& backend = std::nullopt,
                     const std::optional<QString>& oldState = std::nullopt,
                     const std::optional<QString>& newState = std::nullopt,
                     const ExtraValues& extra = {});

    // Prints "📝 [<source>] <message>" on the console (and keeps a cleaned
    // copy in the file log).
    static void note(const QString& message, const QString& source);

    // Records the network going offline or online again, as the network
    // status monitor posts it, in the shared instance ("network.status.change")
    // while `context` lives. Main thread.
    static void recordNetworkStatusChanges(QObject* context);

    // Events recorded within `seconds` from now carry startup=1.
    void openStartupWindow(double seconds);

    // The cleaned form of one field value.
    static QString cleanValue(const QString& value);

    // Where the file log is written; none without one.
    std::optional<QString> fileLogPath() const;

private:
    QString composeLine(const QString& event, const QString& source, const std::optional<QString>& reason,
                        const std::optional<QUuid>& trackID, const std::optional<QString>& backend,
                        const std::optional<QString>& oldState, const std::optional<QString>& newState,
                        const ExtraValues& extra) const;
    void appendToFileLog(const QString& text);

    struct Private;
    std::unique_ptr<Private> d;
};

}  // namespace corvanel
