/*
 * Folds a text's UTF-8 bytes into a 64-bit number and writes it in base 36.
 */
#include "platform/text/StableHashKey.h"

#include <QByteArray>

namespace corvanel {

QString stableHashKey(const QString& text) {
    quint64 h = 0x14650FB0739D0383ULL;
    const QByteArray bytes = text.toUtf8();
    for (const char c : bytes) {
        // Without the cast, bytes above 0x7F would be sign-extended where char is signed, giving
        // other names.
        h ^= static_cast<unsigned char>(c);
        h *= 0x100000001B3ULL;
    }
    return QString::number(h, 36);
}

}  // namespace corvanel
