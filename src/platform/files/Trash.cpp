/*
 * Moves files to the Trash by renaming them on their own disk, and puts them back. moveToTrash()
 * picks a Trash folder on the file's device, makes its files/ and info/ folders, writes a record
 * that reserves a free name and only then renames the file. The Item it returns holds the three
 * paths restore() needs. Paths are handled as raw bytes and decoded mainly for messages, so the
 * byte overload also takes names that are not valid text.
 */
#include "platform/files/Trash.h"

#include "platform/dispatch/Clock.h"

#include <QDir>
#include <QFile>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corvanel {
namespace {

constexpr qsizetype kMaxNameBytes = 255;
const QByteArray kInfoSuffix = QByteArrayLiteral(".trashinfo");

QString errnoText(int code) { return QString::fromLocal8Bit(std::strerror(code)); }

void setError(QString* error, const QString& text) {
    if (error)
        *error = text;
}

// Where a failure goes: the English text for the log and its kind.
struct Failure {
    // Either pointer may be null; a default Failure drops the report altogether.
    QString* text = nullptr;
    Trash::Problem* problem = nullptr;
    void set(const QString& message, Trash::Problem kind) const {
        setError(text, message);
        if (problem)
            *problem = kind;
    }
};

// A failure while making or writing into the Trash folder.
Trash::Problem trashProblem(int code) {
    switch (code) {
        case EROFS:
            return Trash::Problem::readOnlyDisk;
        case ENOSPC:
        case EDQUOT:
            return Trash::Problem::diskFull;
        default:
            return Trash::Problem::trashUnusable;
    }
}

// A failure of the file itself (reading it, renaming it out of its folder).
Trash::Problem fileProblem(int code) {
    switch (code) {
        case EACCES:
        case EPERM:
            return Trash::Problem::permissionDenied;
        case EROFS:
            return Trash::Problem::readOnlyDisk;
        // The rename would have crossed a mount, so the chosen Trash does not fit, whatever the
        // file's own permissions.
        case EXDEV:
            return Trash::Problem::trashUnusable;
        default:
            return Trash::Problem::other;
    }
}

QString shown(const QByteArray& native) { return QFile::decodeName(native); }

// A real folder (not a link to one), made with `mode` when missing.
bool ensureFolder(const QByteArray& path, mode_t mode, const Failure& failure) {
    // Creating first and examining only on EEXIST leaves no gap between a test and the creation.
    if (::mkdir(path.constData(), mode) == 0)
        return true;
    // Kept because the lstat below can overwrite errno.
    const int code = errno;
    struct stat st{};
    if (code == EEXIST && ::lstat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode))
        return true;
    // Something other than a folder is in the way, so EEXIST is reported as ENOTDIR: "File exists"
    // would not explain the failure.
    failure.set(QStringLiteral("Cannot use the Trash folder %1: %2")
                    .arg(shown(path), errnoText(code == EEXIST ? ENOTDIR : code)),
                trashProblem(code == EEXIST ? ENOTDIR : code));
    return false;
}

QByteArray parentOf(const QByteArray& path) {
    const qsizetype slash = path.lastIndexOf('/');
    // "/a/b" gives "/a"; both "/a" and "/" give "/".
    return slash <= 0 ? QByteArray("/") : path.left(slash);
}

// The top folder of the volume holding `folder`.
QByteArray volumeTop(QByteArray folder, dev_t device) {
    // Climbs as long as the parent is on the same device. For "/media/usb/music" with "/media" on
    // another disk it stops at "/media/usb".
    while (folder != "/") {
        const QByteArray up = parentOf(folder);
        struct stat st{};
        if (::stat(up.constData(), &st) != 0 || st.st_dev != device)
            break;
        folder = up;
    }
    return folder;
}

struct TrashLocation {
    QByteArray folder;  // holds files/ and info/
    QByteArray top;     // empty for the home Trash (Path= is then absolute)
};

