/*
 * Drives the player's small controls with real mouse, key and wheel events and checks what they
 * send and show. Commands go to a fake player that records them as text; state comes back through
 * its signals, through a playback state publisher or through posted notifications, so a click
 * alone need not change what a control displays. Animations read a fake clock, which the tests
 * step by hand. The fixture installs shared settings and haptics before each test and removes them
 * afterwards. The last tests put a glowing, scrolling title in a real window and count paint
 * events, to hold down the cost of each frame.
 */
#include "model/LocalizationManager.h"
#include "model/SettingsManager.h"
#include "model/Track.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/notify/NotificationCenter.h"
#include "playback/PlaybackStateObserver.h"
#include "playback/PlaybackViewStatePublisher.h"
#include "support/EventLoopWait.h"
#include "support/FakeClock.h"
#include "support/FakePlayerControls.h"
#include "support/MediaFixtures.h"
#include "ui/kit/FrameTicker.h"
#include "ui/kit/GlowIconButton.h"
#include "ui/kit/GlowSlider.h"
#include "ui/kit/VerticalRollingBanner.h"
#include "ui/player/Haptics.h"
#include "ui/player/NowPlayingQueueButton.h"
#include "ui/player/PlayModeButton.h"
#include "ui/player/PlaybackControlView.h"
#include "ui/player/ProgressBarView.h"
#include "ui/player/StatusInfoView.h"
#include "ui/player/TrackFavoriteButton.h"
#include "ui/player/TrackInfoView.h"
#include "ui/player/VerticalVolumeControl.h"

#include <QApplication>
#include <QBuffer>
#include <QPaintEvent>
#include <QMenu>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QWheelEvent>
#include <QWindow>
#include <gtest/gtest.h>

namespace corvanel {
namespace {

using test::FakeClock;
using test::FakePlayerControls;

// Stands in for the shared haptics and counts the taps instead of performing them.
struct CountingHaptics : Haptics {
    int taps = 0;
    void performAlignment() override { ++taps; }
};

class ControlsTest : public ::testing::Test {
protected:
    void SetUp() override {
        defaults = std::make_unique<UserDefaults>(dir.path() + QStringLiteral("/defaults.conf"));
        // The settings keep working on the fixture's own defaults file, so nothing a test stores
        // reaches another test.
        SettingsManager::setShared(std::make_unique<SettingsManager>(defaults.get()));
        auto h = std::make_unique<CountingHaptics>();
        // The plain pointer is taken before ownership moves to Haptics; afterwards the unique_ptr
        // is empty and the counter could not be reached.
        haptics = h.get();
        Haptics::setShared(std::move(h));
        // The fake player takes its playing state from the publisher, so publish() decides both
        // what the views show and whether the next click on the play button counts as play or
        // pause.
        player.playing = [this] { return publisher.playbackViewState().isPlaying; };
    }
    // The shared settings were built on a raw pointer to the defaults, so they are dropped here,
    // while the fixture's members still exist.
    void TearDown() override {
        Haptics::setShared(nullptr);
        SettingsManager::setShared(nullptr);
    }
    // Starts from the initial state, so only the two given fields differ from it. The builder
    // holds its own copy of the value and stays usable after this function has returned.
    void publish(bool playing, PlaybackState state) {
        PlaybackViewState value = PlaybackViewState::initial();
        value.isPlaying = playing;
        value.status = state;
        publisher.setBuilder([value] { return value; });
        publisher.publish();
    }
    static std::shared_ptr<Track> makeTrack(const QString& title, const QString& artist, const QString& path) {
        auto track = std::make_shared<Track>();
        track->setId(QUuid::createUuid());
        track->setTitle(title);
        track->setArtist(artist);
        track->setFileURLString(path);
        return track;
    }
    // The second pass can deliver what handlers queued during the first.
    void turn() {
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }

