/*
 * Pins down how often the stage draws, how much it draws and which scene it draws, using fake time
 * and probe objects in place of a real display. The tests advance a FakeClock in steps of 1/240 s
 * and count the ticks a StageFrameClock delivers through the shared FrameTicker. They also feed
 * the governor hand-made readings and compare quality budgets as plain values. The scene host
 * tests hand it inputs directly and read back what a recording scene received, so stepping and
 * painting can be counted apart.
 */
#include "stage/StageRenderQuality.h"
#include "support/FakeClock.h"
#include "ui/kit/FrameTicker.h"
#include "ui/stage/StageFrameClock.h"
#include "ui/stage/StageFrameGovernor.h"
#include "ui/stage/StageLayerBackingView.h"
#include "ui/stage/StageSceneHostView.h"

#include <QApplication>
#include <QPainter>
#include <QTest>
#include <gtest/gtest.h>
#include <cmath>
#include <limits>

namespace corvanel {
namespace {

using test::FakeClock;

// Each test gets its own fake time, but FrameTicker::shared() is one object for the whole process.
// A clock that stays subscribed after its test would therefore show up in another test's
// activeCount().
class StageFrameTest : public ::testing::Test {
protected:
    // Ticks a clock delivers in `seconds` of fake time.
    int ticksDuring(StageFrameClock& clock, double seconds) {
        int ticks = 0;
        auto c = QObject::connect(&clock, &StageFrameClock::ticked, [&](const StageFrameContext&) { ++ticks; });
        // Rounded, not cut off, because a product such as seconds * 240 can land just under a
        // whole number and lose a step. Two seconds give 480 steps, and a 30 fps tick spans eight
        // of them, so the step size barely shifts a tick.
        const int steps = int(std::lround(seconds * 240));
        for (int i = 0; i < steps; ++i)
            fake.advance(1.0 / 240);
        // The lambda holds a reference to the local count, so the connection must end before this
        // method returns. The clock outlives the call and may tick again in the next one.
        QObject::disconnect(c);
        return ticks;
    }
    FakeClock fake;
};

TEST_F(StageFrameTest, ClockRatesFollowTheRules) {
    QWidget owner;
    owner.show();
    struct Case {
        int requested;
        int running;
    };
    // Requests above 30 are held at 30, and zero or a negative number means stopped: 45 runs at 30
    // and -4 at 0. The ticks are then counted as well, so a clock that only reports the right rate
    // fails: 30 fps over two seconds must give 60, give or take one.
    for (const Case& c : {Case{45, 30}, Case{30, 30}, Case{15, 15}, Case{1, 1}, Case{0, 0}, Case{-4, 0}}) {
        StageFrameClock clock(&owner);
        clock.configure(c.requested);
        EXPECT_EQ(clock.configuredFramesPerSecond(), c.running) << c.requested;
        EXPECT_EQ(clock.isRunning(), c.running > 0) << c.requested;
        if (c.running > 0)
            EXPECT_NEAR(ticksDuring(clock, 2.0), 2 * c.running, 1) << c.requested;
        else
            EXPECT_EQ(ticksDuring(clock, 1.0), 0) << c.requested;
    }
}

// Changing between two positive rates must keep the same subscription, so the id is compared
// across 15, 15 and 8. Only a rate of zero or stop() ends it, and the next positive rate then gets
// a different id.
TEST_F(StageFrameTest, ClockKeepsItsSubscriptionAcrossRatesAndStopsCleanly) {
    QWidget owner;
    owner.show();
    StageFrameClock clock(&owner);
    clock.stop();  // idle: harmless
    EXPECT_FALSE(clock.isRunning());
    clock.configure(15);
    const int first = clock.subscription();
    clock.configure(15);
    EXPECT_EQ(clock.subscription(), first);
    clock.configure(8);
    EXPECT_EQ(clock.subscription(), first);
    EXPECT_EQ(clock.configuredFramesPerSecond(), 8);
    // Counting again after the change shows that the kept subscription really runs at the new
    // rate: 8 fps for two seconds is 16 ticks, not the 30 of the old rate.
    EXPECT_NEAR(ticksDuring(clock, 2.0), 16, 1);
    clock.configure(0);
    EXPECT_FALSE(clock.isRunning());
    EXPECT_EQ(ticksDuring(clock, 1.0), 0);
    clock.configure(10);
    EXPECT_NE(clock.subscription(), first);  // a new subscription only after a stop
    clock.stop();
    EXPECT_EQ(clock.configuredFramesPerSecond(), 0);
    EXPECT_EQ(ticksDuring(clock, 1.0), 0);
    // Checks the ticker itself and not just the clock's own state, since a subscription left
    // behind would keep the ticker awake even though this clock reports zero.
    EXPECT_EQ(FrameTicker::shared().activeCount(), 0);
}

TEST_F(StageFrameTest, ADestroyedClockIsSilentAndAHiddenOwnerStopsTicks) {
    QWidget owner;
    owner.show();
    int ticks = 0;
    {
        auto* clock = new StageFrameClock(&owner);
        QObject::connect(clock, &StageFrameClock::ticked, [&](const StageFrameContext&) { ++ticks; });
        clock->configure(15);
        // Deleted while running at 15 fps and without a stop() first, so the destructor alone has
        // to give up the subscription. The second of fake time below would otherwise bring about
        // 15 ticks.
        delete clock;
    }
    for (int i = 0; i < 240; ++i)
        fake.advance(1.0 / 240);
    EXPECT_EQ(ticks, 0);
    EXPECT_EQ(FrameTicker::shared().activeCount(), 0);

    StageFrameClock clock(&owner);
    clock.configure(15);
    // The clock stays configured at 15 while its owner is hidden. Showing the owner again brings
    // the ticks back without another configure() call.
    owner.hide();
    EXPECT_EQ(ticksDuring(clock, 1.0), 0);
    EXPECT_TRUE(FrameTicker::shared().isIdle());  // nothing wakes for a hidden stage
    owner.show();
    EXPECT_NEAR(ticksDuring(clock, 1.0), 15, 1);
    // Tick stamps are the monotonic time of the tick.
    double stamp = -1;
    QObject::connect(&clock, &StageFrameClock::ticked, [&](const StageFrameContext& c) { stamp = c.timestamp; });
    // Forty steps are 1/6 s, which is two and a half periods at 15 fps, so at least one tick is
    // sure to fall inside. The last stamp can then be at most one period, 1/15 s, behind the
    // present.
    for (int i = 0; i < 40; ++i)
        fake.advance(1.0 / 240);
    EXPECT_GT(stamp, 0);
    EXPECT_LE(stamp, fake.monotonicSeconds());
    EXPECT_GE(stamp, fake.monotonicSeconds() - 1.0 / 15);
}

TEST_F(StageFrameTest, BudgetsAndScaledCounts) {
    using P = StageThermalPressure;
    struct Case {
        const char* name;
        bool running;
        bool lowPower;
        P pressure;
        bool reduceMotion;
        std::optional<StageSceneID> scene;
        StageRenderQuality expected;
    };
    const StageRenderQuality off{0, 0, 0, 0, 8, false};
    // Several rows set two conditions at once to fix which one wins. Critical pressure stops
    // everything even with reduce motion on, serious gives 6 fps over low power's 15, and reduce
    // motion gives 8 over low power. The composed scene lowers 15 to 10, with or without low
    // power.
    const std::vector<Case> cases{
        {"not running", false, false, P::nominal, false, std::nullopt, off},
        {"critical, reduce motion", true, false, P::critical, true, std::nullopt, off},
        {"serious, low power", true, true, P::serious, false, std::nullopt, {6, 0, 0.2, 1, 8, false}},
        {"reduce motion, low power", true, true, P::nominal, true, std::nullopt, {8, 0, 0.35, 2, 8, false}},
        {"low power, fair", true, true, P::fair, false, std::nullopt, {15, 0.45, 0.5, 3, 4, false}},
        {"low power, composed", true, true, P::nominal, false, StageSceneID::aiComposed, {10, 0.45, 0.5, 3, 4, false}},
        {"fair", true, false, P::fair, false, StageSceneID::auroraFlow, {15, 0.6, 0.65, 3, 3, false}},
        {"nominal, composed", true, false, P::nominal, false, StageSceneID::aiComposed, {10, 0.75, 0.75, 4, 2, false}},
        {"nominal, none", true, false, P::nominal, false, std::nullopt, {15, 0.75, 0.75, 4, 2, true}},
    };
    for (const Case& c : cases) {
        StageSystemConditions conditions{c.lowPower, c.pressure};
        EXPECT_EQ(StageRenderQuality::budget(c.running, conditions, c.reduceMotion, c.scene), c.expected) << c.name;
    }
    EXPECT_EQ(StageRenderQuality{}, (StageRenderQuality{15, 0.75, 0.75, 4, 2, true}));

    StageRenderQuality low{15, 0.45, 0.5, 3, 4, false};
    StageRenderQuality nan{15, std::numeric_limits<double>::quiet_NaN(), 0.5, 3, 4, false};
    struct Count {
        StageRenderQuality quality;
        int count, minimum, expected;
    };
    // The second quality value scales the count, and the minimum then lifts the result: 40 * 0.75
    // is 30, while 10 * 0.75 is 7.5 and becomes 12. The minimum does not apply to a count of zero
    // or to a factor of zero or NaN, which all give 0, so a quality that is off really draws
    // nothing. With 0.45, a count of 5 comes to 2.25 and gives 2.
    for (const Count& c : {Count{{}, 40, 12, 30}, Count{{}, 10, 12, 12}, Count{{}, 0, 12, 0}, Count{low, 5, 1, 2},
                           Count{off, 40, 12, 0}, Count{nan, 40, 12, 0}, Count{{6, 0, 0.2, 1, 8, false}, 40, 3, 0}})
        EXPECT_EQ(c.quality.scaledCount(c.count, c.minimum), c.expected) << c.count << " " << c.minimum;

    // The order of the values carries meaning, because the higher of the measured and the system
    // pressure is the one that counts.
    EXPECT_LT(P::nominal, P::fair);
    EXPECT_LT(P::fair, P::serious);
    EXPECT_LT(P::serious, P::critical);
    EXPECT_EQ(StageSystemConditions::pressure(0), P::nominal);
    EXPECT_EQ(StageSystemConditions::pressure(3), P::critical);
    // A number outside the known range, above or below, reads as serious. That slows the stage but
    // does not stop it, as critical would.
    EXPECT_EQ(StageSystemConditions::pressure(7), P::serious);
    EXPECT_EQ(StageSystemConditions::pressure(-1), P::serious);
}

TEST_F(StageFrameTest, GovernorRaisesOnSlowFramesAndLowersAfterCalm) {
    StageFrameGovernor governor;
    // Starts at 100 rather than 0, so the governor has to work from differences between times and
    // not from the absolute value.
    double t = 100;
    const double period = 1.0 / 15;
    auto run = [&](double seconds, double ms) {
        const double end = t + seconds;
        // The small tolerance keeps rounding from adding a tick. A run of 0.2 s is exactly three
        // periods of 1/15 s, and a sum that lands a hair below the end would otherwise start a
        // fourth.
        while (t < end - 1e-9) {
            t += period;
            governor.recordTick(t, period);
            governor.recordCost(t, ms);
        }
    };
    // A 20 ms paint fits easily into the 66.7 ms period and still counts as slow. The 1.9 s and
    // 0.2 s runs sit on either side of the two second mark, so a level that rises too early fails
    // as surely as one that rises too late.
    run(1.9, 20);
    EXPECT_EQ(governor.level(), StageThermalPressure::nominal);
    run(0.2, 20);
    EXPECT_EQ(governor.level(), StageThermalPressure::fair);  // 20 ms paints: fair in 2 s
    run(1.9, 20);
    EXPECT_EQ(governor.level(), StageThermalPressure::fair);
    run(0.2, 20);
    EXPECT_EQ(governor.level(), StageThermalPressure::serious);  // serious 2 s later
    // Measured pressure stops at serious because critical has a budget of 0 fps. A stopped stage
    // produces no more readings, so nothing could bring the level down again.
    run(4, 20);
    EXPECT_EQ(governor.level(), StageThermalPressure::serious);  // never critical
    // Going down takes ten calm seconds against two slow ones going up, and one step at a time.
    // The 9.5 s run must leave the level alone, and the next 0.6 s crosses the mark.
    run(9.5, 2);
    EXPECT_EQ(governor.level(), StageThermalPressure::serious);
    run(0.6, 2);
    EXPECT_EQ(governor.level(), StageThermalPressure::fair);  // calm 10 s: one down
    run(10.1, 2);
    EXPECT_EQ(governor.level(), StageThermalPressure::nominal);
    // The system's pressure counts when it is higher.
    EXPECT_EQ(governor.apply({false, StageThermalPressure::fair}).thermalPressure, StageThermalPressure::fair);

    // A few slow frames under the 95th percentile change nothing; late ticks do.
    StageFrameGovernor spiky;
    // Frames 30 and 60 cost 40 ms and the rest 3 ms. Two slow frames in 60 are about 3 percent,
    // which leaves the 95th percentile at 3 ms.
    for (int i = 1; i <= 60; ++i)
        spiky.recordCost(i * period, i % 30 == 0 ? 40 : 3);
    EXPECT_EQ(spiky.level(), StageThermalPressure::nominal);
    StageFrameGovernor late;
    double tick = 0;
    // Every tenth tick comes after three periods instead of one, so 4 of 40 are late, or 10
    // percent. Each paint costs only 1 ms, which leaves the late ticks as the sole cause of the
    // rise.
    for (int i = 0; i < 40; ++i) {
        tick += (i % 10 == 5) ? 3 * period : period;
        late.recordTick(tick, period);
        late.recordCost(tick, 1);
    }
    EXPECT_EQ(late.level(), StageThermalPressure::fair);
    // Nonsense readings are ignored.
    StageFrameGovernor odd;
    odd.recordCost(std::numeric_limits<double>::quiet_NaN(), 50);
    odd.recordCost(1, std::numeric_limits<double>::infinity());
    EXPECT_EQ(odd.level(), StageThermalPressure::nominal);
}

// Logs each hook call in order, so a test can check both the arguments and how many times a hook
// ran.
class HookedLayers final : public StageLayerBackingView {
public:
    QList<QSizeF> layouts;
    QList<bool> moves;

protected:
    void layoutStageLayers(const QSizeF& size) override { layouts.append(size); }
    void stageViewDidMoveToWindow(bool inWindow) override { moves.append(inWindow); }
};

TEST_F(StageFrameTest, LayerBackingViewTakesNoClicksAndCallsItsHooks) {
    QWidget window;
    window.resize(300, 200);
    // Made before the layers and with the same area, so it lies beneath them. childAt() passes
    // over widgets that are transparent for mouse events, and finding this one shows that clicks
    // go through.
    auto* below = new QWidget(&window);
    below->setGeometry(0, 0, 300, 200);
    auto* layers = new HookedLayers;
    layers->setParent(&window);
    layers->setGeometry(0, 0, 300, 200);
    window.show();
    QApplication::processEvents();
    EXPECT_TRUE(layers->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_EQ(window.childAt(10, 10), below);
    layers->resize(200, 120);
    ASSERT_FALSE(layers->layouts.isEmpty());
    // Only the last layout is compared, since showing the window may have caused earlier ones.
    EXPECT_EQ(layers->layouts.last(), QSizeF(200, 120));
    layers->hide();
    layers->show();
    // One entry each for window.show(), hide() and show(). A hook called twice for one change
    // would make the list longer and fail.
    EXPECT_EQ(layers->moves, (QList<bool>{true, false, true}));
}

// A scene that records what it was given.
class ProbeScene final : public StageScene {
public:
    static inline int made = 0;
    ProbeScene() { ++made; }
    QList<StageSceneFrame> frames;
    QList<double> frameTimes;
    // Mutable because paint() is const in the scene interface and the count still has to change
    // there.
    mutable int paints = 0;
    void step(const StageSceneFrame& frame, const StageFrameEnv& env) override {
        frames.append(frame);
        frameTimes.append(env.renderTime);
    }
    void paint(QPainter& painter, const QSizeF& size, const StageFrameEnv& env) const override {
        ++paints;
        painter.fillRect(QRectF(QPointF(), size), env.tint);
    }
    // Two different heights let a test tell which presentation the host asked with: 150 can only
    // come from ambient.
    int minimumHeight(StageScenePresentation p) const override { return p == StageScenePresentation::ambient ? 150 : 90; }
    QString accessibleName() const override { return QStringLiteral("Probe"); }
};

StageSceneHostInput inputFor(std::optional<StageSceneID> id, double renderTime = 1) {
    StageSceneHostInput input;
    if (id) {
        StageSceneDescriptor d;
        d.id = *id;
        input.snapshot.activeScene = d;
    }
    input.snapshot.renderTime = renderTime;
    input.snapshot.context.playbackTime = 99;  // differs from the render time
    input.tint = QColor(Qt::red);
    input.secondaryTint = QColor(Qt::blue);
    return input;
}

TEST_F(StageFrameTest, HostKeepsASceneWhileItsViewTypeStays) {
    StageSceneHostView host;
    host.resize(200, 120);
    auto probe = [] { return std::make_unique<ProbeScene>(); };
    // The second argument names the view type. Disc and turntable register the same one, so a
    // change between them keeps the scene object, while fireworks has its own and forces a new
    // one.
    host.setScene(StageSceneID::discSpectrum, QStringLiteral("disc"), probe);
    host.setScene(StageSceneID::turntable, QStringLiteral("disc"), probe);
    host.setScene(StageSceneID::beatFireworks, QStringLiteral("fireworks"), probe);

    host.show(inputFor(StageSceneID::discSpectrum, 1.0));
    const StageScene* first = host.scene();
    host.show(inputFor(StageSceneID::discSpectrum, 1.1));
    host.show(inputFor(StageSceneID::turntable, 1.2));
    EXPECT_EQ(host.scene(), first);  // disc and turntable share one
    auto* scene = static_cast<const ProbeScene*>(first);
    // All three inputs reached the same probe. The tonearm flag therefore follows the active scene
    // id in each frame, not the view type or the factory that made the scene.
    ASSERT_EQ(scene->frames.size(), 3);
    EXPECT_FALSE(scene->frames[1].showsTonearm);
    EXPECT_TRUE(scene->frames[2].showsTonearm);
    EXPECT_EQ(scene->frameTimes, (QList<double>{1.0, 1.1, 1.2}));  // frame time = render time
    EXPECT_EQ(host.minimumHeight(), 150);
    EXPECT_EQ(host.accessibleName(), QStringLiteral("Probe"));

    host.show(inputFor(StageSceneID::beatFireworks));
    EXPECT_EQ(host.scenesMade(), 2);  // a switch discards the disc
    EXPECT_EQ(host.viewType(), QStringLiteral("fireworks"));
    host.show(inputFor(std::nullopt));
    EXPECT_EQ(host.scene(), nullptr);  // no active scene: nothing drawn
    host.setScene(StageSceneID::lyricStage, QStringLiteral("none"), nullptr);
    host.show(inputFor(StageSceneID::lyricStage));  // no factory: nothing drawn
    EXPECT_EQ(host.scene(), nullptr);
    EXPECT_TRUE(host.testAttribute(Qt::WA_TransparentForMouseEvents));
}

TEST_F(StageFrameTest, HostHandsCassetteSizesAndTheQuietProfile) {
    struct Case {
        std::optional<int> columns, rows;
        int expectedColumns, expectedRows;
    };
    // Unset sizes fall back to 24 columns and 7 rows. Rows have a floor of 3, so 2 becomes 3, but
    // columns are passed on as given, even 0.
    for (const Case& c : {Case{std::nullopt, std::nullopt, 24, 7}, Case{46, 9, 46, 9}, Case{10, 2, 10, 3},
                          Case{0, std::nullopt, 0, 7}}) {
        StageSceneHostView host;
        host.setScene(StageSceneID::cassetteLED, QStringLiteral("cassette"), [] { return std::make_unique<ProbeScene>(); });
        StageSceneHostInput input = inputFor(StageSceneID::cassetteLED);
        input.cassetteColumnCount = c.columns;
        input.cassetteRowCount = c.rows;
        host.show(input);
        auto* scene = static_cast<const ProbeScene*>(host.scene());
        ASSERT_TRUE(scene);
        EXPECT_EQ(scene->frames.last().cassetteColumns, c.expectedColumns);
        EXPECT_EQ(scene->frames.last().cassetteRows, c.expectedRows);
    }
    StageContentContext podcast;
    podcast.track.source = StageTrackSnapshot::Source::podcast;
    StageContentContext transcript;
    // The source name is matched without regard to case and as part of a longer word, so
    // "savedTRANSCRIPT" is enough. The podcast above qualifies by its track source alone, with no
    // timeline set.
    transcript.timeline = StageTimelineSnapshot({}, QStringLiteral("savedTRANSCRIPT"));
    StageContentContext song;
    song.track.source = StageTrackSnapshot::Source::localFile;
    song.timeline = StageTimelineSnapshot({}, QStringLiteral("lyrics"));
    EXPECT_TRUE(StageSceneHostView::usesQuietProfile(podcast));
    EXPECT_TRUE(StageSceneHostView::usesQuietProfile(transcript));
    EXPECT_FALSE(StageSceneHostView::usesQuietProfile(song));
}

TEST_F(StageFrameTest, AnExposeBetweenTicksRepaintsWithoutStepping) {
    StageSceneHostView host;
    host.resize(120, 80);
    host.setScene(StageSceneID::auroraFlow, QStringLiteral("probe"), [] { return std::make_unique<ProbeScene>(); });
    host.show(inputFor(StageSceneID::auroraFlow));
    auto* scene = static_cast<const ProbeScene*>(host.scene());
    double cost = -1;
    // Set after the only show(), so the cost can only come from the paints that grab() triggers.
    // It starts at -1 because a very fast paint may fairly report 0.
    host.setFrameCostObserver([&](double ms) { cost = ms; });
    const QImage a = host.grab().toImage();
    const QImage b = host.grab().toImage();
    // Two grabs paint twice, but the scene was stepped once, by show(). If painting also stepped,
    // extra exposes would speed up the animation and the two images could differ.
    EXPECT_EQ(scene->frames.size(), 1);
    EXPECT_EQ(scene->paints, 2);
    EXPECT_EQ(a, b);
    EXPECT_EQ(a.pixelColor(60, 40), QColor(Qt::red));
    EXPECT_GE(cost, 0);
}

}  // namespace
}  // namespace corvanel
