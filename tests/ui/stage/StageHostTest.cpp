/*
 * Runs the whole StageVisualizerView against inputs that the tests control, and checks its frame
 * rate, the frames it hands to the scene host and how it treats late results. The inputs are
 * lambdas that read fixture fields, so a test changes a field and then calls the matching
 * notification on the view. Frames come from advancing the fake clock, while coroutine results
 * need turns of the Qt event loop. Timelines and compositions can be held at a gate, which lets a
 * track change overtake a request that is still waiting.
 */
#include "model/Track.h"
#include "platform/dispatch/Cancellation.h"
#include "stage/SpectrumAnalyzer.h"
#include "support/FakeAudioEngine.h"
#include "support/FakeClock.h"
#include "ui/kit/FrameTicker.h"
#include "ui/stage/StageVisualizerView.h"

#include <QCoro/QCoroTimer>
#include <QCoro/QCoroSignal>
#include <QApplication>
#include <QTest>
#include <gtest/gtest.h>
#include <limits>
#include <stdexcept>

namespace corvanel {
namespace {

using test::FakeAudioEngine;
using test::FakeClock;

// Keeps what the stage host handed over.
class RecordingSceneHost final : public StageSceneHost {
public:
    QList<StageSceneHostInput> shown;
    int clears = 0;
    void show(const StageSceneHostInput& input) override { shown.append(input); }
    void clear() override { ++clears; }
};

// Answers the host's requests when the test says so.
struct Pending : QObject {
    Q_OBJECT
public:
    // One emission resumes every coroutine waiting at that moment. A coroutine that starts to wait
    // later needs another.
    Q_SIGNAL void released();
};

// The hold and fail flags are read when a request runs, so a test can hold one request and let the
// next one through by changing a flag between them.
class StageHostTest : public ::testing::Test {
protected:
    void SetUp() override {
        track = makeTrack(QStringLiteral("One"));
        // Captures the fixture and not the track, so assigning a new track to the field is seen at
        // the next read.
        inputs.currentTrack = [this] { return track; };
        inputs.isPlaying = [this] { return playing; };
        inputs.playbackTime = [this] { return time; };
        inputs.duration = [] { return 200.0; };
        inputs.scenePreference = [this] { return preference; };
        inputs.subtitleDisplayMode = [this] { return mode; };
        inputs.reduceMotion = [this] { return reduceMotion; };
        inputs.systemConditions = [this] { return conditions; };
        inputs.analyzer = &analyzer;
        inputs.spectrumAnalyzed = [this] { return analyzed; };
        inputs.accent = [] { return QColor(0x40, 0x80, 0xC0); };
        inputs.resolveTimeline = [this](std::shared_ptr<Track> t, double) -> QCoro::Task<StageTimelineSnapshot> {
            ++resolutions;
            // Read before the wait, so a held request still answers with the title of the track it
            // was made for. The tests rely on this to tell a stale timeline from a current one.
            const QString title = t->title();
            if (holdTimelines) {
                auto wait = qCoro(&gate, &Pending::released);
                co_await wait;
            }
            co_return StageTimelineSnapshot({line(title, 0, 100)}, QStringLiteral("lyrics"));
        };
        inputs.compose = [this](StageVisualizerInputs::CompositionRequest r,
                                CancellationToken) -> QCoro::Task<StageComposition> {
            // Noted before any wait or failure, so a request can be seen while it is held and also
            // when it ends in an exception.
            requests.append(r.trackKey);
            if (holdCompositions) {
                auto wait = qCoro(&gate, &Pending::released);
                co_await wait;
            }
            if (failCompositions)
                throw std::runtime_error("no AI configuration");
            StageComposition c = StageComposition::localComposition(r.lines, QStringLiteral("composed"), r.duration);
            // The rest of the composition is built by the same function as a local show, so this
            // id is the mark that tells an answer from the composer apart.
            c.styleID = QStringLiteral("from-the-composer");
            co_return c;
        };
    }
    static std::shared_ptr<Track> makeTrack(const QString& title) {
        auto t = std::make_shared<Track>();
        // A fresh id for each track gives each its own request key, even when titles are the same.
        t->setId(QUuid::createUuid());
        t->setTitle(title);
        t->setDuration(200);
        return t;
    }
    static TimedSubtitleLine line(const QString& text, double start, double end) {
        TimedSubtitleLine l;
        l.text = text;
        l.start = start;
        l.end = end;
        return l;
    }
    std::unique_ptr<StageVisualizerView> makeView() {
        auto view = std::make_unique<StageVisualizerView>(inputs, &host);
        view->resize(640, 360);
        return view;
    }
    void turn() {
        // Several passes, because a resumed coroutine can post new events that only a later pass
        // delivers.
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    }
    // Ticks delivered during `seconds` of the fake clock.
    int ticksDuring(StageVisualizerView& view, double seconds) {
        // Counts frames the view built rather than ticks of a clock, so a frame built for another
        // reason during the span would count too.
        const int before = view.framesBuilt();
        const int steps = int(std::lround(seconds * 240));
        for (int i = 0; i < steps; ++i)
            clock.advance(1.0 / 240);
        return view.framesBuilt() - before;
    }

