// The video transport bar as a user meets it: a fake player that records what
// it is asked, in order, and a real system-controls coordinator with no player
// attached (no route picker, no picture in picture).

#include "model/LocalizationManager.h"
#include "model/SettingsManager.h"
#include "model/SupportedLanguage.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/media/OutputDeviceMonitor.h"
#include "player/PlaybackCommandSource.h"
#include "ui/kit/AppContext.h"
#include "ui/kit/SymbolIcons.h"
#include "ui/stage/VideoScrubber.h"
#include "ui/stage/VideoSystemButtons.h"
#include "ui/stage/VideoSystemControlsCoordinator.h"
#include "ui/stage/VideoTransportButtons.h"
#include "ui/stage/VideoTransportLogic.h"
#include "ui/stage/VideoTransportOverlay.h"
#include "ui/stage/VideoTransportPlayer.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace corvanel {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Records every call, and the bar's user-interaction hook, in one list.
class FakeTransportPlayer final : public VideoTransportPlayer {
public:
    PlaybackState state;
    double current = 0;
    double length = 0;
    bool live = false;
    QStringList calls;

    PlaybackState playbackState() const override { return state; }
    double currentTime() const override { return current; }
    double duration() const override { return length; }
    bool currentTrackIsLiveStream() const override { return live; }
    void logFacadeCommand(const QString& command, PlaybackCommandSource source) override {
        calls << QStringLiteral("log ") + command + QLatin1Char(' ') + diagnosticName(source);
    }
    void togglePlayPause() override { calls << (state.isPlaying() ? QStringLiteral("pause") : QStringLiteral("play")); }
    void seek(double seconds) override { calls << QStringLiteral("seek ") + QString::number(seconds); }

    void publishState(const PlaybackState& s) {
        state = s;
        Q_EMIT playbackStateChanged(s);
    }
    void publishTime(double c, double d) {
        current = c;
        length = d;
        Q_EMIT timeUpdated(c, d);
    }
    QStringList seeks() const {
        QStringList out;
        for (const QString& call : calls)
            if (call.startsWith(QLatin1String("seek ")))
                out << call;
        return out;
    }
};

class VideoTransportOverlayTest : public ::testing::Test {
protected:
    void SetUp() override { localization.setLanguage(SupportedLanguage::english); }

    AppContext context() {
        AppContext c;
        c.settings = &settings;
        c.localization = &localization;
        return c;
    }
    // The bar in a host standing for the video view, shown and active so the
    // view's keys reach it.
    VideoTransportOverlay& make(int width = 800) {
        host = std::make_unique<QWidget>();
        host->setFocusPolicy(Qt::StrongFocus);
        host->resize(width, 160);
        overlay = new VideoTransportOverlay(
            context(), &player, systemControls, [this] { player.calls << QStringLiteral("interaction"); },
            [this] { ++fullScreenToggles; }, host.get());
        overlay->setGeometry(0, 60, width, 100);
        host->show();
        host->activateWindow();
        QApplication::setActiveWindow(host.get());
        host->setFocus();
        QCoreApplication::processEvents();
        return *overlay;
    }
    static double opacityOf(const QWidget* w) { return w->property("contentOpacity").toDouble(); }
    static QString symbolOf(const QWidget* w) { return w->property("symbol").toString(); }
    void press(int key) {
        QTest::keyClick(host.get(), Qt::Key(key));
        QCoreApplication::processEvents();
    }

    QTemporaryDir dir;
    UserDefaults defaults{dir.path() + QStringLiteral("/defaults.conf")};
    SettingsManager settings{&defaults};
    LocalizationManager localization{&settings};
    FakeTransportPlayer player;
    VideoSystemControlsCoordinator systemControls;
    std::unique_ptr<QWidget> host;
    VideoTransportOverlay* overlay = nullptr;
    int fullScreenToggles = 0;
};

// ---- pure logic ----

