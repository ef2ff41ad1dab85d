/*
 * Decides whether a file lies in the app's media folder, and deletes it or moves it to the Trash
 * only if it does. The test compares paths with links resolved on both sides, and both ways of
 * removal act on the resolved path, not on the one passed in. Deletion reports its outcome in a
 * struct, while trashing returns an item or nothing and explains a refusal through optional
 * pointers.
 */
#include "library/AppManagedMedia.h"

#include "model/Track.h"
#include "platform/files/AppPaths.h"
#include "platform/notify/Console.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace corvanel {
// exists() follows links and is false when the target is gone, so isSymLink() is needed to notice
// the link itself.
bool AppManagedMedia::existsAt(const QString& path) {
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

QString AppManagedMedia::managedMediaDirectoryPath() {
    const QString media = QDir::cleanPath(AppPaths::mediaDir());
    // canonicalFilePath() is empty for a path that does not exist, so the cleaned path stands in
    // until the folder is there.
    const QString resolved = QFileInfo(media).canonicalFilePath();
    return resolved.isEmpty() ? media : resolved;
}

bool AppManagedMedia::isURLInsideManagedDirectory(const QUrl& url) {
    if (!url.isLocalFile())
        return false;
    // The trailing slash keeps siblings out: "/data/Media2/a.mp3" starts with "/data/Media" but
    // not with "/data/Media/".
    const QString managed = managedMediaDirectoryPath() + QLatin1Char('/');
    // Every link resolved: a link inside the folder that points out of it,
    // or a path that climbs out with "..", is outside.
    const QString resolved = QFileInfo(QDir::cleanPath(url.toLocalFile())).canonicalFilePath();
    // A file that does not exist resolves to an empty path and counts as outside.
    return !resolved.isEmpty() && resolved.startsWith(managed) && resolved.size() > managed.size();
}

std::optional<QString> AppManagedMedia::appManagedMediaPath(const Track& track) {
    const std::optional<QUrl> url = track.fileURL();
    if (!url || !isURLInsideManagedDirectory(*url))
        return std::nullopt;
    return QFileInfo(QDir::cleanPath(url->toLocalFile())).canonicalFilePath();
}

// Only the file is removed; the track is const here and keeps its URL.
AppManagedMedia::MediaFileDeletion AppManagedMedia::deleteAppManagedMediaFile(const Track& track) {
    MediaFileDeletion outcome;
    const std::optional<QUrl> url = track.fileURL();
    if (!url || !url->isLocalFile() || !existsAt(url->toLocalFile())) {
        outcome.skipped = true;
        return outcome;
    }
    const std::optional<QString> path = appManagedMediaPath(track);
    if (!path) {
        outcome.skipped = true;
        return outcome;
    }
    if (::unlink(QFile::encodeName(*path).constData()) != 0) {
        // errno has to be read first, before another call can overwrite it.
        const QString error = QString::fromLocal8Bit(std::strerror(errno));
        outcome.errors << (track.title().isNull() ? QStringLiteral("Unknown") : track.title()) + QStringLiteral(": ") +
                              error;
        Console::print(QStringLiteral("❌ Failed to delete app-managed media file: ") + error);
        return outcome;
    }
    Console::print(QStringLiteral("🗑️ Deleted app-managed media file: ") + url->fileName());
    outcome.deleted = true;
    return outcome;
}

std::optional<Trash::Item> AppManagedMedia::trashAppManagedFile(const QUrl& url, QString* error,
                                                                Trash::Problem* problem) {
    // Both out-pointers may be null, so each is tested before it is written.
    if (!isURLInsideManagedDirectory(url)) {
        if (error)
            *error = kExternalFileMessage;
        if (problem)
            *problem = Trash::Problem::other;
        return std::nullopt;
    }
    // The resolved path: the file that lies in the folder, never a link's target elsewhere.
    return Trash::moveToTrash(QFileInfo(QDir::cleanPath(url.toLocalFile())).canonicalFilePath(), error, problem);
}

}  // namespace corvanel
