/*
 * Tests the stage's circular spectrum and waveform rings, the panel that holds them beside the
 * album art, the shadow around that panel and the ticker that drives frames. Widgets are given
 * magnitudes, tracks or playback states, then judged by their counters, their state and the pixels
 * they render. The fixture supplies settings in a temporary directory, a fake player, a playback
 * publisher and a clock moved by hand, so easing and frame rates do not depend on real time.
 * Painting, window states and decoded covers still need the event loop, so a test processes events
 * before it reads their outcome. Settings and theme are shared objects, replaced around each test.
 */
#include "model/AppTheme.h"
#include "model/SettingsManager.h"
#include "model/Track.h"
#include "platform/defaults/UserDefaults.h"
#include "playback/PlaybackStateObserver.h"
#include "playback/PlaybackViewStatePublisher.h"
#include "stage/SpectrumAnalyzer.h"
#include "support/FakeAudioEngine.h"
#include "support/FakeClock.h"
#include "support/FakePlayerControls.h"
#include "ui/kit/AppContext.h"
#include "ui/kit/ArtworkDecodeCoordinator.h"
#include "ui/kit/FrameTicker.h"
#include "ui/kit/RotatingAlbumCover.h"
#include "ui/kit/ThemeManager.h"
#include "ui/kit/ThemeTokens.h"
#include "ui/kit/VenetianBlindTransition.h"
#include "ui/stage/CircularSpectrumVisualizer.h"
#include "ui/stage/CircularWaveformVisualizer.h"
#include "ui/stage/VisualizerShadow.h"
#include "ui/stage/VisualizerSpectrumFeed.h"
#include "ui/stage/VisualizerView.h"

#include <QApplication>
#include <QBuffer>
#include <QMenu>
#include <QPainter>
#include <QRandomGenerator>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace corvanel {
namespace {

using test::FakeAudioEngine;
using test::FakeClock;
using test::FakePlayerControls;

// Gives a cover as encoded PNG bytes, the form makeTrack stores, so the view has to decode it. The
// default border colour is invalid, which leaves the picture one flat colour.
QByteArray png(const QColor& fill, const QColor& border = QColor()) {
    QImage image(64, 64, QImage::Format_RGB32);
    image.fill(fill);
    if (border.isValid())  // a patch in the top-left corner, inside the 4-pixel border of the thumbnail
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 6; ++x)
                image.setPixelColor(x, y, border);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Pixels whose alpha is above `threshold`.
int paintedPixels(QWidget& widget, int threshold = 40) {
    // A QImage without area is null and has no pixels to render into, so an empty widget counts as
    // unpainted and its paint code is not run here.
    if (widget.width() <= 0 || widget.height() <= 0)
        return 0;
    QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // DrawChildren alone leaves out the window background, which would otherwise fill the image
    // and count as painted pixels.
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            count += qAlpha(image.pixel(x, y)) > threshold;
    return count;
}

// Members of the fixture outlive the locals of a test body, so the views a test makes can hold
// references to the player and the publisher until they are destroyed.
class StageViewsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The settings live in a fresh temporary directory, so a test neither reads nor changes
        // the user's own and starts without values stored by another test.
        defaults = std::make_unique<UserDefaults>(dir.path() + QStringLiteral("/defaults.conf"));
        SettingsManager::setShared(std::make_unique<SettingsManager>(defaults.get()));
        // Drops a theme manager left from earlier, which could still carry the theme of the
        // previous settings.
        ThemeManager::setShared(nullptr);
    }
    void TearDown() override {
        ThemeManager::setShared(nullptr);
        // The shared settings manager was given a plain pointer to defaults, so it is replaced
        // here, before the fixture's members are destroyed.
        SettingsManager::setShared(nullptr);
    }
    // Publishes a whole view state in which isPlaying and status agree. The builder captures the
    // state by value, since it may run again after this method has returned.
    void publish(bool playing) {
        PlaybackViewState value = PlaybackViewState::initial();
        value.isPlaying = playing;
        value.status = playing ? PlaybackState::playing() : PlaybackState::paused();
        publisher.setBuilder([value] { return value; });
        publisher.publish();
    }
    // Each track gets a new id, so two tracks with the same title and even the same cover still
    // count as different ones.
    std::shared_ptr<Track> makeTrack(const QByteArray& artwork) {
        auto track = std::make_shared<Track>();
        track->setId(QUuid::createUuid());
        track->setTitle(QStringLiteral("Song"));
        track->setArtworkData(artwork);
        return track;
    }
    // The track is set before the signal goes out, so a slot that reads the player's current track
    // finds the new one.
    void changeTrack(std::shared_ptr<Track> track) {
        player.track = std::move(track);
        Q_EMIT player.currentTrackChanged();
    }
    // Lets work started by a track change come to rest. Each round waits for the decoders, then
    // runs the events that bring results to the main thread, then moves the clock 0.1 s so that
    // animations proceed; 20 rounds make 2 s of fake time. Repeating matters because one round's
    // events may start further decoding. It acts on the shared decoder and the clock, so one call
    // serves several views.
    void settle(VisualizerView& view, int rounds = 20) {
        for (int i = 0; i < rounds; ++i) {
            ArtworkDecodeCoordinator::shared().waitForDone();
            QCoreApplication::processEvents();
            clock.advance(0.1);
        }
        (void)view;
    }

    QTemporaryDir dir;
    std::unique_ptr<UserDefaults> defaults;
    FakeClock clock;
    FakePlayerControls player;
    PlaybackViewStatePublisher publisher;
    FakeAudioEngine engine;
};