    // Declared before the defaults and so destroyed after them: the directory is still there when
    // they go.
    QTemporaryDir dir;
    std::unique_ptr<UserDefaults> defaults;
    FakeClock clock;
    FakePlayerControls player;
    PlaybackViewStatePublisher publisher;
    // Borrowed from the shared haptics: null before SetUp and not to be used after TearDown.
    CountingHaptics* haptics = nullptr;
};

TEST_F(ControlsTest, TransportButtonsSendOneCommandEach) {
    PlaybackControlView view(player, new PlaybackStateObserver(&publisher));
    view.resize(300, 40);
    view.show();
    EXPECT_EQ(view.playPauseButton()->iconName(), QStringLiteral("play.fill"));
    QTest::mouseClick(view.playPauseButton(), Qt::LeftButton);
    // The click only sent a command. The icon changes, and the next click means pause, once the
    // new state is published.
    publish(true, PlaybackState::playing());
    EXPECT_EQ(view.playPauseButton()->iconName(), QStringLiteral("pause.fill"));
    QTest::mouseClick(view.playPauseButton(), Qt::LeftButton);
    QTest::mouseClick(view.previousButton(), Qt::LeftButton);
    QTest::mouseClick(view.stopButton(), Qt::LeftButton);
    QTest::mouseClick(view.nextButton(), Qt::LeftButton);
    QTest::mouseClick(view.muteButton(), Qt::LeftButton);
    EXPECT_EQ(player.commands, (QStringList{"play", "pause", "previous", "stop", "next", "toggleMute"}));
    player.queueSize = 0;  // never disabled
    QTest::mouseClick(view.nextButton(), Qt::LeftButton);
    EXPECT_EQ(player.commands.last(), QStringLiteral("next"));
    // The keyboard reaches them too.
    view.playPauseButton()->setFocus();
    // The last command was "next" and the published state is still playing, so a "pause" here can
    // only come from the key.
    QTest::keyClick(view.playPauseButton(), Qt::Key_Space);
    EXPECT_EQ(player.commands.last(), QStringLiteral("pause"));
}

TEST_F(ControlsTest, MuteSymbolFollowsTheStoredVolumeExactly) {
    PlaybackControlView view(player, new PlaybackStateObserver(&publisher));
    player.setVolume(0.0f);
    EXPECT_EQ(view.muteButton()->iconName(), QStringLiteral("speaker.slash.fill"));
    // Only a volume of exactly zero counts as muted; one percent already shows the sound waves.
    player.setVolume(0.01f);
    EXPECT_EQ(view.muteButton()->iconName(), QStringLiteral("speaker.wave.2.fill"));
}

TEST_F(ControlsTest, ProgressBarSeeksAndShowsTime) {
    player.track = makeTrack("Song", "Ann", "/m/song.flac");
    ProgressBarView bar(player);
    bar.resize(400, 60);
    bar.show();
    // The readout drops the fraction instead of rounding: 59.99 stays at 00:59 and does not become
    // 01:00.
    Q_EMIT player.timeUpdated(59.99, 200.0);
    EXPECT_EQ(bar.readoutText(), QStringLiteral("00:59"));
    GlowSlider* slider = bar.slider();
    // Three quarters along a track of 200 seconds is 200 * 0.75 = 150 seconds.
    QTest::mouseClick(slider, Qt::LeftButton, {}, QPoint(slider->width() * 3 / 4, slider->height() / 2));
    ASSERT_FALSE(player.commands.isEmpty());
    EXPECT_EQ(player.commands.last(), QStringLiteral("seek 150"));
    EXPECT_EQ(bar.readoutText(), QStringLiteral("00:59"));  // the bar waits for the next time update
    Q_EMIT player.timeUpdated(150.0, 200.0);
    EXPECT_EQ(bar.readoutText(), QStringLiteral("02:30"));

    player.commands.clear();
    // A time that is not a number reads as zero, and an endless duration leaves no scale to seek
    // on, so the slider is disabled. The commands were cleared above, so an empty list proves that
    // the click below sent nothing.
    Q_EMIT player.timeUpdated(std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity());
    EXPECT_EQ(bar.readoutText(), QStringLiteral("00:00"));
    EXPECT_TRUE(slider->isDisabled());
    QTest::mouseClick(slider, Qt::LeftButton, {}, QPoint(slider->width() / 2, slider->height() / 2));
    EXPECT_TRUE(player.commands.isEmpty());
}

TEST_F(ControlsTest, SpeedMenuListsElevenSpeedsAndSetsTheRate) {
    player.track = makeTrack("Song", "Ann", "/m/song.flac");
    ProgressBarView bar(player);
    bar.show();
    EXPECT_TRUE(bar.showsSpeedControl());
    EXPECT_EQ(bar.speedButton()->text(), QStringLiteral("1×"));
    // Entry 3 is normal speed, ticked from the start, and entry 7 is 2.25.
    const auto actions = bar.speedMenu()->actions();
    ASSERT_EQ(actions.size(), 11);
    EXPECT_TRUE(actions[3]->isChecked());
    actions[7]->trigger();  // 2.25
    EXPECT_EQ(player.commands.last(), QStringLiteral("rate 2.25"));
    EXPECT_EQ(bar.speedButton()->text(), QStringLiteral("2.25×"));
    // Counting the ticks shows that the old speed lost its own when the new one gained it.
    int checked = 0;
    for (QAction* a : bar.speedMenu()->actions())
        checked += a->isChecked();
    EXPECT_EQ(checked, 1);
    EXPECT_TRUE(bar.speedMenu()->actions()[7]->isChecked());
    EXPECT_EQ(bar.speedButton()->accessibleName(), QStringLiteral("Playback speed, 2.25×"));

    // The signals carry no values, so each flag has to be set before its signal is emitted. A live
    // stream hides the speed button, and so does a locked rate, unless the companion flag is set
    // as well.
    player.track->setIsLiveStream(true);
    Q_EMIT player.currentTrackChanged();
    // isVisibleTo asks whether the button would show if the bar did, so the answer does not depend
    // on the window being on screen.
    EXPECT_FALSE(bar.speedButton()->isVisibleTo(&bar));
    player.track->setIsLiveStream(false);
    player.rateLocked = true;
    Q_EMIT player.speedControlInputsChanged();
    EXPECT_FALSE(bar.speedButton()->isVisibleTo(&bar));
    player.companion = true;
    Q_EMIT player.speedControlInputsChanged();
    EXPECT_TRUE(bar.speedButton()->isVisibleTo(&bar));
}

TEST_F(ControlsTest, PlayModeCyclesWithOneHapticTapPerClick) {
    PlayModeButton button(player);
    button.show();
    QStringList symbols;
    for (int i = 0; i < 5; ++i) {
        QTest::mouseClick(button.button(), Qt::LeftButton);
        symbols << button.button()->iconName();
    }
    EXPECT_EQ(symbols, (QStringList{"repeat", "repeat.1", "shuffle", "1.square", "arrow.forward.to.line"}));
    EXPECT_EQ(haptics->taps, 5);
    // Setting the mode directly plays no tap, so the count stays at five until the next click.
    player.setPlayMode(PlayMode::single);
    EXPECT_EQ(button.button()->iconPointSize(), 12.5);
    player.queueSize = 0;
    Q_EMIT player.queueChanged();
    // An empty queue only dims the button; unlike the queue button, it still takes clicks. The one
    // below goes from single round to sequential, the first menu entry, and makes the sixth tap.
    EXPECT_EQ(button.button()->contentOpacity(), 0.3);
    QTest::mouseClick(button.button(), Qt::LeftButton);  // still works
    EXPECT_EQ(player.mode, PlayMode::sequential);

    QMenu* menu = button.buildMenu();
    int checks = 0;
    for (QAction* a : menu->actions())
        checks += a->isChecked();
    EXPECT_EQ(checks, 1);
    EXPECT_TRUE(menu->actions()[0]->isChecked());
    menu->actions()[3]->trigger();
    EXPECT_EQ(player.mode, PlayMode::shuffle);
    EXPECT_EQ(haptics->taps, 6);  // the menu plays none
    // buildMenu leaves the menu to its caller, so the test has to delete it.
    delete menu;
}

TEST_F(ControlsTest, VolumeBarsClicksAndWheel) {
    VerticalVolumeControl volume(player);
    volume.show();
    // Twenty bars stand 4 px apart, the loudest on top. A click at y = 1 hits bar 0 and gives 1;
    // one at 19 * 4 + 2 = 78 hits bar 19, the lowest, and gives 1/20 = 0.05.
    const int pitch = 4;
    QTest::mouseClick(&volume, Qt::LeftButton, {}, QPoint(volume.width() / 2, 1));
    EXPECT_EQ(player.commands.last(), QStringLiteral("volume 1"));
    QTest::mouseClick(&volume, Qt::LeftButton, {}, QPoint(volume.width() / 2, 19 * pitch + 2));
    EXPECT_EQ(player.commands.last(), QStringLiteral("volume 0.05"));

    // Qt gives wheel angles in eighths of a degree, and a usual notch is 15 degrees, hence 120.
    auto wheel = [&](int angle) {
        QWheelEvent event(QPointF(4, 10), volume.mapToGlobal(QPointF(4, 10)), QPoint(), QPoint(0, angle), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(&volume, &event);
    };
    player.setVolume(0.0f);
    wheel(120);  // one notch away from the user
    EXPECT_NEAR(player.volumeValue, 0.02, 1e-6);
    wheel(-120);  // and back: below 0.05 on the way down is silence
    EXPECT_EQ(player.volumeValue, 0.0);
    // Three notches of 0.02 would lead to 1.03, so the volume has to stop at 1.
    player.setVolume(0.97f);
    wheel(360);
    EXPECT_EQ(player.volumeValue, 1.0);

    // Lowering from 1 to 0.5 darkens the top ten bars, the top one first.
    clock.advance(1.0);
    // Bars 0 to 9 stand for the upper half. After 0.03 s the first has begun to fade while the
    // tenth still waits its turn; a second later the whole run is over and the new volume is the
    // starting point for the next change.
    player.setVolume(0.5f);
    clock.advance(0.03);
    EXPECT_LT(volume.litAmount(0), 1.0);
    EXPECT_EQ(volume.litAmount(9), 1.0);  // not yet started
    EXPECT_EQ(volume.litAmount(10), 1.0);  // stays lit
    clock.advance(1.0);
    EXPECT_EQ(volume.litAmount(9), 0.0);
    EXPECT_NEAR(volume.previousVolume(), 0.5, 1e-6);
}

TEST_F(ControlsTest, QueueButtonTogglesOnlyWithAQueue) {
    bool visible = false;
    int toggles = 0;
    // The button gets one callback to ask whether the queue is open and one to toggle it. Both
    // refer to the locals above, which therefore have to outlive the button.
    NowPlayingQueueButton::QueueSection section{[&] { return visible; }, [&] {
                                                    ++toggles;
                                                    visible = !visible;
                                                }};
    NowPlayingQueueButton button(player, section);
    button.show();
    QTest::mouseClick(button.button(), Qt::LeftButton);
    EXPECT_EQ(toggles, 1);
    EXPECT_EQ(haptics->taps, 1);
    EXPECT_TRUE(button.button()->isActive());
    EXPECT_TRUE(button.button()->accessibleDescription().startsWith(QStringLiteral("Open")));
    // With nothing queued the click neither toggles nor taps, even though the section is still
    // open from the first click.
    player.queueSize = 0;
    Q_EMIT player.queueChanged();
    QTest::mouseClick(button.button(), Qt::LeftButton);
    EXPECT_EQ(toggles, 1);
    EXPECT_EQ(haptics->taps, 1);
    EXPECT_EQ(button.button()->contentOpacity(), 0.3);
}

TEST_F(ControlsTest, StatusLineShowsQualityAndDropsStaleChannelCounts) {
    // Atomic, so that the counter may be called from another thread than the one that checks it.
    std::atomic<int> reads{0};
    auto counter = [&](const QString& path) -> std::optional<int> {
        ++reads;
        if (path.endsWith(QStringLiteral("mono.m4a")))
            return 1;
        if (path.endsWith(QStringLiteral("six.m4a")))
            return 6;
        return std::nullopt;
    };
    // The upper-case extension is deliberate: the match must ignore case, and a lossless format
    // needs no look at the file.
    player.track = makeTrack("A", "B", "/m/a.FLAC");
    StatusInfoView status(player, new PlaybackStateObserver(&publisher), true, counter);
    status.resize(300, 14);
    status.show();
    EXPECT_EQ(status.audioQuality(), QStringLiteral("Lossless"));
    EXPECT_EQ(reads.load(), 0);  // by extension alone
    EXPECT_EQ(status.playbackStatusText(), QStringLiteral("Ready"));

    // No events run between the two changes, so the question about the mono file is already out of
    // date when its answer can arrive. Six channels are shown as Stereo too.
    player.track = makeTrack("A", "B", "/m/mono.m4a");
    Q_EMIT player.currentTrackChanged();
    player.track = makeTrack("A", "B", "/m/six.m4a");
    Q_EMIT player.currentTrackChanged();
    EXPECT_TRUE(
        test::runEventsUntil([&] { return reads.load() >= 2 && status.audioQuality() == QStringLiteral("Stereo"); }));
    // Both counts have been asked for by now; this gives a late mono answer its chance to
    // overwrite the right one.
    turn();
    EXPECT_EQ(status.audioQuality(), QStringLiteral("Stereo"));  // the mono answer came too late

    player.track = makeTrack("A", "B", QString());
    Q_EMIT player.currentTrackChanged();
    EXPECT_EQ(status.audioQuality(), QString());
    EXPECT_FALSE(status.qualityBanner()->isVisibleTo(&status));

    publish(true, PlaybackState::playing());
    EXPECT_EQ(status.playbackStatusText(), QStringLiteral("Playing"));
    // An error while nothing plays reads as Stopped in this line, not as an error text.
    publish(false, PlaybackState::error(AudioError::fileNotFound()));
    EXPECT_EQ(status.playbackStatusText(), QStringLiteral("Stopped"));
}

TEST_F(ControlsTest, FavouriteButtonFollowsTheLibraryForItsTrackOnly) {
    // This set plays the library. The button keeps its own copy of the answer and asks again only
    // when told to, which the silent changes to the set below bring out.
    QSet<QUuid> favourites;
    TrackFavoriteButton::Library library;
    library.isFavorite = [&](const Track& t) { return favourites.contains(t.id()); };
    library.addToFavorites = [&](const std::shared_ptr<Track>& t) { favourites.insert(t->id()); };
    library.removeFromFavorites = [&](const std::shared_ptr<Track>& t) { favourites.remove(t->id()); };
    auto mine = makeTrack("A", "B", "/a.mp3");
    auto other = makeTrack("C", "D", "/c.mp3");
    TrackFavoriteButton button(mine, library);
    button.show();
    EXPECT_FALSE(button.isShown());
    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_TRUE(favourites.isEmpty());  // invisible: never clicked
    button.setRowHovered(true);
    EXPECT_EQ(button.toolTip(), QStringLiteral("Add to Favorites"));
    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_TRUE(favourites.contains(mine->id()));
    EXPECT_TRUE(button.isFavorite());
    EXPECT_EQ(button.toolTip(), QStringLiteral("Remove from Favorites"));

    favourites.clear();  // changed elsewhere
    NotificationCenter::defaultCenter().post(QStringLiteral("libraryFavoriteStatusDidChange"), nullptr,
                                             {{QStringLiteral("trackID"), QVariant::fromValue(other->id())}});
    EXPECT_TRUE(button.isFavorite());  // another track's news
    NotificationCenter::defaultCenter().post(QStringLiteral("libraryFavoriteStatusDidChange"), nullptr,
                                             {{QStringLiteral("trackID"), QVariant::fromValue(mine->id())}});
    EXPECT_FALSE(button.isFavorite());
    favourites.insert(mine->id());
    // A notification without a track ID may concern any track, so the button has to ask the
    // library again.
    NotificationCenter::defaultCenter().post(QStringLiteral("libraryFavoriteStatusDidChange"));
    EXPECT_TRUE(button.isFavorite());
}

TEST_F(ControlsTest, TitleScrollsOnlyWhenTooWide) {
    TrackInfoView info(player, 16);
    info.resize(200, 24);
    info.show();
    EXPECT_EQ(info.shownText(), QStringLiteral("KAVIO PLAYER"));
    EXPECT_FALSE(info.isScrolling());
    // Two hundred letters cannot fit into 200 px, so the title has to scroll.
    player.track = makeTrack(QString(200, u'x'), QString(), "/a.mp3");
    Q_EMIT player.currentTrackChanged();
    EXPECT_TRUE(info.isScrolling());
    EXPECT_EQ(info.frameNow().phase, MarqueeTimeline::Phase::waiting);
    // The title rests for 1.5 s before it moves, so 1.6 s lands just after the start. The offset
    // is negative because the text runs to the left.
    clock.advance(1.6);
    EXPECT_EQ(info.frameNow().phase, MarqueeTimeline::Phase::moving);
    EXPECT_LT(info.frameNow().offset, 0.0);
    // A new track stops at once and starts over after 1.5 s.
    player.track = makeTrack(QString(300, u'y'), QStringLiteral("Ann"), "/b.mp3");
    Q_EMIT player.currentTrackChanged();
    EXPECT_EQ(info.frameNow().phase, MarqueeTimeline::Phase::waiting);
    EXPECT_EQ(info.frameNow().offset, 0.0);
    info.resize(100000, 24);  // wide enough: still
    EXPECT_FALSE(info.isScrolling());
    // A very long title stays within the pixmap limit.
    player.track = makeTrack(QString(10000, u'W'), QStringLiteral("line\nbreak"), "/c.mp3");
    // The line break comes from the artist, which is part of the shown text; the title has to stay
    // on one line.
    Q_EMIT player.currentTrackChanged();
    EXPECT_FALSE(info.shownText().contains(u'\n'));
}

// The paint events a widget receives and what they cover.
struct PaintLog : QObject {
    int paints = 0;
    QRegion painted;
    // Only watches: returning false passes each event on, so the widget still paints as usual.
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            ++paints;
            painted += static_cast<QPaintEvent*>(event)->region();
        }
        return false;
    }
    void reset() {
        paints = 0;
        painted = QRegion();
    }
};

// The title in a window as the player shows it: glowing, above other controls.
struct GlowingTitleWindow {
    // The title is created as a child of the window, which works because the window is declared
    // first and so already exists.
    explicit GlowingTitleWindow(PlayerControlsModel& player) : info(new TrackInfoView(player, 5, &window)) {
        window.resize(300, 120);
        info->setGlow({Qt::red, 8});
        info->setGeometry(20, 20, 200, info->lineRect().height());
        // The transport row, 4 px below the line as in the player.
        neighbour->setGeometry(20, 20 + info->lineRect().height() + 4, 200, 30);
        window.installEventFilter(&onWindow);
        info->installEventFilter(&onTitle);
        neighbour->installEventFilter(&onNeighbour);
    }
    // Steps the clock through `seconds` as the display's frames would come.
    void run(FakeClock& clock, double seconds) {
        // Events are processed after each step of 1/120 s. Qt merges update requests that are
        // still waiting, so advancing the clock in one go would show up as a single paint.
        for (int i = 0; i < int(seconds * 120); ++i) {
            clock.advance(1.0 / 120);
            QCoreApplication::processEvents();
        }
    }
    void resetLogs() {
        onWindow.reset();
        onTitle.reset();
        onNeighbour.reset();
    }
    // The title's line in window coordinates, for reading pixels out of a grab of the whole
    // window.
    QRect line() const { return info->lineRect().translated(info->pos()); }

