#include "ui/kit/DiscRotation.h"

#include <gtest/gtest.h>
#include <numbers>

namespace corvanel {
namespace {

TEST(DiscRotationTest, ResumesWithoutAJump) {
    DiscRotation disc;
    disc.start(100.0);
    EXPECT_NEAR(disc.angleAt(115.0), -std::numbers::pi / 2, 1e-12);  // a quarter turn clockwise
    disc.start(115.0);                                               // a redraw while turning changes nothing
    EXPECT_NEAR(disc.angleAt(130.0), -std::numbers::pi, 1e-12);
    disc.stop(120.0);
    const double frozen = disc.frozenAngle();
    EXPECT_NEAR(frozen, -2 * std::numbers::pi / 3, 1e-12);
    disc.stop(500.0);  // a second stop keeps the angle
    EXPECT_EQ(disc.frozenAngle(), frozen);
    EXPECT_EQ(disc.angleAt(900.0), frozen);
    disc.start(1000.0);
    EXPECT_NEAR(disc.angleAt(1000.0), frozen, 1e-12);
    disc.stop(1045.0);  // three quarters more: wraps into (-pi, pi]
    EXPECT_NEAR(disc.frozenAngle(), frozen - 1.5 * std::numbers::pi + 2 * std::numbers::pi, 1e-9);
    EXPECT_NEAR(DiscRotation::secondsPerPixel(300.0), 60.0 / (2 * std::numbers::pi * 300.0), 1e-12);
}

}  // namespace
}  // namespace corvanel
