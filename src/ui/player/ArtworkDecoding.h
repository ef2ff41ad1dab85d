#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>
#include <optional>

namespace corvanel {

class ArtworkImageCache;

// The picture in `data` decoded with its orientation applied and scaled so
// that its longer side is at most `maxPixelSize` (never enlarged). JPEG
// decodes at a reduced DCT scale; an image whose decode would need more than
// the allocation limit, or bytes that are no picture, give none.
std::optional<QImage> decodeArtworkThumbnail(const QByteArray& data, int maxPixelSize);

// The same for a size in pixels, P = max(1, ceil(maxPixelDimension)).
std::optional<QImage> decodeArtworkImage(const QByteArray& data, double maxPixelDimension);

// The cached image of the key at this size, else a decode that is stored in
// `cache` (the shared one when null) at its bitmap cost; failures store nothing.
// Runs on the decode threads.
std::optional<QImage> decodeAndCacheArtwork(const QByteArray& data, const QString& artworkKey, double maxPixelDimension,
                                            ArtworkImageCache* cache = nullptr);

}  // namespace corvanel