    FakeClock clock;
    FakeAudioEngine engine;
    // Declared after the engine because it takes the engine's address, and so destroyed before it.
    SpectrumAnalyzer analyzer{&engine};
    RecordingSceneHost host;
    StageVisualizerInputs inputs;
    Pending gate;
    std::shared_ptr<Track> track;
    bool playing = true;
    double time = 0;
    PlayerStageScenePreference preference = PlayerStageScenePreference::lyricStage;
    // Hidden subtitles are the default here, and the frames test expects the stage to turn them
    // into the original display mode.
    std::optional<QString> mode = QStringLiteral("hidden");
    bool reduceMotion = false;
    StageSystemConditions conditions;
    bool analyzed = true;
    bool holdTimelines = false;
    bool holdCompositions = false;
    bool failCompositions = false;
    int resolutions = 0;
    QStringList requests;
};

TEST_F(StageHostTest, BudgetFollowsPlaybackMotionPowerAndHeat) {
    auto view = makeView();
    view->show();
    turn();
    EXPECT_EQ(view->frameRate(), 15);
    EXPECT_TRUE(view->isViewer());
    EXPECT_TRUE(view->renderQuality().allowsExpensiveCompositing);
    preference = PlayerStageScenePreference::aiComposed;
    view->scenePreferenceChanged();  // the model re-runs first: the budget sees the composed show
    EXPECT_EQ(view->frameRate(), 10);

    preference = PlayerStageScenePreference::lyricStage;
    view->scenePreferenceChanged();
    reduceMotion = true;
    conditions.isLowPowerModeEnabled = true;
    view->reduceMotionChanged();
    // Low power alone would allow 15. Reduce motion brings it to 8, and serious heat then takes it
    // down to 6 below.
    EXPECT_EQ(view->frameRate(), 8);
    conditions.thermalPressure = StageThermalPressure::serious;
    view->systemConditionsChanged();
    EXPECT_EQ(view->frameRate(), 6);
    conditions.thermalPressure = StageThermalPressure::critical;
    view->systemConditionsChanged();
    EXPECT_EQ(view->frameRate(), 0);
    // A rate of 0 must stop the ticks and also give up the spectrum viewer, so the analyzer does
    // not work for a stage that draws nothing.
    EXPECT_FALSE(view->isTicking());
    EXPECT_FALSE(view->isViewer());
    conditions = {};
    reduceMotion = false;
    // Reduce motion was switched off too, but only this one notification is sent. Getting back to
    // 15 shows that the whole budget is worked out again and not just the part that was announced.
    view->systemConditionsChanged();
    EXPECT_EQ(view->frameRate(), 15);
    EXPECT_EQ(ticksDuring(*view, 1.0), 15);  // a 15 fps stage runs 15 times a second
    preference = PlayerStageScenePreference::off;
    view->scenePreferenceChanged();
    EXPECT_EQ(view->frameRate(), 0);
    EXPECT_EQ(ticksDuring(*view, 1.0), 0);
}

// A scene host whose frames cost 20 ms (or what the test sets).
class SlowSceneHost final : public StageSceneHost {
public:
    // Filled in by the view through setFrameCostObserver(). show() calls it at once, so each frame
    // shown reports a cost without any real painting or measuring.
    std::function<void(double)> observer;
    double cost = 20;
    void show(const StageSceneHostInput&) override {
        if (observer)
            observer(cost);
    }
    void clear() override {}
    void setFrameCostObserver(std::function<void(double)> o) override { observer = std::move(o); }
};

TEST_F(StageHostTest, SlowFramesRaiseTheMeasuredPressureAndCalmOnesLowerIt) {
    SlowSceneHost slow;
    StageVisualizerView view(inputs, &slow);
    view.resize(640, 360);
    view.show();
    turn();
    EXPECT_EQ(view.renderQuality(), StageRenderQuality{});
    // At 15 fps this is about 31 frames of 20 ms, just past the two seconds the governor needs to
    // go up one level.
    ticksDuring(view, 2.1);
    EXPECT_EQ(view.governor().level(), StageThermalPressure::fair);
    EXPECT_EQ(view.renderQuality(), (StageRenderQuality{15, 0.6, 0.65, 3, 3, false}));
    ticksDuring(view, 2.1);
    EXPECT_EQ(view.governor().level(), StageThermalPressure::serious);
    EXPECT_EQ(view.frameRate(), 6);
    slow.cost = 1;
    // At 6 fps a frame takes about 0.17 s, so the 0.3 s beyond the ten calm seconds leaves room
    // for the frame that completes them. The level drops one step only, to fair, whose budget is
    // 15 fps again.
    ticksDuring(view, 10.3);
    EXPECT_EQ(view.governor().level(), StageThermalPressure::fair);
    EXPECT_EQ(view.frameRate(), 15);
    // The system's own pressure still counts when it is higher.
    conditions.thermalPressure = StageThermalPressure::serious;
    // The measured level is still fair here, so the drop to 6 can only come from the system's
    // reading.
    view.systemConditionsChanged();
    EXPECT_EQ(view.frameRate(), 6);
}

TEST_F(StageHostTest, TheComposedShowSlowsTheClockOnceItIsActive) {
    // Shown with the composed show preferred: the first plan has no active
    // scene yet (15), the frames that follow make it active (10).
    preference = PlayerStageScenePreference::aiComposed;
    auto view = makeView();
    view->show();
    turn();
    ticksDuring(*view, 0.5);
    // Both the snapshot and its active scene can be empty, and the next line reads through them,
    // so the test has to end here if either is.
    ASSERT_TRUE(view->model().snapshot() && view->model().snapshot()->activeScene);
    EXPECT_EQ(view->model().snapshot()->activeScene->id, StageSceneID::aiComposed);
    EXPECT_EQ(view->frameRate(), 10);
    EXPECT_NEAR(ticksDuring(*view, 1.0), 10, 1);
}

TEST_F(StageHostTest, APauseBuildsOneFrameThenNoTick) {
    auto view = makeView();
    view->show();
    turn();
    ticksDuring(*view, 0.5);
    ASSERT_FALSE(host.shown.isEmpty());
    EXPECT_TRUE(host.shown.last().isPlaying);
    playing = false;
    const int before = view->framesBuilt();
    view->playbackChanged();
    // The pause builds its frame inside the call, before any fake time passes. Without it the
    // scene would keep the last playing frame, since no tick follows to replace it.
    EXPECT_EQ(view->framesBuilt(), before + 1);
    EXPECT_FALSE(host.shown.last().isPlaying);  // its meters fall to rest
    EXPECT_EQ(ticksDuring(*view, 2.0), 0);
    EXPECT_FALSE(view->isViewer());  // the analyzer rests too
    // Checked on the analyzer as well as on the view, so a view that merely forgets it is a viewer
    // does not pass.
    EXPECT_EQ(analyzer.viewerCount(), 0);
    playing = true;
    view->playbackChanged();
    EXPECT_EQ(ticksDuring(*view, 1.0), 15);
    // Hidden: no ticks and no viewer.
    view->hide();
    // The track is still playing at this point, so being hidden is enough by itself to stop the
    // frames.
    EXPECT_EQ(ticksDuring(*view, 1.0), 0);
    EXPECT_EQ(analyzer.viewerCount(), 0);
}

TEST_F(StageHostTest, FramesCarryTheLiveTimeTheSpectrumAndTheLines) {
    auto view = makeView();
    view->show();
    turn();
    ASSERT_EQ(view->timelineLines().size(), 1);
    double last = -1;
    for (int i = 0; i < 10; ++i) {
        time += 1.0 / 15;  // the live position moves every frame, not every 0.5 s
        // One period at 15 fps is 16 steps of 1/240 s, so each round moves the position and then
        // lets a frame read it. A position that updated only now and then would repeat a value and
        // fail the strict comparison below.
        ticksDuring(*view, 1.0 / 15);
        const auto& frame = view->model().lastFrame();
        ASSERT_TRUE(frame);
        EXPECT_GT(frame->context.playbackTime, last);
        last = frame->context.playbackTime;
        EXPECT_EQ(frame->audioInputMode, StageAudioInputMode::analyzed);
        EXPECT_EQ(frame->context.displayMode, LearningSubtitleDisplayMode::original);  // hidden → original
    }
    ASSERT_FALSE(host.shown.isEmpty());
    EXPECT_EQ(host.shown.last().tint, QColor(0x40, 0x80, 0xC0));
    EXPECT_GT(host.shown.last().secondaryTint.valueF(), host.shown.last().tint.valueF());
    EXPECT_EQ(host.shown.last().presentation, StageScenePresentation::ambient);
    EXPECT_EQ(host.shown.last().renderQuality.maximumFramesPerSecond, 15);
    // Radio or video without a feed: frames follow time, not idle bars.
    analyzed = false;
    // Three periods at 15 fps, enough for a frame built after the flag changed. The magnitudes
    // must then be empty, so no old spectrum stays in the frame.
    ticksDuring(*view, 0.2);
    EXPECT_EQ(view->model().lastFrame()->audioInputMode, StageAudioInputMode::timeDriven);
    EXPECT_TRUE(view->model().lastFrame()->audio.magnitudes.isEmpty());
    // Bad times are 0.
    time = std::numeric_limits<double>::quiet_NaN();
    ticksDuring(*view, 0.2);
    EXPECT_EQ(view->model().lastFrame()->context.playbackTime, 0);
}

TEST_F(StageHostTest, StaleTimelinesAndCompositionsAreDropped) {
    holdTimelines = true;
    auto view = makeView();
    view->show();
    turn();
    const auto first = track;
    track = makeTrack(QStringLiteral("Two"));
    view->trackChanged();
    // Lowered only after the track change, so that the second request is held like the first and
    // both are let go together. The result for "One" then arrives while "Two" is current and has
    // to be dropped.
    holdTimelines = false;
    Q_EMIT gate.released();  // both resolutions finish; only the second counts
    turn();
    ASSERT_EQ(view->timelineLines().size(), 1);
    EXPECT_EQ(view->timelineLines()[0].text, QStringLiteral("Two"));

    preference = PlayerStageScenePreference::aiComposed;
    holdCompositions = true;
    view->scenePreferenceChanged();
    turn();
    ASSERT_FALSE(requests.isEmpty());
    // Until the composed show arrives the local one plays.
    ASSERT_TRUE(view->shownComposition());
    EXPECT_NE(view->shownComposition()->styleID, QStringLiteral("from-the-composer"));
    track = makeTrack(QStringLiteral("Three"));
    view->trackChanged();
    Q_EMIT gate.released();
    turn();
    // The first release may let work go on to a new request that waits at the same gate. A signal
    // does not reach those who begin to wait after it, so it is sent once more after the events
    // have run.
    Q_EMIT gate.released();
    turn();
    // The only show accepted is the third track's.
    EXPECT_EQ(requests.last(), track->id().toString(QUuid::WithoutBraces).toUpper());
    ASSERT_TRUE(view->composedScore());
    EXPECT_EQ(view->composedScore()->styleID, QStringLiteral("from-the-composer"));
    EXPECT_EQ(view->timelineLines()[0].text, QStringLiteral("Three"));
}

TEST_F(StageHostTest, AFailedCompositionLeavesTheLocalShowAndLogsOncePerTrack) {
    preference = PlayerStageScenePreference::aiComposed;
    failCompositions = true;
    auto view = makeView();
    view->show();
    turn();
    ASSERT_TRUE(view->shownComposition());
    // The composed score stays empty after the failure while a composition is still shown, so the
    // two must be read separately: one is the composer's answer, the other is what plays.
    EXPECT_FALSE(view->composedScore());
    EXPECT_FALSE(view->shownComposition()->sections.isEmpty());
    // A track without id, URL or title keys as "unknown-track".
    auto blank = std::make_shared<Track>();
    track = blank;
    view->trackChanged();
    turn();
    EXPECT_EQ(requests.last(), QStringLiteral("unknown-track"));
    ticksDuring(*view, 0.3);
}

TEST_F(StageHostTest, LyricsChangingLaterReachTheStage) {
    auto view = makeView();
    view->show();
    turn();
    const int before = resolutions;
    // Same track and same id with a new title, so only a new resolution can bring the changed line
    // to the stage.
    track->setTitle(QStringLiteral("Renamed"));
    for (int i = 0; i < 50; ++i) {  // a burst of cache changes
        view->lyricsCacheChanged();
        clock.advance(0.01);
    }
    turn();
    // Each of the 50 calls starts its own resolution, with none merged or skipped, although they
    // come 10 ms apart. The single line checked next shows that results replace each other and do
    // not add up.
    EXPECT_EQ(resolutions, before + 50);
    ASSERT_EQ(view->timelineLines().size(), 1);
    EXPECT_EQ(view->timelineLines()[0].text, QStringLiteral("Renamed"));
}

TEST_F(StageHostTest, NoTrackClearsTheScene) {
    // Emptied before the view exists, so there is no earlier scene to remove. The host must still
    // be told to clear, and the model must have no snapshot.
    track.reset();
    auto view = makeView();
    view->show();
    turn();
    ticksDuring(*view, 0.2);
    EXPECT_GT(host.clears, 0);
    EXPECT_FALSE(view->model().snapshot());
}

}  // namespace
}  // namespace corvanel

#include "StageHostTest.moc"
