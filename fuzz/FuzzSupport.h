#pragma once
// What the fuzz targets share: the input as text, and a check that stops the
// run (a finding) with a message.

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace corvanel::fuzz {

inline QByteArray bytes(const uint8_t* data, size_t size) {
    return QByteArray(reinterpret_cast<const char*>(data), qsizetype(size));
}

inline QString utf8(const uint8_t* data, size_t size) { return QString::fromUtf8(bytes(data, size)); }

// Splits the input at its first NUL byte into two texts.
inline std::pair<QString, QString> twoTexts(const uint8_t* data, size_t size) {
    const QByteArray all = bytes(data, size);
    const qsizetype nul = all.indexOf('\0');
    if (nul < 0)
        return {QString::fromUtf8(all), QString()};
    return {QString::fromUtf8(all.left(nul)), QString::fromUtf8(all.mid(nul + 1))};
}

inline void require(bool condition, const char* what, const QString& detail = QString()) {
    if (condition)
        return;
    std::fprintf(stderr, "fuzz check failed: %s\n%s\n", what, detail.toUtf8().constData());
    std::abort();
}

}  // namespace corvanel::fuzz
