/*
 * Builds the text keys under which covers are cached, one for the bytes and one for the bytes at a
 * decoded size, and rounds that size.
 */
#include "ui/kit/ArtworkKeys.h"

#include <cmath>

namespace corvanel {

QString hexEncodedString(QByteArrayView bytes) { return QString::fromLatin1(bytes.toByteArray().toHex()); }

std::optional<QString> artworkCacheKey(const std::optional<QByteArray>& data, const QString& nameSpace) {
    if (!data)
        return std::nullopt;
    const QByteArrayView bytes(*data);
    // Shorter data is used whole on both sides: 10 bytes give head and tail the same 20 hex
    // digits.
    const qsizetype edge = std::min<qsizetype>(16, bytes.size());
    return nameSpace + QStringLiteral("|bytes:") + QString::number(bytes.size()) + QLatin1Char('|') +
           hexEncodedString(bytes.first(edge)) + QLatin1Char('|') + hexEncodedString(bytes.last(edge));
}

int artworkPixelSize(double maxPixelDimension) {
    if (!std::isfinite(maxPixelDimension))
        return 1;
    // QImage sides are ints; larger requests decode at full size anyway.
    const double n = std::ceil(maxPixelDimension);
    if (n < 1.0)
        return 1;
    // Limited before the cast, since converting a double beyond int's range is undefined; 63.2
    // becomes 64.
    return n > 1e9 ? 1000000000 : int(n);
}

QString artworkPixelCacheKey(const QString& artworkKey, double maxPixelDimension) {
    return artworkKey + QStringLiteral("|px:") + QString::number(artworkPixelSize(maxPixelDimension));
}

}  // namespace corvanel
