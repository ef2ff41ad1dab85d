/*
 * Turns an alpha mask into a soft coloured glow and remembers the result. drawGlow() asks glow()
 * for the image; on a cache miss blurredAlpha() pads the mask and runs boxPass() along rows, then
 * columns, for each width from boxSizes(), after which the glow is tinted and stored.
 * blurredImage() sends whole pictures through boxPass4() with the same widths. The cache is the
 * only shared state and has no lock.
 */
#include "ui/kit/GlowRenderer.h"

#include <QCache>
#include <QPainter>
#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace corvanel {
namespace {

// Glows are inserted at the default cost of 1, so the limit counts images, not bytes; past 96 the
// least recently used go.
QCache<QString, QImage>& cache() {
    static QCache<QString, QImage> glows(96);
    return glows;
}

// Box widths whose three passes approximate a Gaussian of `sigma`.
std::array<int, 3> boxSizes(double sigma) {
    // The box width whose three passes would match sigma's variance exactly; about 8.06 for sigma
    // 4. Real widths must be odd so that a window has a centre pixel.
    const double ideal = std::sqrt(12.0 * sigma * sigma / 3.0 + 1.0);
    int lower = int(std::floor(ideal));
    if (lower % 2 == 0)
        --lower;
    const int upper = lower + 2;
    // How many passes take the smaller width. For sigma 4, lower is 7 and the quotient 1.5 rounds
    // to 2, giving widths 7, 7 and 9.
    const double m = std::round((12.0 * sigma * sigma - 3.0 * lower * lower - 12.0 * lower - 9.0) / (-4.0 * lower - 4.0));
    std::array<int, 3> sizes{};
    for (int i = 0; i < 3; ++i)
        sizes[i] = std::max(1, i < m ? lower : upper);
    return sizes;
}

// (sum + window / 2) / window for every sum a window of bytes can reach: a
// look-up instead of a division per byte.
std::vector<quint8> roundedMeans(int window) {
    // The largest sum, 255 * window, needs its own entry. With window 7 it is 1785, and (1785 + 3)
    // / 7 still gives 255.
    std::vector<quint8> table(size_t(255) * window + 1);
    for (size_t sum = 0; sum < table.size(); ++sum)
        table[sum] = quint8((sum + size_t(window / 2)) / size_t(window));
    return table;
}

// One box pass along rows or columns of an 8-bit plane, zero beyond the
// border. Columns are walked a row at a time with a running sum per column,
// so memory is read in order.
void boxPass(std::vector<quint8>& src, std::vector<quint8>& dst, int w, int h, int radius, bool horizontal) {
    const int window = 2 * radius + 1;
    const std::vector<quint8> mean = roundedMeans(window);
    if (horizontal) {
        for (int line = 0; line < h; ++line) {
            const quint8* s = src.data() + size_t(line) * w;
            quint8* d = dst.data() + size_t(line) * w;
            int sum = 0;
            // Pixels beyond the border add nothing, yet the divisor stays the full window, so
            // edges fade. With radius 1 the row 10, 20, 30 starts at sum 30 and becomes 10, 20,
            // 17.
            for (int k = 0; k <= radius && k < w; ++k)
                sum += s[k];
            for (int i = 0; i < w; ++i) {
                d[i] = mean[size_t(sum)];
                const int out = i - radius;
                const int in = i + radius + 1;
                if (out >= 0)
                    sum -= s[out];
                if (in < w)
                    sum += s[in];
            }
        }
        return;
    }
    std::vector<int> sums(size_t(w), 0);
    for (int k = 0; k <= radius && k < h; ++k) {
        const quint8* s = src.data() + size_t(k) * w;
        for (int x = 0; x < w; ++x)
            sums[size_t(x)] += s[x];
    }
    for (int y = 0; y < h; ++y) {
        quint8* d = dst.data() + size_t(y) * w;
        for (int x = 0; x < w; ++x)
            d[x] = mean[size_t(sums[size_t(x)])];
        // The sums now move on to row y + 1. `src` and `dst` must be separate buffers: a row is
        // read again here, as it leaves the window, after its own output was written.
        const int out = y - radius;
        const int in = y + radius + 1;
        if (out >= 0) {
            const quint8* s = src.data() + size_t(out) * w;
            for (int x = 0; x < w; ++x)
                sums[size_t(x)] -= s[x];
        }
        if (in < h) {
            const quint8* s = src.data() + size_t(in) * w;
            for (int x = 0; x < w; ++x)
                sums[size_t(x)] += s[x];
        }
    }
}

// One box pass over the four bytes of each pixel along rows or columns, the
// edge pixels repeated beyond the border; columns a row at a time as above.
void boxPass4(const quint32* src, quint32* dst, int w, int h, int radius, bool horizontal) {
    const int window = 2 * radius + 1;
    const std::vector<quint8> mean = roundedMeans(window);
    if (horizontal) {
        for (int line = 0; line < h; ++line) {
            const quint32* s = src + size_t(line) * w;
            quint32* d = dst + size_t(line) * w;
            // Clamping needs w of at least 1, which blurredImage() ensures by returning early on a
            // null image. With radius 1 the row 10, 20, 30 starts at 10 + 10 + 20 = 40, a mean of
            // 13.
            const auto at = [&](int i) { return s[std::clamp(i, 0, w - 1)]; };
            quint32 sum[4] = {0, 0, 0, 0};
            for (int k = -radius; k <= radius; ++k) {
                const quint32 p = at(k);
                for (int c = 0; c < 4; ++c)
                    sum[c] += (p >> (8 * c)) & 0xff;
            }
            for (int i = 0; i < w; ++i) {
                quint32 out = 0;
                for (int c = 0; c < 4; ++c)
                    out |= quint32(mean[sum[c]]) << (8 * c);
                d[i] = out;
                const quint32 leaving = at(i - radius);
                const quint32 entering = at(i + radius + 1);
                // A negative difference wraps around as unsigned, but the sum still comes out
                // right because the true total lies between 0 and 255 * window.
                for (int c = 0; c < 4; ++c)
                    sum[c] += ((entering >> (8 * c)) & 0xff) - ((leaving >> (8 * c)) & 0xff);
            }
        }
        return;
    }
    // Four running sums per column, byte lanes side by side.
    const size_t lanes = size_t(w) * 4;
    std::vector<quint32> sums(lanes, 0);
    const auto bytes = [&](int row) { return reinterpret_cast<const quint8*>(src + size_t(std::clamp(row, 0, h - 1)) * w); };
    for (int k = -radius; k <= radius; ++k) {
        const quint8* s = bytes(k);
        for (size_t i = 0; i < lanes; ++i)
            sums[i] += s[i];
    }
    for (int y = 0; y < h; ++y) {
        auto* d = reinterpret_cast<quint8*>(dst + size_t(y) * w);
        for (size_t i = 0; i < lanes; ++i)
            d[i] = mean[sums[i]];
        const quint8* leaving = bytes(y - radius);
        const quint8* entering = bytes(y + radius + 1);
        for (size_t i = 0; i < lanes; ++i)
            sums[i] += quint32(entering[i]) - quint32(leaving[i]);
    }
}

}  // namespace

