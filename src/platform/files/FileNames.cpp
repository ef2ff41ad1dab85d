/*
 * Judges a file name by a round trip, encoding its decoded text and comparing bytes, and builds
 * the readable form on that test.
 */
#include "platform/files/FileNames.h"

#include <QFile>
#include <algorithm>

namespace corvanel {

bool FileNames::isFaithful(const QByteArray& rawName) { return isFaithful(rawName, QFile::decodeName(rawName)); }

bool FileNames::isFaithful(const QByteArray& rawName, const QString& decoded) {
    // Plain ASCII, most names, reads the same in every encoding.
    if (std::all_of(rawName.begin(), rawName.end(), [](char c) { return uchar(c) < 0x80; }))
        return true;
    return QFile::encodeName(decoded) == rawName;
}

QString FileNames::readable(const QByteArray& rawName) {
    if (isFaithful(rawName))
        return QFile::decodeName(rawName);
    // Byte by byte: the longest run that decodes cleanly is kept as text.
    QString out;
    qsizetype start = 0;
    while (start < rawName.size()) {
        qsizetype end = rawName.size();
        // Shrinks the run from the right until it survives the round trip; if not even one byte
        // does, `end` meets `start` and that byte is escaped. Under UTF-8, the bytes "caf" and E9
        // give "caf" and then "\xE9".
        while (end > start && !isFaithful(rawName.mid(start, end - start)))
            --end;
        if (end > start) {
            out += QFile::decodeName(rawName.mid(start, end - start));
            start = end;
            continue;
        }
        out += QStringLiteral("\\x") + QString::number(quint8(rawName[start]), 16).toUpper().rightJustified(2, u'0');
        ++start;
    }
    return out;
}

std::optional<QByteArray> FileNames::rawLocalPath(const QUrl& url) {
    if (!url.isLocalFile())
        return std::nullopt;
    // The fully encoded path is plain ASCII, so toLatin1() loses nothing, and "%E9" becomes the
    // byte E9 without passing through text.
    return QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
}

}  // namespace corvanel
