// The blurs are separable and symmetric: a picture blurred and its transpose
// blurred agree (rows and columns are walked differently, so this holds them
// to each other), up to the rounding of passes taken in the other order.
#include "ui/kit/GlowRenderer.h"

#include <QImage>
#include <QRandomGenerator>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>

namespace corvanel {
namespace {

// Pixel (x, y) moved to (y, x), in the same format.
// The largest difference of any byte of two same-sized pictures.
int largestDifference(const QImage& a, const QImage& b) {
    if (a.size() != b.size() || a.format() != b.format())
        return 256;
    int worst = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int i = 0; i < a.width() * a.depth() / 8; ++i)
            worst = std::max(worst, std::abs(int(a.constScanLine(y)[i]) - int(b.constScanLine(y)[i])));
    return worst;
}

QImage transposed(const QImage& image) {
    QImage out(image.height(), image.width(), image.format());
    const int bytes = image.depth() / 8;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            std::memcpy(out.scanLine(x) + y * bytes, image.constScanLine(y) + x * bytes, size_t(bytes));
    return out;
}

TEST(GlowRendererBlur, AlphaRowsAndColumnsAgree) {
    QRandomGenerator random(5);
    for (double radius : {0.0, 0.6, 2.0, 7.5, 30.0}) {
        QImage mask(37 + random.bounded(30), 23 + random.bounded(30), QImage::Format_Alpha8);
        for (int y = 0; y < mask.height(); ++y)
            for (int x = 0; x < mask.width(); ++x)
                mask.scanLine(y)[x] = uchar(random.bounded(3) == 0 ? 0 : random.bounded(256));
        const QImage blurred = GlowRenderer::blurredAlpha(mask, radius);
        ASSERT_EQ(blurred.size(), mask.size() + QSize(2, 2) * GlowRenderer::margin(radius)) << radius;
        EXPECT_LE(largestDifference(transposed(GlowRenderer::blurredAlpha(transposed(mask), radius)), blurred), 2)
            << radius;
    }
}

TEST(GlowRendererBlur, FourChannelRowsAndColumnsAgreeAndFlatStaysFlat) {
    QRandomGenerator random(9);
    for (double radius : {0.6, 3.0, 12.0, 40.0}) {
        QImage image(41 + random.bounded(20), 29 + random.bounded(20), QImage::Format_ARGB32_Premultiplied);
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const int a = random.bounded(256);
                image.setPixel(x, y, qRgba(random.bounded(a + 1), random.bounded(a + 1), random.bounded(a + 1), a));
            }
        const QImage blurred = GlowRenderer::blurredImage(image, radius);
        EXPECT_LE(largestDifference(transposed(GlowRenderer::blurredImage(transposed(image), radius)), blurred), 2)
            << radius;
        // Edges are held: a flat picture stays flat however wide the blur.
        QImage flat(image.size(), QImage::Format_ARGB32_Premultiplied);
        flat.fill(qRgba(30, 60, 90, 200));
        EXPECT_EQ(GlowRenderer::blurredImage(flat, radius), flat) << radius;
    }
}

}  // namespace
}  // namespace corvanel
