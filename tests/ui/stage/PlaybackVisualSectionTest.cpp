/*
 * Tests the stage and video area of the player on fakes of the media engine, output devices,
 * window system and clock. One fixture builds the video service, the route manager and the system
 * controls coordinator; the tests put surfaces, views or a section on top, push frames, keys or
 * state in at one end and read the widgets or the coordinator at the other. Between the two they
 * mostly call settle(), which runs posted events and deferred deletes. Countdowns pass by
 * advancing the fake clock, while fades are waited for in real time.
 */
#include "app/ManagedWindow.h"
#include "app/SectionHosts.h"
#include "app/WindowManager.h"
#include "model/SettingsManager.h"
#include "model/Track.h"
#include "platform/defaults/UserDefaults.h"
#include "playback/AudioRouteManager.h"
#include "playback/VideoPlaybackService.h"
#include "support/FakeClock.h"
#include "support/FakeMediaPlayerEngine.h"
#include "support/FakeOutputDeviceMonitor.h"
#include "support/FakeWindowSystem.h"
#include "ui/kit/AppContext.h"
#include "ui/kit/GlowIconButton.h"
#include "ui/kit/ThemeManager.h"
#include "ui/preferences/StageSettingsDialog.h"
#include "ui/stage/PictureInPictureWindow.h"
#include "ui/stage/PlaybackVisualChromeVisibility.h"
#include "ui/stage/PlaybackVisualSection.h"
#include "ui/stage/PlayerVideoSurface.h"
#include "ui/stage/StagePlaybackView.h"
#include "ui/stage/VideoPlaybackView.h"
#include "ui/stage/VideoSystemControlsCoordinator.h"
#include "ui/stage/VideoSystemButtons.h"
#include "ui/stage/VideoTransportButtons.h"
#include "ui/stage/VideoTransportOverlay.h"
#include "ui/stage/VideoTransportPlayer.h"

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace corvanel {
namespace {

using test::FakeClock;
using test::FakeMediaPlayerEngine;
using test::FakeOutputDeviceMonitor;
using test::FakeWindowSystem;

// A controller the test starts and stops by hand.
class FakePictureController final : public PictureInPictureController {
public:
    explicit FakePictureController(PlayerVideoSurface* l) : layer(l) {}
    PlayerVideoSurface* playerLayer() const override { return layer; }
    bool isPictureInPicturePossible() const override { return possible; }
    bool isPictureInPictureActive() const override { return active; }
    // Only counted: active stays as it is until the test calls started(), which leaves room to
    // look at the state between a request and its answer.
    void startPictureInPicture() override { ++starts; }
    void stopPictureInPicture() override { ++stops; }
    void started() {
        // Set before the signal, so that a slot asking isPictureInPictureActive() while it runs
        // already gets the new answer. stopped() keeps the same order.
        active = true;
        Q_EMIT didStartPictureInPicture();
    }
    void stopped() {
        active = false;
        Q_EMIT didStopPictureInPicture();
    }
    void failed() { Q_EMIT failedToStartPictureInPicture(QStringLiteral("no")); }

    // A guarded pointer, because tests delete surfaces while a controller still refers to them;
    // playerLayer() then returns null instead of a dangling address.
    QPointer<PlayerVideoSurface> layer;
    bool possible = true;
    bool active = false;
    int starts = 0;
    int stops = 0;
};

// A player that stands still.
class IdleTransport final : public VideoTransportPlayer {
public:
    // Fixed at paused, 5 s into 60 s, with every command dropped, so nothing the player does can
    // disturb a test about controls and windows.
    PlaybackState playbackState() const override { return PlaybackState::paused(); }
    double currentTime() const override { return 5; }
    double duration() const override { return 60; }
    bool currentTrackIsLiveStream() const override { return false; }
    void logFacadeCommand(const QString&, PlaybackCommandSource) override {}
    void togglePlayPause() override {}
    void seek(double) override {}
};

// A player that records the bar's and the picture's requests.
class RecordingTransport final : public VideoTransportPlayer {
public:
    PlaybackState state = PlaybackState::playing();
    double current = 30;
    QStringList calls;
    PlaybackState playbackState() const override { return state; }
    double currentTime() const override { return current; }
    double duration() const override { return 120; }
    bool currentTrackIsLiveStream() const override { return false; }
    // Log entries go into the same list as the actions, so a single comparison proves both that a
    // command was logged and that the log came before the action.
    void logFacadeCommand(const QString& command, PlaybackCommandSource) override { calls << u"log "_qs + command; }
    void togglePlayPause() override {
        // The word is chosen before the state flips, so it names the action taken: the first
        // toggle from playing records "pause", the next one "play".
        calls << (state.isPlaying() ? u"pause"_qs : u"play"_qs);
        state = state.isPlaying() ? PlaybackState::paused() : PlaybackState::playing();
    }
    void seek(double seconds) override {
        calls << u"seek "_qs + QString::number(seconds);
        // The position moves with the request, so a following relative seek counts from the new
        // place and not from 30 again.
        current = seconds;
    }
};

// Each call makes a separate live track, so loading twice gives the service two different items.
std::shared_ptr<Track> stream() {
    auto t = std::make_shared<Track>();
    t->setTitle(QStringLiteral("Station"));
    t->setIsLiveStream(true);
    t->setFileURLString(QStringLiteral("http://127.0.0.1:9/live.m3u8"));
    return t;
}

OutputDevice sink(quint32 id, const QString& name) {
    OutputDevice d;
    d.id = id;
    d.name = name;
    d.description = name.toUpper();
    return d;
}

// Handling one event can post another, so one pass is not enough and five are made. Deferred
// deletes are sent explicitly because processEvents() does not carry them out when no event loop
// is running, and tests check that replaced widgets are really gone. It does not wait for time to
// pass; a fade needs qWaitFor().
void settle() {
    for (int i = 0; i < 5; ++i) {
        QApplication::processEvents();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// One colour all over, so a single sampled pixel tells which frame is shown.
QImage solid(const QSize& size, const QColor& color) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(color);
    return image;
}

class PlaybackVisualTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The settings are stored in the temporary directory of this fixture object, and each test
        // gets a new one, so a value written by one test does not reach the next.
        defaults = std::make_unique<UserDefaults>(dir.path() + QStringLiteral("/defaults.conf"));
        SettingsManager::setShared(std::make_unique<SettingsManager>(defaults.get()));
        ThemeManager::setShared(nullptr);
        auto e = std::make_unique<FakeMediaPlayerEngine>();
        // Ownership goes to the service on the next line; this plain pointer stays for emitting
        // frames and is good only as long as video lives.
        engine = e.get();
        video = std::make_unique<VideoPlaybackService>(std::move(e));
        routes = std::make_unique<AudioRouteManager>(&monitor);
        coordinator.setControllerFactory([this](PlayerVideoSurface* layer) {
            auto c = std::make_unique<FakePictureController>(layer);
            // Copied once, when the controller is made. A test that wants another answer has to
            // set controllersPossible before the controller is created, or change the member on
            // the controller itself. The supported flag below differs: it is read again at each
            // call.
            c->possible = controllersPossible;
            controllers.push_back(c.get());
            return c;
        });
        coordinator.setPictureInPictureSupported([this] { return supported; });
    }
    void TearDown() override {
        // The window manager was built on the shared settings, so it goes first, and settle()
        // clears what it left for deferred deletion while those settings still exist.
        manager.reset();
        settle();
        ThemeManager::setShared(nullptr);
        SettingsManager::setShared(nullptr);
    }
    // The cast is unchecked and holds only while the factory from SetUp() is in place. A test that
    // replaces the factory has to cast for itself. The result is null when the coordinator has no
    // controller.
    FakePictureController* controller() const {
        return static_cast<FakePictureController*>(coordinator.pictureInPictureController());
    }
    AppContext context() {
        AppContext c;
        c.settings = &SettingsManager::shared();
        // Null until windows() has been called. A view whose test depends on the window manager
        // therefore needs windows() before context(), as the pointer is copied here.
        c.windowManager = manager.get();
        c.theme = AppTheme::current();
        return c;
    }
    // Made on first use, so tests that do not ask for it run without a window manager.
    WindowManager& windows() {
        if (!manager)
            manager = std::make_unique<WindowManager>(&SettingsManager::shared());
        return *manager;
    }

    // The order of the members matters, as they are destroyed from the bottom up: the coordinator
    // goes before the routes and the video service it was attached to, and the directory goes
    // last, after the defaults whose file lies in it.
    QTemporaryDir dir;
    std::unique_ptr<UserDefaults> defaults;
    FakeClock clock;
    FakeWindowSystem windowSystem{{QRectF(0, 0, 1440, 900)}};
    FakeMediaPlayerEngine* engine = nullptr;
    std::unique_ptr<VideoPlaybackService> video;
    FakeOutputDeviceMonitor monitor;
    std::unique_ptr<AudioRouteManager> routes;
    VideoSystemControlsCoordinator coordinator;
    std::vector<QPointer<FakePictureController>> controllers;
    bool controllersPossible = true;
    bool supported = true;
    std::unique_ptr<WindowManager> manager;
};

// ---------------------------------------------------------------- system controls

TEST_F(PlaybackVisualTest, AvailabilityNeedsAnItemAndThenRoutesOrAPossiblePicture) {
    // The first four fields are set up, the last two are expected. In the second row an item with
    // one sink and a possible picture gives no route picker but does give the picture, so neither
    // control may depend on the other.
    struct Case {
        bool item;
        int sinks;
        bool supported;
        bool possible;
        bool routePicker;
        bool picture;
    } cases[] = {
        {false, 2, true, true, false, false},  // nothing without an item
        {true, 1, true, true, false, true},    // one sink: nowhere else to go
        {true, 2, true, true, true, true},
        {true, 2, false, true, true, false},   // no window manager to keep a window above
        {true, 0, true, false, false, false},  // the controller says it cannot
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "item " << c.item << " sinks " << c.sinks << " supported " << c.supported
                                        << " possible " << c.possible);
        // Both flags are set before this round's surface exists, since the factory copies the
        // second one into the controller it makes.
        supported = c.supported;
        controllersPossible = c.possible;
        QList<OutputDevice> list;
        for (int i = 0; i < c.sinks; ++i)
            list << sink(quint32(i + 1), QStringLiteral("sink%1").arg(i));
        monitor.setDevices(list);
        if (c.item)
            video->load(stream(), {});
        else
            video->stop();
        coordinator.attachPlayer(video.get(), routes.get());
        // Local to the round, so it is gone before the next one starts. A controller left over
        // from an earlier round would still report that round's possible value and spoil the last
        // row, which expects false after four rounds of true.
        PlayerVideoSurface surface(video.get(), &coordinator);
        settle();
        EXPECT_EQ(coordinator.availability().airPlayEnabled, c.routePicker);
        EXPECT_EQ(coordinator.availability().pictureInPictureEnabled, c.picture);
    }
    // After route detection stops the picker stays off until the next attach.
    supported = true;
    controllersPossible = true;
    monitor.setDevices({sink(1, QStringLiteral("a")), sink(2, QStringLiteral("b"))});
    video->load(stream(), {});
    coordinator.attachPlayer(video.get(), routes.get());
    settle();
    ASSERT_TRUE(coordinator.availability().airPlayEnabled);
    coordinator.stopRouteDetection();
    // The list grows from two sinks to three, a change that would keep the picker on if detection
    // were still listening; it has to stay off all the same.
    monitor.setDevices({sink(1, QStringLiteral("a")), sink(2, QStringLiteral("b")), sink(3, QStringLiteral("c"))});
    settle();
    EXPECT_FALSE(coordinator.availability().airPlayEnabled);
    coordinator.attachPlayer(video.get(), routes.get());
    // Checked without settle(): attachPlayer() itself has to turn detection back on and bring the
    // availability up to date before it returns.
    EXPECT_TRUE(coordinator.availability().airPlayEnabled);
}

