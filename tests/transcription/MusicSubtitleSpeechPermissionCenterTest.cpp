// One consent question at a time, whatever the number of callers.
#include "model/Track.h"
#include "support/AwaitTask.h"
#include "support/EventLoopWait.h"
#include "transcription/MusicSubtitleSpeechPermissionCenter.h"

#include <QCoro/QCoroTimer>
#include <gtest/gtest.h>

using namespace corvanel;
using namespace corvanel::test;
using namespace Qt::Literals::StringLiterals;

namespace {

using Status = SpeechAuthorization::Status;

// Shared between the fixture and the prompt coroutine: the prompt counts itself in asked and waits
// until answered is set, so a test decides how long the question stays open.
struct PromptScript {
    int asked = 0;
    bool answered = false;
    bool grant = true;
};

// Takes a pointer, so the script must outlive the suspended task. Each 2 ms sleep hands control
// back to the event loop, which lets the test go on while the question is open.
QCoro::Task<bool> slowPrompt(PromptScript* script) {
    ++script->asked;
    while (!script->answered) {
        QCoro::Task<> waiting = QCoro::sleepFor(std::chrono::milliseconds(2));
        co_await waiting;
    }
    co_return script->grant;
}

// A QCoro task runs at once up to its first suspension, so out is already filled on return if no
// question is needed. Otherwise center and out must stay alive until the prompt is answered.
QCoro::Task<> ask(MusicSubtitleSpeechPermissionCenter* center, std::optional<Status>* out) {
    QCoro::Task<Status> asking = center->requestAuthorizationIfNeeded();
    *out = co_await asking;
}

class PermissionCenterTest : public ::testing::Test {
protected:
    PermissionCenterTest() {
        SpeechAuthorization::setStatus(Status::notDetermined);
        MusicSubtitleSpeechPermissionCenter::installConsentPrompt([this] { return slowPrompt(&script); });
    }
    // The prompt points into this fixture but is set for the whole class, so it has to be removed
    // before the fixture goes.
    ~PermissionCenterTest() override {
        MusicSubtitleSpeechPermissionCenter::installConsentPrompt({});
        SpeechAuthorization::setStatus(Status::authorized);
    }
    PromptScript script;
};

}  // namespace

TEST_F(PermissionCenterTest, TwoCallersOnePrompt) {
    MusicSubtitleSpeechPermissionCenter center;
    int requestingChanges = 0, statusChanges = 0;
    QObject::connect(&center, &MusicSubtitleSpeechPermissionCenter::isRequestingChanged, [&] { ++requestingChanges; });
    QObject::connect(&center, &MusicSubtitleSpeechPermissionCenter::statusChanged, [&] { ++statusChanges; });
    std::optional<Status> first, second;
    // Both requests reach their wait before any event is processed. The second joins the open
    // question: asked stays at 1 and both get its answer.
    QCoro::Task<> one = ask(&center, &first);
    QCoro::Task<> two = ask(&center, &second);
    EXPECT_TRUE(center.isRequesting());
    script.answered = true;
    ASSERT_TRUE(runEventsUntil([&] { return first && second; }));
    EXPECT_EQ(script.asked, 1);
    EXPECT_EQ(*first, Status::authorized);
    EXPECT_EQ(*second, Status::authorized);
    EXPECT_FALSE(center.isRequesting());
    EXPECT_EQ(requestingChanges, 2);  // true once, false once
    EXPECT_EQ(statusChanges, 1);
    EXPECT_EQ(SpeechAuthorization::status(), Status::authorized);  // kept in the setting

    // Decided: no question, at once.
    std::optional<Status> third;
    // No event loop turn lies between this call and the check, so the status must come back
    // without suspending.
    QCoro::Task<> three = ask(&center, &third);
    EXPECT_EQ(third, Status::authorized);
    EXPECT_EQ(script.asked, 1);
}

// A music library flag alone or a video path alone does not qualify a track, so both refreshes
// return the stored status and leave the prompt untouched.
TEST_F(PermissionCenterTest, RefreshOnlyAsksForTracksThatQualify) {
    MusicSubtitleSpeechPermissionCenter center;
    auto song = std::make_shared<Track>();
    song->setIsMusicLibraryTrack(true);
    auto outcome = finish(center.refreshAuthorization(song.get()));
    EXPECT_EQ(outcome.value, Status::notDetermined);
    EXPECT_EQ(script.asked, 0);
    auto video = std::make_shared<Track>();
    video->setFileURLString(u"/m/talk.mp4"_s);
    EXPECT_EQ(finish(center.refreshAuthorization(video.get())).value, Status::notDetermined);
    EXPECT_EQ(script.asked, 0);

    // Changed elsewhere (Preferences): the next refresh notices, once.
    int statusChanges = 0;
    QObject::connect(&center, &MusicSubtitleSpeechPermissionCenter::statusChanged, [&] { ++statusChanges; });
    SpeechAuthorization::setStatus(Status::denied);
    // The first refresh sees denied in place of notDetermined and signals; the second finds no
    // difference, hence one change for two calls.
    EXPECT_EQ(finish(center.refreshAuthorization(nullptr)).value, Status::denied);
    EXPECT_EQ(finish(center.refreshAuthorization(nullptr)).value, Status::denied);
    EXPECT_EQ(statusChanges, 1);

    EXPECT_EQ(MusicSubtitleSpeechPermissionCenter::statusMessage(Status::authorized), QString());
    EXPECT_EQ(MusicSubtitleSpeechPermissionCenter::statusMessage(Status::denied),
              u"Speech recognition is turned off. Turn it on in Preferences > AI Companion to generate subtitles."_s);
    // A value outside the named ones must still give a readable text.
    EXPECT_EQ(MusicSubtitleSpeechPermissionCenter::statusMessage(Status(7)),
              u"Speech recognition is unavailable on this device."_s);

    bool opened = false;
    // The opener is shared by the class and refers to a local variable, so it is cleared before
    // the test returns.
    MusicSubtitleSpeechPermissionCenter::setSystemSettingsOpener([&] { opened = true; });
    center.openSystemSettings();
    EXPECT_TRUE(opened);
    MusicSubtitleSpeechPermissionCenter::setSystemSettingsOpener({});
}
