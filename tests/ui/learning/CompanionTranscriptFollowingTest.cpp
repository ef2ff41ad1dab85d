// Scrolling stops the following; its rest seeks to the centred line.
#include "ui/learning/CompanionTranscriptTestSupport.h"

using namespace corvanel;
using namespace corvanel::test;
using namespace Qt::Literals::StringLiterals;

namespace {

class CompanionTranscriptFollowingTest : public TranscriptCase {};

}  // namespace

TEST_F(CompanionTranscriptFollowingTest, ScrollPhasesStopFollowingAndSeekOnRest) {
    auto a = song();
    seven(a->id());
    player.track = a;
    make();
    load();
    controller->following().handleScrollPhase(corvanel::CompanionTranscriptController::ScrollPhase::interacting);
    EXPECT_TRUE(controller->following().isUserScrolling());
    controller->following().setCenteredRow(4);
    controller->following().setDisplayTime(30);  // ignored while the user scrolls
    EXPECT_EQ(controller->following().centeredID(), controller->lines().segments()[4]->id());
    // Coming to rest after the user's own scrolling seeks to the start of the centred line, once.
    controller->following().handleScrollPhase(corvanel::CompanionTranscriptController::ScrollPhase::idle);
    EXPECT_EQ(player.seeks, std::vector<double>{40});
    // Momentum alone resumes following without a seek.
    controller->following().handleScrollPhase(corvanel::CompanionTranscriptController::ScrollPhase::decelerating);
    controller->following().handleScrollPhase(corvanel::CompanionTranscriptController::ScrollPhase::idle);
    // Still only the seek to 40 from the first rest.
    EXPECT_EQ(player.seeks.size(), 1u);
    // A scroll the view animates by itself doesn't count as the user's, so following goes on.
    controller->following().handleScrollPhase(corvanel::CompanionTranscriptController::ScrollPhase::animating);
    EXPECT_FALSE(controller->following().isUserScrolling());
}