// Each width goes from a to b and back, so the result ends in a. Averaging premultiplied bytes
// keeps the colour of transparent pixels from bleeding in. A radius of zero, below zero or NaN
// returns the converted image unblurred.
QImage GlowRenderer::blurredImage(const QImage& image, double radius) {
    QImage a = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (a.isNull() || !(radius > 0))
        return a;
    const int w = a.width(), h = a.height();
    QImage b(w, h, QImage::Format_ARGB32_Premultiplied);
    // Rows are contiguous in both images (32-bit pixels, no padding).
    auto* pa = reinterpret_cast<quint32*>(a.bits());
    auto* pb = reinterpret_cast<quint32*>(b.bits());
    for (int size : boxSizes(radius / 2.0)) {
        const int r = (size - 1) / 2;
        boxPass4(pa, pb, w, h, r, true);
        boxPass4(pb, pa, w, h, r, false);
    }
    a.setDevicePixelRatio(image.devicePixelRatio());
    return a;
}

// Scales the premultiplied colour by each coverage byte, with + 127 to round: a component of 200
// under coverage 128 gives (25600 + 127) / 255 = 100. Colour bytes stay within alpha because all
// four are scaled alike.
QImage GlowRenderer::tintedCoverage(const QImage& coverage, const QColor& color) {
    QImage out(coverage.size(), QImage::Format_ARGB32_Premultiplied);
    const QRgb c = qPremultiply(color.rgba());
    for (int y = 0; y < coverage.height(); ++y) {
        const uchar* a = coverage.constScanLine(y);
        auto* o = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < coverage.width(); ++x) {
            const uint m = a[x];
            o[x] = m == 0 ? 0u
                          : qRgba(int((qRed(c) * m + 127) / 255), int((qGreen(c) * m + 127) / 255),
                                  int((qBlue(c) * m + 127) / 255), int((qAlpha(c) * m + 127) / 255));
        }
    }
    return out;
}

