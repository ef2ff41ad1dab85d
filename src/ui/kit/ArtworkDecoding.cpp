/*
 * Decodes cover bytes at a requested size and stores the result, so that a later request with the
 * same key and size can skip the decode.
 */
#include "ui/kit/ArtworkDecoding.h"

#include "platform/media/ArtworkJPEG.h"
#include "ui/kit/ArtworkImageCache.h"
#include "ui/kit/ArtworkKeys.h"

namespace corvanel {

std::optional<QImage> decodeArtworkImage(const QByteArray& data, double maxPixelDimension) {
    return makeArtworkImage(data, artworkPixelSize(maxPixelDimension));
}

std::optional<QImage> decodeAndCacheArtwork(const QByteArray& data, const QString& artworkKey, double maxPixelDimension,
                                            ArtworkImageCache* cache) {
    ArtworkImageCache& store = cache ? *cache : ArtworkImageCache::shared();
    const QString key = artworkPixelCacheKey(artworkKey, maxPixelDimension);
    // Looked up on the decode thread too: an earlier decode may have stored the picture after the
    // request missed the cache.
    if (auto cached = store.object(key))
        return cached;
    auto image = decodeArtworkImage(data, maxPixelDimension);
    if (!image)
        return std::nullopt;
    store.insert(key, *image);
    return image;
}

}  // namespace corvanel
