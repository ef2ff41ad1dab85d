#pragma once

#include <QByteArray>
#include <QImage>
#include <optional>

namespace corvanel {

// Decodes picture bytes into an image whose longer side is at most
// maxPixelSize (at least 1), turned upright by its orientation tag; decoders
// that can scale while decoding (JPEG) do so. Nothing when the bytes are no
// picture or too large to decode. Any thread.
std::optional<QImage> makeArtworkImage(const QByteArray& data, int maxPixelSize);

// The image as JPEG bytes at a quality from 0 to 1; nothing when it cannot be
// encoded. Transparency is dropped.
std::optional<QByteArray> makeJPEGData(const QImage& image, double quality);

// Any picture's bytes as an upright JPEG of at most maxPixelSize on the
// longer side, at quality 0.86; nothing when the bytes do not decode.
std::optional<QByteArray> downsampledArtworkJPEG(const QByteArray& data, int maxPixelSize);

}  // namespace corvanel
