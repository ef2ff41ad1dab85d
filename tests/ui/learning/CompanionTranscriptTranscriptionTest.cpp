// Speech transcription of the current track: when a run is asked, the
// continuation check with a fake clock, the consent question and the panels.
#include "ui/learning/CompanionTranscriptTestSupport.h"

#include "app/TranscriptionWiring.h"
#include "model/LocalizationManager.h"
#include "platform/defaults/UserDefaults.h"
#include "support/EventLoopWait.h"
#include "support/FakeClock.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QTest>

using namespace corvanel;
using namespace corvanel::test;
using namespace Qt::Literals::StringLiterals;
using Kind = MusicSubtitleTranscriptionJobState::Kind;

namespace {

class CompanionTranscriptTranscriptionTest : public TranscriptCase {};

}  // namespace

TEST_F(CompanionTranscriptTranscriptionTest, TheIncompleteTranscriptNoticeSpeaksTheInterfaceLanguage) {
    auto a = spoken();
    // The rows end at 130 s of a 600 s track, which is what makes the transcript look incomplete.
    storeRows(a->id(), {{0, 65, u"Hi."_s}, {65, 130, u"Yo."_s}});
    jobStates[a->id()] = jobState(Kind::running);  // keeps the short transcript in view
    player.track = a;
    player.length = 600;
    make();
    load();
    ASSERT_TRUE(controller->transcription().transcriptLooksIncomplete());
    // English comes last on purpose of the checks after the loop, which compare against the
    // English text, and it leaves the shared manager in English.
    for (SupportedLanguage language :
         {SupportedLanguage::arabic, SupportedLanguage::german, SupportedLanguage::english}) {
        SCOPED_TRACE(rawValue(language).toStdString());
        // Nothing is reloaded after the switch, so the status text has to follow the language in
        // force when it is read.
        LocalizationManager::shared().setLanguage(language);
        const QString notice =
            LocalizationManager::shared().localizedString(u"ios.musicSubtitle.incompleteLongAudio"_s, language);
        // If the lookup gave back the key itself, the comparison below could pass without any
        // translation.
        ASSERT_NE(notice, u"ios.musicSubtitle.incompleteLongAudio"_s);
        EXPECT_EQ(controller->transcription().transcriptStatusText(), notice);
    }
    EXPECT_EQ(controller->transcription().transcriptStatusText(),
              u"Transcription looks incomplete. Retry may improve long-audio subtitles."_s);
    EXPECT_NE(LocalizationManager::shared().localizedString(u"ios.musicSubtitle.incompleteLongAudio"_s,
                                                            SupportedLanguage::arabic),
              controller->transcription().transcriptStatusText());
}

TEST_F(CompanionTranscriptTranscriptionTest, TranscriptionRequestDecisions) {
    using P = CompanionTranscriptServices::Priority;
    struct Case {
        const char* name;
        Kind state;
        bool restart;
        P priority;
        bool enqueued;
    } cases[] = {
        {"queued, automatic: only marked", Kind::queued, false, P::currentContext, false},
        {"queued, user: goes on", Kind::queued, false, P::userInitiated, true},
        {"running, user without restart: marked", Kind::running, false, P::userInitiated, false},
        {"running, user restart: goes on", Kind::running, true, P::userInitiated, true},
        {"idle, automatic: goes on", Kind::idle, false, P::currentContext, true},
        {"finished, retry: goes on", Kind::finished, true, P::userInitiated, true},
    };
    // Consent is given first, so that only the job state, `restart` and the priority decide the
    // rows.
    authorize();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto t = spoken(QString::fromLatin1(c.name).left(4).remove(u','));
        jobStates[t->id()] = jobState(c.state);
        player.track = t;
        make();
        // The recorder belongs to the bench and outlives the controller that make() replaces.
        requests.clear();
        finish(controller->transcription().transcribeCurrentTrack(c.restart, c.priority));
        EXPECT_EQ(!requests.empty(), c.enqueued);
        // The track is marked as being transcribed in all the rows, including those where no new
        // request goes out because a job already exists.
        EXPECT_EQ(controller->transcription().transcribingTrackID(), t->id());
    }
}

