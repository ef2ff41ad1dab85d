#include "platform/media/ArtworkJPEG.h"

#include <QBuffer>
#include <QImageReader>
#include <QImageWriter>
#include <algorithm>
#include <cmath>

namespace corvanel {
namespace {

// Megabytes one decode may allocate (Qt's own default, said out loud): a
// 30000 x 30000 picture that cannot be decoded at a reduced scale is refused
// instead of taking gigabytes.
constexpr int kAllocationLimitMiB = 256;
// The most bytes the RGB copy of a 1-bit or palette picture may take before
// it is scaled; a larger one is first thinned to this size by sampling,
// which keeps its colours.
constexpr qint64 kRGBCopyBytes = qint64(64) << 20;

QSize fitted(QSize size, int maxSide) {
    const int longer = std::max(size.width(), size.height());
    if (longer <= maxSide)
        return size;
    const double scale = double(maxSide) / longer;
    return QSize(std::clamp(int(std::lround(size.width() * scale)), 1, maxSide),
                 std::clamp(int(std::lround(size.height() * scale)), 1, maxSide));
}

// Scaling works on the pixels' own format: a 1-bit picture would be scaled
// to 1 bit (black and white, its colour table and grey dithering lost).
QImage paintable(QImage image) {
    const QImage::Format format = image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32;
    if (image.format() == format)
        return image;
    const qint64 pixels = qint64(image.width()) * image.height();
    if (pixels * 4 > kRGBCopyBytes) {
        const double shrink = std::sqrt(double(kRGBCopyBytes / 4) / double(pixels));
        image = image.scaled(std::max(1, int(image.width() * shrink)), std::max(1, int(image.height() * shrink)),
                             Qt::IgnoreAspectRatio, Qt::FastTransformation);
    }
    return image.convertToFormat(format);
}

}  // namespace

std::optional<QImage> makeArtworkImage(const QByteArray& data, int maxPixelSize) {
    if (data.isEmpty())
        return std::nullopt;
    const int limit = std::max(maxPixelSize, 1);
    QByteArray bytes = data;  // shares, no copy
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::ReadOnly))
        return std::nullopt;
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    reader.setAllocationLimit(kAllocationLimitMiB);
    reader.setDecideFormatFromContent(true);
    // Only JPEG gains from scaling while it decodes (a reduced DCT), and it
    // holds no palette; other readers would scale the pixels as stored.
    const QSize stored = reader.size();  // before the orientation transform, as the scaled size is
    if (reader.format() == "jpeg" && stored.isValid() && !stored.isEmpty() && fitted(stored, limit) != stored)
        reader.setScaledSize(fitted(stored, limit));
    QImage image;
    if (!reader.read(&image) || image.isNull())
        return std::nullopt;
    image = paintable(std::move(image));
    if (std::max(image.width(), image.height()) > limit)
        image = image.scaled(fitted(image.size(), limit), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    if (image.isNull())
        return std::nullopt;
    return image;
}

std::optional<QByteArray> makeJPEGData(const QImage& image, double quality) {
    if (image.isNull())
        return std::nullopt;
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
                out[x] = qRgb(qRed(in[x]) + 255 - a, qGreen(in[x]) + 255 - a, qBlue(in[x]) + 255 - a);
            }
        }
    } else if (image.format() != QImage::Format_RGB32 && image.format() != QImage::Format_RGB888 &&
               image.format() != QImage::Format_Grayscale8) {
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

std::optional<QByteArray> downsampledArtworkJPEG(const QByteArray& data, int maxPixelSize, double quality) {
    const auto image = makeArtworkImage(data, maxPixelSize);
    if (!image)
        return std::nullopt;
    return makeJPEGData(*image, quality);
}

}  // namespace corvanel
