/*
 * Picks a vivid colour from the rim of a shrunken cover, and keeps such colours in a small table
 * keyed by a hash of bytes. The two halves do not call each other: the caller computes the key,
 * looks it up, and on a miss extracts and inserts.
 */
#include "stage/ArtworkEdgeColor.h"

#include <QCryptographicHash>
#include <algorithm>

namespace corvanel {

// Pure red gives (0.7 + 0.3) · 1 = 1.0, half-bright red 0.65, and any grey 0. Black is caught
// apart, as its saturation would divide by zero.
double ArtworkEdgeColor::score(const QColor& color) {
    const double r = color.redF(), g = color.greenF(), b = color.blueF();
    const double hi = std::max({r, g, b});
    const double lo = std::min({r, g, b});
    const double saturation = hi == 0 ? 0 : (hi - lo) / hi;
    return (0.7 * hi + 0.3) * saturation;
}

std::optional<QColor> ArtworkEdgeColor::extract(const QImage& source) {
    if (source.isNull() || source.width() <= 0 || source.height() <= 0)
        return std::nullopt;
    QImage image = source;
    if (image.width() > kThumbnailSide || image.height() > kThumbnailSide)
        image = image.scaled(kThumbnailSide, kThumbnailSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    // Premultiplied 8-bit RGBA, as the pixels would be drawn into a bitmap.
    image = image.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    const int w = image.width(), h = image.height();
    double best = -1;
    std::optional<QColor> bestColor;
    for (int y = 0; y < h; ++y) {
        const uchar* row = image.constScanLine(y);
        for (int x = 0; x < w; ++x) {
            if (!(x < kBorder || x >= w - kBorder || y < kBorder || y >= h - kBorder))
                continue;
            const uchar* px = row + 4 * x;
            // Alpha is not read: the premultiplied channels already carry it, so a fully
            // transparent pixel counts as black and scores 0.
            const QColor color(px[0], px[1], px[2]);
            const double s = score(color);
            if (s > best) {
                best = s;
                bestColor = color;
            }
        }
    }
    if (best > kMinimumScore)
        return bestColor;
    return std::nullopt;
}

std::optional<QColor> ArtworkEdgeColorCache::find(quint64 key) const {
    const auto it = colors_.constFind(key);
    if (it == colors_.constEnd())
        return std::nullopt;
    return *it;
}

void ArtworkEdgeColorCache::insert(quint64 key, const QColor& color) {
    // Replacing the colour of a known key adds no entry, so it must not empty a full table.
    if (colors_.size() >= ArtworkEdgeColor::kCacheLimit && !colors_.contains(key))
        colors_.clear();
    colors_.insert(key, color);
}

quint64 ArtworkEdgeColorCache::key(const QByteArray& data) {
    const QByteArray digest = QCryptographicHash::hash(data, QCryptographicHash::Sha1);
    quint64 k = 0;
    // The first eight digest bytes, the first one highest.
    for (int i = 0; i < 8; ++i)
        k = (k << 8) | quint8(digest[i]);
    return k;
}

}  // namespace corvanel
