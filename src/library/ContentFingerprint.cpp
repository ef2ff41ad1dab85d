/*
 * Builds a text key from a file's size and a SHA-256 of its first bytes. compute only turns a
 * local URL into a path for computeForPath. A file of 1000000 bytes has its first 262144 hashed
 * and gives "v1:1000000:" and 64 hexadecimal digits.
 */
#include "library/ContentFingerprint.h"

#include "platform/files/FileBookmark.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

namespace corvanel {

std::optional<QString> ContentFingerprint::compute(const QUrl& url) {
    if (!url.isLocalFile())
        return std::nullopt;
    return computeForPath(url.toLocalFile());
}

std::optional<QString> ContentFingerprint::computeForPath(const QString& path) {
    FileAccessLease access(path);
    const bool granted = access.start();
    // Ends the access on each return path, but only if it was granted.
    struct EndAccess {
        FileAccessLease& lease;
        bool granted;
        ~EndAccess() {
            if (granted)
                lease.stop();
        }
    } endAccess{access, granted};

    const QFileInfo info(path);
    // Only regular files: a FIFO or device named like media would block or
    // never end.
    if (!info.exists() || !info.isFile())
        return std::nullopt;
    const qint64 size = info.size();
    if (size < 1)
        return std::nullopt;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray head = file.read(std::min(size, kHashedPrefixBytes));
    file.close();
    // The size was positive, so an empty result means that the read failed or the file has shrunk
    // since.
    if (head.isEmpty())
        return std::nullopt;
    const QByteArray digest = QCryptographicHash::hash(head, QCryptographicHash::Sha256).toHex();
    return QStringLiteral("v1:%1:%2").arg(size).arg(QString::fromLatin1(digest));
}

}  // namespace corvanel
