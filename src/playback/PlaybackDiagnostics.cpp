/*
 * Writes playback events as single key=value lines to the system log and to a size-limited log
 * file. recordEvent composes a cleaned line and hands it on; note skips the system log and goes to
 * the console and the file. Appending opens the file on first use and trims it before a line would
 * take it past the cap. The start-up window and the file state have separate locks, so composing a
 * line does not wait for file writes. The shared instance is made on demand and can be replaced.
 */
#include "playback/PlaybackDiagnostics.h"

#include "model/NetworkStatusMonitor.h"
#include "platform/dispatch/Clock.h"
#include "platform/files/AppPaths.h"
#include "platform/notify/Console.h"
#include "platform/notify/NotificationCenter.h"
#include "platform/notify/SystemLog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QSaveFile>
#include <QTextBoundaryFinder>
#include <cmath>
#include <limits>

namespace corvanel {
namespace {

const QString kFileLogName = QStringLiteral("kavio-playback.log");
const QString kRedactedPath = QStringLiteral("<redacted-path>");

QMutex& sharedMutex() {
    static QMutex m;
    return m;
}
// Must be used with sharedMutex held; the lock covers both creating and replacing the instance.
std::unique_ptr<PlaybackDiagnostics>& sharedSlot() {
    static std::unique_ptr<PlaybackDiagnostics> instance;
    return instance;
}

// Field names come from code, but a stray space or "=" would break the
// key=value form of the line.
QString cleanKey(const QString& key) {
    QString out;
    out.reserve(key.size());
    for (const QChar c : key) {
        const bool plain = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
                           c == u'.' || c == u'_' || c == u'-';
        out += plain ? c : QChar(u'_');
    }
    return out;
}

QString wallTimestamp() {
    return Clock::shared().now().toLocalTime().toString(QStringLiteral("HH:mm:ss.zzz"));
}

}  // namespace

struct PlaybackDiagnostics::Private {
    SystemLog logger{QStringLiteral("com.corvanel.app"), QStringLiteral("playback.timeline")};

    QMutex windowLock;  // guards the two start-up window fields
    double startupWindowStart = 0;
    // Minus infinity keeps every event outside the window until openStartupWindow sets an end.
    double startupWindowEnd = -std::numeric_limits<double>::infinity();

    QMutex fileLock;  // guards everything below
    std::optional<QString> fileLogPath;
    qint64 fileLogCap = kDefaultFileLogCapBytes;
    // Tracks the size of the open file, so that an append need not ask the file system; openFile
    // sets it.
    qint64 fileLogByteCount = 0;
    QFile file;
    bool fileOpenFailed = false;

    bool openFile();
    void trimFile();
};

// Call with fileLock held. Returns true at once when the file is already open, and false for good
// after a failed open or when no path was given.
bool PlaybackDiagnostics::Private::openFile() {
    if (file.isOpen())
        return true;
    if (!fileLogPath || fileOpenFailed)
        return false;
    AppPaths::ensureDir(QFileInfo(*fileLogPath).absolutePath());
    file.setFileName(*fileLogPath);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append)) {
        fileOpenFailed = true;  // do not retry on every event
        return false;
    }
    // The log outlives the process: count what earlier runs left.
    fileLogByteCount = file.size();
    return true;
}

// Keeps the newest part of the log, about half the cap, from a line start.
void PlaybackDiagnostics::Private::trimFile() {
    // Closed first because the file is about to be replaced under the same name; the old handle
    // would go on writing to the old file.
    file.close();
    QByteArray kept;
    {
        QFile in(*fileLogPath);
        if (in.open(QIODevice::ReadOnly)) {
            const qint64 keep = fileLogCap / 2;
            if (in.size() > keep)
                in.seek(in.size() - keep);
            kept = in.readAll();
            // True when reading began past the start of the file. With a cap of 1024 and a file of
            // 1000 bytes, it begins at 488 and the kept 512 bytes probably start inside a line, so
            // everything up to the first newline goes. If there is no newline, nothing is kept.
            if (in.pos() - kept.size() > 0) {
                const qsizetype newline = kept.indexOf('\n');
                kept = newline < 0 ? QByteArray() : kept.mid(newline + 1);
            }
        }
    }
    QSaveFile out(*fileLogPath);
    if (out.open(QIODevice::WriteOnly)) {
        out.write(kept);
        if (!out.commit()) {
            // Could not replace it: start over rather than grow past the cap.
            QFile::remove(*fileLogPath);
        }
    }
    fileLogByteCount = 0;
    // Opens the new file for appending and sets the byte count to its actual size.
    openFile();
}

