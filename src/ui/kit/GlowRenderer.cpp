#include "ui/kit/GlowRenderer.h"

#include <QCache>
#include <QPainter>
#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace corvanel {
namespace {

QCache<QString, QImage>& cache() {
    static QCache<QString, QImage> glows(96);
    return glows;
}

// Box widths whose three passes approximate a Gaussian of `sigma`.
std::array<int, 3> boxSizes(double sigma) {
    const double ideal = std::sqrt(12.0 * sigma * sigma / 3.0 + 1.0);
    int lower = int(std::floor(ideal));
    if (lower % 2 == 0)
        --lower;
    const int upper = lower + 2;
    const double m = std::round((12.0 * sigma * sigma - 3.0 * lower * lower - 12.0 * lower - 9.0) / (-4.0 * lower - 4.0));
    std::array<int, 3> sizes{};
    for (int i = 0; i < 3; ++i)
        sizes[i] = std::max(1, i < m ? lower : upper);
    return sizes;
}

// One box pass along rows (step 1) or columns (step = stride) of an 8-bit plane.
void boxPass(std::vector<quint8>& src, std::vector<quint8>& dst, int w, int h, int radius, bool horizontal) {
    const int lines = horizontal ? h : w;
    const int length = horizontal ? w : h;
    const int step = horizontal ? 1 : w;
    const int window = 2 * radius + 1;
    for (int line = 0; line < lines; ++line) {
        const int base = horizontal ? line * w : line;
        int sum = 0;
        for (int k = -radius; k <= radius; ++k)
            sum += (k >= 0 && k < length) ? src[base + k * step] : 0;
        for (int i = 0; i < length; ++i) {
            dst[base + i * step] = quint8((sum + window / 2) / window);
            const int out = i - radius;
            const int in = i + radius + 1;
            if (out >= 0)
                sum -= src[base + out * step];
            if (in < length)
                sum += src[base + in * step];
        }
    }
}

// One box pass over the four bytes of each pixel along rows or columns, the
// edge pixels repeated beyond the border.
void boxPass4(const quint32* src, quint32* dst, int w, int h, int radius, bool horizontal) {
    const int lines = horizontal ? h : w;
    const int length = horizontal ? w : h;
    const int step = horizontal ? 1 : w;
    const int window = 2 * radius + 1;
    for (int line = 0; line < lines; ++line) {
        const int base = horizontal ? line * w : line;
        const auto at = [&](int i) { return src[base + std::clamp(i, 0, length - 1) * step]; };
        quint32 sum[4] = {0, 0, 0, 0};
        for (int k = -radius; k <= radius; ++k) {
            const quint32 p = at(k);
            for (int c = 0; c < 4; ++c)
                sum[c] += (p >> (8 * c)) & 0xff;
        }
        for (int i = 0; i < length; ++i) {
            quint32 out = 0;
            for (int c = 0; c < 4; ++c)
                out |= ((sum[c] + window / 2) / window) << (8 * c);
            dst[base + i * step] = out;
            const quint32 leaving = at(i - radius);
            const quint32 entering = at(i + radius + 1);
            for (int c = 0; c < 4; ++c)
                sum[c] += ((entering >> (8 * c)) & 0xff) - ((leaving >> (8 * c)) & 0xff);
        }
    }
}

}  // namespace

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

int GlowRenderer::margin(double radius) { return radius > 0 ? int(std::ceil(radius * 1.5)) + 1 : 0; }

QImage GlowRenderer::blurredAlpha(const QImage& mask, double radius) {
    const int pad = margin(radius);
    const QImage alpha = mask.convertToFormat(QImage::Format_Alpha8);
    const int w = alpha.width() + 2 * pad;
    const int h = alpha.height() + 2 * pad;
    if (w <= 0 || h <= 0)
        return {};
    std::vector<quint8> a(size_t(w) * h, 0), b(size_t(w) * h, 0);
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
    tinted.setDevicePixelRatio(mask.devicePixelRatio());
    cache().insert(key, new QImage(tinted));
    return tinted;
}

void GlowRenderer::drawGlow(QPainter& painter, const QPointF& topLeft, const QString& lookKey, const QImage& mask,
                            double radius, const QColor& color) {
    if (radius <= 0 || color.alpha() == 0 || mask.isNull())
        return;
    const QImage image = glow(lookKey, mask, radius, color);
    const double pad = margin(radius * mask.devicePixelRatio()) / mask.devicePixelRatio();
    painter.drawImage(topLeft - QPointF(pad, pad), image);
}

int GlowRenderer::cachedCount() { return cache().count(); }
void GlowRenderer::clearCache() { cache().clear(); }

}  // namespace corvanel