TEST_F(CompanionTranscriptTranscriptionTest, ContinuationAsksOnlyWhenAuthorizedAndNotAfterAFailure) {
    FakeClock clock;
    auto a = spoken();
    // Only the first 4 s have text, so the checks at 10 s fall on an uncovered stretch.
    storeRows(a->id(), {{0, 2, u"One"_s}, {2, 4, u"Two"_s}});
    player.track = a;
    player.length = 600;
    make();
    load();
    controller->transcription().checkTranscriptionContinuation(10, 600);
    EXPECT_EQ(schedules, 0);  // permission not given
    authorize();
    clock.advance(1);
    controller->transcription().checkTranscriptionContinuation(10, 600);
    EXPECT_EQ(schedules, 0);  // within 2 s of the last check
    // This makes 2.5 s since the first check. That one started the interval although permission
    // was lacking. The check at 1 s did not restart it, or only 1.5 s would have passed and this
    // one would be skipped too.
    clock.advance(1.5);
    controller->transcription().checkTranscriptionContinuation(10, 600);
    EXPECT_EQ(schedules, 1);
    // While the job runs over an uncovered stretch, the banner says so; once it
    // has ended, it goes even though playback (and its time reports) stopped.
    jobStates[a->id()] = jobState(Kind::running);
    // Changing `jobStates` alone tells the controller nothing; it picks up the new state through
    // this refresh.
    finish(controller->transcription().refreshTranscriptionJobState(a->id()));
    clock.advance(2.5);
    controller->transcription().checkTranscriptionContinuation(10, 600);
    EXPECT_EQ(controller->transcription().transcriptStatusText(), u"Transcribing this section…"_s);
    jobStates[a->id()] = jobState(Kind::finished);
    finish(controller->transcription().refreshTranscriptionJobState(a->id()));
    EXPECT_NE(controller->transcription().transcriptStatusText(), u"Transcribing this section…"_s);

    jobStates[a->id()] = jobState(Kind::failed, u"Recognizer failed"_s);
    finish(controller->transcription().refreshTranscriptionJobState(a->id()));
    EXPECT_EQ(controller->lines().pipelineWarning(), u"Recognizer failed"_s);
    // Each step is longer than the 2 s interval, so the interval cannot be what holds the checks
    // back. Only the remembered failure can.
    for (int i = 0; i < 5; ++i) {
        clock.advance(2.5);
        controller->transcription().checkTranscriptionContinuation(10, 600);
    }
    EXPECT_EQ(schedules, 1);  // a failed run is not asked again every 2 s
    // A request by the user lifts the block left by the failure. The job state is then set to idle
    // by hand, because the bench would go on reporting the failed job.
    finish(controller->transcription().transcribeCurrentTrack(false,
                                                              CompanionTranscriptServices::Priority::userInitiated));
    jobStates[a->id()] = jobState(Kind::idle);
    finish(controller->transcription().refreshTranscriptionJobState(a->id()));
    clock.advance(2.5);
    controller->transcription().checkTranscriptionContinuation(10, 600);
    EXPECT_EQ(schedules, 2);  // the learner asked
}

TEST_F(CompanionTranscriptTranscriptionTest, PermissionActionsAndPanels) {
    auto a = spoken();
    player.track = a;
    make();
    load();
    EXPECT_EQ(controller->transcription().automaticTranscriptionAvailability(),
              CompanionTranscriptLogic::Availability::notDetermined);
    EXPECT_EQ(controller->transcription().transcriptionPanel().actionKey, u"common.allow"_s);
    SpeechAuthorization::setStatus(SpeechAuthorization::Status::denied);
    // The controller is the same one as before, so the panel must change from asking for consent
    // to offering the settings without being rebuilt.
    controller->transcription().refreshSpeechPermissionStatus();
    EXPECT_EQ(controller->transcription().transcriptionPanel().actionKey, u"common.openSettings"_s);
    // After a refusal this call opens the settings instead of asking again, and no transcription
    // is requested.
    finish(controller->transcription().requestSpeechPermissionAndTranscribe());
    EXPECT_EQ(settingsOpened, 1);
    EXPECT_TRUE(requests.empty());
    authorize();
    EXPECT_EQ(controller->transcription().transcriptionPanel().kind,
              CompanionTranscriptLogic::PanelKind::transcribeButton);
}

