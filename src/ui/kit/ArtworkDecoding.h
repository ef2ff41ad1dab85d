#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>
#include <optional>

namespace corvanel {

class ArtworkImageCache;

// The picture in `data` decoded upright and scaled so that its longer side is
// at most P = max(1, ceil(maxPixelDimension)) pixels (never enlarged), in a
// format that paints fast (see makeArtworkImage); none for bytes that are no
// picture or too large to decode.
std::optional<QImage> decodeArtworkImage(const QByteArray& data, double maxPixelDimension);

// The cached image of the key at this size, else a decode that is stored in
// `cache` (the shared one when null) at its bitmap cost; failures store nothing.
// Runs on the decode threads.
std::optional<QImage> decodeAndCacheArtwork(const QByteArray& data, const QString& artworkKey, double maxPixelDimension,
                                            ArtworkImageCache* cache = nullptr);

}  // namespace corvanel