TEST_F(PlaybackVisualTest, PictureInPictureSurvivesItsSurfaceAndMovesOnlyWhenIdle) {
    video->load(stream(), {});
    coordinator.attachPlayer(video.get(), routes.get());
    // Made with new and without a parent, so the test decides exactly when each surface goes.
    auto* first = new PlayerVideoSurface(video.get(), &coordinator);
    settle();
    ASSERT_NE(controller(), nullptr);
    EXPECT_EQ(controller()->playerLayer(), first);

    // Rebuilt while idle: the controller moves to the new surface.
    auto* second = new PlayerVideoSurface(video.get(), &coordinator);
    // The new surface is already there when the old one goes, as in a rebuilt view. Removing the
    // old one must not clear the inline surface, which by now is the second.
    delete first;
    settle();
    EXPECT_EQ(controller()->playerLayer(), second);
    EXPECT_EQ(coordinator.inlinePlayerLayer(), second);

    // Started: pending until the controller reports, then active and offered
    // even when the controller stops calling it possible.
    coordinator.setPictureInPictureStartPending(true);
    // The fake only counts this call, so the pending state set above lasts until started()
    // reports.
    controller()->startPictureInPicture();
    // Kept to compare identities: while the picture is active the coordinator must hold on to this
    // very object, whatever happens to the surfaces.
    FakePictureController* running = controller();
    running->possible = false;
    // Changing the member on the fake tells nobody, so the signal is sent by hand.
    Q_EMIT running->pictureInPicturePossibleChanged(false);
    running->started();
    settle();
    EXPECT_TRUE(coordinator.isPictureInPictureActive());
    EXPECT_FALSE(coordinator.isPictureInPictureStartPending());
    EXPECT_TRUE(coordinator.availability().pictureInPictureEnabled);

    // Rebuilt while active: the picture stays on its surface; the old
    // surface going away keeps it too.
    auto* third = new PlayerVideoSurface(video.get(), &coordinator);
    EXPECT_EQ(controller(), running);
    EXPECT_EQ(controller()->playerLayer(), second);
    // The second surface carries the picture, so detaching it must return true yet leave the
    // controller in place, while the third stays the inline surface.
    EXPECT_TRUE(coordinator.detachPlayerLayer(second));
    EXPECT_EQ(controller(), running);
    EXPECT_EQ(coordinator.inlinePlayerLayer(), third);
    coordinator.attachPlayerLayer(second);  // it is still on screen after all
    // Attached last, which makes it the inline surface again and so the one the controller goes to
    // when the picture stops.
    coordinator.attachPlayerLayer(third);

    // Stopped: the surface that left lets go of its player; the controller
    // moves to the one on screen.
    running->stopped();
    settle();
    EXPECT_FALSE(coordinator.isPictureInPictureActive());
    // The second surface still exists here, so a null player shows that it was let go on purpose
    // and not merely deleted.
    EXPECT_EQ(second->player(), nullptr);
    ASSERT_NE(controller(), nullptr);
    EXPECT_EQ(controller()->playerLayer(), third);
    delete second;

    // Active when the section turns to the stage (no surface), then stopped:
    // the controller is dropped.
    coordinator.setPictureInPictureStartPending(true);
    // Fetched again, because after the stop the coordinator may hold another controller than the
    // one compared so far.
    running = controller();
    running->started();
    // This empties the guarded pointer in the fake but must not end the controller: the
    // coordinator keeps it until the stop is reported, and only then has no surface to move it to.
    delete third;
    EXPECT_EQ(controller(), running);
    running->stopped();
    settle();
    EXPECT_EQ(coordinator.pictureInPictureController(), nullptr);
    EXPECT_FALSE(coordinator.isPictureInPictureActive());
    EXPECT_FALSE(coordinator.availability().pictureInPictureEnabled);

    // A failed start returns to idle.
    PlayerVideoSurface fourth(video.get(), &coordinator);
    settle();
    coordinator.setPictureInPictureStartPending(true);
    controller()->failed();
    // No settle() comes first, so the failure has to clear the pending state within the signal
    // itself. The picture stays on offer, so a user can try again.
    EXPECT_FALSE(coordinator.isPictureInPictureStartPending());
    EXPECT_FALSE(coordinator.isPictureInPictureActive());
    EXPECT_TRUE(coordinator.availability().pictureInPictureEnabled);
}

