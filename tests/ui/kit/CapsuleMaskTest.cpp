/*
 * Checks how a thick bar with round ends is laid into an 8-bit mask: its shape, its blending and
 * the inputs that must leave the mask alone. Fixed cases probe single pixels, and a seeded random
 * run compares the real routine with a plain one that measures every pixel. Pixel centres lie at
 * half coordinates, and coverage falls from full to none across one pixel around the radius.
 */
#include "ui/kit/CapsuleMask.h"

#include <QImage>
#include <QRandomGenerator>
#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace corvanel {
namespace {

QImage emptyMask() {
    QImage mask(40, 20, QImage::Format_Alpha8);
    // A new QImage holds uninitialised memory, so comparisons need this clear.
    mask.fill(0);
    return mask;
}

// Reads the row byte by byte, which is right only for formats of one byte per pixel, and does not
// check the coordinates.
int at(const QImage& mask, int x, int y) { return mask.constScanLine(y)[x]; }

TEST(CapsuleMask, CoversTheBarWithRoundEndsAndNothingElse) {
    QImage mask = emptyMask();
    // With radius 3.25, coverage is full up to 2.75 from the axis and gone at 3.75. Row 13 has its
    // centre 3.5 away, which leaves a quarter.
    CapsuleMask::add(mask, QPointF(10, 10), QPointF(30, 10), 3.25, 1.0);
    EXPECT_EQ(at(mask, 20, 9), 255);   // inside the body
    EXPECT_EQ(at(mask, 9, 9), 255);    // the round end around `a`
    EXPECT_EQ(at(mask, 20, 3), 0);     // beyond the radius
    EXPECT_EQ(at(mask, 4, 9), 0);      // beyond the end cap
    EXPECT_EQ(at(mask, 7, 6), 0);      // the cap is round: its corner stays empty
    EXPECT_GT(at(mask, 20, 13), 0);    // the edge row is partly covered
    EXPECT_LT(at(mask, 20, 13), 255);
}

TEST(CapsuleMask, LaysOverWhatIsThereAsTranslucentWhiteWould) {
    QImage mask = emptyMask();
    CapsuleMask::add(mask, QPointF(10, 10), QPointF(30, 10), 3, 0.5);
    EXPECT_EQ(at(mask, 20, 9), 128);
    CapsuleMask::add(mask, QPointF(20, 2), QPointF(20, 18), 3, 0.5);
    // That is 128 + 63 = 191, where plain addition would give 256 and no longer fit a byte.
    EXPECT_EQ(at(mask, 20, 9), 128 + 128 * 127 / 255);  // over, not added past full
}

// Every pixel of the box measured, as the mask's definition reads.
void addEveryPixel(QImage& mask, QPointF a, QPointF b, double radius, double opacity) {
    const double dx = b.x() - a.x(), dy = b.y() - a.y(), lengthSquared = dx * dx + dy * dy;
    for (int y = 0; y < mask.height(); ++y)
        for (int x = 0; x < mask.width(); ++x) {
            const double px = x + 0.5 - a.x(), py = y + 0.5 - a.y();
            // The nearest point on the axis, as a fraction of its length. Clamping it produces the
            // round ends, and a zero-length bar skips the division and becomes a dot.
            const double t = lengthSquared > 0 ? std::clamp((px * dx + py * dy) / lengthSquared, 0.0, 1.0) : 0.0;
            const double coverage =
                std::clamp(radius + 0.5 - std::hypot(px - t * dx, py - t * dy), 0.0, 1.0);
            if (coverage <= 0)
                continue;
            const int source = int(std::lround(coverage * std::min(opacity, 1.0) * 255));
            uchar& d = mask.scanLine(y)[x];
            // The old value keeps the share that the source leaves free, so the sum cannot pass
            // 255.
            d = uchar(source + d * (255 - source) / 255);
        }
}

TEST(CapsuleMask, SlantedBarsMatchEveryPixelMeasured) {
    // Only the columns a row can reach are visited; none that is covered is missed.
    QRandomGenerator random(11);
    for (int i = 0; i < 400; ++i) {
        QImage fast(60, 50, QImage::Format_Alpha8);
        // A background that is usually not zero brings the blending into the comparison too.
        fast.fill(uchar(random.bounded(40)));
        QImage slow = fast.copy();
        // End points range from -10 to just under 70 on x and 60 on y, so some bars are cut by the
        // edges of the 60 x 50 mask.
        const QPointF a(random.bounded(80.0) - 10, random.bounded(70.0) - 10);
        const QPointF b = i % 9 == 0 ? a : QPointF(random.bounded(80.0) - 10, random.bounded(70.0) - 10);
        const double radius = 0.3 + random.bounded(6.0), opacity = random.bounded(1.2);
        CapsuleMask::add(fast, a, b, radius, opacity);
        addEveryPixel(slow, a, b, radius, opacity);
        int differing = 0;
        // One level of difference is allowed for rounding.
        for (int y = 0; y < fast.height(); ++y)
            for (int x = 0; x < fast.width(); ++x)
                differing += std::abs(at(fast, x, y) - at(slow, x, y)) > 1;
        ASSERT_EQ(differing, 0) << "bar " << i;
    }
}

TEST(CapsuleMask, BadInputAndOtherFormatsDrawNothing) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        QPointF a, b;
        double radius, opacity;
    };
    // Non-finite values, a negative radius, zero opacity and bars wholly outside the mask.
    const Case cases[] = {
        {{nan, 10}, {30, 10}, 3, 1},   {{10, 10}, {inf, 10}, 3, 1}, {{10, 10}, {30, 10}, nan, 1},
        {{10, 10}, {30, 10}, 3, nan},  {{10, 10}, {30, 10}, -1, 1}, {{10, 10}, {30, 10}, 3, 0},
        {{-500, -500}, {-400, -400}, 3, 1}, {{500, 500}, {900, 900}, 3, 1},
    };
    for (const Case& c : cases) {
        QImage mask = emptyMask();
        CapsuleMask::add(mask, c.a, c.b, c.radius, c.opacity);
        EXPECT_EQ(mask, emptyMask());
    }
    QImage argb(10, 10, QImage::Format_ARGB32_Premultiplied);
    argb.fill(Qt::transparent);
    // The copy shares its pixels until one side is written to, so it keeps the old content if
    // drawing changes the picture.
    const QImage before = argb;
    CapsuleMask::add(argb, QPointF(2, 2), QPointF(8, 8), 2, 1);
    EXPECT_EQ(argb, before);
    // A zero-length bar is a dot.
    QImage dot = emptyMask();
    CapsuleMask::add(dot, QPointF(20, 10), QPointF(20, 10), 2, 1);
    EXPECT_EQ(at(dot, 20, 10), 255);
    EXPECT_EQ(at(dot, 25, 10), 0);
}

}  // namespace
}  // namespace corvanel
