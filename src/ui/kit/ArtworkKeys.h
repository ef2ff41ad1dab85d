#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

namespace corvanel {

// The namespace every artwork view of the player uses.
inline const QString kPlayerArtworkNamespace = QStringLiteral("player-artwork");

// Two lower-case hex digits per byte, no separator.
QString hexEncodedString(QByteArrayView bytes);

// A name for a piece of artwork made from its length and its first and last
// 16 bytes: "<namespace>|bytes:<count>|<head hex>|<tail hex>". None for
// absent bytes.
std::optional<QString> artworkCacheKey(const std::optional<QByteArray>& data, const QString& nameSpace);

// The artwork key of one decoded size: "<key>|px:<P>", P = max(1, ceil(size)).
// A size that is not finite counts as 1.
QString artworkPixelCacheKey(const QString& artworkKey, double maxPixelDimension);

// max(1, ceil(size)) limited to what an image side can be; 1 for non-finite sizes.
int artworkPixelSize(double maxPixelDimension);

}  // namespace corvanel
