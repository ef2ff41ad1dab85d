// The study transcript's controller: a track change resets every part at once,
// and the system's notifications reach the parts only for the current track.
#include "ui/learning/CompanionTranscriptTestSupport.h"

#include "platform/notify/NotificationCenter.h"
#include "platform/text/UuidText.h"
#include "support/EventLoopWait.h"

using namespace corvanel;
using namespace corvanel::test;
using namespace Qt::Literals::StringLiterals;
using Loop = LearningSegmentLoopState;

namespace {

class CompanionTranscriptControllerTest : public TranscriptCase {};

}  // namespace

TEST_F(CompanionTranscriptControllerTest, TrackChangeResetsTheOldTracksState) {
    auto a = song(u"A"_s);
    seven(a->id());
    player.track = a;
    make();
    load();
    ASSERT_EQ(controller->lines().segments().size(), 7u);
    EXPECT_TRUE(controller->explanations().canExplain());
    controller->lineActions().repeatSentence(2);
    ASSERT_EQ(controller->loop().loopState(), Loop::single(2));

    auto b = song(u"B"_s);
    reported.clear();
    player.switchTo(b);
    EXPECT_EQ(controller->loop().loopState(), Loop::off());
    ASSERT_FALSE(reported.empty());
    EXPECT_FALSE(reported.back());
    EXPECT_TRUE(controller->lines().segments().empty());  // at once, before the new load
    EXPECT_FALSE(controller->explanations().canExplain());
    EXPECT_FALSE(controller->following().centeredID());
    EXPECT_FALSE(controller->transcription().transcribingTrackID());
    // The new track's load then runs (B has nothing: the panel stays).
    runEventsUntil([&] { return resolveCalls >= 1; });
    EXPECT_EQ(resolveCalls, 1);
    EXPECT_TRUE(controller->lines().segments().empty());
}

TEST_F(CompanionTranscriptControllerTest, NotificationsForOtherTracksAreIgnored) {
    auto a = song();
    seven(a->id());
    player.track = a;
    int jobReads = 0;
    auto s = services();
    s.jobState = [&jobReads](QUuid) {
        ++jobReads;
        return MusicSubtitleTranscriptionJobState{};
    };
    controller = std::make_unique<corvanel::CompanionTranscriptController>(&player, s);
    load();
    const int before = jobReads;
    NotificationCenter& center = NotificationCenter::defaultCenter();
    for (const QVariant& value : {QVariant(QUuid::createUuid()), QVariant(u"not-a-uuid"_s), QVariant(42), QVariant()})
        for (const QString& name : {u"MusicSubtitleTranscriptionDidUpdate"_s, u"lyricsCacheDidChange"_s})
            center.post(name, nullptr, value.isValid() ? QVariantMap{{u"trackID"_s, value}} : QVariantMap{});
    drainEvents();
    EXPECT_EQ(jobReads, before);
    // Its own id, as a UUID or as text, is acted on.
    center.post(u"MusicSubtitleTranscriptionDidUpdate"_s, nullptr, {{u"trackID"_s, uuidText(a->id())}});
    drainEvents();
    EXPECT_GT(jobReads, before);
}
