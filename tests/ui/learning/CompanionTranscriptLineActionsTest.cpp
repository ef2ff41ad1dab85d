// What the learner does with a line: play from it, repeat it, loop A-B.
#include "ui/learning/CompanionTranscriptTestSupport.h"

using namespace corvanel;
using namespace corvanel::test;
using namespace Qt::Literals::StringLiterals;
using Loop = LearningSegmentLoopState;

namespace {

class CompanionTranscriptLineActionsTest : public TranscriptCase {};

}  // namespace

TEST_F(CompanionTranscriptLineActionsTest, LoopActionsSeekAndReport) {
    auto a = song();
    seven(a->id());
    player.track = a;
    make();
    load();
    // The sum is 6, the last of the seven lines. Choosing a start only waits for an end and moves
    // nothing in the player.
    controller->lineActions().setLoopStart(7 - 1 + 1 - 1);  // line 6
    EXPECT_EQ(controller->loop().loopState(), Loop::selectingEnd(6));
    EXPECT_TRUE(player.seeks.empty());
    controller->lineActions().setLoopEnd(2);
    EXPECT_EQ(controller->loop().loopState(), Loop::range(2, 6));
    EXPECT_EQ(player.seeks, std::vector<double>{20});
    ASSERT_TRUE(reported.back());
    EXPECT_EQ(*reported.back(), (LearningLoopTimeRange{20, 68}));
    controller->lineActions().setLoopEnd(4);  // not choosing an end: nothing
    EXPECT_EQ(controller->loop().loopState(), Loop::range(2, 6));
    EXPECT_EQ(player.seeks.size(), 1u);

    controller->lineActions().repeatSentence(5);
    EXPECT_EQ(controller->loop().loopState(), Loop::single(5));
    EXPECT_EQ(player.seeks.back(), 50);
    // Ticks: 0.04 s before the end seeks back, 0.06 s does not.
    player.seeks.clear();
    player.time = 58 - 0.06;
    controller->loop().enforceSentenceLoop();
    EXPECT_TRUE(player.seeks.empty());
    player.time = 58 - 0.04;
    controller->loop().enforceSentenceLoop();
    EXPECT_EQ(player.seeks, std::vector<double>{50});

    reported.clear();
    controller->lineActions().stopSegmentLoop();
    EXPECT_EQ(controller->loop().loopState(), Loop::off());
    ASSERT_GE(reported.size(), 2u);
    for (const auto& r : reported)
        EXPECT_FALSE(r);

    // Stale positions (a menu opened before the lines got shorter) do nothing.
    player.seeks.clear();
    controller->lineActions().playFromSentence(99);
    controller->lineActions().repeatSentence(-1);
    // Valid positions are 0 to 6, so 7 is the first one past the end.
    controller->lineActions().setLoopStart(7);
    EXPECT_TRUE(player.seeks.empty());
    EXPECT_EQ(controller->loop().loopState(), Loop::off());
}

TEST_F(CompanionTranscriptLineActionsTest, PlayFromSentenceSeeksAndPlaysWhenNotPlaying) {
    auto a = song();
    storeRows(a->id(), {{-3, 2, u"Negative start"_s}, {4, 6, u"Two"_s}});
    player.track = a;
    make();
    load();
    int interactions = 0;
    controller->onTranscriptInteraction = [&] { ++interactions; };
    // The row starts at -3 s, and the seek is held at 0.
    controller->lineActions().playFromSentence(0);
    EXPECT_EQ(player.seeks, std::vector<double>{0});
    EXPECT_EQ(player.plays, 1);
    controller->lineActions().playFromSentence(1);
    EXPECT_EQ(player.seeks.back(), 4);
    EXPECT_EQ(player.plays, 1);  // already playing: only the seek
    // Both calls count as an interaction, also the one that only seeks.
    EXPECT_EQ(interactions, 2);
}
