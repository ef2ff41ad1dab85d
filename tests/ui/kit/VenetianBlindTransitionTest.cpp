#include "model/SettingsManager.h"
#include "platform/defaults/UserDefaults.h"
#include "player/TrackChangeDirection.h"
#include "support/EventLoopWait.h"
#include "support/FakeClock.h"
#include "ui/kit/VenetianBlindTransition.h"

#include <QBuffer>
#include <QImage>
#include <QTemporaryDir>
#include <QUuid>
#include <functional>
#include <gtest/gtest.h>

namespace corvanel {
namespace {

class VenetianBlindTransitionTest : public ::testing::Test {
protected:
    void SetUp() override {
        defaults = std::make_unique<UserDefaults>(dir.path() + QStringLiteral("/defaults.conf"));
        SettingsManager::setShared(std::make_unique<SettingsManager>(defaults.get()));
    }
    void TearDown() override { SettingsManager::setShared(nullptr); }

    QTemporaryDir dir;
    std::unique_ptr<UserDefaults> defaults;
    test::FakeClock clock;
};

// Every strip shows its own slice of the old cover over the new one, at its
// own stage of the fade, with no seam where two strips meet.
TEST_F(VenetianBlindTransitionTest, BlindStripsShowTheirSliceOfTheOldCoverOverTheNewOne) {
    const auto png = [](const QImage& image) {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        return bytes;
    };
    QImage ramp(240, 100, QImage::Format_RGB32);  // red grows with x
    for (int y = 0; y < ramp.height(); ++y)
        for (int x = 0; x < ramp.width(); ++x)
            ramp.setPixel(x, y, qRgb(x, 0, 0));
    QImage blue(240, 100, QImage::Format_RGB32);
    blue.fill(qRgb(0, 0, 200));
    struct Case {
        VenetianBlindConfig config;
        double into;                          // seconds after the strips start
        std::function<double(int)> oldShare;  // of the pixel at x
    };
    const Case cases[] = {
        // 7 strips fading together: their edges fall between whole pixels.
        {VenetianBlindConfig{7, 0.0, 1.0, 0.15}, 0.5, [](int) { return 0.5; }},
        // 4 strips a second apart, right to left: gone, half, whole, whole.
        {VenetianBlindConfig{4, 1.0, 1.0, 0.15}, 1.5, [](int x) { return x >= 180   ? 0.0
                                                                         : x >= 120 ? 0.5
                                                                                    : 1.0; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.config.stripCount);
        VenetianBlindTransition blind(c.config, {Qt::darkGray, Qt::black});
        blind.resize(240, 100);
        blind.show();
        blind.setTrack(png(ramp), QUuid::createUuid(), TrackChangeDirection::next);
        ASSERT_TRUE(test::runEventsUntil([&] { return blind.state().displayedImage().has_value(); }));
        blind.setTrack(png(blue), QUuid::createUuid(), TrackChangeDirection::next);
        ASSERT_TRUE(test::runEventsUntil([&] { return blind.state().pendingImage().has_value(); }));
        clock.advance(c.config.debounceDelay);
        ASSERT_TRUE(blind.state().showsStrips());
        clock.advance(c.into);
        const QImage shown = blind.grab().toImage();
        for (int x = 0; x < 240; ++x) {
            SCOPED_TRACE(x);
            const double share = c.oldShare(x);
            const QColor pixel = shown.pixelColor(x, 50);
            EXPECT_NEAR(pixel.red(), x * share, 3);
            EXPECT_NEAR(pixel.green(), 0, 3);
            EXPECT_NEAR(pixel.blue(), 200 * (1 - share), 3);
        }
    }
}

}  // namespace
}  // namespace corvanel
