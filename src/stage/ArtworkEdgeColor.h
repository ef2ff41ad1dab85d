#pragma once

#include <QColor>
#include <QHash>
#include <QImage>
#include <optional>

namespace corvanel {

// The colour a cover's edge gives its shadow: the most vivid pixel of the
// 4-pixel border of a small thumbnail, when vivid enough; otherwise none
// (the accent then). Pure, any thread.
struct ArtworkEdgeColor {
    static constexpr int kThumbnailSide = 32;
    static constexpr int kBorder = 4;
    static constexpr double kMinimumScore = 0.25;
    static constexpr int kCacheLimit = 32;

    // The border pixel with the strictly highest (0.7·max + 0.3)·saturation,
    // visited row by row; none when the best is not above 0.25. An image
    // larger than the thumbnail is scaled down first.
    static std::optional<QColor> extract(const QImage& image);
    static double score(const QColor& color);
};

// Shadow colours by artwork hash: at most 32, emptied (not trimmed) when full.
class ArtworkEdgeColorCache {
public:
    std::optional<QColor> find(quint64 key) const;
    void insert(quint64 key, const QColor& color);
    int size() const { return int(colors_.size()); }
    static quint64 key(const QByteArray& data);

private:
    QHash<quint64, QColor> colors_;
};

}  // namespace corvanel
