/*
 * Steps the stage scenes with made-up frames and checks the pixels, recorded operations, counters
 * and accessible texts that come out. Cover decoding runs on a shared queue and its answers arrive
 * through the event loop, so the disc tests have to run both before they look at a cover. Tests
 * that need idle time to pass advance a fake clock by hand in steps of 1/60 s. Where a picture has
 * no fixed expected value, it is compared with one from a second scene or from other settings. The
 * later tests cover the stroke and band helpers and the settings preview card.
 */
#include "StageSceneTestSupport.h"
#include "platform/dispatch/SerialQueue.h"
#include "support/FakeClock.h"
#include "support/RecordingPaintDevice.h"
#include "ui/kit/FrameTicker.h"
#include "ui/stage/BeatFireworksScene.h"
#include "ui/stage/CassetteLEDScene.h"
#include "ui/stage/DiscSpectrumArtworkDisc.h"
#include "ui/stage/DiscSpectrumRotatingArtworkPlatformView.h"
#include "ui/stage/DiscSpectrumScene.h"
#include "ui/stage/LyricStageScene.h"
#include "ui/stage/PosterLyricsScene.h"
#include "ui/stage/RippleRingsScene.h"
#include "ui/stage/StageLightsScene.h"
#include "ui/stage/StageSceneHostView.h"
#include "ui/stage/StageSettingsPreviewCard.h"
#include "ui/kit/RowBands.h"
#include "ui/stage/StageThinStroke.h"
#include "ui/stage/SubtitleSpotlightScene.h"

#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QImageWriter>
#include <QLabel>
#include <QLocale>
#include <QSemaphore>
#include <QSet>
#include <QThread>
#include <gtest/gtest.h>
#include <atomic>
#include <cmath>
#include <limits>

namespace corvanel {
namespace {

using test::paintScene;
using test::RecordingPaintDevice;
using test::sceneEnv;
using test::sceneFrame;
using Trigger = StageCue::Trigger;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kPi = 3.141592653589793;

// Only png keeps the colours exactly. With jpeg they shift a little, more so near edges, so checks
// on such covers allow a tolerance and stay away from the split.
QByteArray encode(const QImage& image, const char* format, int quality = 90) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setQuality(quality);
    writer.write(image);
    return bytes;
}

// The second colour fills everything and the first is laid over the left or top half. Halving is
// integer division: at width 5 the first colour gets 2 columns and the second 3.
QImage halves(QSize size, QColor first, QColor second, bool leftRight) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(second);
    QPainter p(&image);
    if (leftRight)
        p.fillRect(0, 0, size.width() / 2, size.height(), first);
    else
        p.fillRect(0, 0, size.width(), size.height() / 2, first);
    return image;
}