// Consent given while a transcription waits for it, in the question (mouse or
// Return) or in Preferences: it is stored and the transcription starts at once.
TEST_F(CompanionTranscriptTranscriptionTest, ConsentStartsTheWaitingTranscriptionAtOnce) {
    enum class Answer { yesByMouse, yesByReturn, noByMouse, preferencesSwitch };
    struct Case {
        const char* name;
        Answer answer;
        bool starts;
    } cases[] = {
        {"Yes clicked", Answer::yesByMouse, true},
        {"Return", Answer::yesByReturn, true},
        {"No clicked", Answer::noByMouse, false},
        {"switched on in Preferences while asked", Answer::preferencesSwitch, true},
    };
    // The prompt is installed for the whole process, so the end of the test replaces it with an
    // empty one.
    MusicSubtitleSpeechPermissionCenter::installConsentPrompt(&askSpeechConsent);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The previous row has stored an answer, and the question appears only while the status is
        // undetermined.
        SpeechAuthorization::setStatus(SpeechAuthorization::Status::notDetermined);
        auto t = spoken(QString::fromLatin1(c.name).left(3));
        player.track = t;
        make();
        requests.clear();
        controller->appear();
        QMessageBox* box = nullptr;
        ASSERT_TRUE(runEventsUntil([&] {
            // The prompt creates its message box itself, so the test has to find it among the
            // application's visible top-level windows.
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* b = qobject_cast<QMessageBox*>(w); b && b->isVisible())
                    box = b;
            return box != nullptr;
        }));
        EXPECT_EQ(controller->transcription().automaticTranscriptionAvailability(),
                  CompanionTranscriptLogic::Availability::requestingPermission);
        // The question says that the audio stays on this computer.
        EXPECT_EQ(box->informativeText(),
                  LocalizationManager::shared().localizedString(u"preferences.learning.speechConsentHint"_s));
        switch (c.answer) {
            case Answer::yesByMouse:
                QTest::mouseClick(box->button(QMessageBox::Yes), Qt::LeftButton);
                break;
            case Answer::yesByReturn:
                QTest::keyClick(box, Qt::Key_Return);
                break;
            case Answer::noByMouse:
                QTest::mouseClick(box->button(QMessageBox::No), Qt::LeftButton);
                break;
            // The box is not touched here. The wait below then proves that a decision made
            // elsewhere also closes the open question.
            case Answer::preferencesSwitch:
                SpeechAuthorization::setStatus(SpeechAuthorization::Status::authorized);
                break;
        }
        const QPointer<QMessageBox> watched(box);
        // The request must have ended and the box must be gone or hidden. The QPointer turns null
        // if the box is deleted while the events run.
        ASSERT_TRUE(runEventsUntil([&] { return !permission.isRequesting() && (!watched || !watched->isVisible()); }));
        if (c.starts) {
            ASSERT_TRUE(runEventsUntil([&] { return !requests.empty(); }));
        }
        // Lets late events arrive before the count, so that a second request, or one after a No,
        // would be noticed.
        drainEvents();
        EXPECT_EQ(requests.size(), c.starts ? 1u : 0u);  // one start, not one per listener
        EXPECT_NE(controller->transcription().automaticTranscriptionAvailability(),
                  CompanionTranscriptLogic::Availability::requestingPermission);
        // Kept in the settings file, as a restart would read it.
        UserDefaults::standard().sync();
        // A separate QSettings reads the file from disk, so the check does not rest on the value
        // held in memory.
        const QSettings file(UserDefaults::standard().filePath(), QSettings::IniFormat);
        EXPECT_EQ(file.value(SpeechAuthorization::kConsentKey).toString(), c.starts ? u"granted"_s : u"denied"_s);
        // Destroyed before the next row sets the status back to undetermined, so the old
        // controller cannot react to that change.
        controller.reset();
    }
    MusicSubtitleSpeechPermissionCenter::installConsentPrompt({});
}

// Switched on in Preferences with no question open: the panel that offered
// "Allow" starts the transcription without a restart.
TEST_F(CompanionTranscriptTranscriptionTest, ConsentFromPreferencesStartsTranscriptionWithoutAQuestion) {
    auto a = spoken();
    player.track = a;
    make();
    controller->appear();
    load();
    // Pending events run first, so a request that started too early would already be recorded.
    drainEvents();
    EXPECT_TRUE(requests.empty());
    EXPECT_EQ(controller->transcription().transcriptionPanel().actionKey, u"common.allow"_s);
    SpeechAuthorization::setStatus(SpeechAuthorization::Status::authorized);
    // Unlike the test with the denied status, no refresh is called here. The controller has to
    // notice the changed status by itself and then start the transcription that the panel was
    // offering.
    ASSERT_TRUE(runEventsUntil([&] { return !requests.empty(); }));
    EXPECT_EQ(controller->transcription().automaticTranscriptionAvailability(),
              CompanionTranscriptLogic::Availability::authorized);
}
