// The sentence loop's tick runs only while a span is set and shown.
#include "ui/learning/CompanionTranscriptTestSupport.h"

using namespace corvanel;
using namespace corvanel::test;
using namespace Qt::Literals::StringLiterals;

namespace {

class CompanionTranscriptLoopTest : public TranscriptCase {};

}  // namespace

TEST_F(CompanionTranscriptLoopTest, TickerRunsOnlyWhileALoopRangeIsSetAndShown) {
    auto a = song();
    storeRows(a->id(), {{0, 2, u"One"_s}, {2, 2, u"Same start and end"_s}, {6, 4, u"Ends before it starts"_s}});
    player.track = a;
    make();
    load();
    controller->appear();
    EXPECT_FALSE(controller->loop().isTickerRunning());
    controller->lineActions().repeatSentence(1);  // equal times: no range, no seek of the tick
    EXPECT_FALSE(controller->loop().isTickerRunning());
    controller->lineActions().repeatSentence(2);  // end before start: no range
    EXPECT_FALSE(controller->loop().isTickerRunning());
    controller->lineActions().repeatSentence(0);
    EXPECT_TRUE(controller->loop().isTickerRunning());
    controller->disappear();
    EXPECT_FALSE(controller->loop().isTickerRunning());
    controller->appear();
    controller->lineActions().stopSegmentLoop();
    EXPECT_FALSE(controller->loop().isTickerRunning());
}
