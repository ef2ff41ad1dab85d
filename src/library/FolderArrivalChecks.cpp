/*
 * Holds back a file that has just arrived until two looks at its size, taken
 * kStabilityDelaySeconds apart, agree. scheduleDelayedImport notes the size and starts a timer.
 * When it fires, checkFileStableAndQueue starts another round if the size moved, and otherwise
 * reads the first bytes and hands the file with its playlists to the import queue. The two share
 * pendingImports_, which is keyed by local path, so a file has at most one check waiting.
 */
#include "library/FolderArrivalChecks.h"

#include "library/FolderImportQueue.h"
#include "library/FolderPathRules.h"
#include "platform/dispatch/Clock.h"
#include "platform/notify/SystemLog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <optional>

namespace corvanel {
namespace {

// Nothing means that no regular file is at the path, which also covers a folder. An empty file
// still gives a size, 0, so callers must test the optional and not the number.
std::optional<qint64> fileSize(const QString& path) {
    const QFileInfo info(path);
    if (!info.exists() || !info.isFile())
        return std::nullopt;
    return info.size();
}

}  // namespace

FolderArrivalChecks::FolderArrivalChecks(const SystemLog& log, FolderImportQueue& imports, QObject* parent)
    : QObject(parent), log_(log), imports_(imports) {}

FolderArrivalChecks::~FolderArrivalChecks() {
    // The timers were handed out by the shared clock, so they are cancelled here instead of being
    // left to fire for an object that is gone.
    for (const PendingImport& pending : std::as_const(pendingImports_)) {
        if (pending.timer)
            pending.timer->cancel();
    }
}

void FolderArrivalChecks::cancelBelow(const QString& folderPath) {
    const QString folder = QDir::cleanPath(folderPath);
    // erase gives the iterator after the removed entry, so the loop steps forward itself only when
    // the entry stays.
    for (auto pending = pendingImports_.begin(); pending != pendingImports_.end();) {
        // The keys are the paths as the events spelled them. Both sides are cleaned for the
        // comparison, while the stored key keeps its spelling.
        if (FolderPathRules::isBelow(QDir::cleanPath(pending.key()), folder)) {
            if (pending->timer)
                pending->timer->cancel();
            log_.log(SystemLog::Level::debug,
                     QStringLiteral("Cancelled pending import: %1").arg(SystemLog::privateValue(pending.key())));
            pending = pendingImports_.erase(pending);
        } else {
            ++pending;
        }
    }
}

// A new event for a file that is already waiting starts its wait again, with the playlists of the
// newer call. With the delay of 2 s, events at 0 s and 1.5 s give one check at 3.5 s, since the
// timer due at 2 s is cancelled.
void FolderArrivalChecks::scheduleDelayedImport(const QUrl& url, const QSet<QUuid>& playlistIDs) {
    const QString path = url.toLocalFile();
    if (auto it = pendingImports_.find(path); it != pendingImports_.end() && it->timer) {
        it->timer->cancel();
        log_.log(SystemLog::Level::debug,
                 QStringLiteral("Cancelled previous import task for: %1").arg(SystemLog::privateValue(url.fileName())));
    }
    // This size is the baseline that the check compares with when the timer fires.
    const std::optional<qint64> size = fileSize(path);
    if (!size) {
        log_.log(SystemLog::Level::error,
                 QStringLiteral("Cannot get file size for: %1").arg(SystemLog::privateValue(url.fileName())));
        return;
    }
    log_.log(SystemLog::Level::debug, QStringLiteral("Scheduling delayed import for: %1 (size: %2 bytes)")
                                          .arg(SystemLog::privateValue(url.fileName()))
                                          .arg(*size));
    // The callback tests this pointer before the call, so a timer that outlives the object does
    // nothing.
    QPointer<FolderArrivalChecks> self(this);
    const qint64 seen = *size;
    auto timer = std::make_shared<TimerHandle>(
        Clock::shared().schedule(kStabilityDelaySeconds, this, [self, url, seen, playlistIDs] {
            if (self)
                self->checkFileStableAndQueue(url, seen, playlistIDs);
        }));
    // Inserting under the same path replaces the entry whose timer was cancelled above.
    pendingImports_.insert(path, PendingImport{seen, timer});
}

// The second look at a waiting file. Say 4,000,000 bytes were seen when it was scheduled. If
// 6,500,000 are there now, a new round starts with 6,500,000 as its baseline, and the file moves
// on once a later look finds the same number again. A file that vanished or became unreadable is
// dropped with a log line.
void FolderArrivalChecks::checkFileStableAndQueue(const QUrl& url, qint64 previousSize,
                                                  const QSet<QUuid>& playlistIDs) {
    const QString path = url.toLocalFile();
    if (!QFileInfo::exists(path)) {
        log_.log(SystemLog::Level::error,
                 QStringLiteral("File no longer exists: %1").arg(SystemLog::privateValue(url.fileName())));
        pendingImports_.remove(path);
        return;
    }
    const std::optional<qint64> size = fileSize(path);
    if (!size) {
        log_.log(SystemLog::Level::error,
                 QStringLiteral("Cannot get current file size: %1").arg(SystemLog::privateValue(url.fileName())));
        pendingImports_.remove(path);
        return;
    }
    // Any difference counts, so a file that shrank, perhaps because it is being written anew,
    // waits as well.
    if (*size != previousSize) {
        log_.log(SystemLog::Level::debug, QStringLiteral("File still changing: %1 (%2 → %3 bytes)")
                                              .arg(SystemLog::privateValue(url.fileName()))
                                              .arg(previousSize)
                                              .arg(*size));
        // The pending entry is not removed first: it is replaced by the new round, so isPending
        // keeps answering true and a scan goes on leaving the file to this check.
        scheduleDelayedImport(url, playlistIDs);
        return;
    }
    // The wait is over whichever way the next test goes, so the entry leaves before the file can
    // reach the import queue.
    pendingImports_.remove(path);
    if (!isValidAudioFile(url)) {
        log_.log(SystemLog::Level::error, QStringLiteral("File appears incomplete (invalid header): %1")
                                              .arg(SystemLog::privateValue(url.fileName())));
        return;
    }
    log_.log(SystemLog::Level::info,
             QStringLiteral("File stable and valid, queuing import: %1").arg(SystemLog::privateValue(url.fileName())));
    imports_.enqueue(url, playlistIDs);
}

// False means that the file could not be opened or gave fewer than four bytes. The extension,
// compared in lower case, picks which marks are looked for.
bool FolderArrivalChecks::isValidAudioFile(const QUrl& url) {
    QFile file(url.toLocalFile());
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // Twelve bytes reach the furthest mark compared below: four bytes at offset 8 end at 12. A
    // shorter file simply gives fewer.
    const QByteArray head = file.read(12);
    if (head.size() < 4)
        return false;
    const QString extension = QFileInfo(url.toLocalFile()).suffix().toLower();
    // Compares four bytes at an offset and answers false when the head ends before them. A mark at
    // offset 4 therefore needs at least 8 bytes read.
    auto at = [&head](int offset, const char* magic) {
        return head.size() >= offset + 4 && head.mid(offset, 4) == QByteArray(magic, 4);
    };
    // Either an ID3 tag or a frame sync: the first byte 0xFF and the top three bits of the second
    // set, so 0xFB passes and 0xD0 does not. The casts matter where char is signed, since 0xFF
    // would otherwise compare as -1.
    if (extension == QLatin1String("mp3") &&
        (head.startsWith("ID3") || (uchar(head[0]) == 0xFF && uchar(head[1]) >= 0xE0)))
        return true;
    if ((extension == QLatin1String("m4a") || extension == QLatin1String("aac")) && at(4, "ftyp"))
        return true;
    if (extension == QLatin1String("flac") && at(0, "fLaC"))
        return true;
    if (extension == QLatin1String("wav") && at(0, "RIFF") && at(8, "WAVE"))
        return true;
    if ((extension == QLatin1String("aiff") || extension == QLatin1String("aif")) && at(0, "FORM") && at(8, "AIFF"))
        return true;
    if (extension == QLatin1String("caf") && at(0, "caff"))
        return true;
    SystemLog(QStringLiteral("Corvanel"), QStringLiteral("FolderMonitor"))
        .log(SystemLog::Level::debug, QStringLiteral("Unknown format or cannot validate: %1").arg(extension));
    return true;
}

}  // namespace corvanel