    // Owns the title and the neighbour as their parent. The logs are declared last and go first,
    // and Qt drops a destroyed filter by itself.
    QWidget window;
    QWidget* neighbour = new QWidget(&window);
    TrackInfoView* info;
    PaintLog onWindow, onTitle, onNeighbour;
};

// A scrolling title costs what its strip costs: its text and glow are drawn
// into a picture once, what lies beneath it once, and each frame lays them
// where the text now stands, as often as it moves a whole pixel (40 px/s);
// nothing under it or beside it is painted again.
TEST_F(ControlsTest, AScrollingTitleLaysItsKeptPicturesOverNothingRepainted) {
    GlowingTitleWindow w(player);
    w.window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w.window));
    player.track = makeTrack(QString(60, u'X'), QStringLiteral("ANN"), "/a.mp3");
    Q_EMIT player.currentTrackChanged();
    ASSERT_TRUE(w.info->isScrolling());
    w.run(clock, 1.6);  // the first move has begun
    ASSERT_EQ(w.info->frameNow().phase, MarqueeTimeline::Phase::moving);
    EXPECT_TRUE(w.info->coversWhatLiesBeneath());
    const QImage before = w.window.grab().toImage();
    // Grabbing the window paints it, so the counts are taken and the logs emptied only after the
    // picture above.
    const int pictures = w.info->picturesMade();
    const int backgrounds = w.info->backgroundsTaken();
    w.resetLogs();

    // One second at 40 px/s is 40 whole-pixel moves, and the upper limit leaves room for one more.
    // The clock takes 120 steps in that time, so a paint for each step would fail.
    w.run(clock, 1.0);
    ASSERT_EQ(w.info->frameNow().phase, MarqueeTimeline::Phase::moving);
    EXPECT_GT(w.onTitle.paints, 20);
    EXPECT_LE(w.onTitle.paints, 41);
    EXPECT_EQ(w.onWindow.paints, 0);
    EXPECT_EQ(w.onNeighbour.paints, 0);
    EXPECT_EQ(w.info->picturesMade(), pictures);
    EXPECT_EQ(w.info->backgroundsTaken(), backgrounds);

    // It moved, glows as it moves, and fades out at both ends of its line.
    const QImage after = w.window.grab().toImage();
    EXPECT_NE(after.copy(w.line()), before.copy(w.line()));
    // A point outside the title and its neighbour, taken as the plain background colour.
    const QColor ground = after.pixelColor(5, 5);
    // The text is green, its glow red.
    int glowing = 0;
    for (int y = w.line().top(); y <= w.line().bottom(); ++y)
        for (int x = w.line().left(); x <= w.line().right(); ++x) {
            const QColor c = after.pixelColor(x, y);
            // Red well above green marks the glow; the green text itself gives a negative
            // difference.
            glowing += c.red() - c.green() > 20 ? 1 : 0;
        }
    EXPECT_GT(glowing, 200);
    // The strongest departure from the background in one pixel column, in whichever colour channel
    // it is largest. Three rows below the line are included to catch spilt glow, and they still
    // end above the neighbour.
    const auto inkOf = [&](int x) {
        int most = 0;
        for (int y = w.line().top(); y <= w.line().bottom() + 3; ++y) {
            const QColor c = after.pixelColor(x, y);
            most = std::max({most, std::abs(c.red() - ground.red()), std::abs(c.green() - ground.green()),
                             std::abs(c.blue() - ground.blue())});
        }
        return most;
    };
    // The reference is taken at least 10 px inside the line, clear of the faded ends. It has to be
    // strong itself, or "less than a quarter of it" would prove little.
    int middle = 0;
    for (int x = w.line().left() + 10; x < w.line().right() - 10; ++x)
        middle = std::max(middle, inkOf(x));
    EXPECT_GT(middle, 100);
    // Nothing beyond the line's ends, and next to nothing at them.
    EXPECT_EQ(inkOf(w.line().left() - 2), 0);
    EXPECT_EQ(inkOf(w.line().right() + 2), 0);
    EXPECT_LT(inkOf(w.line().left()), middle / 4);
    EXPECT_LT(inkOf(w.line().right()), middle / 4);
}