// A rename cannot cross disks, so the home Trash serves only files on its own device; for others a
// folder at the top of their volume is used.
std::optional<TrashLocation> trashFor(const QByteArray& path, dev_t device, const Failure& error) {
    const QByteArray home = QFile::encodeName(Trash::homeTrashPath());
    const QByteArray homeParent = parentOf(home);
    // The parent has to exist for its device to be known. The result is not checked because the
    // stat below fails if it is still missing.
    QDir().mkpath(QFile::decodeName(homeParent));
    struct stat st{};
    if (::stat(homeParent.constData(), &st) == 0 && st.st_dev == device) {
        if (!ensureFolder(home, 0700, error))
            return std::nullopt;
        return TrashLocation{home, {}};
    }
    const QByteArray top = volumeTop(parentOf(path), device);
    // Empty for the root, so that the paths below start with one slash and not two.
    const QByteArray prefix = top == "/" ? QByteArray() : top;
    const QByteArray uid = QByteArray::number(qulonglong(::getuid()));
    // An administrator's shared ".Trash" counts only when it is a real,
    // sticky folder; otherwise the user's own ".Trash-$uid".
    const QByteArray shared = prefix + "/.Trash";
    struct stat sharedStat{};
    if (::lstat(shared.constData(), &sharedStat) == 0 && S_ISDIR(sharedStat.st_mode) && (sharedStat.st_mode & S_ISVTX)) {
        const QByteArray mine = shared + '/' + uid;
        // A failure here is not final and is not reported: the user's own folder is tried next.
        if (ensureFolder(mine, 0700, Failure{}))
            return TrashLocation{mine, top};
    }
    const QByteArray own = prefix + "/.Trash-" + uid;
    if (!ensureFolder(own, 0700, error))
        return std::nullopt;
    // ensureFolder() also accepts a folder that was already there, so its owner has to be checked
    // before files go into it.
    struct stat ownStat{};
    if (::lstat(own.constData(), &ownStat) != 0 || ownStat.st_uid != ::getuid()) {
        error.set(QStringLiteral("The Trash folder %1 does not belong to this user").arg(shown(own)),
                  Trash::Problem::trashUnusable);
        return std::nullopt;
    }
    return TrashLocation{own, top};
}

// Cuts `bytes` to at most `limit` bytes without splitting a UTF-8 sequence.
QByteArray cutTo(const QByteArray& bytes, qsizetype limit) {
    if (bytes.size() <= limit)
        return bytes;
    qsizetype end = limit;
    // Bytes of the form 10xxxxxx continue a character, so the cut moves back to its first byte.
    // "aé" is 61 C3 A9: with a limit of 2 the cut would fall before A9, so it moves to 1 and
    // leaves "a".
    while (end > 0 && (uchar(bytes[end]) & 0xC0) == 0x80)
        --end;
    // With no character start to fall back on, the bytes are simply cut at the limit.
    return bytes.left(end > 0 ? end : limit);
}

// The n-th candidate name for `name` in the Trash: "song.mp3", then
// "song.2.mp3", "song.3.mp3"... always short enough for its .trashinfo.
QByteArray candidateName(const QByteArray& name, int n) {
    // 255 less the 10 bytes of ".trashinfo" leaves 245 for the name.
    const qsizetype room = kMaxNameBytes - kInfoSuffix.size();
    if (n <= 1)
        return cutTo(name, room);
    const qsizetype dot = name.lastIndexOf('.');
    // A leading dot, as in ".bashrc", starts no extension, nor does a tail longer than 16 bytes
    // with its dot.
    const bool hasExtension = dot > 0 && name.size() - dot <= 16;
    const QByteArray extension = hasExtension ? name.mid(dot) : QByteArray();
    const QByteArray stem = hasExtension ? name.left(dot) : name;
    const QByteArray suffix = '.' + QByteArray::number(n) + extension;
    // Only the stem is shortened, so the number and extension survive: for "song.mp3" and n = 2
    // the suffix ".2.mp3" takes 6 bytes and leaves 239 for the stem.
    return cutTo(stem, room - suffix.size()) + suffix;
}

