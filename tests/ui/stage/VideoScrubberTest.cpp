// The video bar's scrubber and transport buttons on their own, without a
// player: what they show and ask for.

#include "ui/kit/AppContext.h"
#include "ui/stage/VideoRoundButton.h"
#include "ui/stage/VideoScrubber.h"
#include "ui/stage/VideoTransportButtons.h"

#include <QAbstractButton>
#include <QLabel>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>
#include <gtest/gtest.h>
#include <limits>

namespace corvanel {
namespace {

TEST(VideoScrubber, ShowsThePlayersTimesAndSkipsWithinTheTrack) {
    int interactions = 0;
    VideoScrubber scrubber(nullptr, [&] { ++interactions; });
    scrubber.setPlayerTimes(65, 3725);
    EXPECT_EQ(scrubber.elapsedLabel()->text(), QStringLiteral("1:05"));
    EXPECT_EQ(scrubber.remainingLabel()->text(), QStringLiteral("-61:00"));
    EXPECT_EQ(scrubber.slider()->value(), 65000);
    EXPECT_EQ(scrubber.slider()->maximum(), 3725000);
    EXPECT_TRUE(scrubber.canSeek());
    scrubber.skip(-100);
    EXPECT_EQ(scrubber.displayCurrentTime(), 0);
    EXPECT_EQ(scrubber.elapsedLabel()->text(), QStringLiteral("0:00"));
    scrubber.skip(4000);
    EXPECT_EQ(scrubber.timelinePosition(), 3725);
    EXPECT_EQ(scrubber.remainingLabel()->text(), QStringLiteral("-0:00"));
    EXPECT_EQ(interactions, 0);  // a skip's caller counts the interaction
}

TEST(VideoScrubber, RestsWithoutAKnownDuration) {
    VideoScrubber scrubber(nullptr, {});
    scrubber.setPlayerTimes(12, std::numeric_limits<double>::quiet_NaN());
    EXPECT_FALSE(scrubber.canSeek());
    EXPECT_FALSE(scrubber.slider()->isEnabled());
    scrubber.skip(10);
    EXPECT_EQ(scrubber.displayCurrentTime(), 12);
}

TEST(VideoTransportButtons, SkipsAskTheTimelineAfterTheInteractionAndRestWhenNotSeekable) {
    QStringList calls;
    VideoTransportButtons buttons(AppContext{}, nullptr, [&] { calls << QStringLiteral("interaction"); });
    QObject::connect(&buttons, &VideoTransportButtons::skipRequested,
                     [&](double seconds) { calls << QStringLiteral("skip %1").arg(seconds); });
    buttons.show();
    for (QAbstractButton* b : {buttons.backButton(), buttons.forwardButton()}) {
        EXPECT_FALSE(b->isEnabled());
        EXPECT_DOUBLE_EQ(b->property("contentOpacity").toDouble(), VideoRoundButton::kDimmedOpacity);
    }
    buttons.setSeekable(true);
    QTest::mouseClick(buttons.backButton(), Qt::LeftButton);
    QTest::mouseClick(buttons.forwardButton(), Qt::LeftButton);
    EXPECT_EQ(calls, (QStringList{"interaction", "skip -10", "interaction", "skip 10"}));
    EXPECT_DOUBLE_EQ(buttons.backButton()->property("contentOpacity").toDouble(), 1.0);
}

}  // namespace
}  // namespace corvanel
