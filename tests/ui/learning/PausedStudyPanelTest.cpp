// The study section with playback paused: while the consent question waits
// for the person nothing in the section draws or ticks; the busy bar moves
// only while the transcription starts, and not once it is hidden.
#include "ui/learning/CompanionTranscriptTestSupport.h"

#include "app/TranscriptionWiring.h"
#include "support/EventLoopWait.h"
#include "ui/kit/BusyBar.h"
#include "ui/learning/CompanionTranscriptView.h"
#include "ui/learning/StudySection.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMap>
#include <QMessageBox>
#include <QPointer>
#include <QTest>

using namespace corvanel;
using namespace corvanel::test;
using namespace Qt::Literals::StringLiterals;
using Kind = MusicSubtitleTranscriptionJobState::Kind;

namespace {

// Counts the timer, paint and style-animation events of every object over a
// stretch of event processing, by receiver.
class EventCount : public QObject {
public:
    EventCount() { qApp->installEventFilter(this); }
    ~EventCount() override { qApp->removeEventFilter(this); }
    QMap<QString, int> seen;
    QString describe() const {
        QStringList out;
        for (auto it = seen.begin(); it != seen.end(); ++it)
            out << u"%1 × %2"_s.arg(it.key()).arg(it.value());
        return out.join(u", "_s);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        const QEvent::Type type = event->type();
        if (type == QEvent::Timer || type == QEvent::Paint || type == QEvent::UpdateRequest ||
            type == QEvent::StyleAnimationUpdate) {
            const QString what = type == QEvent::Timer   ? u"timer"_s
                                 : type == QEvent::Paint ? u"paint"_s
                                 : type == QEvent::UpdateRequest ? u"update"_s
                                                                 : u"style animation"_s;
            seen[what + u" of "_s + QString::fromLatin1(watched->metaObject()->className()) + u' ' +
                 watched->objectName()] += 1;
        }
        return QObject::eventFilter(watched, event);
    }
};

// Events run for a while, as the window would sit on the screen.
void sit(int milliseconds) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < milliseconds)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

class PausedStudyPanelTest : public TranscriptCase {
protected:
    void TearDown() override {
        if (box)
            box->close();
        // The closed question answers as it goes: that answer reaches the
        // permission center while the bench still lives, not a later test.
        EXPECT_TRUE(runEventsUntil([&] { return !permission.isRequesting(); }));
        section.reset();
        MusicSubtitleSpeechPermissionCenter::installConsentPrompt({});
        TranscriptCase::TearDown();
    }
    void show() {
        AppContext context;
        context.theme = AppTheme();
        section = std::make_unique<StudySection>(context, &player, services());
        section->resize(396, 420);
        section->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(section.get()));
    }
    BusyBar* busyBar() const { return section->transcript()->findChild<BusyBar*>(u"panelBusyBar"_s); }

    std::unique_ptr<StudySection> section;
    QPointer<QMessageBox> box;
};

}  // namespace

TEST_F(PausedStudyPanelTest, NothingDrawsOrTicksWhileTheConsentQuestionWaits) {
    MusicSubtitleSpeechPermissionCenter::installConsentPrompt(&askSpeechConsent);
    auto lesson = spoken();
    player.track = lesson;
    player.length = 600;
    player.time = 12;
    player.playing = false;
    show();
    ASSERT_TRUE(runEventsUntil([&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* b = qobject_cast<QMessageBox*>(w); b && b->isVisible())
                box = b;
        return box != nullptr;
    }));
    ASSERT_EQ(section->controller()->transcription().automaticTranscriptionAvailability(),
              CompanionTranscriptLogic::Availability::requestingPermission);
    // The panel says that subtitles are being prepared, with its busy bar.
    ASSERT_TRUE(runEventsUntil([&] { return busyBar() && busyBar()->isVisible(); }));
    EXPECT_FALSE(busyBar()->isRunning());
    sit(300);  // the first paints and the layout settle
    EventCount count;
    sit(1000);
    EXPECT_TRUE(count.seen.isEmpty()) << count.describe().toStdString();
    EXPECT_EQ(busyBar()->animationFrames(), 0);
}

TEST_F(PausedStudyPanelTest, TheBusyBarMovesOnlyWhileTheTranscriptionStartsAndIsSeen) {
    authorize();
    auto lesson = spoken();
    player.track = lesson;
    player.length = 600;
    jobStates[lesson->id()] = jobState(Kind::running);
    show();
    ASSERT_TRUE(runEventsUntil([&] { return busyBar() && busyBar()->isVisible(); }));
    BusyBar* bar = busyBar();
    EXPECT_TRUE(bar->isRunning());
    ASSERT_TRUE(runEventsUntil([&] { return bar->animationFrames() >= 3; }));
    // Hidden, it asks for no more frames.
    section->hide();
    sit(100);
    EventCount count;
    const int frames = bar->animationFrames();
    sit(500);
    EXPECT_EQ(bar->animationFrames(), frames);
    EXPECT_TRUE(count.seen.isEmpty()) << count.describe().toStdString();
}
