#include "ui/kit/CapsuleMask.h"

#include <QImage>
#include <gtest/gtest.h>
#include <limits>

namespace corvanel {
namespace {

QImage emptyMask() {
    QImage mask(40, 20, QImage::Format_Alpha8);
    mask.fill(0);
    return mask;
}

int at(const QImage& mask, int x, int y) { return mask.constScanLine(y)[x]; }

TEST(CapsuleMask, CoversTheBarWithRoundEndsAndNothingElse) {
    QImage mask = emptyMask();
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
    EXPECT_EQ(at(mask, 20, 9), 128 + 128 * 127 / 255);  // over, not added past full
}

TEST(CapsuleMask, BadInputAndOtherFormatsDrawNothing) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        QPointF a, b;
        double radius, opacity;
    };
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
