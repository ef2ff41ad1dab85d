// The study screen while a transcription runs, in a real window: the panel
// and the banner say how much of the track is covered and how long the rest
// takes, in the interface language; the section notice follows the job even
// with playback stopped at the end, when no time report comes.
#include "ui/learning/CompanionTranscriptTestSupport.h"

#include "model/LocalizationManager.h"
#include "support/EventLoopWait.h"
#include "support/FakeClock.h"
#include "ui/learning/CompanionTranscriptView.h"
#include "ui/learning/StudySection.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QLabel>
#include <QProgressBar>
#include <QTest>

using namespace corvanel;
using namespace corvanel::test;
using namespace Qt::Literals::StringLiterals;
using Kind = MusicSubtitleTranscriptionJobState::Kind;

namespace {

class TranscriptionProgressViewTest : public TranscriptCase {
protected:
    void TearDown() override {
        section.reset();
        LocalizationManager::shared().setLanguage(SupportedLanguage::english);
        TranscriptCase::TearDown();
    }
    void show() {
        AppContext context;
        context.theme = AppTheme();
        section = std::make_unique<StudySection>(context, &player, services());
        section->resize(480, 640);
        section->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(section.get()));
        runEventsUntil([&] { return !section->controller()->lines().segments().empty() || resolveCalls > 0; });
        drainEvents();
    }
    CompanionTranscriptController* c() const { return section->controller(); }
    QString panelText(const QString& name) const {
        auto* label = section->transcript()->findChild<QLabel*>(name);
        return label && !label->isHidden() ? label->text() : QString();
    }
    // The job reports (a partial save, its end): the view reads the queue again.
    void jobReports(const QUuid& id, Kind kind) {
        jobStates[id] = jobState(kind);
        finish(c()->transcription().refreshTranscriptionJobState(id));
        drainEvents();
    }

    std::unique_ptr<StudySection> section;
};

}  // namespace

TEST_F(TranscriptionProgressViewTest, ThePanelShowsTheShareCoveredAndTheTimeLeftInTheInterfaceLanguage) {
    struct Case {
        SupportedLanguage language;
        TranscriptionProgress progress;
        QString covered, left;
    } cases[] = {
        {SupportedLanguage::english, {45, 148, 190}, u"Transcribed 0:45 of 2:28 (30%)"_s, u"About 4 min left"_s},
        {SupportedLanguage::english, {140, 148, 12}, u"Transcribed 2:20 of 2:28 (94%)"_s, u"Less than a minute left"_s},
        {SupportedLanguage::english, {0, 148, std::nullopt}, u"Transcribed 0:00 of 2:28 (0%)"_s, u""_s},
        {SupportedLanguage::arabic, {45, 148, 190}, u"تم تفريغ 0:45 من 2:28 (30%)"_s, u"يتبقى نحو 4 دقيقة"_s},
        {SupportedLanguage::german, {3700, 5400, 61}, u"1:01:40 von 1:30:00 transkribiert (68 %)"_s,
         u"Noch etwa 2 Min."_s},
    };
    authorize();
    auto a = spoken();
    player.track = a;
    player.length = 148;
    jobStates[a->id()] = jobState(Kind::running);
    show();
    ASSERT_TRUE(section->transcript()->isShowingPanel());
    ASSERT_TRUE(progressChanged);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.covered.toStdString());
        LocalizationManager::shared().setLanguage(k.language);
        progress[a->id()] = k.progress;
        progressChanged(a->id());
        drainEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);  // the panel's former parts
        auto* bar = section->transcript()->findChild<QProgressBar*>(u"transcriptionProgressBar"_s);
        ASSERT_TRUE(bar);
        EXPECT_EQ(bar->maximum(), 1000);
        EXPECT_EQ(bar->value(), int(std::lround(k.progress.covered / k.progress.duration * 1000)));
        EXPECT_EQ(panelText(u"transcriptionProgressText"_s), k.covered);
        EXPECT_EQ(panelText(u"transcriptionTimeLeft"_s), k.left);
    }
    // Another track's progress changes nothing here.
    progress[QUuid::createUuid()] = {1, 2, 3};
    progressChanged(QUuid::createUuid());
    EXPECT_EQ(panelText(u"transcriptionProgressText"_s), u"1:01:40 von 1:30:00 transkribiert (68 %)"_s);
}

// Playback stopped at the end of the lesson, so no time report comes: the
// banner follows the job's own reports, shows what is covered while it runs,
// and says nothing of a running transcription once it has ended.
TEST_F(TranscriptionProgressViewTest, TheBannerFollowsTheJobWithPlaybackStoppedAtTheEnd) {
    FakeClock clock;
    authorize();
    auto a = spoken();
    player.track = a;
    player.length = 148;
    player.time = 148;
    QList<std::tuple<double, double, QString>> early;
    for (int i = 0; i < 9; ++i)
        early.append({i * 10.0, i * 10.0 + 8, u"Early line %1"_s.arg(i)});
    storeRows(a->id(), early);
    jobStates[a->id()] = jobState(Kind::partialSaved);
    progress[a->id()] = {88, 148, 110};
    show();
    ASSERT_FALSE(section->transcript()->isShowingPanel());
    clock.advance(3);
    c()->transcription().checkTranscriptionContinuation(148, 148);  // the last time report
    drainEvents();
    EXPECT_EQ(section->transcript()->bannerText(),
              u"Transcribing this section…\nTranscribed 1:28 of 2:28 (59%) · About 2 min left"_s);
    EXPECT_FALSE(section->explainButton()->isEnabled());

    // The rest arrives; the job is still storing it.
    {
        LearningStore store(&context());
        for (int i = 9; i < 15; ++i)
            store.insertSegment(a->id(), i, i * 10.0, i * 10.0 + 8, u"Later line %1"_s.arg(i), std::nullopt,
                                std::nullopt);
        ASSERT_TRUE(store.save());
    }
    coverage.replaceCoverage(a->id(), u"en"_s, 0, 148);
    progress[a->id()] = {148, 148, 0};
    jobReports(a->id(), Kind::partialSaved);
    EXPECT_EQ(section->transcript()->bannerText(), u"Transcribed 2:28 of 2:28 (100%) · Less than a minute left"_s);

    // The job ends: no notice of a running transcription stays, and Explain opens.
    progress.remove(a->id());
    jobReports(a->id(), Kind::finished);
    EXPECT_EQ(section->transcript()->bannerText(), QString());
    EXPECT_EQ(c()->lines().segments().size(), 15u);
    EXPECT_TRUE(section->explainButton()->isEnabled());
}