// A JPEG whose EXIF orientation says "turn 90° clockwise to show".
QByteArray rotatedJpeg(const QImage& stored) {
    QByteArray jpeg = encode(stored, "jpeg", 95);
    const unsigned char exif[] = {0xFF, 0xE1, 0x00, 0x22, 'E', 'x', 'i', 'f', 0, 0, 'M', 'M', 0x00, 0x2A,
                                  0x00, 0x00, 0x00, 0x08, 0x00, 0x01, 0x01, 0x12, 0x00, 0x03, 0x00, 0x00,
                                  0x00, 0x01, 0x00, 0x06, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
    // Offset 2 lies just behind the JPEG start marker. The stored pixels are untouched, so the
    // picture appears turned only to a decoder that reads the orientation.
    jpeg.insert(2, reinterpret_cast<const char*>(exif), sizeof exif);
    return jpeg;
}

// Each channel has to differ by less than the tolerance: 39 passes at the default, 40 does not.
// Alpha is ignored, so a fully transparent pixel compares as black.
bool near(QRgb pixel, QColor colour, int tolerance = 40) {
    return std::abs(qRed(pixel) - colour.red()) < tolerance && std::abs(qGreen(pixel) - colour.green()) < tolerance &&
           std::abs(qBlue(pixel) - colour.blue()) < tolerance;
}

// Runs the queue dry and delivers its answers.
void settle(const std::function<bool()>& done) {
    QElapsedTimer timer;
    timer.start();
    // The 20 s limit keeps an answer that never comes from hanging the run. The loop then simply
    // ends, and the caller's next check reports the failure. A condition that already holds skips
    // the loop.
    while (!done() && timer.elapsed() < 20000) {
        // The empty block returns once the work queued before it has finished, and processing
        // events then delivers what that work posted to this thread. Either step alone could leave
        // the answer on its way.
        DiscSpectrumArtworkDisc::decodeQueue().sync([] {});
        QCoreApplication::processEvents();
    }
}

// Each call without an ID makes a new track, so a test that swaps covers on one track has to pass
// the same ID twice. No value means no artwork at all, whereas an empty byte array is artwork of
// zero bytes.
StageTrackSnapshot trackWith(std::optional<QByteArray> artwork, QUuid id = QUuid::createUuid()) {
    StageTrackSnapshot track;
    track.id = id;
    track.artworkData = std::move(artwork);
    return track;
}

TEST(DiscSpectrumArtworkDisc, KeysNameTrackAndBytes) {
    // A key is built from parts joined by "|": the ID, the object URI and the artwork. A blank
    // track has only the last part.
    EXPECT_EQ(DiscSpectrumArtworkDisc::artworkKey(StageTrackSnapshot()), QStringLiteral("no-artwork"));
    const QUuid id(0x11, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11);
    StageTrackSnapshot track = trackWith(std::nullopt, id);
    track.objectURI = QStringLiteral("x-corvanel-object:Track/1");
    EXPECT_EQ(DiscSpectrumArtworkDisc::artworkKey(track),
              id.toString(QUuid::WithoutBraces) + QStringLiteral("|x-corvanel-object:Track/1|no-artwork"));
    // The two covers below are both 100 bytes long, so the length in the key cannot tell them
    // apart. The part after it has to depend on the contents.
    track.artworkData = QByteArray(100, 'a');
    const QString a = DiscSpectrumArtworkDisc::artworkKey(track);
    EXPECT_TRUE(a.contains(QStringLiteral("|artwork:100:"))) << qPrintable(a);
    // A re-tagged cover of the same size is another picture.
    track.artworkData = QByteArray(100, 'b');
    EXPECT_NE(DiscSpectrumArtworkDisc::artworkKey(track), a);
    // A new array with the first contents must bring the first key back. A key tied to the array
    // object, or to the number of changes, would fail here.
    track.artworkData = QByteArray(100, 'a');
    EXPECT_EQ(DiscSpectrumArtworkDisc::artworkKey(track), a);
    // Playback angles: a quarter turn at 75 s; nonsense counts as 0.
    EXPECT_NEAR(DiscSpectrumArtworkDisc::playbackAngle(75), -kPi / 2, 1e-12);
    EXPECT_EQ(DiscSpectrumArtworkDisc::playbackAngle(kNaN), 0);
    EXPECT_EQ(DiscSpectrumArtworkDisc::playbackAngle(-3), 0);
    // The 300 × 200 view: a centred disc of 200, grooves 136/164/188, highlight 5.6 in.
    EXPECT_EQ(DiscSpectrumRotatingArtworkPlatformView::discRect(QSizeF(300, 200)), QRectF(50, 0, 200, 200));
    const QList<double> grooves = DiscSpectrumArtworkDisc::grooveDiameters(200);
    // The three grooves lie at 0.68, 0.82 and 0.94 of the diameter, and the highlight inset is
    // 0.028 of it.
    EXPECT_NEAR(grooves[0], 136, 1e-9);
    EXPECT_NEAR(grooves[1], 164, 1e-9);
    EXPECT_NEAR(grooves[2], 188, 1e-9);
    EXPECT_NEAR(DiscSpectrumArtworkDisc::highlightInset(200), 5.6, 1e-9);
}

TEST(DiscSpectrumArtworkDisc, DecodesOffTheMainThreadUprightAndDropsStaleCovers) {
    // A 3000 × 3000 cover for a 172 pt disc at ratio 2 (344 px).
    const QByteArray big = encode(halves(QSize(3000, 3000), Qt::red, Qt::blue, true), "jpeg");
    DiscSpectrumArtworkDisc disc;
    QThread* decodedOn = nullptr;
    // Records the thread that runs the queue's blocks. The gate further down depends on this being
    // another thread: a block waiting here would hold up the very code that has to release it.
    DiscSpectrumArtworkDisc::decodeQueue().sync([&] { decodedOn = QThread::currentThread(); });
    EXPECT_NE(decodedOn, QThread::currentThread());
    // With the queue held busy the update hands the decode over and returns
    // with no picture yet: a decode here would show it at once, and a wait for
    // the queue would outlast the gate.
    QSemaphore gate;
    // Atomic because the queue's thread writes it while this thread goes on and reads it later.
    std::atomic<bool> gateOpened{false};
    // Holds the queue until the gate is released or 60 s have passed. If the update waited for the
    // queue, the release would never be reached in time, tryAcquire would give false and the test
    // would fail instead of locking up.
    DiscSpectrumArtworkDisc::decodeQueue().async([&] { gateOpened = gate.tryAcquire(1, 60000); });
    disc.update(trackWith(big), 0, 172, Qt::green, Qt::yellow, false, 2, 0);
    // Read before the release, while the decode is still stuck behind the gate. After the release
    // a cover would prove nothing about where it was decoded.
    const bool coverAtOnce = !disc.cover().isNull();
    gate.release();
    EXPECT_FALSE(coverAtOnce) << "decoded on the main thread";
    settle([&] { return !disc.cover().isNull(); });
    EXPECT_TRUE(gateOpened) << "the update waited for the decode queue";
    // 172 pt × 2 = 344 px. This one stops the test on failure, because the pixel positions below
    // make sense only at that size.
    ASSERT_EQ(disc.cover().size(), QSize(344, 344));
    // Both samples lie on the middle row, 92 px either side of the centre at 172, so they are well
    // inside the circle and far from the blurred split. The corner sample is about 240 px from the
    // centre, outside the radius of 172.
    EXPECT_TRUE(near(disc.cover().pixel(80, 172), Qt::red));
    EXPECT_TRUE(near(disc.cover().pixel(264, 172), Qt::blue));
    EXPECT_EQ(qAlpha(disc.cover().pixel(2, 2)), 0);  // clipped to the circle

    // EXIF: stored 200 × 100 left red / right blue, shown turned: top red, bottom blue.
    DiscSpectrumArtworkDisc turned;
    turned.update(trackWith(rotatedJpeg(halves(QSize(200, 100), Qt::red, Qt::blue, true))), 0, 100, Qt::green,
                  Qt::yellow, false, 1, 0);
    settle([&] { return !turned.cover().isNull(); });
    ASSERT_FALSE(turned.cover().isNull());
    // The samples sit one above the other at x 50. Without the turn the split would run from top
    // to bottom and both would show the same colour.
    EXPECT_TRUE(near(turned.cover().pixel(50, 20), Qt::red));
    EXPECT_TRUE(near(turned.cover().pixel(50, 80), Qt::blue));

    // A then B at once: only B's picture shows.
    DiscSpectrumArtworkDisc quick;
    // Both covers belong to one track, so only the artwork bytes tell the two requests apart. No
    // events are processed between the updates, so the red answer cannot be delivered before blue
    // is asked for.
    const QUuid id = QUuid::createUuid();
    quick.update(trackWith(encode(halves(QSize(400, 400), Qt::red, Qt::red, true), "png"), id), 0, 100, Qt::green,
                 Qt::yellow, false, 1, 0);
    quick.update(trackWith(encode(halves(QSize(400, 400), Qt::blue, Qt::blue, true), "png"), id), 0, 100, Qt::green,
                 Qt::yellow, false, 1, 0);
    settle([&] { return !quick.cover().isNull(); });
    // The wait above ends at the first cover that shows. These extra rounds give a late red answer
    // the chance to arrive and replace the blue one, which is the mistake being looked for.
    for (int i = 0; i < 5; ++i) {
        DiscSpectrumArtworkDisc::decodeQueue().sync([] {});
        QCoreApplication::processEvents();
    }
    // Two requests went out, so blue is not showing merely because red was never asked for.
    EXPECT_EQ(quick.decodesRequested(), 2);
    EXPECT_TRUE(near(quick.cover().pixel(50, 50), Qt::blue));

    // 0.4 pt of size change keeps the picture; 0.6 decodes again.
    quick.update(trackWith(encode(halves(QSize(400, 400), Qt::blue, Qt::blue, true), "png"), id), 0, 100.4,
                 Qt::green, Qt::yellow, false, 1, 0);
    // The cover was encoded anew for this update, but the bytes are equal. The unchanged count
    // shows that equal contents do not cause another decode.
    EXPECT_EQ(quick.decodesRequested(), 2);
    quick.update(trackWith(encode(halves(QSize(400, 400), Qt::blue, Qt::blue, true), "png"), id), 0, 101,
                 Qt::green, Qt::yellow, false, 1, 0);
    EXPECT_EQ(quick.decodesRequested(), 3);
    // The wait is for the new width, because a cover that is merely present could still be the old
    // one of 100 px.
    settle([&] { return quick.cover().width() == 101; });
    EXPECT_EQ(quick.cover().width(), 101);
}

TEST(DiscSpectrumArtworkDisc, BadCoversGiveTheGradientDisc) {
    // Starts as a real PNG of 8 × 8, so the data stays tiny while the header makes the claim. At 4
    // bytes a pixel, 30000 × 30000 would take 3.6 GB.
    QByteArray huge = encode(QImage(8, 8, QImage::Format_RGB32), "png");
    // Claim 30000 × 30000 in the header: bounded memory, no picture.
    huge[16] = 0, huge[17] = 0, huge[18] = char(0x75), huge[19] = char(0x30);
    huge[20] = 0, huge[21] = 0, huge[22] = char(0x75), huge[23] = char(0x30);
    const QByteArray jpeg = encode(halves(QSize(64, 64), Qt::red, Qt::blue, true), "jpeg");
    struct Case {
        const char* name;
        QByteArray bytes;
    };
    for (const Case& c : {Case{"junk", QByteArray("not a picture at all")}, Case{"empty", QByteArray()},
                          Case{"truncated", jpeg.left(40)}, Case{"huge", huge}}) {
        // A decoder may refuse damaged data or save part of it, and both are accepted here. What
        // it may not return is a picture of some other width than the 344 asked for.
        EXPECT_TRUE(DiscSpectrumArtworkDisc::decodeCover(c.bytes, 344).isNull() ||
                    DiscSpectrumArtworkDisc::decodeCover(c.bytes, 344).width() == 344)
            << c.name;
        DiscSpectrumArtworkDisc disc;
        disc.update(trackWith(c.bytes), 0, 120, Qt::green, Qt::yellow, false, 1, 0);
        settle([] { return true; });
        // A bad cover may never yield a picture to wait for, so one round of queue and events is
        // run and the disc is then painted in whatever state it has reached.
        DiscSpectrumArtworkDisc::decodeQueue().sync([] {});
        QCoreApplication::processEvents();
        QImage image(200, 200, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::black);
        QPainter p(&image);
        disc.paint(p, QPointF(100, 100), {}, 0);  // the gradient disc, no crash
    }
    // Stricter than the loop: for these two inputs a picture of the right width is not good
    // enough, there must be none.
    EXPECT_TRUE(DiscSpectrumArtworkDisc::decodeCover(QByteArray("junk"), 344).isNull());
    EXPECT_TRUE(DiscSpectrumArtworkDisc::decodeCover(huge, 344).isNull());
}

TEST(DiscSpectrumArtworkDisc, ReduceMotionStandsAtThePlaybackAngleAndResumes) {
    DiscSpectrumArtworkDisc disc;
    disc.update(StageTrackSnapshot(), 75, 120, Qt::green, Qt::yellow, true, 1, 100);
    EXPECT_FALSE(disc.isTurning());
    // The angle is asked for 100 s after the update and is still that of playback second 75. That
    // is 1.25 turns of 60 s, of which the whole turn drops out and the quarter stays.
    EXPECT_NEAR(disc.angleAt(200), -kPi / 2, 1e-12);
    disc.update(StageTrackSnapshot(), 75, 120, Qt::green, Qt::yellow, false, 1, 200);
    EXPECT_TRUE(disc.isTurning());
    // At the moment of resuming the angle is the one it stood at, so the disc does not jump when
    // the setting changes.
    EXPECT_NEAR(disc.angleAt(200), -kPi / 2, 1e-12);
    // 15 s is a quarter of a turn, so −π/2 goes on to −π. Clockwise angles are negative here.
    EXPECT_NEAR(disc.angleAt(215), -kPi, 1e-12);  // 60 s a turn, clockwise
    // About 9 repaints a second for a 172 pt disc at ratio 1.
    disc.update(StageTrackSnapshot(), 75, 172, Qt::green, Qt::yellow, false, 1, 220);
    // The rim is π · 172 ≈ 540 px long and passes once in 60 s, which is about 9 px a second or
    // 0.111 s for each pixel.
    EXPECT_NEAR(1 / disc.secondsPerPixel(), 9.0, 0.1);
}

class StageSceneHostTest : public ::testing::Test {
protected:
    // As a member of the fixture the clock exists before the test body makes its hosts and is
    // destroyed after them.
    test::FakeClock fake;
};

// Render time doubles as playback time, and the descriptor gets nothing but its ID. The tints are
// the ones sceneEnv uses.
StageSceneHostInput hostInput(StageSceneID id, double renderTime, QList<Trigger> triggers = {}) {
    StageSceneHostInput input;
    input.snapshot = sceneFrame(renderTime, triggers).snapshot;
    input.snapshot.renderTime = renderTime;
    StageSceneDescriptor d;
    d.id = id;
    input.snapshot.activeScene = d;
    input.tint = QColor(0x40, 0x80, 0xC0);
    input.secondaryTint = QColor(0xE0, 0x60, 0x30);
    return input;
}

TEST_F(StageSceneHostTest, EverySceneIsInTheTableAndSurvivesNonsense) {
    const StageSceneID ids[] = {StageSceneID::lyricStage,  StageSceneID::posterLyrics,   StageSceneID::subtitleSpotlight,
                                StageSceneID::cassetteLED, StageSceneID::discSpectrum,   StageSceneID::beatFireworks,
                                StageSceneID::rippleRings, StageSceneID::stageLights,    StageSceneID::turntable};
    StageContentContext wordy;
    // Far more text than any view here can hold, in the script direction layouts meet less often.
    // The tail looks like markup; nothing checks how it is drawn, only that painting gets through.
    QString longLine(10000, QChar(0x05D0));  // right to left
    longLine += QStringLiteral("<b>markup</b>");
    wordy.timeline = StageTimelineSnapshot({[&] {
                                               TimedSubtitleLine l;
                                               l.start = 0;
                                               l.end = 50;
                                               l.text = longLine;
                                               l.translatedText = longLine;
                                               return l;
                                           }()},
                                           std::nullopt);
    wordy.playbackTime = 3;
    wordy.displayMode = LearningSubtitleDisplayMode::bilingual;
    for (StageSceneID id : ids) {
        StageSceneHostView host;
        host.resize(320, 200);
        QImage image(320, 200, QImage::Format_ARGB32_Premultiplied);
        // In order: no levels, one that is not a number, far too many infinite ones, a negative
        // one, and an ordinary spectrum.
        const QList<QList<double>> spectra = {{}, {kNaN}, QList<double>(10000, INFINITY), {-1, 0.5}, {0.3, 0.6, 0.9}};
        // One host lives through all five rounds, so a bad value that lodges in the scene's state
        // is carried into the later ones. The round number also varies the beat, presentation,
        // column count and line progress, so that several odd inputs meet in one frame.
        for (int i = 0; i < spectra.size(); ++i) {
            StageSceneHostInput input = hostInput(id, 1 + i * 0.1, i % 2 ? QList<Trigger>{Trigger::beatHit} : QList<Trigger>{});
            input.snapshot.audio.magnitudes = spectra[i];
            // This replaces the whole context, so its playback time becomes 3 while the cue keeps
            // the time of the round.
            input.snapshot.context = wordy;
            input.snapshot.cue.audio = StageAudioCue{kNaN, INFINITY, -1, 2};
            input.snapshot.cue.lineProgress = i == 2 ? std::optional<double>(kNaN) : std::optional<double>(0.5);
            input.snapshot.cue.trackProgress = kNaN;
            input.snapshot.cue.visibleSubtitle = StageVisibleSubtitle{QStringLiteral("id"), longLine, longLine};
            input.cassetteColumnCount = i == 1 ? -4 : 10000;
            input.presentation = i % 2 ? StageScenePresentation::compact : StageScenePresentation::ambient;
            host.show(input);
            image.fill(Qt::black);
            host.render(&image);
        }
        // Shows that the ID leads to a scene, and stops the test before the null pointer would be
        // used below.
        ASSERT_NE(host.scene(), nullptr) << qPrintable(rawValue(id));
        // Every size from nothing to 8000 × 8000 paints.
        for (QSize size : {QSize(0, 0), QSize(1, 1), QSize(8000, 8000)}) {
            // Sizes are tried on a recording device, since an image of 8000 × 8000 at 4 bytes a
            // pixel would need 256 MB. The host's own environment is used, so the scene paints in
            // the state the last round left.
            RecordingPaintDevice device(size);
            QPainter painter(&device);
            host.scene()->paint(painter, QSizeF(size), host.env());
        }
    }
    // The disc and the turntable share one scene object.
    StageSceneHostView host;
    host.show(hostInput(StageSceneID::discSpectrum, 1));
    // Kept across the switch. The same address afterwards means the object was not replaced, so
    // its state goes over to the other scene.
    const StageScene* disc = host.scene();
    host.show(hostInput(StageSceneID::turntable, 1.1));
    EXPECT_EQ(host.scene(), disc);
    EXPECT_EQ(host.viewType(), QStringLiteral("disc"));
}

TEST_F(StageSceneHostTest, APausedDiscRepaintsOnlyItsSquareAboutNineTimesASecond) {
    QWidget window;
    window.resize(600, 400);
    // The window is the parent and deletes the host, so the test does not.
    auto* host = new StageSceneHostView(&window);
    host->resize(600, 400);
    window.show();
    host->show(hostInput(StageSceneID::turntable, 1));
    EXPECT_TRUE(host->isRepaintingIdlePart());
    // Taken after the first frame is shown, so only repaints between stage frames are counted.
    const int before = host->idlePaints();
    for (int i = 0; i < 240; ++i)
        fake.advance(1.0 / 60);  // four seconds without a stage frame
    const double perSecond = (host->idlePaints() - before) / 4.0;
    // 172 pt disc at ratio 1: a pixel of rim every 0.111 s.
    EXPECT_NEAR(perSecond, 9, 1.5);
    // Reduce motion: the disc stands and nothing repaints between frames.
    StageSceneHostInput input = hostInput(StageSceneID::turntable, 2);
    input.reduceMotion = true;
    host->show(input);
    EXPECT_FALSE(host->isRepaintingIdlePart());
    // Other scenes have nothing turning.
    host->show(hostInput(StageSceneID::cassetteLED, 3));
    EXPECT_FALSE(host->isRepaintingIdlePart());
}

TEST(StageSceneViews, TonearmOnlyForTheTurntable) {
    const QSize size(600, 400);
    StageSceneFrame frame = sceneFrame(10);
    StageFrameEnv env = sceneEnv(10);
    env.viewSize = QSizeF(size);
    // Each call steps a new scene, so nothing carries over and the tonearm flag is the only
    // difference between the two pictures.
    const auto render = [&](bool tonearm) {
        DiscSpectrumScene scene;
        frame.showsTonearm = tonearm;
        scene.step(frame, env);
        EXPECT_EQ(scene.accessibleName(), tonearm ? QStringLiteral("Turntable") : QStringLiteral("Disc Spectrum"));
        EXPECT_EQ(scene.showsTonearm(), tonearm);
        return paintScene(scene, size, env);
    };
    const QImage with = render(true), without = render(false);
    // The sample points come from the scene's own geometry function, given the same size, layout
    // and progress as the frame. They move along with the arm if its layout is changed.
    const auto arm = DiscSpectrumScene::tonearm(
        QSizeF(size), DiscSpectrumScene::layout(StageScenePresentation::ambient, 600, 400),
        frame.snapshot.cue.trackProgress, 0, 10, false);
    // Along the arm the turntable is lighter (white at 0.58 under a faint tint); the disc scene is not.
    for (const double along : {0.25, 0.5, 0.75}) {
        // A straight walk from the pivot, at 0, to the stylus, at 1. White at 0.58 over black is
        // about 148, so a margin of 40 leaves room for the disc beneath and for the tint.
        const QPointF p = arm.pivot + along * (arm.stylus - arm.pivot);
        EXPECT_GT(qGray(with.pixel(p.toPoint())), qGray(without.pixel(p.toPoint())) + 40) << along;
    }
    // The short end behind the pivot, towards the counterweight, too.
    const QPointF back = (arm.pivot + arm.counterweight) / 2;
    EXPECT_GT(qGray(with.pixel(back.toPoint())), qGray(without.pixel(back.toPoint())) + 40);
    // Away from it both are the same.
    EXPECT_EQ(with.pixel(300, 395), without.pixel(300, 395));
}

TEST(StageSceneViews, DiscBarsAreDrawnAgainOnlyWhenTheyChange) {
    const QSize size(600, 400);
    StageFrameEnv env = sceneEnv(10);
    env.viewSize = QSizeF(size);
    // All 96 levels are equal, so one number decides the bars and a change of that number alters
    // them all.
    const auto frameWith = [](double level) {
        StageSceneFrame frame = sceneFrame(10);
        frame.snapshot.audio.magnitudes = QList<double>(96, level);
        return frame;
    };
    // What a scene that has drawn nothing before shows for a frame at a time.
    const auto fresh = [&](const StageSceneFrame& frame, double now) {
        // This scene has no layer to reuse, so its picture shows what a full redraw gives.
        // Equality with it proves that the kept layer is neither stale nor slightly different.
        DiscSpectrumScene scene;
        scene.step(frame, env);
        StageFrameEnv at = env;
        at.now = now;
        return paintScene(scene, size, at);
    };
    DiscSpectrumScene scene;
    scene.step(frameWith(0.3), env);
    // Painted only for its effect: the bars' layer has now been filled once, and the later counts
    // build on that.
    paintScene(scene, size, env);
    EXPECT_EQ(scene.barsLayerFills(), 1);
    // Paused: the disc turns on, the bars stand and their layer is kept.
    StageFrameEnv later = env;
    // Only now moves on; the render time stays at 10, as it does when no new stage frame comes.
    later.now = 14;
    EXPECT_EQ(paintScene(scene, size, later), fresh(frameWith(0.3), 14));
    EXPECT_EQ(scene.barsLayerFills(), 1);
    // New levels, or a new tint, draw the bars again.
    scene.step(frameWith(0.8), env);
    EXPECT_EQ(paintScene(scene, size, later), fresh(frameWith(0.8), 14));
    EXPECT_EQ(scene.barsLayerFills(), 2);
    // The lambda refers to env itself, so its scenes pick up the new tint. The variable later is a
    // copy and has to be changed separately.
    env.tint = QColor(0x20, 0xC0, 0x60);
    later.tint = env.tint;
    scene.step(frameWith(0.8), env);
    EXPECT_EQ(paintScene(scene, size, later), fresh(frameWith(0.8), 14));
    EXPECT_EQ(scene.barsLayerFills(), 3);
}

TEST(StageSceneViews, CassetteFlashesOnABeatAndCountsItsLEDs) {
    CassetteLEDScene scene;
    StageSceneFrame frame = sceneFrame(10);
    scene.step(frame, sceneEnv(10));
    // The recorder keeps the painting operations, so parts can be counted without searching for
    // them in pixels.
    RecordingPaintDevice quiet(QSize(600, 240));
    {
        QPainter painter(&quiet);
        scene.paint(painter, QSizeF(600, 240), sceneEnv(10));
    }
    const QImage dark = paintScene(scene, QSize(600, 240), sceneEnv(10));
    scene.step(sceneFrame(10.1, {Trigger::beatHit}), sceneEnv(10.1));
    // Painted at the very time of the beat, before the flash has had time to fade.
    const QImage lit = paintScene(scene, QSize(600, 240), sceneEnv(10.1));
    // The overlay brightens the meter's middle.
    EXPECT_GT(qBlue(lit.pixel(300, 120)), qBlue(dark.pixel(300, 120)));
    // 18 × 7 LEDs (default budget), a panel, markers and two reels' parts.
    const int rounded = int(quiet.ops(RecordingPaintDevice::Kind::path).size());
    // 18 × 7 = 126 is a lower bound, because the panel, markers and reels may add paths of their
    // own.
    EXPECT_GE(rounded, 18 * 7);
    // The percentage text depends on the locale, and some put a space before the sign. Fixing the
    // default makes the comparison exact on any machine.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    StageSceneFrame energy = sceneFrame(11);
    energy.snapshot.cue.audio.fullEnergy = 0.42;
    scene.step(energy, sceneEnv(11));
    EXPECT_EQ(scene.accessibleValue(), QStringLiteral("42%"));
    EXPECT_FALSE(scene.accessibleName().isEmpty());
}

TEST(StageSceneViews, TheCassetteMeterFallsToRestWhenPlaybackStops) {
    // Everything runs twice. The fall itself is checked only with motion allowed, but the state at
    // the end has to be the same both ways.
    for (const bool reduceMotion : {false, true}) {
        SCOPED_TRACE(reduceMotion);
        CassetteLEDScene scene;
        StageSceneFrame loud = sceneFrame(10);
        loud.snapshot.cue.audio.fullEnergy = 0.6;
        loud.snapshot.audio.magnitudes = QList<double>(24, 0.8);
        scene.step(loud, sceneEnv(10, {}, reduceMotion));
        loud.snapshot.audio.magnitudes = QList<double>(24, 0.85);
        scene.step(loud, sceneEnv(10.1, {}, reduceMotion));
        const int columns = int(scene.columns().size());
        ASSERT_GT(columns, 0);
        const double before = scene.shownLevel(columns / 2, 10.1);
        // Without a raised level and peak there would be nothing to fall, and the checks for zero
        // below would pass for a meter that never moved.
        ASSERT_GT(before, 0.5);
        ASSERT_GT(scene.shownPeak(columns / 2, 10.1), 0.5);

        // Paused: the stage's clock stands and hands over one more frame, whose
        // spectrum is the last one heard.
        StageSceneFrame stopped = loud;
        stopped.isPlaying = false;
        scene.step(stopped, sceneEnv(10.2, {}, reduceMotion));
        EXPECT_TRUE(scene.isResting());
        EXPECT_EQ(int(scene.columns().size()), columns);  // the same meter, not the budget's smallest
        if (!reduceMotion) {
            // It falls from where it stood, the host repainting until it lies at the bottom.
            EXPECT_DOUBLE_EQ(scene.shownLevel(columns / 2, 10.2), before);
            EXPECT_TRUE(scene.isAnimating(10.2));
            EXPECT_LT(scene.shownLevel(columns / 2, 10.3), before);
        }
        // The exact end of the fall. Both values are already 0 at this instant and the animation
        // is over, so the host has no reason to go on repainting.
        const double later = 10.2 + CassetteLEDScene::kRestSeconds;
        EXPECT_FALSE(scene.isAnimating(later));
        for (int i = 0; i < columns; ++i) {
            EXPECT_EQ(scene.shownLevel(i, later), 0) << i;
            EXPECT_EQ(scene.shownPeak(i, later), 0) << i;
        }
        // At rest it looks like a meter that never heard a sound (the reels aside).
        CassetteLEDScene silent;
        StageSceneFrame quiet = sceneFrame(10);
        quiet.isPlaying = false;
        silent.step(quiet, sceneEnv(10, {}, reduceMotion));
        // The pictures can match only if both meters have the same number of columns.
        EXPECT_EQ(int(silent.columns().size()), columns);
        const QImage rest = paintScene(scene, QSize(600, 240), sceneEnv(later + 1, {}, reduceMotion));
        const QImage never = paintScene(silent, QSize(600, 240), sceneEnv(later + 1, {}, reduceMotion));
        // The cut covers x 150 to 449 and y 20 to 219, the middle of the meter, and leaves out the
        // sides. Both are painted at the same time, so a difference can come only from what each
        // scene remembers.
        EXPECT_EQ(rest.copy(150, 20, 300, 200), never.copy(150, 20, 300, 200));
        // A frame while still stopped (a seek, a new track) keeps it at rest.
        scene.step(stopped, sceneEnv(20, {}, reduceMotion));
        EXPECT_EQ(scene.shownLevel(columns / 2, 20), 0);

        // Playing again, it follows the sound at once.
        scene.step(loud, sceneEnv(30, {}, reduceMotion));
        EXPECT_FALSE(scene.isResting());
        EXPECT_GT(scene.shownLevel(columns / 2, 30), 0.5);
    }
}

TEST(StageSceneViews, TheAmbientCassetteCastsAShadowInTheTint) {
    // The glow scale is the only thing that varies, so whatever one picture has above the panel
    // and the other lacks comes from the glow.
    const auto render = [](double glowScale) {
        CassetteLEDScene scene;
        StageRenderQuality quality;
        quality.glowScale = glowScale;
        StageSceneFrame frame = sceneFrame(10);
        frame.snapshot.cue.audio.fullEnergy = 0.6;
        frame.snapshot.audio.magnitudes = QList<double>(24, 0.7);
        scene.step(frame, sceneEnv(10, quality));
        return paintScene(scene, QSize(600, 240), sceneEnv(10, quality));
    };
    const QImage shadowed = render(1), plain = render(0);
    // 600 × 240: the panel's top edge at 67.5, its LEDs' glows from 72.7 down.
    const QRgb above = shadowed.pixel(300, 64);
    // y 64 is 3.5 px above the panel and well clear of the LEDs' own glows, so light here is the
    // shadow's. With the scale at 0 the same spot is pure black.
    EXPECT_GE(qBlue(above), 3);
    EXPECT_GT(qBlue(above), qRed(above));  // the tint, not grey
    EXPECT_EQ(plain.pixel(300, 64), qRgb(0, 0, 0));
    // It fades with the distance and is gone far from everything.
    EXPECT_LT(qBlue(shadowed.pixel(300, 40)), qBlue(above));
    EXPECT_EQ(shadowed.pixel(300, 2), qRgb(0, 0, 0));
}

TEST(StageSceneViews, TheSpotlightBandFadesAtTheTopAndBottom) {
    SubtitleSpotlightScene scene;
    StageSceneFrame frame = sceneFrame(10);
    frame.snapshot.cue.visibleSubtitle = StageVisibleSubtitle{QStringLiteral("a"), QStringLiteral("Hello"), std::nullopt};
    // Puts the spot at 0.1 × 1000 = 100. With a radius of 360 it ends at x 460, short of the
    // samples at x 500.
    frame.snapshot.cue.lineProgress = 0.1;
    scene.step(frame, sceneEnv(10));
    const QImage image = paintScene(scene, QSize(1000, 600), sceneEnv(10));
    // x 500 lies outside the spot (centred at x 100, radius 360) and away from the text:
    // only the band, at 0.28 · 0.5 / 0.82 of the tint there.
    const int inside = qBlue(image.pixel(500, 80));
    // Works out to about 32.8 of 255. The blue channel is read because it is the tint's strongest
    // and so the least hurt by rounding.
    EXPECT_NEAR(inside, 0xC0 * 0.28 * 0.5 / 0.82, 5);
    EXPECT_NEAR(qBlue(image.pixel(500, 140)), inside, 1);  // whole below the fade
    // The first and last rows should have about half the band's strength. The limits are roughly
    // 10 and 23, so both a hard edge and a band that has vanished would fail.
    for (const int edge : {0, 599}) {
        EXPECT_LT(qBlue(image.pixel(500, edge)), 0.7 * inside) << edge;
        EXPECT_GT(qBlue(image.pixel(500, edge)), 0.3 * inside) << edge;
    }
}

TEST(StageSceneViews, FireworksBurstWithWhiteSparks) {
    BeatFireworksScene scene;
    // The scene first gets a frame without a beat, so that the burst comes from the trigger in the
    // second frame and not from starting up.
    scene.step(sceneFrame(0), sceneEnv(0));
    scene.step(sceneFrame(0.1, {Trigger::beatHit}), sceneEnv(0.1));
    // 0.8 s after the beat with no step in between: the spread of the burst follows from the paint
    // time alone.
    const QImage image = paintScene(scene, QSize(600, 400), sceneEnv(0.1 + 0.8));
    int white = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            white += qRed(image.pixel(x, y)) > 150 && qGreen(image.pixel(x, y)) > 150 && qBlue(image.pixel(x, y)) > 150;
    EXPECT_GT(white, 3);
    // Reduce motion: only the glow.
    const QImage still = paintScene(scene, QSize(600, 400), sceneEnv(0.9, {}, true));
    int stillWhite = 0;
    for (int y = 0; y < still.height(); ++y)
        for (int x = 0; x < still.width(); ++x)
            stillWhite += qRed(still.pixel(x, y)) > 230 && qGreen(still.pixel(x, y)) > 230;
    EXPECT_EQ(stillWhite, 0);
}

TEST(StageSceneViews, TheSungWordIsInTheTint) {
    LyricStageScene scene;
    StageSceneFrame frame = sceneFrame(4.5);
    TimedSubtitleLine line;
    line.start = 3.2;
    line.end = 6.8;
    // Wide letters give broad strokes, so plenty of pixels are fully covered and show the pure
    // colour instead of an antialiased mix.
    line.text = QStringLiteral("WWW MMMMMMMM WWW");
    frame.snapshot.context.timeline = StageTimelineSnapshot({line}, std::nullopt);
    frame.snapshot.context.playbackTime = 4.5;
    frame.snapshot.cue.lineProgress = 0.5;  // lit = floor(1.9): the middle word sings
    // A glow would spread tinted light round the letters. Without it the pixels that match the
    // tint have to come from the word.
    StageRenderQuality noGlow;
    noGlow.glowScale = 0;
    scene.step(frame, sceneEnv(1, noGlow));
    // Makes sure the model has the middle word, at index 1, as the one being sung. Otherwise the
    // pixel counts below would be judging the wrong state.
    ASSERT_EQ(scene.current().focusRuns[1].look, LyricStageModel::WordLook::singing);
    const QImage image = paintScene(scene, QSize(640, 240), sceneEnv(1, noGlow));
    const QColor tint = sceneEnv(1).tint;
    int inTint = 0, white = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            // The comparison gives 0 or 1 and is added as a count. The tolerance is tighter than
            // the default, to keep half-covered edge pixels out.
            inTint += near(p, tint, 24);
            white += qRed(p) > 240 && qGreen(p) > 240 && qBlue(p) > 240;
        }
    EXPECT_GT(inTint, 50);
    EXPECT_GT(white, 20);  // the sung word
    EXPECT_EQ(scene.accessibleName(), line.text);
}