TEST(VideoTransportLogic, FormatsMinutesAndSecondsWithoutAnHourField) {
    const struct {
        double seconds;
        const char* text;
    } cases[] = {
        {-1, "0:00"},   {kInf, "0:00"},   {-kInf, "0:00"},  {kNaN, "0:00"},   {0, "0:00"},
        {9.99, "0:09"}, {59.9, "0:59"},   {60, "1:00"},     {600, "10:00"},   {3725, "62:05"},
        // Clamped to INT32_MAX seconds before the conversion.
        {1e300, "35791394:07"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(VideoTransportLogic::formatPlaybackTime(c.seconds), QLatin1String(c.text)) << c.seconds;
        EXPECT_EQ(VideoTransportOverlay::formatPlaybackTime(c.seconds), QLatin1String(c.text)) << c.seconds;
    }
}

TEST(VideoTransportLogic, SkipsStayInsideTheTrackAndNeverOnALiveStream) {
    const struct {
        double position, duration, delta;
        bool live;
        std::optional<double> target;
    } cases[] = {
        {4, 100, -10, false, 0.0},     {95, 100, 10, false, 100.0},  {50, 100, 10, false, 60.0},
        {50, 100, -10, false, 40.0},   {50, 100, 10, true, std::nullopt}, {0, 0, 10, false, std::nullopt},
        {0, -5, 10, false, std::nullopt}, {0, kNaN, 10, false, std::nullopt}, {0, kInf, 10, false, std::nullopt},
        {kNaN, 100, 10, false, std::nullopt}, {10, 100, kNaN, false, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(VideoTransportLogic::skipTarget(c.position, c.duration, c.delta, c.live), c.target)
            << c.position << " " << c.duration << " " << c.delta << " " << c.live;
}

TEST(VideoTransportLogic, ClampsScrubTimesAndSliderUnits) {
    EXPECT_EQ(VideoTransportLogic::clampedScrubTime(-3, 100), 0);
    EXPECT_EQ(VideoTransportLogic::clampedScrubTime(130, 100), 100);
    EXPECT_EQ(VideoTransportLogic::clampedScrubTime(42.5, 100), 42.5);
    EXPECT_EQ(VideoTransportLogic::clampedScrubTime(10, 0), 0);
    EXPECT_EQ(VideoTransportLogic::clampedScrubTime(kNaN, 100), 0);

    EXPECT_EQ(VideoTransportLogic::sliderMaximum(200), 200);
    for (double d : {0.0, 0.05, -1.0, kNaN, kInf})
        EXPECT_EQ(VideoTransportLogic::sliderMaximum(d), 0.1) << d;

    EXPECT_EQ(VideoTransportLogic::toSliderUnits(1.5), 1500);
    EXPECT_EQ(VideoTransportLogic::toSliderUnits(1e300), std::numeric_limits<int>::max());
    for (double s : {-1.0, kNaN, kInf})
        EXPECT_EQ(VideoTransportLogic::toSliderUnits(s), 0) << s;

    EXPECT_EQ(VideoTransportLogic::remainingTime(100, 30), 70);
    EXPECT_EQ(VideoTransportLogic::remainingTime(100, 130), 0);
    EXPECT_EQ(VideoTransportLogic::remainingTime(kNaN, 0), 0);

    EXPECT_TRUE(VideoTransportLogic::canSeek(10, false));
    EXPECT_FALSE(VideoTransportLogic::canSeek(10, true));
    for (double d : {0.0, -1.0, kNaN, kInf})
        EXPECT_FALSE(VideoTransportLogic::canSeek(d, false)) << d;
}

TEST(VideoTransportLogic, PlayPauseNamesTheActionByState) {
    const struct {
        PlaybackState state;
        const char* key;
        const char* symbol;
        bool enabled;
    } cases[] = {
        {PlaybackState::idle(), "common.play", "play.fill", true},
        {PlaybackState::loading(), "common.loading", "play.fill", false},
        {PlaybackState::playing(), "ios.player.a11y.pause", "pause.fill", true},
        {PlaybackState::paused(), "common.play", "play.fill", true},
        {PlaybackState::stopped(), "common.play", "play.fill", true},
        {PlaybackState::error(AudioError::decodeFailed()), "common.play", "play.fill", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(VideoTransportLogic::playPauseLabelKey(c.state), QLatin1String(c.key)) << c.key;
        EXPECT_EQ(VideoTransportLogic::playPauseSymbol(c.state), QLatin1String(c.symbol)) << c.key;
        EXPECT_EQ(VideoTransportLogic::playPauseEnabled(c.state), c.enabled) << c.key;
    }
}

TEST(VideoTransportLogic, RouteMenuChecksTheChosenDeviceOrElseTheDefault) {
    OutputDevice speakers;
    speakers.name = QStringLiteral("alsa_output.analog");
    speakers.description = QStringLiteral("Built-in Audio");
    OutputDevice hdmi;
    hdmi.name = QStringLiteral("alsa_output.hdmi");
    const QList<OutputDevice> devices{speakers, hdmi};

    auto checked = [&](const QString& chosen, const QString& fallback) {
        QStringList names;
        for (const auto& e : VideoTransportLogic::routeEntries(devices, chosen, fallback))
            if (e.checked)
                names << e.name;
        return names;
    };
    EXPECT_EQ(checked(hdmi.name, speakers.name), QStringList{hdmi.name});
    EXPECT_EQ(checked(QString(), speakers.name), QStringList{speakers.name});
    EXPECT_EQ(checked(QString(), QString()), QStringList());
    const auto entries = VideoTransportLogic::routeEntries(devices, QString(), QString());
    ASSERT_EQ(entries.size(), 2);
    EXPECT_EQ(entries[0].description, QStringLiteral("Built-in Audio"));
    // A device without a description shows its name.
    EXPECT_EQ(entries[1].description, hdmi.name);
}

// ---- the bar ----

TEST_F(VideoTransportOverlayTest, StartsFromThePlayersStateAndTimes) {
    player.state = PlaybackState::playing();
    player.current = 65;
    player.length = 3725;
    auto& bar = make();
    EXPECT_EQ(bar.scrubber().elapsedLabel()->text(), QStringLiteral("1:05"));
    EXPECT_EQ(bar.scrubber().remainingLabel()->text(), QStringLiteral("-61:00"));
    EXPECT_EQ(bar.transport().playPauseButton()->toolTip(), QStringLiteral("Pause"));
    EXPECT_EQ(bar.scrubber().slider()->value(), 65000);
    EXPECT_EQ(bar.scrubber().slider()->maximum(), 3725000);
    EXPECT_TRUE(bar.scrubber().slider()->isEnabled());
    EXPECT_TRUE(player.calls.isEmpty());
}

TEST_F(VideoTransportOverlayTest, SkipsClampToTheTrackAndLogBeforeSeeking) {
    player.state = PlaybackState::paused();
    player.current = 4;
    player.length = 100;
    auto& bar = make();
    EXPECT_EQ(bar.transport().backButton()->toolTip(), QStringLiteral("Back 10 seconds"));
    QTest::mouseClick(bar.transport().backButton(), Qt::LeftButton);
    EXPECT_EQ(player.calls, (QStringList{"interaction", "log seek player.ui", "seek 0"}));
    EXPECT_EQ(bar.scrubber().elapsedLabel()->text(), QStringLiteral("0:00"));

    player.calls.clear();
    player.publishTime(95, 100);
    QTest::mouseClick(bar.transport().forwardButton(), Qt::LeftButton);
    EXPECT_EQ(player.calls, (QStringList{"interaction", "log seek player.ui", "seek 100"}));
    EXPECT_EQ(bar.scrubber().elapsedLabel()->text(), QStringLiteral("1:40"));
    EXPECT_EQ(bar.scrubber().remainingLabel()->text(), QStringLiteral("-0:00"));
    EXPECT_EQ(bar.scrubber().slider()->value(), 100000);
}

TEST_F(VideoTransportOverlayTest, NothingSeeksWithoutAKnownDurationOrOnALiveStream) {
    const struct {
        const char* name;
        double duration;
        bool live;
        const char* remaining;
    } cases[] = {
        {"live stream with a duration", 300, true, "-5:00"},
        {"zero duration", 0, false, "-0:00"},
        {"unknown duration", kNaN, false, "-0:00"},
    };
    for (const auto& c : cases) {
        player.calls.clear();
        player.current = 0;
        player.state = PlaybackState::paused();
        player.length = c.duration;
        player.live = c.live;
        auto& bar = make();
        for (QAbstractButton* button : {bar.transport().backButton(), bar.transport().forwardButton()}) {
            EXPECT_FALSE(button->isEnabled()) << c.name;
            EXPECT_DOUBLE_EQ(opacityOf(button), 0.4) << c.name;
            QTest::mouseClick(button, Qt::LeftButton);
        }
        EXPECT_FALSE(bar.scrubber().slider()->isEnabled()) << c.name;
        EXPECT_EQ(bar.scrubber().elapsedLabel()->text(), QStringLiteral("0:00")) << c.name;
        EXPECT_EQ(bar.scrubber().remainingLabel()->text(), QLatin1String(c.remaining)) << c.name;
        // The arrows still count as activity but do not seek.
        press(Qt::Key_Left);
        press(Qt::Key_Right);
        EXPECT_EQ(player.calls, (QStringList{"interaction", "interaction"})) << c.name;
        // Play/pause still works.
        QTest::mouseClick(bar.transport().playPauseButton(), Qt::LeftButton);
        EXPECT_EQ(player.calls.mid(2), (QStringList{"interaction", "log toggle player.ui", "play"})) << c.name;
    }
}

TEST_F(VideoTransportOverlayTest, ADragSeeksOnceOnReleaseWhileTimeUpdatesOnlyRefreshTheDuration) {
    player.state = PlaybackState::playing();
    player.current = 20;
    player.length = 200;
    auto& bar = make();
    QSlider* slider = bar.scrubber().slider();
    const int y = slider->height() / 2;
    const QPoint from(slider->width() / 4, y), to(slider->width() * 3 / 4, y);

    QTest::mousePress(slider, Qt::LeftButton, Qt::NoModifier, from);
    EXPECT_TRUE(bar.scrubber().isScrubbing());
    for (int x = from.x(); x <= to.x(); x += 20) {
        QMouseEvent move(QEvent::MouseMove, QPointF(x, y), slider->mapToGlobal(QPointF(x, y)), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(slider, &move);
    }
    QMouseEvent move(QEvent::MouseMove, QPointF(to), slider->mapToGlobal(QPointF(to)), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(slider, &move);
    const int thumb = slider->value();
    const QString elapsed = bar.scrubber().elapsedLabel()->text();
    EXPECT_NEAR(thumb / 1000.0, 150, 8);
    EXPECT_EQ(elapsed, VideoTransportOverlay::formatPlaybackTime(bar.scrubber().scrubTime()));

    // The player keeps playing meanwhile: neither the thumb nor the label moves.
    player.publishTime(21, 200);
    player.publishTime(22, 240);
    EXPECT_EQ(slider->value(), thumb);
    EXPECT_EQ(bar.scrubber().elapsedLabel()->text(), elapsed);
    EXPECT_EQ(bar.scrubber().displayDuration(), 240);
    EXPECT_TRUE(player.seeks().isEmpty());

    QTest::mouseRelease(slider, Qt::LeftButton, Qt::NoModifier, to);
    EXPECT_FALSE(bar.scrubber().isScrubbing());
    ASSERT_EQ(player.seeks().size(), 1) << player.calls.join(QStringLiteral(", ")).toStdString();
    EXPECT_EQ(player.seeks().first(), QStringLiteral("seek ") + QString::number(bar.scrubber().scrubTime()));
    EXPECT_EQ(bar.scrubber().displayCurrentTime(), bar.scrubber().scrubTime());
    // Interaction at the start and at the end; the seek is logged first.
    EXPECT_EQ(player.calls, (QStringList{"interaction", "interaction", "log seek player.ui", player.seeks().first()}));
}

TEST_F(VideoTransportOverlayTest, SpaceAndArrowsShowTheControlsAndAct) {
    player.state = PlaybackState::paused();
    player.current = 50;
    player.length = 100;
    make();
    const struct {
        int key;
        bool playing;
        QStringList calls;
    } cases[] = {
        {Qt::Key_Space, false, {"interaction", "log toggle player.ui", "play"}},
        {Qt::Key_Space, true, {"interaction", "log toggle player.ui", "pause"}},
        {Qt::Key_Left, true, {"interaction", "log seek player.ui", "seek 40"}},
        {Qt::Key_Right, true, {"interaction", "log seek player.ui", "seek 50"}},
    };
    for (const auto& c : cases) {
        player.publishState(c.playing ? PlaybackState::playing() : PlaybackState::paused());
        player.calls.clear();
        press(c.key);
        EXPECT_EQ(player.calls, c.calls) << c.key;
    }
}

TEST_F(VideoTransportOverlayTest, PlayPauseFollowsTheStateAndRestsWhileLoading) {
    auto& bar = make();
    auto* button = bar.transport().playPauseButton();
    const struct {
        PlaybackState state;
        const char* text;
        const char* symbol;
        bool enabled;
    } cases[] = {
        {PlaybackState::playing(), "Pause", "pause.fill", true},
        {PlaybackState::loading(), "Loading", "play.fill", false},
        {PlaybackState::paused(), "Play", "play.fill", true},
        {PlaybackState::error(AudioError::decodeFailed()), "Play", "play.fill", true},
    };
    for (const auto& c : cases) {
        player.publishState(c.state);
        EXPECT_EQ(button->toolTip(), QLatin1String(c.text));
        EXPECT_EQ(button->accessibleName(), QLatin1String(c.text));
        EXPECT_EQ(symbolOf(button), QLatin1String(c.symbol));
        EXPECT_EQ(button->isEnabled(), c.enabled) << c.text;
        EXPECT_EQ(button->property("loading").toBool(), !c.enabled) << c.text;
    }
    player.publishState(PlaybackState::loading());
    player.calls.clear();
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_TRUE(player.calls.isEmpty());
}

TEST_F(VideoTransportOverlayTest, OneRowWhenItFitsElseTheTimelineAboveTheButtons) {
    auto& bar = make(1280);
    EXPECT_FALSE(bar.usesTwoRows());
    EXPECT_EQ(bar.heightForWidth(1280), 48);
    auto centreY = [&](QWidget* w) { return w->mapTo(&bar, w->rect().center()).y(); };
    auto leftX = [&](QWidget* w) { return w->mapTo(&bar, QPoint()).x(); };
    EXPECT_LT(leftX(bar.transport().forwardButton()), leftX(bar.scrubber().elapsedLabel()));
    EXPECT_LT(leftX(bar.scrubber().remainingLabel()), leftX(bar.systemButtons().routeButton()));
    EXPECT_NEAR(centreY(bar.scrubber().slider()), centreY(bar.transport().playPauseButton()), 2);

    // Transport 104, timeline 160, system 100, two spacings and the padding.
    for (int width : {404, 403, 300}) {
        bar.resize(width, bar.heightForWidth(width));
        QCoreApplication::processEvents();
        EXPECT_EQ(bar.usesTwoRows(), width < 404) << width;
    }
    EXPECT_GT(bar.heightForWidth(300), 48);
    EXPECT_LT(centreY(bar.scrubber().slider()), bar.transport().backButton()->mapTo(&bar, QPoint()).y());
    EXPECT_GT(leftX(bar.systemButtons().routeButton()), leftX(bar.transport().forwardButton()));
    EXPECT_NEAR(centreY(bar.systemButtons().routeButton()), centreY(bar.transport().playPauseButton()), 2);

    bar.resize(1280, 48);
    QCoreApplication::processEvents();
    EXPECT_FALSE(bar.usesTwoRows());
}

TEST_F(VideoTransportOverlayTest, RouteAndPictureInPictureRestWithoutAvailability) {
    auto& bar = make();
    const struct {
        QAbstractButton* button;
        const char* text;
    } cases[] = {
        {bar.systemButtons().routeButton(), "Play Video on Another Device"},
        {bar.systemButtons().pictureInPictureButton(), "Enter Picture in Picture"},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(c.button->isEnabled()) << c.text;
        EXPECT_DOUBLE_EQ(opacityOf(c.button), 0.4) << c.text;
        EXPECT_EQ(c.button->toolTip(), QLatin1String(c.text));
        QTest::mouseClick(c.button, Qt::LeftButton);
    }
    EXPECT_EQ(symbolOf(bar.systemButtons().pictureInPictureButton()), QStringLiteral("pip.enter"));
    EXPECT_EQ(bar.systemButtons().routeMenu(), nullptr);
    EXPECT_FALSE(systemControls.isPictureInPictureStartPending());
    EXPECT_TRUE(player.calls.isEmpty());
}

TEST_F(VideoTransportOverlayTest, FullScreenButtonFollowsTheFlagTheViewFeeds) {
    auto& bar = make();
    auto* button = bar.systemButtons().fullScreenButton();
    EXPECT_TRUE(button->isEnabled());
    EXPECT_EQ(button->toolTip(), QStringLiteral("Enter Full Screen"));
    EXPECT_EQ(symbolOf(button), QStringLiteral("arrow.up.left.and.arrow.down.right"));
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(fullScreenToggles, 1);
    EXPECT_EQ(player.calls, QStringList{"interaction"});

    bar.systemButtons().setFullScreen(true);
    EXPECT_TRUE(bar.systemButtons().isFullScreen());
    EXPECT_EQ(button->toolTip(), QStringLiteral("Exit Full Screen"));
    EXPECT_EQ(symbolOf(button), QStringLiteral("arrow.down.right.and.arrow.up.left"));
}

TEST_F(VideoTransportOverlayTest, EveryButtonIsNamedReachableByKeyboardAndDrawnFromTheTable) {
    auto& bar = make();
    for (QAbstractButton* button :
         {bar.transport().backButton(), bar.transport().playPauseButton(), bar.transport().forwardButton(),
          bar.systemButtons().routeButton(), bar.systemButtons().pictureInPictureButton(),
          bar.systemButtons().fullScreenButton()}) {
        EXPECT_FALSE(button->accessibleName().isEmpty());
        EXPECT_EQ(button->accessibleName(), button->toolTip());
        EXPECT_TRUE(button->focusPolicy() & Qt::TabFocus) << button->toolTip().toStdString();
        EXPECT_TRUE(SymbolIcons::contains(symbolOf(button))) << symbolOf(button).toStdString();
    }
    for (const char* name : {"pip.exit", "pause.fill"})
        EXPECT_TRUE(SymbolIcons::contains(QLatin1String(name))) << name;
    EXPECT_FALSE(bar.scrubber().slider()->accessibleName().isEmpty());

    // Return presses the focused button (Space belongs to play/pause).
    player.length = 100;
    player.publishTime(50, 100);
    player.calls.clear();
    bar.transport().forwardButton()->setFocus(Qt::TabFocusReason);
    QTest::keyClick(bar.transport().forwardButton(), Qt::Key_Return);
    EXPECT_EQ(player.calls, (QStringList{"interaction", "log seek player.ui", "seek 60"}));
}

}  // namespace
}  // namespace corvanel
