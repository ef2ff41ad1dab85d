/*
 * Lists a folder through the POSIX directory calls, working on raw name bytes so that entries
 * whose names do not decode can still be examined. Each entry takes its kind from readdir where
 * that is given and from lstat otherwise; only links cost a further stat, for their target. A
 * listing is complete or absent: a read error partway discards what was gathered.
 */
#include "platform/files/DirectoryListing.h"

#include "platform/files/FileNames.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>

namespace corvanel {
namespace {

DirectoryEntry::Kind kindOfMode(mode_t mode) {
    if (S_ISDIR(mode))
        return DirectoryEntry::Kind::directory;
    if (S_ISREG(mode))
        return DirectoryEntry::Kind::file;
    if (S_ISLNK(mode))
        return DirectoryEntry::Kind::symlink;
    return DirectoryEntry::Kind::special;
}

DirectoryEntry::Kind kindOfType(unsigned char type) {
    switch (type) {
    case DT_DIR:
        return DirectoryEntry::Kind::directory;
    case DT_REG:
        return DirectoryEntry::Kind::file;
    case DT_LNK:
        return DirectoryEntry::Kind::symlink;
    case DT_FIFO:
    case DT_SOCK:
    case DT_CHR:
    case DT_BLK:
        return DirectoryEntry::Kind::special;
    // Some file systems report DT_UNKNOWN; list() then asks lstat.
    default:
        return DirectoryEntry::Kind::unknown;
    }
}

DirectoryEntry::Kind statKind(const QByteArray& path, bool follow) {
    struct stat info {};
    const int rc = follow ? ::stat(path.constData(), &info) : ::lstat(path.constData(), &info);
    return rc == 0 ? kindOfMode(info.st_mode) : DirectoryEntry::Kind::unknown;
}

}  // namespace

std::optional<QList<DirectoryEntry>> DirectoryListing::list(const QString& folderPath, QString* error) {
    QByteArray folder = QFile::encodeName(folderPath);
    DIR* dir = ::opendir(folder.constData());
    if (!dir) {
        if (error)
            *error = QString::fromLocal8Bit(std::strerror(errno));
        return std::nullopt;
    }
    if (!folder.endsWith('/'))
        folder += '/';
    // The slash is added only when missing, so "/" stays "/" while "/a" becomes "/a/".
    const QString prefix = folderPath.endsWith(QLatin1Char('/')) ? folderPath : folderPath + QLatin1Char('/');
    QList<DirectoryEntry> entries;
    errno = 0;
    while (const dirent* item = ::readdir(dir)) {
        const char* raw = item->d_name;
        if (std::strcmp(raw, ".") == 0 || std::strcmp(raw, "..") == 0)
            continue;
        DirectoryEntry entry;
        const QByteArray rawName(raw);
        const QString decoded = QFile::decodeName(rawName);
        entry.nameIsFaithful = FileNames::isFaithful(rawName, decoded);
        entry.name = entry.nameIsFaithful ? decoded : FileNames::readable(rawName);
        entry.path = prefix + decoded;
        entry.kind = kindOfType(item->d_type);
        // Built from the undecoded bytes, because a lossy decoded name would lead stat to another
        // path or none.
        const QByteArray rawPath = folder + raw;
        if (!entry.nameIsFaithful)
            entry.rawPath = rawPath;
        if (entry.kind == DirectoryEntry::Kind::unknown)
            entry.kind = statKind(rawPath, false);
        if (entry.kind == DirectoryEntry::Kind::symlink)
            entry.target = statKind(rawPath, true);
        entries << entry;
        // readdir returns null both at the end and on failure, and only errno tells them apart.
        // The stat of a dangling link above leaves ENOENT behind, which would make a normal end
        // look like a failed read.
        errno = 0;
    }
    // Saved first because closedir may overwrite errno.
    const int readError = errno;
    ::closedir(dir);
    if (readError != 0) {
        if (error)
            *error = QString::fromLocal8Bit(std::strerror(readError));
        return std::nullopt;
    }
    return entries;
}

DirectoryEntry::Kind DirectoryListing::kindOf(const QString& path) {
    return statKind(QFile::encodeName(path), true);
}

}  // namespace corvanel