TEST(StageSceneViews, RingsAreEvenWithoutBeadsAtTheJoins) {
    StageThinStroke stroke;
    stroke.reset(QSize(400, 400));
    QList<QPointF> points;
    // 27 points on a radius of 150. Straight lines between them would come in to 150 · cos(π / 27)
    // ≈ 149, so the scan from 140 to 152 crosses the line at each degree.
    for (int k = 0; k < 27; ++k)
        points.append(QPointF(200 + 150 * std::cos(2 * kPi * k / 27), 200 + 150 * std::sin(2 * kPi * k / 27)));
    stroke.strokeClosed(points, 2.6, QColor(255, 255, 255, 128));
    // The strongest pixel across the line, at each degree round the ring.
    int strongest = 0, weakest = 255;
    for (int degree = 0; degree < 360; ++degree) {
        const double a = degree * kPi / 180;
        int best = 0;
        for (double r = 140; r <= 152; r += 0.25)
            best = std::max(best, qAlpha(stroke.layer().pixel(int(200 + r * std::cos(a)), int(200 + r * std::sin(a)))));
        strongest = std::max(strongest, best);
        weakest = std::min(weakest, best);
    }
    // Paint of alpha 128 laid over itself gives 128 + 128 · 127 / 255 ≈ 192. A limit of 129 leaves
    // one step for rounding and catches any overlap.
    EXPECT_LE(strongest, 129);  // joins never double
    // The line is 2.6 px wide, so somewhere across it a pixel is nearly full. A lower value would
    // mean a gap or a thin place.
    EXPECT_GE(weakest, 100);
    EXPECT_FALSE(stroke.dirty().isEmpty());
    stroke.reset(QSize(400, 400));
    // (350, 200) lies on the ring at 0 degrees, so it was painted before. A reset at the same size
    // has to clear the layer as well.
    EXPECT_EQ(qAlpha(stroke.layer().pixel(350, 200)), 0);
}