TEST_F(PlaybackVisualTest, PictureWindowFloatsAboveShowsTheFramesAndEndsWithTheItem) {
    video->load(stream(), {});
    engine->setSize(QSize(160, 90));
    // Without a coordinator: the test makes the real window controller itself, and the factory of
    // the fixture plays no part.
    PlayerVideoSurface surface(video.get(), nullptr);
    surface.resize(320, 180);
    surface.show();
    // Sent before the start, so the picture window made later can only show red by taking over a
    // frame that was already on screen.
    Q_EMIT engine->frameReady(solid(QSize(160, 90), Qt::red));
    PictureInPictureWindowController controller(&surface);
    ASSERT_TRUE(controller.isPictureInPicturePossible());
    int started = 0, stopped = 0;
    QObject::connect(&controller, &PictureInPictureController::didStartPictureInPicture, [&] { ++started; });
    QObject::connect(&controller, &PictureInPictureController::didStopPictureInPicture, [&] { ++stopped; });
    controller.startPictureInPicture();
    settle();
    ASSERT_NE(controller.window(), nullptr);
    PictureInPictureWindow* window = controller.window();
    EXPECT_EQ(started, 1);
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(window->windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_TRUE(windowSystem.isKeptAbove(window));
    // The aspect is handed over as the engine's own size, 160 by 90, and not as the 320 by 180 of
    // the widget, although the ratio is the same.
    EXPECT_EQ(windowSystem.contentAspect(window), QSizeF(160, 90));
    // It starts from the picture on screen and follows the player.
    EXPECT_EQ(window->surface()->frame().pixelColor(5, 5), QColor(Qt::red));
    Q_EMIT engine->frameReady(solid(QSize(160, 90), Qt::blue));
    EXPECT_EQ(window->surface()->frame().pixelColor(5, 5), QColor(Qt::blue));

    // Closed by the window manager: stopped.
    window->close();
    // From here on the plain window pointer must not be used: the controller has given its window
    // up and the deferred deletes have run. The next part asks the controller for a new one.
    settle();
    EXPECT_EQ(stopped, 1);
    EXPECT_EQ(controller.window(), nullptr);

    // Stop of the player ends it as well.
    controller.startPictureInPicture();
    settle();
    ASSERT_NE(controller.window(), nullptr);
    video->stop();
    settle();
    // One stop from the window being closed and one from the player, so each ending reports
    // exactly once.
    EXPECT_EQ(stopped, 2);
    EXPECT_EQ(controller.window(), nullptr);
    EXPECT_FALSE(controller.isPictureInPicturePossible());
    EXPECT_TRUE(surface.frame().isNull());  // no stale picture
}

// A view that comes on screen while the player is paused (full screen, the
// picture back in the drawer) shows the picture at once, not black until the
// next frame; without an item it shows nothing.
TEST_F(PlaybackVisualTest, ASurfaceStartsFromThePictureShownNow) {
    video->load(stream(), {});
    engine->setSize(QSize(160, 90));
    Q_EMIT engine->frameReady(solid(QSize(160, 90), Qt::red));
    // No settle() before the check: the constructor has to fetch the current frame, as a paused
    // player sends no new one to wait for.
    PlayerVideoSurface later(video.get(), nullptr);
    EXPECT_EQ(later.frame().pixelColor(5, 5), QColor(Qt::red));
    PlayerVideoSurface none(nullptr, nullptr);
    // A surface made without a player has to catch up in the same way when it gets one later.
    none.setPlayer(video.get());
    EXPECT_EQ(none.frame().pixelColor(5, 5), QColor(Qt::red));
    video->stop();
    settle();
    PlayerVideoSurface afterStop(video.get(), nullptr);
    EXPECT_TRUE(afterStop.frame().isNull());
}

// The picture window stays where it is when clicked (a window manager asked
// to move it on a click takes the next click for the move); a drag moves it,
// and Escape ends it as its close button does.
TEST_F(PlaybackVisualTest, PictureWindowMovesOnlyWhenDraggedAndEndsOnEscape) {
    video->load(stream(), {});
    engine->setSize(QSize(160, 90));
    PlayerVideoSurface surface(video.get(), nullptr);
    PictureInPictureWindowController controller(&surface);
    int stopped = 0;
    QObject::connect(&controller, &PictureInPictureController::didStopPictureInPicture, [&] { ++stopped; });
    controller.startPictureInPicture();
    settle();
    QPointer<PictureInPictureWindow> window = controller.window();
    ASSERT_NE(window, nullptr);
    const QRect start = window->geometry();
    const QPoint inside(window->width() / 2, window->height() / 2);
    // Builds the event as Qt does for real input: a move has no button of its own, and a held
    // button shows only in the buttons argument. That argument is what tells a plain move from a
    // drag.
    const auto send = [&](QEvent::Type type, const QPoint& at, Qt::MouseButtons buttons) {
        QMouseEvent event(type, QPointF(at), QPointF(window->mapToGlobal(at)),
                          type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons, Qt::NoModifier);
        QApplication::sendEvent(window, &event);
        settle();
    };
    send(QEvent::MouseButtonPress, inside, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, inside, Qt::NoButton);
    // The button is up again, so this move of 30 by 20 pixels must not take the window along.
    send(QEvent::MouseMove, inside + QPoint(30, 20), Qt::NoButton);
    EXPECT_EQ(window->geometry(), start);

    // The drag: it follows the pointer from where the press was.
    send(QEvent::MouseButtonPress, inside, Qt::LeftButton);
    // Worked out once, before the window moves. mapToGlobal() depends on where the window is, so
    // asking again inside the loop would add the distance already covered to the next step.
    const QPoint pressedAt = window->mapToGlobal(inside);
    // Both steps are offsets from the press and not from each other. After (-2, -1) and (-40, -30)
    // the window has to stand at start plus (-40, -30), not at the sum (-42, -31).
    for (const QPoint step : {QPoint(-2, -1), QPoint(-40, -30)}) {
        QMouseEvent move(QEvent::MouseMove, QPointF(inside), QPointF(pressedAt + step), Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QApplication::sendEvent(window, &move);
        settle();
    }
    send(QEvent::MouseButtonRelease, inside, Qt::NoButton);
    EXPECT_EQ(window->geometry(), start.translated(-40, -30));

    QTest::keyClick(window, Qt::Key_Escape);
    settle();
    EXPECT_EQ(stopped, 1);
    EXPECT_EQ(controller.window(), nullptr);
}

// Picture in picture takes the focus; Space and the arrows act there as in
// the video view, also once the view that started it has gone.
TEST_F(PlaybackVisualTest, PictureInPictureAnswersSpaceAndTheArrows) {
    coordinator.setControllerFactory({});  // the real picture window
    // Has to come before context() below, which would otherwise copy a null window manager into
    // the view.
    windows();
    RecordingTransport transport;
    video->load(stream(), {});
    engine->setSize(QSize(160, 90));
    auto view = std::make_unique<VideoPlaybackView>(
        context(), VideoPlaybackParts{video.get(), &transport, routes.get(), &coordinator});
    view->resize(640, 360);
    view->show();
    settle();
    ASSERT_TRUE(coordinator.availability().pictureInPictureEnabled);
    // Started through the button in the bar and not by a call to the coordinator, so the path from
    // the view to the picture window is covered and the window learns its keys on the way.
    QTest::mouseClick(view->overlay()->systemButtons().pictureInPictureButton(), Qt::LeftButton);
    settle();
    // A checked cast, since the factory of the fixture was taken out above: null here would mean
    // that the real window controller was not made.
    auto* controller = dynamic_cast<PictureInPictureWindowController*>(coordinator.pictureInPictureController());
    ASSERT_NE(controller, nullptr);
    QPointer<PictureInPictureWindow> window = controller->window();
    ASSERT_NE(window, nullptr);
    QApplication::setActiveWindow(window);
    settle();
    // The key goes to the widget that has the focus, or to the window itself if none has. The
    // focus must lie in the picture window, or the test would prove the keys of the view instead.
    // The assertion leaves only this lambda, so a failure marks the test as failed while the later
    // presses still run.
    const auto press = [&](Qt::Key key) {
        QWidget* focus = QApplication::focusWidget() ? QApplication::focusWidget() : window.data();
        ASSERT_EQ(focus->window(), window.data());
        QTest::keyClick(focus, key);
        settle();
    };
    transport.calls.clear();
    press(Qt::Key_Space);
    press(Qt::Key_Right);
    press(Qt::Key_Left);
    // Playing at 30 s, Space logs a toggle and pauses, Right goes to 30 + 10 = 40 and Left back to
    // 40 - 10 = 30. Each command is logged before it acts.
    EXPECT_EQ(transport.calls, (QStringList{u"log toggle"_qs, u"pause"_qs, u"log seek"_qs, u"seek 40"_qs,
                                            u"log seek"_qs, u"seek 30"_qs}));

    // The drawer shows something else: the picture plays on and keeps its keys.
    view.reset();
    settle();
    ASSERT_TRUE(window);
    QApplication::setActiveWindow(window);
    transport.calls.clear();
    press(Qt::Key_Space);
    // The transport is still paused from the first Space, so this one records "play".
    EXPECT_EQ(transport.calls, (QStringList{u"log toggle"_qs, u"play"_qs}));
    // The transport is a local and goes before the coordinator of the fixture, so the picture is
    // ended while its player still exists.
    window->close();
    settle();
}

// ---------------------------------------------------------------- surface

TEST_F(PlaybackVisualTest, SurfaceLetterboxesPaintsOnlyNewFramesAndCountsTheUnpainted) {
    QWidget window;
    window.resize(400, 300);
    auto* surface = new PlayerVideoSurface(video.get(), nullptr, &window);
    surface->resize(400, 300);
    window.show();
    settle();
    // Clicks pass through to the view underneath. The opaque flag below is a promise to Qt to fill
    // the whole widget, so the black bars have to be painted on each paint as well as the picture.
    EXPECT_TRUE(surface->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_TRUE(surface->testAttribute(Qt::WA_OpaquePaintEvent));
    // The width fits exactly at scale 1, and the spare 800 - 720 = 80 pixels of height are split
    // into 40 above and 40 below.
    EXPECT_EQ(PlayerVideoSurface::fittedRect(QSizeF(1280, 720), QRectF(0, 0, 1280, 800)), QRectF(0, 40, 1280, 720));
    // Here the height decides: 300 / 1280 gives a width of 168.75, rounded to 169, and a left
    // margin of about 115.6, rounded to 116.
    EXPECT_EQ(PlayerVideoSurface::fittedRect(QSizeF(720, 1280), QRectF(0, 0, 400, 300)),
              QRectF(116, 0, 169, 300));
    // A size of zero has no ratio to keep, so the result is an empty rectangle.
    EXPECT_TRUE(PlayerVideoSurface::fittedRect(QSizeF(0, 0), QRectF(0, 0, 400, 300)).isEmpty());

    // An odd frame: a 1279 x 719 picture whose rows are padded.
    QImage padded(1279, 719, QImage::Format_RGB32);
    padded.fill(Qt::green);
    Q_EMIT engine->frameReady(padded);
    settle();
    const QImage shown = surface->grab().toImage();
    // At full width the picture is about 225 of the 300 pixels high, which leaves bars of about
    // 37. The centre pixel is therefore in the picture, and row 5 below is in the upper bar.
    EXPECT_EQ(shown.pixelColor(200, 150), QColor(Qt::green));
    EXPECT_EQ(shown.pixelColor(200, 5), QColor(Qt::black));  // letterbox above
    // Read after the grab, because grab() paints the widget too and would otherwise look like an
    // unwanted paint.
    const int paints = surface->paintCount();
    settle();
    QTest::qWait(50);
    EXPECT_EQ(surface->paintCount(), paints);  // nothing new, nothing painted

    // Two frames before a paint: one of them never showed.
    Q_EMIT engine->frameReady(solid(QSize(1, 1), Qt::red));
    // Both frames arrive before the event loop runs, so no paint can come between them: blue
    // replaces red, and red is the one that counts as dropped.
    Q_EMIT engine->frameReady(solid(QSize(1, 1), Qt::blue));
    settle();
    // The count runs from the creation of the surface, so 1 also shows that the green frame was
    // painted and not dropped.
    EXPECT_EQ(surface->framesDropped(), 1);
    EXPECT_EQ(surface->grab().toImage().pixelColor(200, 150), QColor(Qt::blue));

    // The item went away: black, not the last picture.
    video->load(stream(), {});
    // The frames above came straight from the engine with no item loaded, so one is loaded first
    // to give stop() something to take away.
    video->stop();
    settle();
    EXPECT_EQ(surface->grab().toImage().pixelColor(200, 150), QColor(Qt::black));
}

// ---------------------------------------------------------------- section and stage bar

TEST_F(PlaybackVisualTest, SectionShowsWhatTheWindowManagerDecides) {
    WindowManager& wm = windows();
    // Counts how often each factory is called, which shows whether a change of content built a new
    // widget or kept the one in place.
    int stages = 0, videos = 0;
    PlaybackVisualSection section(
        context(),
        [&](const AppContext&, QWidget* parent) -> QWidget* {
            ++stages;
            return new QLabel(QStringLiteral("stage"), parent);
        },
        [&](const AppContext&, QWidget* parent) -> QWidget* {
            ++videos;
            return new QLabel(QStringLiteral("video"), parent);
        });
    EXPECT_EQ(section.shownContent(), PlaybackVisualSectionContent::stage);
    // A guarded pointer: it turns null once the section has really deleted the widget it replaced,
    // not just hidden it.
    QPointer<QWidget> first = section.content();
    wm.stageVideo().handlePlaybackVisualContentChange(true, QUuid::createUuid());
    settle();
    EXPECT_EQ(section.shownContent(), PlaybackVisualSectionContent::video);
    EXPECT_TRUE(first.isNull());
    // Another id while video is already shown: the content must stay, which is why videos ends at
    // 1.
    wm.stageVideo().handlePlaybackVisualContentChange(true, QUuid::createUuid());
    wm.stageVideo().handlePlaybackVisualContentChange(false, std::nullopt);
    settle();
    EXPECT_EQ(section.shownContent(), PlaybackVisualSectionContent::stage);
    // Once when the section was built and once on the way back from video; the stage widget is
    // made anew, not kept aside.
    EXPECT_EQ(stages, 2);
    EXPECT_EQ(videos, 1);
}

TEST_F(PlaybackVisualTest, StageBarNamesTheStoredSceneAndPromptsOnlyWithATrackWhenOff) {
    struct Case {
        const char* stored;
        PlayerStageScenePreference scene;
    } scenes[] = {{"off", PlayerStageScenePreference::off},
                  {"rippleRings", PlayerStageScenePreference::rippleRings},
                  {"Off ", PlayerStageScenePreference::automatic},
                  {"", PlayerStageScenePreference::automatic}};
    for (const Case& c : scenes) {
        // Written straight to the store, past the setter, so spellings the program would not write
        // can be tried. Only the exact word counts: "Off " with its capital and trailing space
        // falls back to automatic.
        defaults->setValue(QStringLiteral("playerStageScenePreference"), QString::fromLatin1(c.stored));
        EXPECT_EQ(SettingsManager::shared().playerStageScenePreference(), c.scene) << c.stored;
    }
    EXPECT_TRUE(StagePlaybackLogic::showsEnablePrompt(true, PlayerStageScenePreference::off));
    EXPECT_FALSE(StagePlaybackLogic::showsEnablePrompt(false, PlayerStageScenePreference::off));
    EXPECT_FALSE(StagePlaybackLogic::showsEnablePrompt(true, PlayerStageScenePreference::automatic));

    defaults->setValue(QStringLiteral("playerStageScenePreference"), QStringLiteral("junk"));
    StagePlaybackView view(context(), new QWidget);
    view.resize(640, 400);
    view.show();
    settle();
    // Kept to compare with later and not checked against a fixed word, so the wording or language
    // of the label can change.
    const QString automatic = view.sceneLabel()->text();
    EXPECT_FALSE(automatic.isEmpty());
    EXPECT_FALSE(view.enableStageButton()->isVisible());  // no track
    SettingsManager::shared().setPlayerStageScenePreference(PlayerStageScenePreference::rippleRings);
    // Checked without settle(), so the label has to follow the setting while the setter is still
    // running.
    EXPECT_NE(view.sceneLabel()->text(), automatic);
    // The bar takes the lowest 38 pixels, from y = 362. The stage area above is 361 high, which
    // leaves one row between them.
    EXPECT_EQ(view.toolbar()->geometry(), QRect(0, 400 - 38, 640, 38));
    EXPECT_EQ(view.stageArea()->height(), 400 - 38 - 1);
    EXPECT_EQ(view.settingsButton()->toolTip(), view.settingsButton()->accessibleName());

    // The gear opens the settings (the launch installs the Stage pane) as a sheet of this window.
    StagePlaybackView::setSettingsDialogMaker([](const AppContext& context, QWidget* parent) -> QDialog* {
        return new StageSettingsDialog(context, parent);
    });
    QTest::mouseClick(view.settingsButton(), Qt::LeftButton);
    settle();
    ASSERT_TRUE(view.presentedDialog().has_value());
    ASSERT_NE(view.settingsDialog(), nullptr);
    // Window modal, so the dialog blocks the window it belongs to and not the other windows of the
    // program.
    EXPECT_EQ(view.settingsDialog()->windowModality(), Qt::WindowModal);
    view.settingsDialog()->reject();
    settle();
    EXPECT_FALSE(view.presentedDialog().has_value());
    // The maker is static and outlives this view, so it is emptied here to keep it from reaching
    // later tests.
    StagePlaybackView::setSettingsDialogMaker({});
}

TEST_F(PlaybackVisualTest, FullScreenFloatsTheBarFadesItWithThePointerAndEscapeLeaves) {
    // Called first so that context() on the next line carries a window manager; the full screen
    // button works through it.
    WindowManager& wm = windows();
    StagePlaybackView view(context(), new QWidget);
    view.resize(640, 400);
    view.show();
    QApplication::setActiveWindow(&view);
    view.setFocus();
    settle();
    // Escape in a window does nothing.
    QTest::keyClick(&view, Qt::Key_Escape);
    settle();
    EXPECT_FALSE(wm.detachedWindow(LibrarySection::stage));
    EXPECT_EQ(view.fullScreenButton()->iconName(), QStringLiteral("arrow.up.left.and.arrow.down.right"));

    QTest::mouseClick(view.fullScreenButton(), Qt::LeftButton);
    settle();
    ManagedWindow* stageWindow = wm.detachedWindow(LibrarySection::stage);
    ASSERT_NE(stageWindow, nullptr);
    ASSERT_TRUE(stageWindow->isFullScreen());
    EXPECT_TRUE(view.isFullScreen());
    EXPECT_EQ(view.fullScreenButton()->iconName(), QStringLiteral("arrow.down.right.and.arrow.up.left"));
    // The view keeps its own 640 by 400; what fills the screen is the window manager's stage
    // window, and the view only follows that state. Its stage area grows from 361 to the full 400
    // because the bar no longer takes room.
    EXPECT_EQ(view.stageArea()->height(), 400);  // the bar floats over the stage
    PlaybackVisualChromeVisibility& chrome = PlaybackVisualChromeVisibility::shared();
    EXPECT_TRUE(chrome.isTracking());
    EXPECT_EQ(chrome.trackedWindow(), stageWindow);
    clock.advance(3.1);
    EXPECT_FALSE(chrome.isVisible());
    // The chrome hides by the fake clock, but the bar fades over real time, so the opacity is
    // polled for up to 5 s instead of being checked at once.
    EXPECT_TRUE(QTest::qWaitFor([&] { return view.toolbarOpacity() == 0.0; }, 5000));
    chrome.registerActivity();
    EXPECT_TRUE(QTest::qWaitFor([&] { return view.toolbarOpacity() == 1.0; }, 5000));

    // Escape leaves full screen; the bar goes back under the stage.
    QApplication::setActiveWindow(&view);
    view.setFocus();
    QTest::keyClick(&view, Qt::Key_Escape);
    settle();
    // The stage was in no drawer before, so leaving full screen keeps its separate window and this
    // pointer stays good. When it came from the drawer the window goes away, as the test of
    // leaving full screen video checks.
    EXPECT_FALSE(stageWindow->isFullScreen());
    EXPECT_FALSE(view.isFullScreen());
    EXPECT_FALSE(chrome.isTracking());
    EXPECT_EQ(view.stageArea()->height(), 400 - 38 - 1);
}

// Full screen is the picture alone, edge to edge, with its own controls
// coming and going over it: no header strip, no rounded corners or border.
TEST_F(PlaybackVisualTest, FullScreenShowsThePictureAlone) {
    WindowManager& wm = windows();
    wm.presentStageFullScreen();
    settle();
    ManagedWindow* stageWindow = wm.detachedWindow(LibrarySection::stage);
    ASSERT_NE(stageWindow, nullptr);
    ASSERT_TRUE(stageWindow->isFullScreen());
    auto* host = stageWindow->findChild<DetachedSectionWindowHost*>();
    ASSERT_NE(host, nullptr);
    PlaybackVisualChromeVisibility& chrome = PlaybackVisualChromeVisibility::shared();
    // True when the header is hidden, the content starts at the top left corner of the window and
    // has its full size, and the window has no mask. An empty mask means an unclipped window, so
    // the corners are square. The content is asked for on each call, in case the host has replaced
    // it.
    const auto pictureAlone = [&] {
        QWidget* content = host->sectionContent();
        return !host->header()->isVisible() && content->mapTo(stageWindow, QPoint(0, 0)) == QPoint(0, 0) &&
               content->size() == stageWindow->size() && stageWindow->mask().isEmpty();
    };
    // The pointer moves: the controls show, the picture stays where it is.
    chrome.registerActivity();
    settle();
    EXPECT_TRUE(chrome.isVisible());
    EXPECT_TRUE(pictureAlone());

    // Back in a window: the header and the rounded corners return.
    wm.presentStageFullScreen();
    // The same call works both ways: the first one entered full screen, this one leaves it, and
    // the window object has to stay the same.
    settle();
    ASSERT_EQ(wm.detachedWindow(LibrarySection::stage), stageWindow);
    EXPECT_FALSE(stageWindow->isFullScreen());
    EXPECT_TRUE(host->header()->isVisible());
    EXPECT_FALSE(stageWindow->mask().isEmpty());
}

// ---------------------------------------------------------------- video view

TEST_F(PlaybackVisualTest, VideoControlsHideThreeSecondsAfterTheLastActivity) {
    WindowManager& wm = windows();
    IdleTransport transport;
    video->load(stream(), {});
    VideoPlaybackView view(context(), VideoPlaybackParts{video.get(), &transport, routes.get(), &coordinator});
    view.resize(800, 450);
    view.show();
    settle();
    EXPECT_EQ(coordinator.player(), video.get());
    EXPECT_TRUE(coordinator.isRouteDetectionEnabled());
    // The view is 450 high, and QRect counts the last row inside, so a bar that touches the lower
    // edge has its bottom at 449.
    EXPECT_EQ(view.overlay()->geometry().bottom(), 449);
    EXPECT_TRUE(view.controlsVisible());
    clock.advance(2.9);
    EXPECT_TRUE(view.controlsVisible());
    // A pointer move over the picture starts the 3 s again.
    QTest::mouseMove(&view, QPoint(400, 100));
    QMouseEvent move(QEvent::MouseMove, QPointF(401, 101), view.mapToGlobal(QPointF(401, 101)), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    // Sent straight to the view, one pixel away from the position above, so the activity does not
    // rest on how the platform delivers the simulated move.
    QApplication::sendEvent(&view, &move);
    // By now 2.9 + 2.9 = 5.8 s have passed since the start, so the controls can only still show
    // because the move restarted the countdown. The 0.2 s that follow bring it to 3.1 s after the
    // move.
    clock.advance(2.9);
    EXPECT_TRUE(view.controlsVisible());
    clock.advance(0.2);
    EXPECT_FALSE(view.controlsVisible());
    EXPECT_FALSE(view.shade()->isVisible());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !view.overlay()->isVisible(); }, 5000));  // faded out, takes no clicks
    // Any control counts as activity.
    QApplication::sendEvent(&view, &move);
    // The answer changes at once, while the overlay itself may need its fade before it is visible
    // again; hence the wait on the next line.
    EXPECT_TRUE(view.controlsVisible());
    EXPECT_TRUE(QTest::qWaitFor([&] { return view.overlay()->isVisible(); }, 5000));
    // A keyboard user in the bar keeps it on screen; leaving it lets it go.
    QApplication::setActiveWindow(&view);
    view.overlay()->transport().playPauseButton()->setFocus(Qt::TabFocusReason);
    // Twice the usual time, so the focus has to hold the controls for good and not merely restart
    // the countdown once.
    clock.advance(6.0);
    EXPECT_TRUE(view.controlsVisible());
    view.overlay()->transport().playPauseButton()->clearFocus();
    clock.advance(3.1);
    EXPECT_FALSE(view.controlsVisible());
    view.setFocus(Qt::TabFocusReason);  // tabbing into the picture brings the bar back
    EXPECT_TRUE(view.controlsVisible());
    // The picture has the keys (it was clicked) while the bar is hidden: a Tab
    // brings the bar back and goes into it.
    clock.advance(3.1);
    ASSERT_FALSE(view.controlsVisible());
    // The fade has to be over before the Tab: Qt passes over hidden widgets when it moves the
    // focus, so the view must first bring the overlay back for the key to get into it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view.overlay()->isVisible(); }, 5000));
    ASSERT_TRUE(view.hasFocus());
    QTest::keyClick(&view, Qt::Key_Tab);
    EXPECT_TRUE(view.controlsVisible());
    ASSERT_NE(QApplication::focusWidget(), nullptr);
    EXPECT_TRUE(view.overlay()->isAncestorOf(QApplication::focusWidget()));
    view.setFocus(Qt::TabFocusReason);

    // In full screen the shared chrome decides, and hides the pointer with them.
    ManagedWindow* stageWindow = nullptr;
    wm.presentStageFullScreen();
    settle();
    stageWindow = wm.detachedWindow(LibrarySection::stage);
    ASSERT_NE(stageWindow, nullptr);
    // The view was never moved into the stage window; it follows the full screen state through the
    // window manager in its context.
    EXPECT_TRUE(view.isFullScreen());
    EXPECT_TRUE(view.overlay()->systemButtons().isFullScreen());
    clock.advance(3.1);
    EXPECT_FALSE(view.controlsVisible());
    EXPECT_TRUE(PlaybackVisualChromeVisibility::shared().cursorIsHidden());
    wm.presentStageFullScreen();
    settle();
    EXPECT_FALSE(view.isFullScreen());
    EXPECT_TRUE(view.controlsVisible());  // shown on leaving, hidden 3 s later
    EXPECT_FALSE(PlaybackVisualChromeVisibility::shared().cursorIsHidden());
    view.hide();
    // No settle() in between: hiding the view has to turn off at once the route detection that was
    // on while it was shown.
    EXPECT_FALSE(coordinator.isRouteDetectionEnabled());
}

// Full-screen video taken out of the drawer goes back there however it is
// left (Escape or the bar's button): no separate stage window stays over the
// player, and the next STAGE click acts on the drawer at once.
TEST_F(PlaybackVisualTest, LeavingFullScreenVideoPutsTheStageBackInTheDrawer) {
    WindowManager& wm = windows();
    IdleTransport transport;
    video->load(stream(), {});
    VideoPlaybackView view(context(), VideoPlaybackParts{video.get(), &transport, routes.get(), &coordinator});
    view.resize(800, 450);
    view.show();
    settle();
    // Both ways of leaving go through the same checks below, so they cannot drift apart unnoticed.
    struct Way {
        const char* name;
        std::function<void()> leave;
    };
    const Way ways[] = {
        {"Escape",
         [&] {
             QApplication::setActiveWindow(&view);
             view.setFocus();
             QTest::keyClick(&view, Qt::Key_Escape);
         }},
        {"the bar's button",
         [&] {
             // Activity comes first so that the controls are shown and the button can take the
             // click.
             view.registerControlActivity();
             QTest::mouseClick(view.overlay()->systemButtons().fullScreenButton(), Qt::LeftButton);
         }},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        // This toggles, so it opens the drawer only if the stage is not in it. Each round ends
        // with the drawer closed again, which the next round depends on.
        wm.toggleDrawerSection(LibrarySection::stage);
        settle();
        ASSERT_EQ(wm.drawerSection(), LibrarySection::stage);
        // Escape out of full screen does nothing.
        QApplication::setActiveWindow(&view);
        view.setFocus();
        QTest::keyClick(&view, Qt::Key_Escape);
        settle();
        EXPECT_FALSE(wm.detachedWindow(LibrarySection::stage));

        wm.presentStageFullScreen();
        settle();
        ManagedWindow* stageWindow = wm.detachedWindow(LibrarySection::stage);
        ASSERT_NE(stageWindow, nullptr);
        ASSERT_TRUE(stageWindow->isFullScreen());
        ASSERT_TRUE(view.isFullScreen());
        // Full screen takes the stage out of the drawer, so the drawer has to be empty meanwhile.
        EXPECT_EQ(wm.drawerSection(), std::nullopt);

        way.leave();
        settle();
        EXPECT_FALSE(view.isFullScreen());
        EXPECT_FALSE(wm.detachedWindow(LibrarySection::stage)) << "no stage window stays over the player";
        EXPECT_EQ(wm.drawerSection(), LibrarySection::stage);
        // The list of detached sections is kept in the settings as well, so the window being gone
        // is not enough: an entry left there would still call the stage detached.
        EXPECT_FALSE(SettingsManager::shared().libraryDetachedSections().contains(QStringLiteral("stage")));

        // The first STAGE click closes the drawer it is in.
        wm.toggleDrawerSection(LibrarySection::stage);
        settle();
        EXPECT_EQ(wm.drawerSection(), std::nullopt);
    }
}

}  // namespace
}  // namespace corvanel