// Three sigma plus one pixel: radius 8 gives 13, more than the 3 + 3 + 4 pixels its passes reach.
int GlowRenderer::margin(double radius) { return radius > 0 ? int(std::ceil(radius * 1.5)) + 1 : 0; }

QImage GlowRenderer::blurredAlpha(const QImage& mask, double radius) {
    const int pad = margin(radius);
    const QImage alpha = mask.convertToFormat(QImage::Format_Alpha8);
    const int w = alpha.width() + 2 * pad;
    const int h = alpha.height() + 2 * pad;
    if (w <= 0 || h <= 0)
        return {};
    std::vector<quint8> a(size_t(w) * h, 0), b(size_t(w) * h, 0);
    // Copied row by row because QImage pads its scan lines to four bytes, while the vectors are
    // packed at w.
    for (int y = 0; y < alpha.height(); ++y)
        std::copy_n(alpha.constScanLine(y), alpha.width(), a.begin() + (y + pad) * w + pad);
    if (radius > 0) {
        for (int size : boxSizes(radius / 2.0)) {
            const int r = (size - 1) / 2;
            boxPass(a, b, w, h, r, true);
            boxPass(b, a, w, h, r, false);
        }
    }
    QImage out(w, h, QImage::Format_Alpha8);
    for (int y = 0; y < h; ++y)
        std::copy_n(a.begin() + y * w, w, out.scanLine(y));
    return out;
}

// The mask's pixels are not in the key, so `lookKey` must change whenever the shape does, or an
// older glow comes back. The mask arrives already drawn; a hit saves only the blur and the tint.
QImage GlowRenderer::glow(const QString& lookKey, const QImage& mask, double radius, const QColor& color) {
    const QString key = QStringLiteral("%1|%2|%3|%4").arg(lookKey).arg(mask.devicePixelRatio()).arg(radius).arg(
        color.rgba(), 0, 16);
    if (QImage* hit = cache().object(key))
        return *hit;
    const double deviceRadius = radius * mask.devicePixelRatio();
    QImage alpha = blurredAlpha(mask, deviceRadius);
    QImage tinted(alpha.size(), QImage::Format_ARGB32_Premultiplied);
    tinted.fill(Qt::transparent);
    {
        QPainter p(&tinted);
        p.fillRect(tinted.rect(), color);
        p.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        p.drawImage(0, 0, alpha);
    }
    // Set after painting: with a ratio of 2 in place the painter would draw the alpha, which
    // carries no ratio, at twice its size.
    tinted.setDevicePixelRatio(mask.devicePixelRatio());
    cache().insert(key, new QImage(tinted));
    return tinted;
}

void GlowRenderer::drawGlow(QPainter& painter, const QPointF& topLeft, const QString& lookKey, const QImage& mask,
                            double radius, const QColor& color) {
    if (radius <= 0 || color.alpha() == 0 || mask.isNull())
        return;
    const QImage image = glow(lookKey, mask, radius, color);
    // Must match the padding blurredAlpha() added, or the glow shifts against its shape. Radius 8
    // at ratio 2 gives margin(16) = 25 device pixels, so the image starts 12.5 logical pixels up
    // and left.
    const double pad = margin(radius * mask.devicePixelRatio()) / mask.devicePixelRatio();
    painter.drawImage(topLeft - QPointF(pad, pad), image);
}

int GlowRenderer::cachedCount() { return cache().count(); }
void GlowRenderer::clearCache() { cache().clear(); }

}  // namespace corvanel