TEST_F(StageViewsTest, InactiveSpectrumPaintsNoBarAndActiveOneGlows) {
    CircularSpectrumVisualizer ring;
    ring.resize(300, 200);
    ring.setMagnitudes(QList<double>(96, 0.8));
    EXPECT_EQ(ring.barCount(), 96);
    // The magnitudes are already set, so the empty picture comes from the ring being inactive and
    // not from missing data.
    EXPECT_EQ(paintedPixels(ring), 0);
    ring.setActive(true);
    const int lit = paintedPixels(ring);
    EXPECT_GT(lit, 1000);
    // The glow reaches outside the bars: faint pixels beyond the outer radius.
    QImage image(ring.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    ring.render(&image);
    const auto& g = ring.ringGeometry();
    // Bars run clockwise from the top, so bar 24 of 96 lies at 24/96 of a turn, 90 degrees, which
    // is straight right of the centre. Four pixels past its end there is glow but no bar.
    const QPointF beyond = g.center + QPointF(g.innerRadius + g.barLength(0.8) + 4, 0);  // past bar 24's end
    EXPECT_GT(qAlpha(image.pixel(beyond.toPoint())), 0);
    EXPECT_EQ(qAlpha(image.pixel(QPoint(int(g.center.x()), int(g.center.y())))), 0);  // hollow centre
}

TEST_F(StageViewsTest, SpectrumRepaintsOnlyForNewMagnitudesAndRemakesColorsOnlyWhenNeeded) {
    CircularSpectrumVisualizer ring;
    ring.resize(200, 200);
    ring.setActive(true);
    ring.show();
    ring.setMagnitudes(QList<double>(96, 0.3));
    QCoreApplication::processEvents();
    // Both counts are taken after the events have run, so the first paint and the first colours
    // are part of the baseline.
    const int colors = ring.colorBuilds();
    const int paints = ring.paintCount();
    ring.setMagnitudes(QList<double>(96, 0.3));  // the same bars
    QCoreApplication::processEvents();
    EXPECT_EQ(ring.paintCount(), paints);
    ring.setMagnitudes(QList<double>(96, 0.6));
    QCoreApplication::processEvents();
    EXPECT_GT(ring.paintCount(), paints);
    EXPECT_EQ(ring.colorBuilds(), colors);  // same count, same colours
    // A new bar count needs new colours. Three bars show their course at its shortest: the first
    // tint, the second in the middle, and the first again, so the ring closes without a seam.
    ring.setMagnitudes(QList<double>(3, 0.6));
    EXPECT_GT(ring.colorBuilds(), colors);
    EXPECT_EQ(ring.barColors(), (QList<QColor>{QColor(0x5B, 0xF9, 0xFF), QColor(0xC1, 0x6C, 0xFF),
                                               QColor(0x5B, 0xF9, 0xFF)}));
    ring.setActive(false);
    QCoreApplication::processEvents();
    // Turning the ring off may itself cause a paint, so the baseline is read after those events.
    const int paused = ring.paintCount();
    ring.setMagnitudes(QList<double>(96, 0.9));  // inactive: nothing to show
    QCoreApplication::processEvents();
    EXPECT_EQ(ring.paintCount(), paused);
}

// A bar is drawn anew only once its end moves half a device pixel, and only
// the area around the bars that moved is repainted: a steady spectrum, whose
// bars move a fraction of a pixel a frame, draws nothing.
TEST_F(StageViewsTest, SpectrumRepaintsOnlyVisibleMovesAndOnlyAroundThem) {
    CircularSpectrumVisualizer ring;
    ring.resize(200, 200);
    ring.setActive(true);
    ring.show();
    // Paint counts and regions mean something only once the window is on screen, so the test stops
    // here if it is never exposed.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&ring));
    QList<double> bars(96, 0.3);
    ring.setMagnitudes(bars);
    QCoreApplication::processEvents();
    const auto& g = ring.ringGeometry();
    // One device pixel in the widget's own units: 1 on a plain screen, 0.5 at a scale of 2. The
    // half-pixel rule is measured in these.
    const double pixel = 1.0 / ring.devicePixelRatioF();
    // The smallest step of a magnitude that moves a bar's end by `pixels`.
    const auto stepFor = [&](double pixels) {
        // Searches upwards from 0.3 in steps of 0.0001, comparing bar lengths and not magnitudes,
        // so the test holds whatever curve level() applies. It ends only if the bar can grow by
        // the distance asked for; the callers ask for a fifth and a tenth of a pixel.
        double d = 1e-4;
        while (std::abs(g.barLength(SpectrumRingGeometry::level(0.3 + d)) - g.barLength(SpectrumRingGeometry::level(0.3))) <
               pixels)
            d += 1e-4;
        return d;
    };
    const double still = stepFor(0.2 * pixel);
    int paints = ring.paintCount();
    for (int frame = 0; frame < 6; ++frame) {
        // Neighbouring bars swing in opposite directions and swap each frame. A bar travels about
        // 0.4 pixel from one frame to the next, yet stays about 0.2 pixel from the 0.3 on screen,
        // and that second distance is the one that counts.
        for (int i = 0; i < 96; ++i)
            bars[i] = 0.3 + ((i + frame) % 2 ? still : -still);
        ring.setMagnitudes(bars);
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(ring.paintCount(), paints) << "sub-pixel moves draw nothing";

    // One bar (the 25th, at three o'clock) rises: only the area around it is repainted.
    bars = QList<double>(96, 0.3);
    // Back to the level still on screen, so that the next change concerns bar 24 alone.
    ring.setMagnitudes(bars);
    QCoreApplication::processEvents();
    paints = ring.paintCount();
    bars[24] = 0.9;
    ring.setMagnitudes(bars);
    QCoreApplication::processEvents();
    EXPECT_GT(ring.paintCount(), paints);
    EXPECT_EQ(ring.shownLevels()[24], ring.levels()[24]);
    // The bounding rectangle covers every repainted part, so a single stray bar elsewhere would
    // stretch it across the centre or make it too tall.
    const QRect painted = ring.lastPaintRegion().boundingRect();
    EXPECT_FALSE(painted.isEmpty());
    EXPECT_GT(painted.left(), g.center.x()) << "bar 73, on the left, is not repainted";
    EXPECT_LT(painted.height(), g.innerRadius) << "nor the bars above and below";

    // Steps too small to show add up: the bar follows once it is half a pixel off.
    paints = ring.paintCount();
    // A tenth of a pixel a frame reaches the half-pixel limit after roughly five frames, so 20
    // frames should give a handful of paints. The bounds below accept anything from 1 to 19.
    const double small = stepFor(0.1 * pixel);
    for (int frame = 1; frame <= 20; ++frame) {
        bars[0] = 0.3 + frame * small;
        ring.setMagnitudes(bars);
        QCoreApplication::processEvents();
        // Compares the drawn bar with the wanted one after each frame. Measuring from the previous
        // magnitudes instead of the drawn ones would let the error grow without a repaint.
        EXPECT_LT(std::abs(g.barLength(ring.shownLevels()[0]) - g.barLength(ring.levels()[0])), 0.5 * pixel);
    }
    EXPECT_GT(ring.paintCount(), paints);
    EXPECT_LT(ring.paintCount(), paints + 20);
}

// What the partial repaints leave on screen is the ring a whole paint draws
// at the shown levels, in a light and a dark window.
TEST_F(StageViewsTest, SpectrumPartialRepaintsLeaveTheWholePicture) {
    for (const QColor background : {QColor(245, 245, 240), QColor(12, 20, 14)}) {
        QWidget window;
        window.resize(240, 240);
        QPalette palette = window.palette();
        palette.setColor(QPalette::Window, background);
        window.setPalette(palette);
        window.setAutoFillBackground(true);
        CircularSpectrumVisualizer ring(&window);
        ring.setGeometry(20, 20, 200, 200);
        ring.setActive(true);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        // The fixed seed gives the same sequence on each run and for both backgrounds, so a
        // difference can be reproduced.
        QRandomGenerator random(7);
        QList<double> bars(96, 0.2);
        for (int frame = 0; frame < 40; ++frame) {
            // Steps of 1 to 5 bars leave some bars still in each frame, which makes the repaints
            // partial. The chosen bars move by up to 0.1 either way, clamped to 0 to 1.
            for (int i = 0; i < 96; i += 1 + int(random.bounded(5)))
                bars[i] = std::clamp(bars[i] + random.bounded(0.2) - 0.1, 0.0, 1.0);
            ring.setMagnitudes(bars);
            QCoreApplication::processEvents();
        }
        // This reads what the screen holds after 40 frames of partial repaints, while
        // window.grab() below paints everything anew. Leftover glow or a clipped bar would show as
        // a difference between the two.
        const QImage onScreen = window.screen()->grabWindow(window.winId()).toImage().convertToFormat(
            QImage::Format_RGB32);
        const QImage whole = window.grab().toImage().convertToFormat(QImage::Format_RGB32);
        ASSERT_EQ(onScreen.size(), whole.size());
        int differing = 0;
        for (int y = 0; y < whole.height(); ++y)
            for (int x = 0; x < whole.width(); ++x) {
                const QRgb a = onScreen.pixel(x, y), b = whole.pixel(x, y);
                // A difference of up to 2 per channel is let through as rounding; blending clipped
                // parts need not round exactly as one whole paint does.
                if (std::abs(qRed(a) - qRed(b)) > 2 || std::abs(qGreen(a) - qGreen(b)) > 2 ||
                    std::abs(qBlue(a) - qBlue(b)) > 2)
                    ++differing;
            }
        EXPECT_EQ(differing, 0) << background.name().toStdString();
    }
}

TEST_F(StageViewsTest, SpectrumTakesBadInput) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    CircularSpectrumVisualizer ring;
    ring.setActive(true);
    // Without area paintedPixels returns early, so that size exercises the setters alone; at 1 by
    // 1 the ring has to paint with no room for its geometry.
    for (QSize size : {QSize(0, 0), QSize(1, 1), QSize(300, 200)}) {
        ring.resize(size);
        ring.setMagnitudes({});
        // An empty list still leaves one bar, so code that divides by the bar count has no zero to
        // meet.
        EXPECT_EQ(ring.barCount(), 1);
        paintedPixels(ring);
        ring.setMagnitudes(QList<double>(10'000, 0.5));
        EXPECT_EQ(ring.barCount(), CircularSpectrumVisualizer::kMaximumBars);
        paintedPixels(ring);
        // Every kind of bad value must end within 0.05 to 1: -1 may not fall below the floor,
        // 1e300 and infinity may not pass the top, and NaN must become a real number.
        ring.setMagnitudes({nan, -1, 1e300, std::numeric_limits<double>::infinity()});
        for (double level : ring.levels())
            EXPECT_TRUE(std::isfinite(level) && level >= 0.05 && level <= 1);
        paintedPixels(ring);
    }
}

TEST_F(StageViewsTest, WaveformRadiiAreBuiltOffTheMainThreadAndApplyInOrder) {
    CircularWaveformVisualizer wave;
    wave.resize(200, 200);
    wave.setMagnitudes(QList<double>(96, 0.0));
    // Radii are built on another thread, so results may be read only after this wait.
    wave.waitForBuilds();
    ASSERT_EQ(wave.shownRadii().size(), 360);
    // In a 200 by 200 widget silence gives a radius of 65 and full magnitude 90, the two ends used
    // for the easing below. The shadow radius goes from 6 to 14 over the same span.
    EXPECT_NEAR(wave.shownRadii()[0], 65, 1e-9);
    EXPECT_EQ(wave.ringCenter(), QPointF(100, 100));
    EXPECT_DOUBLE_EQ(wave.shadowRadius(), 6);
    EXPECT_DOUBLE_EQ(wave.shadowOpacity(), 0.4);
    wave.show();
    for (double v : {0.2, 0.4, 1.0})
        wave.setMagnitudes(QList<double>(96, v));
    wave.waitForBuilds();
    // targetRadii is where the line is heading and changes at once; shownRadii is what is drawn
    // and follows the clock.
    EXPECT_NEAR(wave.targetRadii()[100], 90, 1e-9);  // the last one asked for wins
    EXPECT_DOUBLE_EQ(wave.shadowRadius(), 14);
    // The change eases out over 0.1 s.
    clock.advance(0.02);
    // After 0.02 s of the 0.1 s the line must be strictly between the ends, which rules out both a
    // jump and a line that has not started. The next 0.2 s go well past the end.
    const double between = wave.shownRadii()[100];
    EXPECT_GT(between, 65);
    EXPECT_LT(between, 90);
    clock.advance(0.2);
    EXPECT_NEAR(wave.shownRadii()[100], 90, 1e-9);
    // Empty magnitudes or no area keep the line.
    const int applied = wave.appliedCount();
    wave.setMagnitudes({});
    wave.resize(0, 100);
    wave.waitForBuilds();
    EXPECT_EQ(wave.appliedCount(), applied);
    EXPECT_EQ(paintedPixels(wave), 0);
    // The area is valid again and the magnitudes below are not empty, so the negative smoothing
    // level is what leaves no radii. Unlike empty magnitudes, which keep the old line, this result
    // is applied and clears it.
    wave.resize(200, 200);
    WaveformConfiguration c;
    c.smoothingLevel = -5;
    wave.setConfiguration(c);
    wave.setMagnitudes({0.5});
    wave.waitForBuilds();
    EXPECT_TRUE(wave.shownRadii().isEmpty());
    EXPECT_EQ(paintedPixels(wave), 0);
}

TEST_F(StageViewsTest, PanelIsAViewerOnlyWhilePlayingShownAndInSpectrumMode) {
    // Declared before the view, so it is destroyed after the view, which holds a pointer to it.
    SpectrumAnalyzer analyzer(&engine);
    VisualizerView view(player, new PlaybackStateObserver(&publisher), &analyzer);
    view.setPanelSize(QSize(120, 100));
    // The view is 32 pixels larger than its panel each way, the room in which the shadow is drawn.
    EXPECT_EQ(view.size(), QSize(152, 132));
    view.setMode(VisualizerMode::spectrum);
    view.show();
    // Shown and in spectrum mode, but nothing has been published as playing. From here the test
    // changes one condition at a time, so each check points to the condition that failed.
    EXPECT_FALSE(view.spectrumFeed().isViewer());
    publish(true);
    EXPECT_TRUE(view.spectrumFeed().isViewer());
    EXPECT_EQ(analyzer.viewerCount(), 1);
    EXPECT_TRUE(view.spectrum()->isActive());
    view.setMode(VisualizerMode::albumArt);
    EXPECT_FALSE(view.spectrumFeed().isViewer());
    view.setMode(VisualizerMode::spectrum);
    EXPECT_TRUE(view.spectrumFeed().isViewer());
    view.hide();
    EXPECT_FALSE(view.spectrumFeed().isViewer());
    view.show();
    publish(false);
    EXPECT_FALSE(view.spectrumFeed().isViewer());
    EXPECT_FALSE(view.spectrum()->isActive());
    EXPECT_EQ(analyzer.viewerCount(), 0);
    publish(true);
    EXPECT_EQ(analyzer.viewerCount(), 1);
    // Minimised, the window shows no ring: no analysis, no frames.
    view.showMinimized();
    // The window state changes through events, so the feed learns of it only once they have run.
    QCoreApplication::processEvents();
    EXPECT_FALSE(view.spectrumFeed().isViewer());
    EXPECT_EQ(analyzer.viewerCount(), 0);
    view.showNormal();
    QCoreApplication::processEvents();
    EXPECT_TRUE(view.spectrumFeed().isViewer());
    // The same for the panel inside a window, as in the player.
    QWidget window;
    // A new parent hides the view, and showing the window shows it again. The view is now a child,
    // so the feed has to follow the state of the window around it instead of its own.
    view.setParent(&window);
    window.show();
    QCoreApplication::processEvents();
    ASSERT_TRUE(view.spectrumFeed().isViewer());
    window.showMinimized();
    QCoreApplication::processEvents();
    EXPECT_FALSE(view.spectrumFeed().isViewer());
    window.showNormal();
    QCoreApplication::processEvents();
    EXPECT_TRUE(view.spectrumFeed().isViewer());
    // The window was declared after the view and is destroyed first. As its parent it would delete
    // the view, which lives on the stack, so the view is detached before that.
    view.setParent(nullptr);
}

TEST_F(StageViewsTest, PanelHostsBlindsAndCoverAndOffersTheModeMenu) {
    VisualizerView view(player, new PlaybackStateObserver(&publisher), nullptr);
    view.setMode(VisualizerMode::albumArt);
    view.show();
    EXPECT_TRUE(view.artwork()->isVisible());
    EXPECT_FALSE(view.cover()->isVisible());
    EXPECT_TRUE(view.showsPlaceholderSymbol());  // no track, no cover
    changeTrack(makeTrack(png(QColor(200, 20, 20))));
    EXPECT_FALSE(view.showsPlaceholderSymbol());
    EXPECT_EQ(view.artwork()->geometry(), view.panelRect());
    // A track change runs the blinds.
    const int started = view.artwork()->state().transitionsStarted();
    changeTrack(makeTrack(png(QColor(20, 200, 20))));
    settle(view);
    EXPECT_GT(view.artwork()->state().transitionsStarted(), started);
    view.setMode(VisualizerMode::spectrum);
    EXPECT_TRUE(view.cover()->isVisible());
    EXPECT_EQ(view.cover()->sizeHint(), QSize(85, 85));
    EXPECT_FALSE(view.showsPlaceholderSymbol());

    QSignalSpy requested(&view, &VisualizerView::modeRequested);
    QMenu* menu = view.modeMenu(&view);
    // The menu is built while the panel is in spectrum mode, hence the check mark on the second
    // action. Triggering the first must report its own mode in the signal, not the current one.
    const auto actions = menu->actions();
    ASSERT_EQ(actions.size(), 2);
    EXPECT_EQ(actions[0]->text(), VisualizerView::modeLabel(VisualizerMode::albumArt));
    EXPECT_EQ(actions[1]->text(), VisualizerView::modeLabel(VisualizerMode::spectrum));
    EXPECT_TRUE(actions[1]->isChecked());
    actions[0]->trigger();
    ASSERT_EQ(requested.size(), 1);
    EXPECT_EQ(requested[0][0].value<VisualizerMode>(), VisualizerMode::albumArt);
    delete menu;
}

TEST_F(StageViewsTest, ShadowTakesTheCoversEdgeColourOrTheAccent) {
    VisualizerView view(player, new PlaybackStateObserver(&publisher), nullptr);
    // The fallback colour is the theme's accent at an alpha of 0.7, the same alpha the cover's
    // colour gets.
    QColor accent = ThemeTokens::current().accent;
    accent.setAlphaF(0.7f);
    EXPECT_EQ(view.shadow().targetColor(), accent);      // no artwork
    changeTrack(makeTrack(png(QColor(128, 128, 128))));  // grey
    settle(view);
    EXPECT_EQ(view.shadow().targetColor(), accent);
    // The red patch fills 36 of 4096 pixels, yet it gives the shadow its colour: a small vivid
    // part of the edge wins over a large dull fill.
    changeTrack(makeTrack(png(QColor(40, 40, 40), QColor(255, 0, 0))));  // one vivid border pixel
    settle(view);
    QColor red(255, 0, 0);
    red.setAlphaF(0.7f);
    EXPECT_EQ(view.shadow().targetColor(), red);
    EXPECT_EQ(view.shadow().color(), red);  // hidden: no fade

    // A colour decoded for a track no longer current is dropped.
    changeTrack(makeTrack(png(QColor(40, 40, 40), QColor(0, 0, 255))));
    // No settling between the two changes, so the blue cover may finish decoding when the track
    // without artwork is already current. Its late result must not replace the accent.
    changeTrack(makeTrack(QByteArray()));
    settle(view);
    EXPECT_EQ(view.shadow().targetColor(), accent);

    // Covers that are no pictures, or truncated ones, are the accent too.
    for (const QByteArray& junk : {QByteArray("not a picture"), png(Qt::red).left(40)}) {
        // The first 40 bytes of a PNG hold the 8-byte signature and the 25-byte header chunk, so
        // the truncated cover looks like a valid picture at its start and fails only later, unlike
        // the plain text.
        changeTrack(makeTrack(junk));
        settle(view);
        EXPECT_EQ(view.shadow().targetColor(), accent);
    }
}

TEST_F(StageViewsTest, ShadowColourCacheEmptiesOnThe33rdCover) {
    VisualizerView view(player, new PlaybackStateObserver(&publisher), nullptr);
    for (int i = 0; i < 33; ++i) {
        // The red part runs from 0 to 224 in steps of 7, so no two covers share their bytes and
        // each one needs its own cache entry.
        changeTrack(makeTrack(png(QColor(i * 7, 10, 200))));
        settle(view, 4);
        // The cache grows to 32 entries; the 33rd cover, at i = 32, empties it and is then the
        // single entry left.
        EXPECT_EQ(view.shadow().colorCache().size(), i < 32 ? i + 1 : 1) << i;
    }
}

// Both modes in a light and a dark theme, playing: the ring and the cover are
// drawn and the shadow shows around the panel. With CORVANEL_SCREENSHOT_DIR
// set the pictures are kept there.
TEST_F(StageViewsTest, BothModesInLightAndDarkThemes) {
    const QString out = qEnvironmentVariable("CORVANEL_SCREENSHOT_DIR");
    for (const auto& [theme, accent] : {std::pair{"examDesk", "#2F6FED"}, {"classicGreen", "#6BCB77"}}) {
        SettingsManager::shared().setStoredSelectedAppThemeID(QString::fromLatin1(theme));
        SettingsManager::shared().setThemeColor(QString::fromLatin1(accent));
        // The theme manager is dropped after the settings are written, so the next use builds the
        // theme from the new values.
        ThemeManager::setShared(nullptr);
        const QColor background = AppContext::color(AppTheme::current().backgroundHex);
        QWidget window;
        window.resize(400, 220);
        QPalette palette = window.palette();
        palette.setColor(QPalette::Window, background);
        window.setPalette(palette);
        window.setAutoFillBackground(true);
        // Set without the signal, because the views are created afterwards and find the track
        // already there.
        player.track = makeTrack(png(QColor(30, 30, 40), QColor(230, 120, 20)));
        // Declared after the window, the views are destroyed before it and leave its list of
        // children in time, so they need no detaching.
        VisualizerView art(player, new PlaybackStateObserver(&publisher), nullptr, {}, &window);
        VisualizerView ring(player, new PlaybackStateObserver(&publisher), nullptr, {}, &window);
        art.setMode(VisualizerMode::albumArt);
        ring.setMode(VisualizerMode::spectrum);
        art.move(20, 30);
        ring.move(220, 30);
        settle(art, 10);  // the edge colour is known before the window shows
        window.show();
        publish(true);
        // The views have no analyzer, so the test feeds the bars by hand, first at rest and then
        // as a wave between 0.15 and 0.95.
        ring.spectrum()->setMagnitudes(QList<double>(96, 0.0));
        QList<double> bars;
        for (int i = 0; i < 96; ++i)
            bars.append(0.15 + 0.8 * std::abs(std::sin(i * 0.19)));
        ring.spectrum()->setMagnitudes(bars);
        settle(art, 30);
        const QImage image = window.grab().toImage();
        // The ring reaches beyond the panel, the cover sits in its middle.
        const QPoint centre = ring.geometry().center();
        EXPECT_NE(image.pixelColor(centre), background) << theme;
        EXPECT_GT(paintedPixels(*ring.spectrum()), 500) << theme;
        // The shadow lies just outside the album-art panel.
        const QPoint outside = art.geometry().topLeft() + art.panelRect().topLeft() + QPoint(40, -4);
        EXPECT_NE(image.pixelColor(outside), background)
            << theme << " " << art.shadow().color().name(QColor::HexArgb).toStdString() << " "
            << art.shadow().targetColor().name(QColor::HexArgb).toStdString();
        if (!out.isEmpty())
            image.save(out + QStringLiteral("/visualizer-%1.png").arg(QString::fromLatin1(theme)));
    }
}

TEST_F(StageViewsTest, FrameTickerRunsASubscriptionAtItsOwnRate) {
    QWidget owner;
    owner.show();
    int fifteen = 0, sixty = 0, one = 0;
    std::vector<double> times;
    FrameTicker& ticker = FrameTicker::shared();
    const int a = ticker.start(&owner, [&](double now) {
        ++fifteen;
        times.push_back(now);
    }, 15);
    const int b = ticker.start(&owner, [&](double) { ++sixty; });
    const int c = ticker.start(&owner, [&](double) { ++one; }, 0.2);  // below 1: once a second
    // One second in 600 steps, ten for each frame at 60 a second, so the ticker has to pick its
    // moments and cannot simply fire on every step.
    for (int i = 0; i < 600; ++i)
        clock.advance(1.0 / 600);
    EXPECT_EQ(fifteen, 15);
    EXPECT_NEAR(sixty, 60, 1);
    EXPECT_EQ(one, 1);
    // A right total could still come in bursts, so the gaps are checked too: each must be 1/15 s,
    // about 0.067, within 0.004.
    for (size_t i = 1; i < times.size(); ++i)
        EXPECT_NEAR(times[i] - times[i - 1], 1.0 / 15, 0.004);
    ticker.stop(b);
    // The rate changes under the same id. The clock now moves in steps of 1/60 s, so 240 a second
    // can give no more than one call a step, 60 in all.
    ticker.setRate(a, 240);  // capped at every frame
    fifteen = 0;
    for (int i = 0; i < 60; ++i)
        clock.advance(1.0 / 60);
    EXPECT_NEAR(fifteen, 60, 1);
    ticker.stop(a);
    ticker.stop(c);
    // The callbacks hold references to locals of this test, so none may stay subscribed. The
    // ticker is shared, so a subscription left behind by another owner would show here as well.
    EXPECT_EQ(ticker.activeCount(), 0);
}

}  // namespace
}  // namespace corvanel