TEST(StageSceneViews, RowBandsTileTheAreaOnWholeDeviceRows) {
    struct Case {
        QRectF area;
        double ratio;
        QPointF shift;
        int rows;
    };
    // The cases go from whole numbers at ratio 1 to fractional edges, then a shifted painter at
    // ratio 2, and last an area of 3 pt at ratio 1.5, only 4.5 device rows high.
    for (const Case& c : {Case{QRectF(0, 0, 100, 100), 1, {}, 32}, Case{QRectF(10.3, 7.6, 50.2, 81.9), 1, {}, 16},
                          Case{QRectF(3.25, 5.5, 40, 70.4), 2, {0.5, 1.25}, 32}, Case{QRectF(0, 0, 8, 3), 1.5, {}, 16}}) {
        QImage image(400, 400, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(c.ratio);
        QPainter painter(&image);
        painter.translate(c.shift);
        const QList<QRectF> bands = RowBands::bands(painter, c.area, c.rows);
        ASSERT_FALSE(bands.isEmpty());
        // Takes in both the shift and the pixel ratio, so the checks below are made in device
        // rows, where a seam would show.
        const QTransform t = painter.deviceTransform();
        double top = t.map(c.area.topLeft()).y(), covered = 0;
        // The first band has to start at the row that holds the area's top. In the third case (5.5
        // + 1.25) · 2 = 13.5, so that is row 13.
        top = std::floor(top);
        for (const QRectF& band : bands) {
            const QRectF device = t.mapRect(band);
            EXPECT_NEAR(device.top(), std::round(device.top()), 1e-6);
            EXPECT_NEAR(device.bottom(), std::round(device.bottom()), 1e-6);
            EXPECT_NEAR(device.left(), std::round(device.left()), 1e-6);
            // An upper limit only, as the last band takes whatever rows remain.
            EXPECT_LE(device.height(), c.rows + 1e-6);
            EXPECT_NEAR(device.top(), top + covered, 1e-6);  // no gaps, no overlaps
            covered += device.height();
            // Rounding to whole pixels may widen a band but not narrow it, or a sliver of the area
            // would go unpainted.
            EXPECT_LE(band.left(), c.area.left());
            EXPECT_GE(band.right(), c.area.right());
        }
        EXPECT_LE(t.map(QPointF(0, bands.first().top())).y(), t.map(c.area.topLeft()).y() + 1e-6);
        EXPECT_GE(t.map(QPointF(0, bands.last().bottom())).y(), t.map(c.area.bottomLeft()).y() - 1e-6);
    }
    // A turned painter gets the area whole.
    QImage image(100, 100, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    // After the turn, level strips of the area no longer lie along device rows, so one undivided
    // band is the right answer.
    painter.rotate(10);
    EXPECT_EQ(RowBands::bands(painter, QRectF(0, 0, 50, 90)).size(), 1);
}

TEST(StageSceneViews, CapsulesAndOpenStrokesCoverOnceAtTheirJoins) {
    StageThinStroke stroke;
    stroke.reset(QSize(200, 100));
    // A bent line: its joint never doubles; its middle is full.
    stroke.strokeOpen({QPointF(20, 50), QPointF(100, 50), QPointF(180, 20)}, 6, QColor(255, 255, 255, 128));
    EXPECT_NEAR(qAlpha(stroke.layer().pixel(60, 50)), 128, 1);
    // (100, 50) is the bend, where both segments meet. It has to read the same as the plain
    // stretch at x 60.
    EXPECT_NEAR(qAlpha(stroke.layer().pixel(100, 50)), 128, 1);
    // 10 px below a line that reaches 3 px to each side.
    EXPECT_EQ(qAlpha(stroke.layer().pixel(60, 60)), 0);
    // A dot, and a capsule over it adds source-over.
    stroke.fillCapsule(QPointF(40, 80), QPointF(40, 80), 4, QColor(255, 0, 0, 255));
    // Both ends are the same point, so the length is zero. It still has to give a full dot and not
    // vanish.
    EXPECT_EQ(stroke.layer().pixel(40, 80), qRgba(255, 0, 0, 255));
    EXPECT_EQ(qAlpha(stroke.layer().pixel(40, 86)), 0);
    // Bands hold every drawn pixel.
    int inBands = 0, drawn = 0;
    const QList<QRect> bands = stroke.dirtyBands(RowBands::kRows);
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 200; ++x)
            if (qAlpha(stroke.layer().pixel(x, y))) {
                ++drawn;
                // Bands may hold empty pixels too, but a drawn pixel outside them would be lost
                // when only the bands are copied.
                inBands += std::any_of(bands.begin(), bands.end(), [&](const QRect& r) { return r.contains(x, y); });
            }
    // Without this an empty layer would pass the next check with 0 equal to 0.
    EXPECT_GT(drawn, 0);
    EXPECT_EQ(inBands, drawn);
    stroke.reset(QSize(200, 100));
    EXPECT_EQ(qAlpha(stroke.layer().pixel(100, 50)), 0);
    // A reset has to forget the bands together with the pixels, or the next frame would go over
    // areas with nothing in them.
    EXPECT_TRUE(stroke.dirtyBands(RowBands::kRows).isEmpty());
}

TEST(StageSceneViews, PreviewCardTicksOnlyWhileShownAndCyclesEveryChoice) {
    test::FakeClock fake;
    QWidget window;
    window.resize(640, 240);
    auto* card = new StageSettingsPreviewCard(PlayerStageScenePreference::cassetteLED, AppTheme::classicGreen(), &window);
    card->resize(620, 210);
    EXPECT_EQ(card->height(), 210);
    window.show();
    EXPECT_TRUE(card->isTicking());
    const int first = card->ticks();
    for (int i = 0; i < 60; ++i)
        fake.advance(1.0 / 60);
    // 60 steps make one second, and 1 / 0.18 ≈ 5.6.
    EXPECT_NEAR(card->ticks() - first, 5.6, 1.5);  // every 0.18 s
    const auto* cassette = dynamic_cast<const CassetteLEDScene*>(card->host()->scene());
    // The cast gives null for another kind of scene, which would make the next lines unusable.
    ASSERT_NE(cassette, nullptr);
    EXPECT_EQ(cassette->rows(), 9);
    // 46 · 0.75 = 34.5, of which the whole part is left.
    EXPECT_EQ(cassette->columns().size(), 34);  // 46 at the default budget of 0.75
    card->hide();
    const int hidden = card->ticks();
    for (int i = 0; i < 60; ++i)
        fake.advance(1.0 / 60);
    // Exact, without a tolerance: a single tick while hidden is one too many.
    EXPECT_EQ(card->ticks(), hidden);
    card->show();
    // Every choice shows its scene; automatic and off show the lyric stage.
    for (int i = 0; i <= int(PlayerStageScenePreference::off); ++i) {
        // The loop goes through the enum by number and ends with off, so a choice added after off
        // would not be covered.
        const auto preference = PlayerStageScenePreference(i);
        card->setPreference(preference);
        // Ticked by hand, so the new choice gets a frame at once without waiting for the fake
        // clock to reach the next tick.
        card->tick(1234.5, fake.monotonicSeconds());
        ASSERT_NE(card->host()->scene(), nullptr) << i;
        const QImage shot = card->grab().toImage();
        EXPECT_EQ(shot.height(), 210);
    }
}

TEST(StageSceneViews, PreviewCardCaptionStaysClearOfTheScene) {
    test::FakeClock fake;
    QWidget window;
    window.resize(640, 240);
    auto* card = new StageSettingsPreviewCard(PlayerStageScenePreference::automatic, AppTheme::classicGreen(), &window);
    card->resize(620, 210);
    window.show();
    // Direct children only, so a label deeper inside would not be counted. The pointers are used
    // through the whole loop, which works as long as a change of preference alters the labels'
    // text and does not replace them.
    const QList<QLabel*> labels = card->findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly);
    ASSERT_EQ(labels.size(), 2);  // the choice's title and the subtitle
    for (const auto preference : {PlayerStageScenePreference::automatic, PlayerStageScenePreference::lyricStage,
                                  PlayerStageScenePreference::posterLyrics, PlayerStageScenePreference::luminousLyrics,
                                  PlayerStageScenePreference::subtitleSpotlight}) {
        SCOPED_TRACE(int(preference));
        // The title may change in length with each choice, so the layout is checked again every
        // time and not just once.
        card->setPreference(preference);
        card->tick(1234.5, fake.monotonicSeconds());
        const QRect scene = card->host()->geometry();
        for (const QLabel* label : labels) {
            EXPECT_FALSE(label->text().isEmpty());
            // The scene draws its lines inside its own area, which ends above the caption.
            EXPECT_FALSE(scene.intersects(label->geometry())) << label->text().toStdString();
            EXPECT_TRUE(card->rect().contains(label->geometry()));
        }
        // 120 of 210 is a little over half. It keeps the caption from being cleared simply by
        // shrinking the scene to nothing.
        EXPECT_GE(scene.height(), 120);  // the scene keeps most of the card
    }
}

}  // namespace
}  // namespace corvanel
