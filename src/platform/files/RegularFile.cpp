/*
 * Reads, examines, removes and replaces files while looking at the entry at the path itself, not
 * at a link's target. read() opens first and checks the open descriptor, so type and size belong
 * to the very file it reads; the other queries use lstat on the path. Reading, removing and
 * writing put their reason into `error` when the caller passed one.
 */
#include "platform/files/RegularFile.h"

#include <QFile>
#include <QSaveFile>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corvanel {
namespace {

QString systemError(int code) { return QString::fromLocal8Bit(std::strerror(code)); }

void setError(QString* error, const QString& text) {
    if (error)
        *error = text;
}

}  // namespace

std::optional<QByteArray> RegularFile::read(const QString& path, qint64 maxBytes, QString* error) {
    // O_NOFOLLOW below rejects a link only as the last part of the path; links among the parent
    // folders are still followed.
    const QByteArray raw = QFile::encodeName(path);
    // O_NONBLOCK: opening a FIFO must not wait for a writer.
    const int fd = ::open(raw.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        setError(error, systemError(errno));
        return std::nullopt;
    }
    struct stat info {};
    // Asking the descriptor rather than the path leaves no gap in which the entry could be
    // exchanged.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        setError(error, QStringLiteral("Not a regular file"));
        return std::nullopt;
    }
    // Refused before any memory is set aside for the content.
    if (info.st_size > maxBytes) {
        ::close(fd);
        setError(error, QStringLiteral("File too large (%1 bytes)").arg(qint64(info.st_size)));
        return std::nullopt;
    }
    QByteArray data;
    data.resize(qsizetype(info.st_size));
    qsizetype filled = 0;
    for (;;) {
        // One byte more than the limit shows a file that grew meanwhile.
        if (data.size() - filled == 0) {
            // The buffer has reached maxBytes + 1 and is full, so the file is over the limit; the
            // check after the loop refuses it.
            if (data.size() > maxBytes)
                break;
            // With a limit of 10000, a file of 6000 bytes fills its buffer, which grows to
            // min(12000, 10001) = 10001; the next read returns 0 and the data is cut back to 6000.
            // The 4096 gives a file of reported size 0 room to be read.
            data.resize(std::min<qint64>(std::max<qint64>(data.size() * 2, 4096), maxBytes + 1));
        }
        const ssize_t n = ::read(fd, data.data() + filled, size_t(data.size() - filled));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            // Saved first, because close() may change errno.
            const int code = errno;
            ::close(fd);
            setError(error, systemError(code));
            return std::nullopt;
        }
        if (n == 0)
            break;
        filled += n;
    }
    ::close(fd);
    if (filled > maxBytes) {
        setError(error, QStringLiteral("File too large"));
        return std::nullopt;
    }
    data.truncate(filled);
    return data;
}

bool RegularFile::isRegular(const QString& path) {
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISREG(info.st_mode);
}

bool RegularFile::exists(const QString& path) {
    struct stat info {};
    // A failure of any kind, an unreachable parent folder included, counts as nothing there.
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0;
}

std::optional<qint64> RegularFile::size(const QString& path) {
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0 || !S_ISREG(info.st_mode))
        return std::nullopt;
    return qint64(info.st_size);
}

bool RegularFile::remove(const QString& path, QString* error) {
    // unlink() does not remove folders, so a folder at the path gives an error.
    if (::unlink(QFile::encodeName(path).constData()) == 0)
        return true;
    setError(error, systemError(errno));
    return false;
}

bool RegularFile::writeAtomically(const QString& path, const QByteArray& data, QString* error) {
    struct stat info {};
    const QByteArray raw = QFile::encodeName(path);
    if (::lstat(raw.constData(), &info) == 0) {
        // QSaveFile writes through a link to its target; the link goes instead.
        if (S_ISLNK(info.st_mode)) {
            if (::unlink(raw.constData()) != 0) {
                setError(error, systemError(errno));
                return false;
            }
        } else if (!S_ISREG(info.st_mode)) {
            setError(error, QStringLiteral("Not a regular file"));
            return false;
        }
    }
    // The data goes to a temporary file first, and commit() renames it over `path`; without a
    // commit the temporary file is discarded.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        setError(error, file.errorString());
        return false;
    }
    if (file.write(data) != data.size()) {
        setError(error, file.errorString());
        file.cancelWriting();
        return false;
    }
    // Success is known only here, since buffered data may still fail to reach the disk.
    if (!file.commit()) {
        setError(error, file.errorString());
        return false;
    }
    return true;
}

}  // namespace corvanel