PlaybackDiagnostics::PlaybackDiagnostics()
    : PlaybackDiagnostics(AppPaths::dataDir() + QLatin1Char('/') + kFileLogName, kDefaultFileLogCapBytes) {}

PlaybackDiagnostics::PlaybackDiagnostics(std::optional<QString> fileLogPath, qint64 fileLogCapBytes)
    : d(std::make_unique<Private>()) {
    d->startupWindowStart = Clock::shared().monotonicSeconds();
    d->fileLogPath = std::move(fileLogPath);
    // A cap below 1024 bytes, zero and negative ones included, is raised to 1024.
    d->fileLogCap = std::max<qint64>(fileLogCapBytes, 1024);
}

PlaybackDiagnostics::~PlaybackDiagnostics() = default;

PlaybackDiagnostics& PlaybackDiagnostics::shared() {
    QMutexLocker lock(&sharedMutex());
    auto& slot = sharedSlot();
    if (!slot)
        slot = std::make_unique<PlaybackDiagnostics>();
    return *slot;
}

void PlaybackDiagnostics::setShared(std::unique_ptr<PlaybackDiagnostics> diagnostics) {
    QMutexLocker lock(&sharedMutex());
    // Destroys the previous instance, so a reference from an earlier shared() must not be used
    // after this. Passing null makes the next shared() build a default one.
    sharedSlot() = std::move(diagnostics);
}

std::optional<QString> PlaybackDiagnostics::fileLogPath() const {
    QMutexLocker lock(&d->fileLock);
    return d->fileLogPath;
}

void PlaybackDiagnostics::recordNetworkStatusChanges(QObject* context) {
    NotificationCenter::defaultCenter().addObserver(
        NetworkStatusMonitor::kOfflineDidChangeNotification, context, [](const Notification& notification) {
            const bool offline = notification.userInfo.value(NetworkStatusMonitor::kIsOfflineKey).toBool();
            // Looks up the shared instance at each change, so events follow a replacement made
            // after the observer was added.
            shared().recordEvent(QStringLiteral("network.status.change"), QStringLiteral("NetworkStatusMonitor"),
                                 offline ? QStringLiteral("offline") : QStringLiteral("online"));
        });
}

void PlaybackDiagnostics::openStartupWindow(double seconds) {
    if (!std::isfinite(seconds))
        return;
    const double now = Clock::shared().monotonicSeconds();
    QMutexLocker lock(&d->windowLock);
    // A later call replaces the end rather than adding to it, and a negative length closes the
    // window. The start is untouched: elapsed times still count from construction.
    d->startupWindowEnd = now + seconds;
}

QString PlaybackDiagnostics::cleanValue(const QString& value) {
    QString cleaned = value;
    cleaned.replace(QLatin1Char('\n'), QLatin1Char(' '));
    cleaned.replace(QLatin1Char('\r'), QLatin1Char(' '));
    // One slash anywhere replaces the whole value, so "a/b" is redacted just like a file path.
    if (cleaned.contains(QLatin1Char('/')))
        return kRedactedPath;
    // Count user-perceived characters: an emoji or a letter with combining
    // marks is one, whatever its UTF-16 length.
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, cleaned);
    int count = 0;
    qsizetype cutAt = -1;
    while (graphemes.toNextBoundary() >= 0) {
        ++count;
        // Remembers where to cut while counting on: only a text that proves longer than the limit
        // is shortened, and with the three dots it comes to exactly kMaxValueLength characters. A
        // text right at the limit is returned whole.
        if (count == kMaxValueLength - 3)
            cutAt = graphemes.position();
        if (count > kMaxValueLength)
            return cleaned.left(cutAt) + QStringLiteral("...");
    }
    return cleaned;
}

