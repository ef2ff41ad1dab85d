#include "support/FakeClock.h"
#include "ui/stage/StageSceneHostView.h"
#include "ui/stage/StageSettingsPreviewCard.h"

#include <QImage>
#include <algorithm>
#include <gtest/gtest.h>

namespace corvanel {
namespace {

// The preview's scenes draw in white and the tints, as on the stage: on every
// skin, light ones included, their lines stand out from what is behind them.

// The median grey of the area and its brightest grey.
std::pair<int, int> greys(const QImage& image, const QRect& area) {
    std::vector<int> values;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            values.push_back(qGray(image.pixel(x, y)));
    std::sort(values.begin(), values.end());
    return {values[values.size() / 2], values.back()};
}

TEST(StageSettingsPreviewLook, TheScenesLinesStandOutOnEverySkin) {
    test::FakeClock fake;
    for (const AppTheme& skin : AppTheme::catalogue()) {
        // Scenes of lines on a plain ground (the spotlight lights its own).
        for (auto preference : {PlayerStageScenePreference::lyricStage, PlayerStageScenePreference::luminousLyrics}) {
            SCOPED_TRACE(skin.id.toStdString() + " " + std::to_string(int(preference)));
            // Stepped by hand only (a shown card also ticks on the wall clock).
            StageSettingsPreviewCard card(preference, skin);
            card.resize(620, StageSettingsPreviewCard::kHeight);
            card.tick(1234.5, fake.monotonicSeconds());  // the second line, half sung
            fake.advance(1);
            card.tick(1235.5, fake.monotonicSeconds());
            const QImage shot = card.grab().toImage().convertToFormat(QImage::Format_RGB32);
            const QRect scene = card.host()->geometry().adjusted(8, 8, -8, -8);
            const auto [background, ink] = greys(shot, scene);
            // White lines on what lies behind them: far apart.
            EXPECT_GT(ink, 200);
            EXPECT_GT(ink - background, 150) << "background " << background << ", lines " << ink;
            // The translation's tint reads there too.
            EXPECT_GT(qGray(card.host()->env().secondaryTint.rgb()), 120);
        }
    }
}

}  // namespace
}  // namespace corvanel