// The pictures are made again only when what they show changes: a new
// title, a new colour, a new size; what lies beneath when the strip moves.
TEST_F(ControlsTest, TheTitlesPicturesAreMadeAgainOnlyWhenWhatTheyShowChanges) {
    GlowingTitleWindow w(player);
    w.window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w.window));
    player.track = makeTrack(QString(60, u'X'), QStringLiteral("ANN"), "/a.mp3");
    Q_EMIT player.currentTrackChanged();
    // A few frames, so that the first pictures exist and the background has been taken before the
    // counts are noted.
    w.run(clock, 0.1);
    const int pictures = w.info->picturesMade();
    const int backgrounds = w.info->backgroundsTaken();
    EXPECT_GE(backgrounds, 1);
    // The same title again, the frames of waiting, moving and resting.
    Q_EMIT player.currentTrackChanged();
    // Long enough to pass the 1.5 s wait and then scroll for about two seconds without a new
    // picture.
    w.run(clock, 1.5 + 2.0);
    EXPECT_EQ(w.info->picturesMade(), pictures);
    EXPECT_EQ(w.info->backgroundsTaken(), backgrounds);

    player.track = makeTrack(QString(70, u'Y'), QStringLiteral("ANN"), "/b.mp3");
    Q_EMIT player.currentTrackChanged();
    EXPECT_EQ(w.info->picturesMade(), pictures + 1);
    // Moving the title puts it over another part of the window, so the kept background no longer
    // fits and is taken once more.
    w.info->move(w.info->pos() + QPoint(10, 0));
    w.run(clock, 0.1);
    EXPECT_EQ(w.info->backgroundsTaken(), backgrounds + 1);
    EXPECT_TRUE(w.info->coversWhatLiesBeneath());

    // Something else beneath it: no single picture stands for it, and what
    // lies beneath is painted under the title as under any other widget.
    auto* under = new QWidget(&w.window);
    under->setGeometry(w.info->geometry());
    // The widget has to fill its own background, or it would have nothing to paint beneath the
    // title.
    under->setAutoFillBackground(true);
    under->lower();
    under->show();
    w.info->move(w.info->pos() + QPoint(-10, 0));
    under->move(w.info->pos());
    // Together with the 0.1 s run after the new title this makes 1.6 s, just past the wait, so the
    // title is moving.
    w.run(clock, 1.5);
    ASSERT_EQ(w.info->frameNow().phase, MarqueeTimeline::Phase::moving);
    EXPECT_FALSE(w.info->coversWhatLiesBeneath());
    PaintLog onUnder;
    // Installed only now, so that just the next half second counts: about 20 moves at 40 px/s,
    // each of which should paint the widget beneath as well.
    under->installEventFilter(&onUnder);
    w.run(clock, 0.5);
    EXPECT_GT(onUnder.paints, 10);
}