QString PlaybackDiagnostics::composeLine(const QString& event, const QString& source,
                                         const std::optional<QString>& reason, const std::optional<QUuid>& trackID,
                                         const std::optional<QString>& backend,
                                         const std::optional<QString>& oldState,
                                         const std::optional<QString>& newState, const ExtraValues& extra) const {
    const double now = Clock::shared().monotonicSeconds();
    double elapsed = 0;
    bool inStartup = false;
    {
        // Both window fields are read under one short lock; the formatting below needs none.
        QMutexLocker lock(&d->windowLock);
        elapsed = now - d->startupWindowStart;
        inStartup = now <= d->startupWindowEnd;
    }
    QStringList fields;
    // Nine is the number of fixed fields when all the optional ones are present.
    fields.reserve(9 + qsizetype(extra.size()));
    // These five fields appear in every line, with an empty reason when none is given; the
    // optional ones below are left out when absent.
    fields << QStringLiteral("event=") + cleanValue(event) << QStringLiteral("source=") + cleanValue(source)
           << QStringLiteral("reason=") + cleanValue(reason.value_or(QString()))
           << QStringLiteral("startup=") + (inStartup ? QStringLiteral("1") : QStringLiteral("0"))
           << QStringLiteral("elapsed=") + QString::asprintf("%.3f", elapsed);
    if (backend)
        fields << QStringLiteral("backend=") + cleanValue(*backend);
    if (trackID)
        fields << QStringLiteral("trackID=") + trackID->toString(QUuid::WithoutBraces).toUpper();
    if (oldState)
        fields << QStringLiteral("old=") + cleanValue(*oldState);
    if (newState)
        fields << QStringLiteral("new=") + cleanValue(*newState);
    for (const auto& [key, value] : extra) {
        const QString name = cleanKey(key);
        // cleanKey replaces characters without removing them, so only an empty key is skipped
        // here.
        if (!name.isEmpty())
            fields << name + QLatin1Char('=') + cleanValue(value);
    }
    return fields.join(QLatin1Char(' '));
}

void PlaybackDiagnostics::recordEvent(const QString& event, const QString& source,
                                      const std::optional<QString>& reason, const std::optional<QUuid>& trackID,
                                      const std::optional<QString>& backend, const std::optional<QString>& oldState,
                                      const std::optional<QString>& newState, const ExtraValues& extra) {
    const QString line = composeLine(event, source, reason, trackID, backend, oldState, newState, extra);
    // The level check affects the system log only; the file gets the line either way.
    if (d->logger.isEnabled(SystemLog::Level::info))
        d->logger.log(SystemLog::Level::info, line);
    appendToFileLog(line);
}

void PlaybackDiagnostics::note(const QString& message, const QString& source) {
    Console::print(QStringLiteral("📝 [") + source + QStringLiteral("] ") + message);
    // Cleaning removes line breaks from the message, so a note takes one line in the file.
    shared().appendToFileLog(QStringLiteral("NOTE source=") + cleanValue(source) + QLatin1Char(' ') +
                             cleanValue(message));
}

void PlaybackDiagnostics::appendToFileLog(const QString& text) {
    // Encoded before the checks below because the cap counts bytes, and a character outside ASCII
    // takes more than one in UTF-8.
    const QByteArray bytes = (wallTimestamp() + QLatin1Char(' ') + text + QLatin1Char('\n')).toUtf8();
    QMutexLocker lock(&d->fileLock);
    if (!d->openFile())
        return;
    if (bytes.size() > d->fileLogCap / 2)
        return;  // never happens with cleaned values; keeps the cap a hard limit
    // Trimmed before writing: with a cap of 1024, 1000 bytes in the file and a line of 100, the
    // file first shrinks to at most 512 and then grows to at most 612.
    if (d->fileLogByteCount + bytes.size() > d->fileLogCap)
        d->trimFile();
    // trimFile closes the file and may have failed to open it again.
    if (!d->file.isOpen())
        return;
    const qint64 written = d->file.write(bytes);
    // Hands the line to the system now, so it is not lost in the process's buffer if the program
    // crashes.
    d->file.flush();
    // write returns -1 on an error, which must not lower the count.
    if (written > 0)
        d->fileLogByteCount += written;
}

}  // namespace corvanel
