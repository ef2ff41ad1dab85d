/*
 * Decodes picture bytes into a bounded, upright image and encodes images as JPEG; the downsampling
 * function chains the two steps. Each step reports failure as an empty optional, so a caller gets
 * a finished result or nothing. No state is kept between calls.
 */
#include "playback/ArtworkJPEG.h"

#include <QBuffer>
#include <QImageReader>
#include <QImageWriter>
#include <algorithm>
#include <cmath>

namespace corvanel {

std::optional<QImage> makeArtworkImage(const QByteArray& data, int maxPixelSize) {
    if (data.isEmpty())
        return std::nullopt;
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    const int limit = std::max(maxPixelSize, 1);
    const QSize size = reader.size();  // before the orientation transform, as the scaled size is
    if (size.isValid() && std::max(size.width(), size.height()) > limit) {
        // A 4000 x 3000 picture with a limit of 600 gives a scale of 0.15 and decodes at 600 x
        // 450.
        const double scale = double(limit) / double(std::max(size.width(), size.height()));
        // The lower bound matters for very thin pictures: 5000 x 2 at a limit of 100 would round
        // its height of 0.04 to 0, an empty size.
        reader.setScaledSize(QSize(std::clamp(int(std::lround(size.width() * scale)), 1, limit),
                                   std::clamp(int(std::lround(size.height() * scale)), 1, limit)));
    }
    QImage image;
    if (!reader.read(&image) || image.isNull())
        return std::nullopt;
    if (std::max(image.width(), image.height()) > limit)  // formats that ignore the scaled size
        image = image.scaled(limit, limit, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return image;
}

std::optional<QByteArray> makeJPEGData(const QImage& image, double quality) {
    if (image.isNull())
        return std::nullopt;
    // NaN and infinity fall back to 0.86, because clamping would pass NaN on to the rounding
    // below.
    const double q = std::isfinite(quality) ? std::clamp(quality, 0.0, 1.0) : 0.86;
    // JPEG holds no alpha: flatten onto white rather than on whatever the
    // transparent pixels happen to hold.
    QImage opaque = image;
    if (image.hasAlphaChannel()) {
        opaque = QImage(image.size(), QImage::Format_RGB32);
        opaque.fill(Qt::white);
        QImage source = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        for (int y = 0; y < opaque.height(); ++y) {
            auto* out = reinterpret_cast<QRgb*>(opaque.scanLine(y));
            const auto* in = reinterpret_cast<const QRgb*>(source.constScanLine(y));
            for (int x = 0; x < opaque.width(); ++x) {
                const int a = qAlpha(in[x]);
                // The source is premultiplied, so adding 255 - a blends it over white. Red 64 at
                // alpha 128 gives 64 + 127 = 191, and no channel passes 255 because none exceeds
                // its alpha.
                out[x] = qRgb(qRed(in[x]) + 255 - a, qGreen(in[x]) + 255 - a, qBlue(in[x]) + 255 - a);
            }
        }
    } else if (image.format() != QImage::Format_RGB32 && image.format() != QImage::Format_RGB888 &&
               image.format() != QImage::Format_Grayscale8) {
        // Other opaque formats, such as indexed ones, become plain 32-bit RGB; the three tested
        // above go to the writer unchanged.
        opaque = image.convertToFormat(QImage::Format_RGB32);
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(int(std::lround(q * 100.0)));
    if (!writer.write(opaque))
        return std::nullopt;
    return bytes;
}

std::optional<QByteArray> downsampledArtworkJPEG(const QByteArray& data, int maxPixelSize) {
    const auto image = makeArtworkImage(data, maxPixelSize);
    if (!image)
        return std::nullopt;
    return makeJPEGData(*image, 0.86);
}

}  // namespace corvanel