// Hidden or minimised, a scrolling title asks for no frames; seen again, it
// goes on.
TEST_F(ControlsTest, AScrollingTitleTicksOnlyWhileItsWindowIsSeen) {
    GlowingTitleWindow w(player);
    w.window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w.window));
    player.track = makeTrack(QString(60, u'x'), QStringLiteral("Ann"), "/a.mp3");
    Q_EMIT player.currentTrackChanged();
    w.run(clock, 1.6);
    ASSERT_EQ(w.info->frameNow().phase, MarqueeTimeline::Phase::moving);

    w.window.showMinimized();
    // Lets the change of window state arrive first, so that any paints it causes are not counted
    // against the title.
    QCoreApplication::processEvents();
    w.resetLogs();
    w.run(clock, 1.0);
    EXPECT_FALSE(FrameTicker::isOnScreen(w.info));
    EXPECT_EQ(w.onWindow.paints, 0);
    EXPECT_EQ(w.onTitle.paints, 0);

    w.window.showNormal();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w.window));
    // Emptied after the window is back, so that the paints counted next come from the scrolling
    // going on and not from the window reappearing.
    w.resetLogs();
    w.run(clock, 1.0);
    EXPECT_GT(w.onTitle.paints, 0);

    w.window.hide();
    QCoreApplication::processEvents();
    // A hidden window must stop the ticking itself, not just the painting; the two seconds below
    // then pass without a single paint.
    EXPECT_FALSE(w.info->isTicking());
    w.resetLogs();
    w.run(clock, 2.0);
    EXPECT_EQ(w.onWindow.paints, 0);
    EXPECT_EQ(w.onTitle.paints, 0);
}

}  // namespace
}  // namespace corvanel
