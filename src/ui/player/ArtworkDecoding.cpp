/*
 * Decodes encoded picture bytes into a bounded, paint-ready QImage, optionally through a cache.
 * The size in pixels is normalised first, then one decoder does the work for both entry points.
 * Failure at any stage gives an empty optional, and only a successful decode is stored.
 */
#include "ui/player/ArtworkDecoding.h"

#include "ui/player/ArtworkImageCache.h"
#include "ui/player/ArtworkKeys.h"

#include <QBuffer>
#include <QImageReader>
#include <algorithm>

namespace corvanel {
namespace {

// Megabytes one decode may allocate; a 30000 x 30000 picture that cannot be
// decoded at a reduced scale is refused instead of taking gigabytes.
constexpr int kAllocationLimitMiB = 128;

// Scales both sides by one factor and never enlarges. With a limit of 600, 3000 x 2000 becomes 600
// x 400; with a limit of 100, 5000 x 2 becomes 100 x 1, as the floor of 1 keeps a thin picture
// from vanishing.
QSize fitted(QSize size, int maxSide) {
    const int longer = std::max(size.width(), size.height());
    if (longer <= maxSide)
        return size;
    const double scale = double(maxSide) / longer;
    return QSize(std::max(1, qRound(size.width() * scale)), std::max(1, qRound(size.height() * scale)));
}

}  // namespace

std::optional<QImage> decodeArtworkThumbnail(const QByteArray& data, int maxPixelSize) {
    if (data.isEmpty())
        return std::nullopt;
    maxPixelSize = std::max(1, maxPixelSize);
    QByteArray bytes = data;  // shares, no copy
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::ReadOnly))
        return std::nullopt;
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    reader.setAllocationLimit(kAllocationLimitMiB);
    reader.setDecideFormatFromContent(true);
    // The size is asked for before the read because the scaled size only takes effect if set by
    // then. It describes the picture before rotation, but a quarter turn merely swaps the sides,
    // so the limit on the longer one still holds.
    const QSize stored = reader.size();
    if (stored.isValid() && !stored.isEmpty()) {
        const QSize target = fitted(stored, maxPixelSize);
        if (target != stored)
            reader.setScaledSize(target);
    }
    QImage image = reader.read();
    if (image.isNull())
        return std::nullopt;
    // Catches pictures that are still too large after the read, such as those whose size was not
    // known beforehand.
    if (std::max(image.width(), image.height()) > maxPixelSize)
        image = image.scaled(fitted(image.size(), maxPixelSize), Qt::KeepAspectRatio, Qt::SmoothTransformation);
    // One fast format for painting, whatever the file held (CMYK, indexed ...).
    const QImage::Format format = image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32;
    if (image.format() != format)
        image = image.convertToFormat(format);
    // A conversion that cannot get its memory leaves a null image, so the result is checked a
    // second time.
    if (image.isNull())
        return std::nullopt;
    return image;
}

std::optional<QImage> decodeArtworkImage(const QByteArray& data, double maxPixelDimension) {
    return decodeArtworkThumbnail(data, artworkPixelSize(maxPixelDimension));
}

std::optional<QImage> decodeAndCacheArtwork(const QByteArray& data, const QString& artworkKey, double maxPixelDimension,
                                            ArtworkImageCache* cache) {
    ArtworkImageCache& store = cache ? *cache : ArtworkImageCache::shared();
    // The key combines artwork and size, so one picture can be cached at several sizes. A hit
    // returns before the data is looked at.
    const QString key = artworkPixelCacheKey(artworkKey, maxPixelDimension);
    if (auto cached = store.object(key))
        return cached;
    auto image = decodeArtworkImage(data, maxPixelDimension);
    if (!image)
        return std::nullopt;
    store.insert(key, *image);
    return image;
}

}  // namespace corvanel
