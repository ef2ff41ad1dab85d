#pragma once

#include <QByteArray>
#include <QImage>
#include <optional>

namespace corvanel {

// Decodes picture bytes into an upright image (its orientation tag applied)
// whose longer side is at most maxPixelSize (at least 1; never enlarged), in
// Format_RGB32, or Format_ARGB32_Premultiplied when it has transparency, so
// that it paints fast whatever the file held. 1-bit and palette pictures are
// turned into RGB before they are scaled, so they keep their colours. JPEG
// decodes at a reduced DCT scale. Nothing when the bytes are no picture or
// would take more than a bounded amount of memory to decode. Any thread.
std::optional<QImage> makeArtworkImage(const QByteArray& data, int maxPixelSize);

// The image as JPEG bytes at a quality from 0 to 1; nothing when it cannot be
// encoded. Transparency is flattened onto white.
std::optional<QByteArray> makeJPEGData(const QImage& image, double quality);

// Any picture's bytes as an upright JPEG of at most maxPixelSize on the
// longer side; nothing when the bytes do not decode.
std::optional<QByteArray> downsampledArtworkJPEG(const QByteArray& data, int maxPixelSize, double quality = 0.86);

}  // namespace corvanel