bool writeAll(int fd, const QByteArray& data) {
    qsizetype done = 0;
    while (done < data.size()) {
        // write() may take only part of the data, so the loop goes on from `done`. On failure
        // errno is left for the caller.
        const ssize_t n = ::write(fd, data.constData() + done, size_t(data.size() - done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        done += n;
    }
    return true;
}

}  // namespace

QString Trash::homeTrashPath() {
    const QString data = qEnvironmentVariable("XDG_DATA_HOME");
    // A relative or unset XDG_DATA_HOME is ignored in favour of the default folder.
    const QString base = data.startsWith(QLatin1Char('/')) ? data : QDir::homePath() + QStringLiteral("/.local/share");
    return QDir::cleanPath(base) + QStringLiteral("/Trash");
}

QByteArray Trash::encodeInfoPath(const QByteArray& nativePath) {
    // Slashes stay as separators. A newline becomes "%0A", so that a name cannot break the
    // line-based record.
    return nativePath.toPercentEncoding("/");
}

std::optional<Trash::Item> Trash::moveToTrash(const QString& path, QString* error, Problem* problem) {
    // Makes the path absolute and strips a trailing slash, as the byte overload requires.
    return moveToTrash(QFile::encodeName(QDir::cleanPath(QDir::current().absoluteFilePath(path))), error, problem);
}

std::optional<Trash::Item> Trash::moveToTrash(const QByteArray& native, QString* errorText, Problem* problem) {
    const Failure error{errorText, problem};
    const QString path = shown(native);
    // The name is taken from after the last slash, so a trailing slash would leave it empty. A
    // zero byte would end the path early in the system calls and make them act on another file.
    if (!native.startsWith('/') || native.contains('\0') || native == "/" || native.endsWith('/')) {
        error.set(QStringLiteral("Cannot move %1 to the Trash").arg(path), Problem::other);
        return std::nullopt;
    }
    struct stat st{};
    // lstat, so that a link is itself moved to the Trash and its own device decides which one.
    if (::lstat(native.constData(), &st) != 0) {
        const int code = errno;
        error.set(QStringLiteral("%1: %2").arg(path, errnoText(code)), fileProblem(code));
        return std::nullopt;
    }
    const std::optional<TrashLocation> trash = trashFor(native, st.st_dev, error);
    if (!trash)
        return std::nullopt;
    const QByteArray filesDir = trash->folder + "/files";
    const QByteArray infoDir = trash->folder + "/info";
    if (!ensureFolder(filesDir, 0700, error) || !ensureFolder(infoDir, 0700, error))
        return std::nullopt;

    // On another volume the path is recorded relative to its top, so it still fits when the disk
    // is mounted elsewhere: "/media/usb/a/b.mp3" under "/media/usb" becomes "a/b.mp3". The home
    // Trash records the absolute path.
    QByteArray recorded = native;
    if (!trash->top.isEmpty() && trash->top != "/" && native.startsWith(trash->top + '/'))
        recorded = native.mid(trash->top.size() + 1);
    else if (!trash->top.isEmpty() && trash->top == "/")
        recorded = native.mid(1);
    const QByteArray info = "[Trash Info]\nPath=" + encodeInfoPath(recorded) + "\nDeletionDate=" +
                            Clock::shared().now().toLocalTime().toString(QStringLiteral("yyyy-MM-dd'T'hh:mm:ss")).toLatin1() +
                            '\n';
    const QByteArray name = native.mid(native.lastIndexOf('/') + 1);
    for (int n = 1; n < 10000; ++n) {
        const QByteArray candidate = candidateName(name, n);
        const QByteArray infoPath = infoDir + '/' + candidate + kInfoSuffix;
        // The record is made first and exclusively: it reserves the name.
        const int fd = ::open(infoPath.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            // Another trashed file holds this name, so the next number is tried, up to 9999.
            if (errno == EEXIST)
                continue;
            const int code = errno;
            error.set(QStringLiteral("Cannot write to the Trash: %1").arg(errnoText(code)), trashProblem(code));
            return std::nullopt;
        }
        const QByteArray trashedPath = filesDir + '/' + candidate;
        struct stat taken{};
        // rename() would silently replace a file already at this place.
        if (::lstat(trashedPath.constData(), &taken) == 0) {
            ::close(fd);
            ::unlink(infoPath.constData());
            continue;  // a file without its record: leave it alone
        }
        // The record is forced to disk before the file leaves its folder.
        const bool written = writeAll(fd, info) && ::fsync(fd) == 0;
        // Saved before close() and unlink() can change it; it is used only when writing failed.
        const int writeError = errno;
        ::close(fd);
        if (!written) {
            ::unlink(infoPath.constData());
            error.set(QStringLiteral("Cannot write to the Trash: %1").arg(errnoText(writeError)),
                      trashProblem(writeError));
            return std::nullopt;
        }
        // This is the last step, so a failure before it leaves the file where it was. If the
        // rename itself fails, the record is removed again and the name becomes free.
        if (::rename(native.constData(), trashedPath.constData()) != 0) {
            const int code = errno;
            ::unlink(infoPath.constData());
            error.set(QStringLiteral("Cannot move %1 to the Trash: %2").arg(path, errnoText(code)), fileProblem(code));
            return std::nullopt;
        }
        return Item{native, trashedPath, infoPath};
    }
    error.set(QStringLiteral("Cannot move %1 to the Trash: no free name").arg(path), Problem::trashUnusable);
    return std::nullopt;
}

bool Trash::restore(const Item& item, QString* error) {
    struct stat st{};
    // The place must be empty, since the rename below would overwrite what is there.
    if (::lstat(item.originalPath.constData(), &st) == 0) {
        setError(error, QStringLiteral("Cannot put %1 back: its place is taken").arg(shown(item.originalPath)));
        return false;
    }
    // The record is deleted only after this succeeds; on failure the file stays in the Trash with
    // its record intact.
    if (::rename(item.trashedPath.constData(), item.originalPath.constData()) != 0) {
        setError(error, QStringLiteral("Cannot put %1 back: %2").arg(shown(item.originalPath), errnoText(errno)));
        return false;
    }
    ::unlink(item.infoPath.constData());
    return true;
}

}  // namespace corvanel
