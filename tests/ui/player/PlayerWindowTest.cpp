// The player window as a user meets it, on the real player manager (fake
// audio engine), a real store and the real equalizer service: the queue
// section, the equalizer section, the window's keys, the section strip, the
// drop target, shared toasts, the status popover and the statistics page.


#include "stage/SpectrumAnalyzer.h"
#include "app/MainWindowShell.h"
#include "app/WindowManager.h"
#include "app/WindowPinController.h"
#include "app/WindowResizeHandles.h"
#include "model/LocalizationManager.h"
#include "model/ToastManager.h"
#include "playback/EqualizerService.h"
#include "support/EventLoopWait.h"
#include "support/FakeWindowSystem.h"
#include "support/LoopbackHttpServer.h"
#include "support/MediaFixtures.h"
#include "ui/kit/AppContext.h"
#include "ui/kit/AsyncArtwork.h"
#include "ui/kit/GlowIconButton.h"
#include "ui/kit/GlowSlider.h"
#include "ui/kit/GlowTextButton.h"
#include "ui/kit/PlayerControlsModel.h"
#include "ui/kit/PodcastEpisodeDetailsView.h"
#include "ui/kit/TitleBarView.h"
#include "ui/kit/ToastView.h"
#include "ui/kit/ViewFactories.h"
#include "ui/library/PlaylistView.h"
#include "ui/library/PlaylistViewState.h"
#include "ui/player/EQVerticalSlider.h"
#include "ui/player/EqualizerView.h"
#include "ui/player/Haptics.h"
#include "ui/player/ListeningStatsView.h"
#include "ui/player/NowPlayingQueueLogic.h"
#include "ui/player/NowPlayingQueueModel.h"
#include "ui/player/NowPlayingQueueView.h"
#include "ui/player/TopDropZone.h"
#include "ui/player/PlayerMainView.h"
#include "ui/player/PlayerShortcutLogic.h"
#include "ui/player/PlayerViews.h"
#include "ui/player/PlaybackControlView.h"
#include "ui/player/ProgressBarView.h"
#include "ui/player/PodcastDiscoverySection.h"
#include "ui/player/SectionToggleStrip.h"
#include "ui/player/StatusBarView.h"
#include "ui/player/VerticalVolumeControl.h"
#include "ui/library/PlaylistToolbar.h"
#include "player/PlayerTimeline.h"
#include "ui/stage/PlaybackVisualSection.h"
#include "ui/stage/StageVisualizerView.h"
#include "ui/stage/VideoPlaybackView.h"
#include "ui/stage/VisualizerView.h"

#include "library/LibraryTrackList.h"
#include "library/PlaylistCatalog.h"
#include "model/LearningEntities.h"
#include "model/Playlist.h"
#include "player/PlaybackBackends.h"
#include "player/PlayerNavigator.h"
#include "player/PlayerPlaybackModes.h"
#include "player/PlayerState.h"
#include "ui/PlayerViewFixture.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QScrollBar>
#include <QSlider>
#include <QTest>
#include <QVBoxLayout>
#include <cmath>
#include <limits>

namespace corvanel::test {
namespace {

// Takes the place of the shared haptics and counts the taps, so a test can tell that a key was
// handled even when nothing else changed.
struct CountingHaptics : Haptics {
    int taps = 0;
    void performAlignment() override { ++taps; }
};

// Common ground for the window tests: a player with a fake audio engine, a loaded library,
// registered views and a counting haptics object. Widgets made through keep() belong to the
// fixture, so a test can hold plain references to them until TearDown.
class PlayerWindowTest : public PlayerViewFixture {
protected:
    void SetUp() override {
        // The base goes first because the next line already uses the library it sets up.
        PlayerFixture::SetUp();
        library->trackList().loadTracks();
        auto h = std::make_unique<CountingHaptics>();
        // The raw pointer is taken before the move. Haptics owns the object from then on, so this
        // pointer is good only until TearDown resets the shared instance.
        haptics = h.get();
        Haptics::setShared(std::move(h));
        registerPlayerViews();
    }
    void TearDown() override {
        // Windows go first, while the player, settings and shared objects they were built on still
        // exist. The base fixture is torn down last for the same reason.
        widgets.clear();
        UserDefaults::setStandard(nullptr);
        ViewFactories::reset();
        Haptics::setShared(nullptr);
        PlayerFixture::TearDown();
    }
    AppContext context() {
        AppContext c = PlayerViewFixture::context();
        c.theme = AppTheme::current();
        return c;
    }
    template <class W>
    W& keep(W* widget, QSize size = QSize(396, 420)) {
        // Ownership is taken before anything else happens to the widget, so a raw new in the
        // argument is not leaked when a later check ends the test.
        widgets.emplace_back(widget);
        widget->resize(size);
        widget->show();
        widget->activateWindow();
        // Key presses and focus checks depend on the active window. The window is therefore made
        // active explicitly, and the events this causes are drained before the test goes on.
        QApplication::setActiveWindow(widget);
        drainEvents();
        return *widget;
    }
    // Letters A, B, C... as a queue with `current` current (nothing plays).
    std::vector<std::shared_ptr<Track>> lettered(int count, int current = 0, double seconds = 60) {
        // Titles start with consecutive letters from A, so a count above 26 would run out of
        // letters. The default of 60 seconds per track keeps the footer totals easy to work out:
        // four tracks give 4:00.
        std::vector<std::shared_ptr<Track>> list;
        for (int i = 0; i < count; ++i)
            list.push_back(track(QString(QChar(u'A' + i)) + QStringLiteral(".flac"), seconds));
        player->setQueue(list, current, std::nullopt, false, std::nullopt);
        drainEvents();
        return list;
    }
    // Joins the first letter of each queued title, so a whole queue order can be compared as one
    // short text such as ACBDE.
    QString order() const {
        QString out;
        for (const auto& t : player->state().queue())
            out += t->title().left(1);
        return out;
    }
    // Builds the payload of a queue drag: the track's id as text without braces, under the queue's
    // own type. It carries no row number, so the receiver has to look the track up in the queue as
    // it is at the moment of the drop.
    static std::unique_ptr<QMimeData> queueDrag(const std::shared_ptr<Track>& t) {
        auto data = std::make_unique<QMimeData>();
        data->setData(NowPlayingQueueModel::kQueueTrackMimeType, t->id().toString(QUuid::WithoutBraces).toLatin1());
        return data;
    }
    // Plays a whole drag to the target: enter, move, then drop. The drop is sent whether or not
    // the first two were accepted, so a refusal has to hold in the drop handler as well. No real
    // drag is running, so the events name no source widget. The data stays with the caller.
    static void sendDrop(QWidget* target, QMimeData* data, QPoint at) {
        QDragEnterEvent enter(at, Qt::MoveAction | Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &enter);
        QDragMoveEvent move(at, Qt::MoveAction | Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &move);
        QDropEvent drop(QPointF(at), Qt::MoveAction | Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &drop);
        drainEvents();
    }

    // Borrowed from the shared Haptics instance; not to be deleted here.
    CountingHaptics* haptics = nullptr;
    // Owns each widget passed to keep(). Several can be alive at once, all following the same
    // player.
    std::vector<std::unique_ptr<QWidget>> widgets;
};

// ---------------------------------------------------------------- queue

TEST(PlayerWindowQueueLogic, DropArithmeticAndFooterTotals) {
    // The target is the row to insert before, and the expected pair holds the source and the final
    // index. Taking a row out shifts the ones after it, so 0 dropped before 3 ends at 2. A drop
    // before itself or before the next row changes nothing, and neither does an unknown source of
    // -1.
    const struct {
        int source, target;
        std::optional<std::pair<int, int>> move;
    } drops[] = {{2, 1, std::pair{2, 1}}, {0, 3, std::pair{0, 2}}, {1, 2, std::nullopt}, {1, 1, std::nullopt},
                 {0, 0, std::nullopt},    {3, 0, std::pair{3, 0}}, {0, 1, std::nullopt}, {-1, 2, std::nullopt}};
    for (const auto& d : drops)
        EXPECT_EQ(NowPlayingQueueLogic::dropMove(d.source, d.target), d.move) << d.source << " " << d.target;
    // Fractions are cut, so 3599.9 stays 59:59 instead of turning into an hour. NaN, negative and
    // infinite durations are left out of the sum, which leaves only the 60 in the last case.
    const struct {
        std::vector<double> durations;
        const char* text;
    } totals[] = {{{}, "0:00"},
                  {{3665}, "1:01:05"},
                  {{3599.9}, "59:59"},
                  {{1800, 1800}, "1:00:00"},
                  {{60, std::nan(""), -5, std::numeric_limits<double>::infinity()}, "1:00"}};
    for (const auto& t : totals)
        EXPECT_EQ(NowPlayingQueueLogic::totalDurationText(t.durations), QString::fromLatin1(t.text));
    // The second argument is the current index. With 1 current, track 2 is already next. Track 0
    // lands on 1, because lifting it out moves the current track down to 0. Track 4 comes from
    // behind and lands on 2. With nothing current the destination is the front.
    EXPECT_EQ(NowPlayingQueueLogic::playNextDestination(2, 1), std::nullopt);
    EXPECT_EQ(NowPlayingQueueLogic::playNextDestination(0, 1), 1);
    EXPECT_EQ(NowPlayingQueueLogic::playNextDestination(4, 1), 2);
    EXPECT_EQ(NowPlayingQueueLogic::playNextDestination(3, -1), 0);
}

TEST_F(PlayerWindowTest, QueueDropsMoveTheDraggedTrackBelowTheRowAndTheTopZoneFirst) {
    const struct {
        int source, target;
        const char* after;
    } cases[] = {{2, 1, "ACBDE"}, {0, 3, "BCADE"}, {1, 2, "ABCDE"}, {1, 1, "ABCDE"}, {0, 0, "ABCDE"}, {3, 0, "DABCE"},
                 {4, 5, "ABCDE"}};
    for (const auto& c : cases) {
        // Each case starts from a fresh ABCDE. The views of earlier cases stay alive in the
        // fixture and follow the same player while the next case runs.
        const auto list = lettered(5);
        auto& view = keep(new NowPlayingQueueView(context()));
        const auto data = queueDrag(list[std::size_t(c.source)]);
        // Calls the drop step directly with a valid payload, since events sent by hand have no
        // source list and would be refused before any move.
        view.dropBefore(data.get(), c.target);
        EXPECT_EQ(order(), QString::fromLatin1(c.after)) << c.source << " -> before " << c.target;
        // Compared by track and not by index: when A moves from 0 to 2 in BCADE, the current index
        // has to move with it.
        EXPECT_EQ(player->currentTrack(), list[0]);  // the current track stays current
        EXPECT_FALSE(view.draggingTrackIndex());
    }
}

TEST_F(PlayerWindowTest, QueueRefusesDropsFromOtherProgramsAndStaleDrags) {
    const auto list = lettered(4);
    auto& view = keep(new NowPlayingQueueView(context()));
    // Text from another program (no drag source here) on a row and on the top zone.
    QMimeData text;
    text.setText(QStringLiteral("3"));
    // The drop goes to the viewport because visualRect() gives viewport coordinates, and the
    // viewport is the widget that receives drag events in a Qt item view.
    sendDrop(view.list()->viewport(), &text, view.list()->visualRect(view.model()->index(1)).center());
    sendDrop(view.topDropZone(), &text, QPoint(5, 2));
    // Even our own type, when the drag did not start in a queue list.
    const auto forged = queueDrag(list[3]);
    // This payload is built just like the ones that move tracks in the test above. The refusal can
    // therefore only come from where the drag started, not from its contents.
    sendDrop(view.topDropZone(), forged.get(), QPoint(5, 2));
    sendDrop(view.list()->viewport(), forged.get(), view.list()->visualRect(view.model()->index(0)).center());
    EXPECT_EQ(order(), QStringLiteral("ABCD"));
    // A track that left the queue during the drag moves nothing.
    auto gone = track(QStringLiteral("Z.flac"));
    // The temporary payload lives until the end of this statement, which covers the call that
    // borrows it.
    view.dropBefore(queueDrag(gone).get(), 0);
    EXPECT_EQ(order(), QStringLiteral("ABCD"));
}

TEST_F(PlayerWindowTest, QueuePlayNextAndRemoveGoToThePlayer) {
    const auto list = lettered(5, 1);
    auto& view = keep(new NowPlayingQueueView(context()));
    // Track 1 is current, so row 2 is next already. The request leaves a log line and must not
    // touch the order.
    view.playNext(2);
    EXPECT_TRUE(console.contains(QStringLiteral("⏭ Track is already next, no move needed")));
    EXPECT_EQ(order(), QStringLiteral("ABCDE"));
    view.playNext(0);  // before the current one: lands right after it
    // Lifting A out of ABCDE leaves BCDE with the current B at 0, so A goes in at 1.
    EXPECT_EQ(order(), QStringLiteral("BACDE"));
    EXPECT_EQ(player->currentTrack(), list[1]);
    EXPECT_TRUE(console.contains(QStringLiteral("⏭ Moved track from arrayIndex 0 to next position 1")));
    QMenu* menu = view.makeContextMenu(4);
    QStringList entries;
    for (QAction* a : menu->actions())
        entries << (a->isSeparator() ? QStringLiteral("—") : a->text());
    // Dividers before the file manager and before the removal.
    EXPECT_EQ(entries, QStringList({"Play", "Play Next", "—", "Show in File Manager", "—", "Remove from Queue"}));
    // The action is found by its object name, which does not depend on the wording of the menu or
    // on the language. Row 4 holds E, the track that disappears.
    menu->findChild<QAction*>(QStringLiteral("remove"))->trigger();
    EXPECT_EQ(order(), QStringLiteral("BACD"));
    EXPECT_EQ(view.footerCountText(), QStringLiteral("4 tracks"));
    // Four tracks of 60 seconds are left, so both footer texts have to be worked out again after
    // the removal.
    EXPECT_EQ(view.footerDurationText(), QStringLiteral("4:00"));
}

TEST_F(PlayerWindowTest, QueueOffersEpisodeInformationOnlyForPodcastEpisodes) {
    auto episode = track(QStringLiteral("Episode 12.mp3"));
    episode->setIsPodcastEpisode(true);
    episode->setPodcastSummary(QStringLiteral("<b>Show</b> notes"));
    auto song = track(QStringLiteral("Song.flac"));
    player->setQueue({song, episode}, 0, std::nullopt, false, std::nullopt);
    drainEvents();
    auto& view = keep(new NowPlayingQueueView(context()));
    // Lists the menu of a row as texts with a dash for each separator, so both the entries and
    // their grouping are compared.
    const auto entries = [&](int row) {
        QStringList out;
        for (QAction* a : view.makeContextMenu(row)->actions())
            out << (a->isSeparator() ? QStringLiteral("—") : a->text());
        return out;
    };
    EXPECT_EQ(entries(0), QStringList({"Play", "Play Next", "—", "Show in File Manager", "—", "Remove from Queue"}));
    EXPECT_EQ(entries(1), QStringList({"Play", "Play Next", "View Information", "—", "Show in File Manager", "—",
                                       "Remove from Queue"}));
    // The menu entry opens a separate sheet, looked for from the top window down, as it need not
    // be a child of the queue view itself.
    view.makeContextMenu(1)->findChild<QAction*>(QStringLiteral("info"))->trigger();
    drainEvents();
    auto* sheet = view.window()->findChild<PodcastEpisodeDetailsView*>();
    ASSERT_NE(sheet, nullptr);
    // The id shows that the sheet was opened for the row asked about: row 1 is the episode, while
    // the current track is the song in row 0.
    EXPECT_EQ(sheet->episode().id, episode->id());
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    sheet->close();
}

TEST_F(PlayerWindowTest, QueueFooterAndEmptyState) {
    // The view is built before there is a queue, so the later texts can only be right if it
    // follows changes in the player.
    auto& view = keep(new NowPlayingQueueView(context()));
    EXPECT_TRUE(view.isShowingEmptyState());
    EXPECT_EQ(view.footerCountText(), QStringLiteral("0 tracks"));
    EXPECT_EQ(view.footerDurationText(), QStringLiteral("0:00"));
    lettered(3, 0, 1221.7);  // 3665.1 s
    EXPECT_FALSE(view.isShowingEmptyState());
    EXPECT_EQ(view.footerCountText(), QStringLiteral("3 tracks"));
    EXPECT_EQ(view.footerDurationText(), QStringLiteral("1:01:05"));
    lettered(1);
    // One track takes the singular. The second call to lettered() replaces the queue and does not
    // add to it.
    EXPECT_EQ(view.footerCountText(), QStringLiteral("1 track"));
}

TEST_F(PlayerWindowTest, QueueScrollsOnlyWhenTheCurrentRowIsOffScreen) {
    std::vector<std::shared_ptr<Track>> list;
    // Two hundred rows are far more than the window can show, so row 150 is certain to be off
    // screen.
    for (int i = 0; i < 200; ++i)
        list.push_back(track(QStringLiteral("t%1.flac").arg(i)));
    player->setQueue(list, 0, std::nullopt, false, std::nullopt);
    auto& view = keep(new NowPlayingQueueView(context()));
    QScrollBar* bar = view.list()->verticalScrollBar();
    player->setQueue(list, 3, std::nullopt, true, std::nullopt);
    player->navigator().playQueueItem(3);
    drainEvents();
    EXPECT_EQ(bar->value(), 0);  // on screen: left alone
    player->navigator().playQueueItem(150);
    drainEvents();
    // It glides there, easing in and out over half a second.
    EXPECT_TRUE(view.isScrolling());
    // The glide has just begun and the test clock has not moved, so the rows near the top still
    // show.
    EXPECT_LT(view.list()->indexAt(QPoint(10, 2)).row(), 10);
    clock.advance(0.25);
    drainEvents();
    const int halfway = view.list()->indexAt(QPoint(10, 2)).row();
    // A quarter of a second is half of the glide. With even easing that is about row 75, and the
    // wide bounds leave room for row heights and rounding.
    EXPECT_GT(halfway, 40);
    EXPECT_LT(halfway, 110);
    // Brings the total to 0.55 s, just past the half second, so the glide has to be over and
    // resting exactly on its target.
    clock.advance(0.3);
    drainEvents();
    EXPECT_FALSE(view.isScrolling());
    EXPECT_EQ(view.list()->indexAt(QPoint(10, 2)).row(), 150);  // at the top
    // A change during the glide to a row already on screen leaves the list alone.
    player->navigator().playQueueItem(151);
    drainEvents();
    EXPECT_FALSE(view.isScrolling());
}

TEST_F(PlayerWindowTest, QueueBindsSpaceOnlyOutsideTheDrawer) {
    lettered(2);
    auto& standalone = keep(new NowPlayingQueueView(context()));
    EXPECT_TRUE(standalone.bindsSpace());
    auto& drawer = keep(new NowPlayingQueueView(context().presentedAs(LibrarySectionPresentation::drawer())));
    // The drawer is part of the main window. Two enabled shortcuts for one key in the same window
    // are ambiguous to Qt, and then neither is triggered in the normal way.
    EXPECT_FALSE(drawer.bindsSpace());
}

// ---------------------------------------------------------------- equalizer

class PlayerWindowEqualizer : public PlayerWindowTest {
protected:
    // The service is built on the settings of the base fixture, so the base has to be set up
    // first.
    void SetUp() override {
        PlayerWindowTest::SetUp();
        equalizer = std::make_unique<EqualizerService>(settings.get());
    }
    void TearDown() override {
        widgets.clear();
        // The audio chain may still have the equalizer attached when a test ends. It is detached
        // before the service is destroyed, and the views that hold a pointer to the service are
        // already gone by then.
        player->backends().audio().effects().detachEqualizer();
        equalizer.reset();
        PlayerWindowTest::TearDown();
    }
    EqualizerView& show() {
        // Each call makes a new view on the same service, so gains set through one view are what
        // the next one starts from.
        return keep(new EqualizerView(context(), equalizer.get(), &player->backends().audio()), QSize(396, 380));
    }
    std::unique_ptr<EqualizerService> equalizer;
};

TEST_F(PlayerWindowEqualizer, PowerSwitchesTheSettingAndTheRealEqualizer) {
    settings->setEqualizerEnabled(false);
    auto& view = show();
    AudioService& audio = player->backends().audio();
    EXPECT_FALSE(view.preampSlider()->isEnabled());
    EXPECT_FALSE(view.resetButton()->isEnabled());
    EXPECT_FALSE(view.presetButton()->isEnabled());
    // The same click at the top of the track sets the gain to 12 when the slider is enabled, so a
    // gain of 0 shows that the click was ignored.
    QTest::mouseClick(view.bandSlider(0), Qt::LeftButton, {}, QPoint(12, 0));
    EXPECT_EQ(equalizer->bands()[0], 0.0);  // disabled: no drag
    // One click has to reach three places: the stored setting, the service and the audio chain.
    // The second click must undo this again, down to taking the equalizer out of the chain.
    QTest::mouseClick(view.powerButton(), Qt::LeftButton);
    EXPECT_TRUE(settings->equalizerEnabled());
    EXPECT_TRUE(equalizer->isEnabled());
    EXPECT_TRUE(audio.effects().isEqualizerAttached());
    EXPECT_TRUE(view.preampSlider()->isEnabled());
    QTest::mouseClick(view.powerButton(), Qt::LeftButton);
    EXPECT_FALSE(settings->equalizerEnabled());
    EXPECT_FALSE(audio.effects().isEqualizerAttached());
}

TEST_F(PlayerWindowEqualizer, BandClicksFollowThePointerAndSnapToZero) {
    settings->setEqualizerEnabled(true);
    auto& view = show();
    EQVerticalSlider* band = view.bandSlider(3);
    // The track is 100 px high and covers 24 dB, so the gain is 12 - 0.24 × y: y = 40 gives 2.4.
    // At 49 and 51 the result would be 0.24 and -0.24, which snaps to 0. Positions beyond either
    // end are held at 12 and -12.
    const struct {
        int y;
        double gain;
    } clicks[] = {{0, 12}, {100, -12}, {50, 0}, {49, 0}, {51, 0}, {40, 2.4}, {-30, 12}, {400, -12}};
    for (const auto& c : clicks) {
        QTest::mouseClick(band, Qt::LeftButton, {}, QPoint(12, c.y));
        // Reads the service and not the slider, so the whole way from the pointer to the stored
        // gain is covered.
        EXPECT_NEAR(equalizer->bands()[3], c.gain, 1e-9) << c.y;
    }
    QTest::mouseClick(band, Qt::LeftButton, {}, QPoint(12, 0));
    EXPECT_EQ(view.bandValueLabel(3)->text(), QStringLiteral("12"));
    band->setFocus();
    // The band stands at 12 from the click before, so one key press is a step of 1 dB.
    QTest::keyClick(band, Qt::Key_Down);
    EXPECT_EQ(equalizer->bands()[3], 11.0);
}

TEST_F(PlayerWindowEqualizer, BandsRunFromTheLowestAtTheLeftInEveryDirection) {
    for (const Qt::LayoutDirection direction : {Qt::LeftToRight, Qt::RightToLeft}) {
        // The direction belongs to the whole application and not to the view. It is set back at
        // the end of the test, or later tests would run mirrored.
        QGuiApplication::setLayoutDirection(direction);
        auto& view = show();
        QApplication::processEvents();
        // Comparing each band with its left neighbour is enough to prove the full order. The loop
        // starts at 1 so that a neighbour exists.
        for (int i = 1; i < EqualizerService::kBandCount; ++i) {
            const auto x = [&](int band) { return view.bandSlider(band)->mapTo(&view, QPoint()).x(); };
            EXPECT_LT(x(i - 1), x(i)) << "band " << i << (direction == Qt::RightToLeft ? " right to left" : "");
            // A label has to stay with its slider when the direction changes. Centres are
            // compared, because the two widgets can have different widths, with 2 px allowed for
            // rounding.
            EXPECT_NEAR(view.bandValueLabel(i)->mapTo(&view, view.bandValueLabel(i)->rect().center()).x(),
                        view.bandSlider(i)->mapTo(&view, view.bandSlider(i)->rect().center()).x(), 2);
        }
    }
    QGuiApplication::setLayoutDirection(Qt::LeftToRight);
}

TEST_F(PlayerWindowEqualizer, PresetsResetAndPreampSteps) {
    settings->setEqualizerEnabled(true);
    auto& view = show();
    view.presetMenu()->actions()[1]->trigger();  // Rock
    EXPECT_EQ(view.presetButton()->text(), QStringLiteral("Rock"));
    // Choosing a preset must move the sliders too, not just the name on the button.
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(view.bandSlider(i)->value(), bandGains(EQPreset::rock)[std::size_t(i)]);
    QTest::mouseClick(view.bandSlider(0), Qt::LeftButton, {}, QPoint(12, 0));
    EXPECT_EQ(view.presetButton()->text(), QStringLiteral("Rock"));  // a hand edit keeps the menu
    // The preamp slider counts in half decibels: -4 is -2.0 dB and 1 is 0.5 dB.
    view.preampSlider()->setValue(-4);
    EXPECT_EQ(equalizer->preamp(), -2.0);
    EXPECT_EQ(view.preampText()->text(), QStringLiteral("-2.0dB"));
    view.preampSlider()->setValue(1);
    EXPECT_EQ(view.preampText()->text(), QStringLiteral("0.5dB"));
    // Reset covers the preamp, all ten bands and the preset name. The first band was raised by
    // hand above, so there is something to clear in each.
    QTest::mouseClick(view.resetButton(), Qt::LeftButton);
    EXPECT_EQ(view.preampText()->text(), QStringLiteral("0.0dB"));
    EXPECT_EQ(equalizer->bands(), QList<double>(10, 0.0));
    EXPECT_EQ(view.presetButton()->text(), QStringLiteral("Flat"));
    // A stored text that names no preset leaves the menu as it is.
    view.presetMenu()->actions()[4]->trigger();  // Jazz
    // The text is written to the settings directly, past the view. After hiding and showing it,
    // the button must still name the last preset that was chosen.
    settings->setEqualizerPreset(QStringLiteral("Loudest!"));
    view.hide();
    view.show();
    EXPECT_EQ(view.presetButton()->text(), QStringLiteral("Jazz"));
}

// ---------------------------------------------------------------- keys

TEST(PlayerWindowKeys, VolumeStepsAndTheModeCycle) {
    // A step is 0.1 and the result is held between 0 and 1, so 0.95 goes up to 1.0 and 0.05 goes
    // down to 0.0. NaN counts as silence, so a step up from it gives 0.1. The float comparison
    // allows for the rounding of 0.1.
    EXPECT_FLOAT_EQ(PlayerShortcutLogic::steppedVolume(0.95, true), 1.0f);
    EXPECT_FLOAT_EQ(PlayerShortcutLogic::steppedVolume(0.05, false), 0.0f);
    EXPECT_FLOAT_EQ(PlayerShortcutLogic::steppedVolume(0.5, true), 0.6f);
    EXPECT_FLOAT_EQ(PlayerShortcutLogic::steppedVolume(0.1, false), 0.0f);
    EXPECT_FLOAT_EQ(PlayerShortcutLogic::steppedVolume(std::nan(""), true), 0.1f);
    // Single is not part of the keyboard's cycle, so there is no next mode to give.
    EXPECT_EQ(PlayerShortcutLogic::nextCycledPlayMode(PlayMode::single), std::nullopt);
}

TEST_F(PlayerWindowTest, KeysActOnTheRealPlayer) {
    lettered(3);
    auto& shell = keep(new MainWindowShell(context()), QSize(396, 197));
    player->setVolume(0.95f);
    QTest::keyClick(&shell, Qt::Key_Up);
    EXPECT_NEAR(settings->playerVolume(), 1.0, 1e-6);
    // While muted, a key steps from the volume before the mute and not from zero: 0.5 goes to 0.6
    // or 0.4.
    const struct {
        Qt::Key key;
        double expected;
    } muted[] = {{Qt::Key_Up, 0.6}, {Qt::Key_Down, 0.4}};
    for (const auto& m : muted) {
        player->setVolume(0.5f);
        player->toggleMute();
        // Muting stores a volume of zero. Without this check the loop could pass even if the mute
        // had no effect.
        ASSERT_EQ(settings->playerVolume(), 0.0);
        QTest::keyClick(&shell, m.key);
        EXPECT_NEAR(settings->playerVolume(), m.expected, 1e-6);
    }
    player->modes().setPlayMode(PlayMode::sequential);
    QList<PlayMode> seen;
    // The keyboard cycle has four modes, so the fourth press is back at sequential. It leaves out
    // single, which nextPlayMode() does pass through.
    for (int i = 0; i < 4; ++i) {
        QTest::keyClick(&shell, Qt::Key_M, Qt::ControlModifier | Qt::ShiftModifier);
        seen << player->modes().effectivePlayMode();
    }
    EXPECT_EQ(seen, QList<PlayMode>({PlayMode::repeatAll, PlayMode::repeatOne, PlayMode::shuffle,
                                     PlayMode::sequential}));
    EXPECT_EQ(haptics->taps, 4);
    player->modes().setPlayMode(PlayMode::single);
    // In single mode the shortcut changes nothing, yet it still gives its haptic tap, which raises
    // the count to five.
    QTest::keyClick(&shell, Qt::Key_M, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(player->modes().effectivePlayMode(), PlayMode::single);
    EXPECT_EQ(haptics->taps, 5);
}

// Stop puts the track back at its start, with a fade or without: the window
// reads 00:00 with the knob at the left, where Play then starts.
TEST_F(PlayerWindowTest, StopShowsTheTrackAtItsStart) {
    lettered(2, 0, 120);
    auto& shell = keep(new MainWindowShell(context()), QSize(396, 197));
    auto* bar = shell.findChild<ProgressBarView*>();
    auto* transport = shell.findChild<PlaybackControlView*>();
    ASSERT_TRUE(bar && transport);
    // With a fade, stopping takes a while, so the state and the readout are polled. Without one
    // the same checks pass at once.
    for (const double fade : {0.0, 0.2}) {
        settings->setFadeDuration(fade);
        ASSERT_TRUE(playAndWait()) << fade;
        reportTime(31.4);
        drainEvents();
        // The bar has to have moved off the start first, or the zero after the stop would prove
        // nothing.
        ASSERT_EQ(bar->readoutText(), QStringLiteral("00:31")) << fade;
        ASSERT_GT(bar->slider()->value(), 0) << fade;
        QTest::mouseClick(transport->stopButton(), Qt::LeftButton);
        EXPECT_TRUE(runEventsUntil([&] { return player->playbackState() == PlaybackState::stopped(); })) << fade;
        EXPECT_TRUE(runEventsUntil([&] { return bar->readoutText() == QStringLiteral("00:00"); })) << fade;
        EXPECT_EQ(bar->slider()->value(), 0) << fade;
        // The duration still reads 120, so the zero readout comes from the position going back and
        // not from an emptied player.
        EXPECT_EQ(bar->displayDuration(), 120) << fade;  // the track stays current
        EXPECT_EQ(player->timeline().currentTime(), 0) << fade;
    }
}

TEST_F(PlayerWindowTest, TextFieldsKeepSpaceAndArrows) {
    lettered(2);
    auto& shell = keep(new MainWindowShell(context()), QSize(396, 197));
    // The shell is the parent and deletes the field, so it is not handed to keep().
    auto* field = new QLineEdit(&shell);
    field->show();
    field->setFocus();
    drainEvents();
    player->setVolume(0.5f);
    const auto before = player->playbackState();
    QTest::keyClick(field, Qt::Key_Space);
    QTest::keyClick(field, Qt::Key_Up);
    drainEvents();
    // The space arrived as text and the Up key left the volume alone: a focused text field comes
    // before the window's shortcuts.
    EXPECT_EQ(field->text(), QStringLiteral(" "));
    EXPECT_EQ(player->playbackState(), before);
    EXPECT_NEAR(settings->playerVolume(), 0.5, 1e-6);
}

// ------------------------------------------------- strip and shell (window manager)

class PlayerWindowShell : public PlayerWindowTest {
protected:
    // Gives the shell tests their own shared settings, in a file inside the fixture's directory.
    // The shared settings are in place before the window manager is built, since nothing is passed
    // to it.
    void SetUp() override {
        PlayerWindowTest::SetUp();
        sharedDefaults = std::make_unique<UserDefaults>(dir.path() + QStringLiteral("/shared.conf"));
        SettingsManager::setShared(std::make_unique<SettingsManager>(sharedDefaults.get()));
        manager = std::make_unique<WindowManager>();
    }
    // The order matters: windows, then the manager, then the events they left behind, and only
    // then the shared objects. The shared settings hold a plain pointer to sharedDefaults, which
    // outlives them because it goes with the fixture object itself.
    void TearDown() override {
        widgets.clear();
        manager.reset();
        drainEvents();
        // Its queue's thread is gone by the time statics are destroyed.
        SpectrumAnalyzer::setShared(nullptr);
        SettingsManager::setShared(nullptr);
        PlayerWindowTest::TearDown();
    }
    // Lets the drawer's animation and deferred steps finish.
    void settle(double seconds = 1.0) {
        // Moves the test clock in steps of a sixtieth of a second and handles events after each,
        // as frames would. One big jump would not give work queued by one step the chance to run
        // before the next. The default is 60 steps, and settle(0.2) is 12.
        for (int i = 0; i < int(seconds * 60); ++i) {
            clock.advance(1.0 / 60);
            QApplication::processEvents();
        }
    }
    // Replaces the player fixture's settings with the shared ones and adds the window manager.
    // Tests on this context therefore read the drawer section from SettingsManager::shared() and
    // not from the fixture's own settings.
    AppContext shellContext() {
        AppContext c = context();
        c.settings = &SettingsManager::shared();
        c.windowManager = manager.get();
        return c;
    }
    // One screen of 1440 × 900. As a member it exists before SetUp builds the manager and is still
    // there after the manager is gone.
    FakeWindowSystem windowSystem{{QRectF(0, 0, 1440, 900)}};
    std::unique_ptr<UserDefaults> sharedDefaults;
    std::unique_ptr<WindowManager> manager;
};

TEST_F(PlayerWindowShell, StripShowsTheDrawerSectionAndDetachedOnes) {
    auto& shell = keep(new MainWindowShell(shellContext()), QSize(396, 600));
    SectionToggleStrip* strip = shell.strip();
    QStringList labels;
    for (LibrarySection s : LibrarySections::toggleStripSections())
        labels << strip->button(s)->text();
    EXPECT_EQ(labels, QStringList({"PL", "EQ", "RADIO", "POD", "STATS", "STUDY", "STAGE"}));
    // Sections without a place in the strip return null, so callers have to check before using the
    // button.
    EXPECT_EQ(strip->button(LibrarySection::lyrics), nullptr);
    EXPECT_EQ(strip->button(LibrarySection::queue), nullptr);
    for (LibrarySection s : LibrarySections::toggleStripSections())
        EXPECT_FALSE(strip->button(s)->isActive());

    // Only the stored setting is written here. The strip has to notice the change by itself and
    // light exactly one button.
    SettingsManager::shared().setLibraryDrawerSection(QStringLiteral("stats"));
    drainEvents();
    for (LibrarySection s : LibrarySections::toggleStripSections())
        EXPECT_EQ(strip->button(s)->isActive(), s == LibrarySection::stats) << LibrarySections::rawValue(s).toStdString();

    manager->detachSection(LibrarySection::radioTV);
    drainEvents();
    GlowTextButton* radio = strip->button(LibrarySection::radioTV);
    auto* fade = qobject_cast<QGraphicsOpacityEffect*>(radio->graphicsEffect());
    ASSERT_NE(fade, nullptr);
    // A detached section is dimmed by an opacity effect on its button. The docked section checked
    // at the end has no effect object at all.
    EXPECT_DOUBLE_EQ(fade->opacity(), 0.55);
    EXPECT_EQ(radio->toolTip(), QStringLiteral("Open in Separate Window"));
    EXPECT_EQ(radio->accessibleName(), QStringLiteral("Radio & TV"));
    EXPECT_EQ(strip->button(LibrarySection::stats)->graphicsEffect(), nullptr);
}

TEST_F(PlayerWindowShell, CtrlEShowsTheEqualizerThenCollapsesAndOnlyRadioAndPodcastsGetAHandle) {
    auto& shell = keep(new MainWindowShell(shellContext()), QSize(396, 600));
    QTest::keyClick(&shell, Qt::Key_E, Qt::ControlModifier);
    settle();
    EXPECT_EQ(SettingsManager::shared().libraryDrawerSection(), QStringLiteral("equalizer"));
    ASSERT_NE(shell.drawerHost(), nullptr);
    // Visibility is asked relative to the shell, so the answer is about the handle itself and does
    // not depend on the shell being on screen.
    EXPECT_FALSE(shell.resizeHandle()->isVisibleTo(&shell));
    EXPECT_TRUE(shell.strip()->button(LibrarySection::equalizer)->isActive());
    QTest::keyClick(&shell, Qt::Key_E, Qt::ControlModifier);
    settle();
    EXPECT_EQ(SettingsManager::shared().libraryDrawerSection(), QString());
    // Sections are switched directly, without closing the drawer in between, so the handle must
    // appear and disappear on a change of section. The junk name has to stay last, because the
    // check after the loop reads the state it leaves.
    for (const auto& [raw, handle] : {std::pair{"podcast", true}, std::pair{"radioTV", true},
                                      std::pair{"playlist", false}, std::pair{"nonsense", false}}) {
        SettingsManager::shared().setLibraryDrawerSection(QString::fromLatin1(raw));
        settle(0.2);
        EXPECT_EQ(shell.resizeHandle()->isVisibleTo(&shell), handle) << raw;
    }
    EXPECT_EQ(shell.drawerHost(), nullptr);  // a junk section shows no drawer
}

// The keyboard's road to a song: Ctrl+P, Ctrl+F, type, Down, Return plays
// the row found, also when the drawer showed another section before.
TEST_F(PlayerWindowShell, CtrlPThenSearchDownAndReturnPlayTheRowFound) {
    // The base fixture registers only the player's views. The drawer needs this one as well to
    // build a real playlist section.
    registerPlaylistView();
    const auto alpha = track(QStringLiteral("alpha.flac"));
    const auto beta = track(QStringLiteral("beta.flac"));
    // The load in SetUp ran before these two tracks were made, so the list is loaded again.
    library->trackList().loadTracks();
    auto mix = library->playlistCatalog().createPlaylist(QStringLiteral("Mix"));
    mix->addTrack(alpha->id());
    mix->addTrack(beta->id());
    ASSERT_TRUE(PlayerFixture::view().save().ok());
    auto& shell = keep(new MainWindowShell(shellContext()), QSize(396, 700));
    // The second round starts with the equalizer in the drawer, so Ctrl+P has to replace a section
    // instead of opening an empty drawer.
    for (const bool fromAnotherSection : {false, true}) {
        SCOPED_TRACE(fromAnotherSection ? "switched from the equalizer" : "opened");
        if (fromAnotherSection) {
            QTest::keyClick(&shell, Qt::Key_E, Qt::ControlModifier);
            settle();
            ASSERT_EQ(SettingsManager::shared().libraryDrawerSection(), QStringLiteral("equalizer"));
        }
        QTest::keyClick(&shell, Qt::Key_P, Qt::ControlModifier);
        settle();
        ASSERT_EQ(SettingsManager::shared().libraryDrawerSection(), QStringLiteral("playlist"));
        auto* view = shell.findChild<PlaylistView*>();
        ASSERT_NE(view, nullptr);
        EXPECT_TRUE(view->trackList()->hasFocus());
        // Sent to whichever widget has the focus, as a real keyboard would do. This also shows
        // that the shortcut works from the track list.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_F, Qt::ControlModifier);
        drainEvents();
        ASSERT_TRUE(view->searchField()->hasFocus());
        // Only beta contains these letters, so the filter leaves a single row and Return has just
        // one track to play.
        QTest::keyClicks(view->searchField(), QStringLiteral("bet"));
        QTest::keyClick(view->searchField(), Qt::Key_Down);
        drainEvents();
        // Moving down to the list must not close the search, or the filter would go and Return
        // could play a different row.
        EXPECT_TRUE(view->toolbar()->isSearchShown());
        EXPECT_TRUE(view->trackList()->hasFocus());
        ASSERT_EQ(view->state().listing().filteredTracks().size(), 1u);
        QTest::keyClick(view->trackList(), Qt::Key_Return);
        drainEvents();
        // Alpha is made current again at the end of each round. Otherwise beta, left over from the
        // first round, would let the second one pass without playing anything.
        ASSERT_NE(player->currentTrack(), nullptr);
        EXPECT_EQ(player->currentTrack()->id(), beta->id());
        // Open with the keys elsewhere: Ctrl+P brings them back to the list.
        shell.strip()->button(LibrarySection::stats)->setFocus(Qt::TabFocusReason);
        drainEvents();
        QTest::keyClick(&shell, Qt::Key_P, Qt::ControlModifier);
        settle();
        EXPECT_EQ(SettingsManager::shared().libraryDrawerSection(), QStringLiteral("playlist"));
        EXPECT_TRUE(view->trackList()->hasFocus());
        // Back for the next round: Ctrl+P from inside closes the drawer.
        player->setQueue({alpha}, 0, std::nullopt, false, std::nullopt);
        QTest::keyClick(&shell, Qt::Key_P, Qt::ControlModifier);
        settle();
        ASSERT_EQ(SettingsManager::shared().libraryDrawerSection(), QString());
    }
}

// Qt's warnings while it lives (an ambiguous key says so there).
class WarningCapture {
public:
    // The earlier handler is kept and put back by the destructor, so the capture ends with the
    // scope even when an assertion leaves the test early.
    WarningCapture() { previous_ = qInstallMessageHandler(&WarningCapture::handle); }
    ~WarningCapture() { qInstallMessageHandler(previous_); }
    // Qt takes a plain function pointer with no room for an object, so the lines are kept in a
    // static list. It outlasts the capture, which is why the tests clear it at the start.
    static QStringList& lines() {
        static QStringList list;
        return list;
    }

private:
    // While this handler is installed, messages are not passed on to the earlier one: warnings are
    // stored and the other kinds are dropped.
    static void handle(QtMsgType type, const QMessageLogContext&, const QString& message) {
        if (type == QtWarningMsg)
            lines() << message;
    }
    QtMessageHandler previous_ = nullptr;
};

// The video in the drawer, in the stage's own window and full screen: each of
// the keys there has one owner, so a press acts once. Space and the arrows go
// to the video's transport while the focus is in the picture, Escape leaves
// full screen.
TEST_F(PlayerWindowShell, InTheVideoEachKeyActsOnce) {
    WarningCapture warnings;
    WarningCapture::lines().clear();
    // The stage's own window is made by the window manager, on the player.
    AppContext::setPlayerProvider([this] { return player.get(); });
    // The deleter of a shared_ptr runs even when the pointer is null. That clears the provider,
    // which captures this fixture, on any way out of the test, including a failed assertion.
    const std::shared_ptr<void> unset(nullptr, [](void*) { AppContext::setPlayerProvider({}); });
    PlaybackVisualSection::registerView();
    lettered(2, 0, 120);
    auto& shell = keep(new MainWindowShell(shellContext()), QSize(396, 700));
    // The picture first: the stage's own scenes are not needed here.
    manager->stageVideo().handlePlaybackVisualContentChange(true, player->currentTrack()->id());
    settle();
    // The picture may already have opened the stage in the drawer, and toggling then would close
    // it again.
    if (manager->drawerSection() != LibrarySection::stage)
        manager->toggleDrawerSection(LibrarySection::stage);
    settle();
    // The drawer must have gone straight to the picture, without building the view with the
    // stage's scenes.
    ASSERT_EQ(shell.findChild<StageVisualizerView*>(), nullptr);
    ASSERT_TRUE(playAndWait());
    auto* view = shell.findChild<VideoPlaybackView*>();
    ASSERT_NE(view, nullptr);
    reportTime(30);
    drainEvents();
    // A click in the picture brings the focus there. The check that follows accepts the view
    // itself or a child of it.
    QTest::mouseClick(view, Qt::LeftButton, {}, QPoint(view->width() / 2, 20));
    ASSERT_TRUE(view->isAncestorOf(QApplication::focusWidget()) || view->hasFocus());
    // Sends the key to the current focus widget, asked for anew at each press, so a focus lost
    // after one key shows at the next.
    const auto press = [](Qt::Key key) {
        QTest::keyClick(QApplication::focusWidget(), key);
        drainEvents();
    };
    const auto position = [this] { return player->timeline().currentTime(); };

    // Space toggles, so two owners acting on one press would cancel out and leave the player
    // playing.
    press(Qt::Key_Space);
    EXPECT_EQ(player->playbackState(), PlaybackState::paused());
    press(Qt::Key_Right);
    // A press moves by 10 seconds, from 30 to 40. If it acted twice the position would read 50.
    EXPECT_DOUBLE_EQ(position(), 40);
    press(Qt::Key_Space);
    EXPECT_TRUE(player->playbackState().isPlaying());
    press(Qt::Key_Left);
    EXPECT_DOUBLE_EQ(position(), 30);
    press(Qt::Key_Escape);  // not full screen: nothing
    EXPECT_EQ(manager->detachedWindow(LibrarySection::stage), nullptr);
    EXPECT_TRUE(player->playbackState().isPlaying());

    // Full screen, in the stage's own window.
    manager->presentStageFullScreen();
    settle();
    ManagedWindow* stageWindow = manager->detachedWindow(LibrarySection::stage);
    ASSERT_NE(stageWindow, nullptr);
    ASSERT_TRUE(stageWindow->isFullScreen());
    // QApplication::focusWidget() belongs to the active window. Without this the presses could
    // still go to the shell and its drawer.
    QApplication::setActiveWindow(stageWindow);
    drainEvents();
    auto* fullScreenView = stageWindow->findChild<VideoPlaybackView*>();
    ASSERT_NE(fullScreenView, nullptr);
    ASSERT_NE(QApplication::focusWidget(), nullptr);
    EXPECT_TRUE(fullScreenView->isAncestorOf(QApplication::focusWidget()) || fullScreenView->hasFocus());
    // A new position, so the 60 after Right cannot be left over from the checks in the drawer.
    reportTime(50);
    drainEvents();
    press(Qt::Key_Space);
    EXPECT_EQ(player->playbackState(), PlaybackState::paused());
    press(Qt::Key_Right);
    EXPECT_DOUBLE_EQ(position(), 60);
    press(Qt::Key_Space);
    EXPECT_TRUE(player->playbackState().isPlaying());
    press(Qt::Key_Escape);
    settle();
    EXPECT_EQ(manager->detachedWindow(LibrarySection::stage), nullptr);
    // Escape closes the stage's own window and returns the stage to the drawer, not just to a
    // smaller window.
    EXPECT_EQ(SettingsManager::shared().libraryDrawerSection(), QStringLiteral("stage"));

    // Qt reports a key with two owners as a warning and may trigger neither. Such a clash is
    // looked for here in the collected lines.
    EXPECT_TRUE(WarningCapture::lines().filter(QStringLiteral("Ambiguous")).isEmpty())
        << WarningCapture::lines().join(u'\n').toStdString();
}

// A video that opens while the keys were elsewhere in the drawer (a playlist
// row clicked, the podcast link or the playlist search being typed in) shows
// its picture, and the picture has Space and the arrows: at once, after a
// click on it, and with no trip through full screen.
QCoro::Task<PodcastSubscribeResult> neverSubscribed() { co_return PodcastSubscribeResult::success(0, 0); }
// The text is taken by value, so the coroutine keeps its own copy for as long as it runs.
QCoro::Task<QUrl> typedLink(QString input) { co_return QUrl(input.trimmed()); }
// A subscription target for a test that types a link but does not submit it. It knows no playlist
// for any address.
struct IdleSubscriptions final : PodcastSubscriptionTarget {
    QCoro::Task<PodcastSubscribeResult> subscribeToPodcast(QUrl, int, CancellationToken) override {
        return neverSubscribed();
    }
    std::optional<QUuid> subscribedPodcastPlaylistID(const QUrl&) override { return std::nullopt; }
};

TEST_F(PlayerWindowShell, AVideoOpenedFromTheDrawerTakesTheKeys) {
    WarningCapture warnings;
    WarningCapture::lines().clear();
    AppContext::setPlayerProvider([this] { return player.get(); });
    const std::shared_ptr<void> unset(nullptr, [](void*) { AppContext::setPlayerProvider({}); });
    PlaybackVisualSection::registerView();
    registerPlaylistView();
    IdleSubscriptions target;
    // The section reads which source to show when it is built, so this is set before the drawer
    // creates it. The link field has to be the one on show.
    UserDefaults::standard().setValue(QString::fromLatin1(PodcastDiscoverySection::kSourceKey), QStringLiteral("link"));
    // The podcast section is built by this factory with local dependencies, so opening it reaches
    // no network.
    ViewFactories::setSectionContent(LibrarySection::podcast, [&target](const AppContext& c) -> QWidget* {
        PodcastDiscoverySection::Dependencies d;
        d.resolveSource = [](QString input, CancellationToken) { return typedLink(std::move(input)); };
        d.target = &target;
        return new PodcastDiscoverySection(c, d);
    });
    const auto clip = lettered(2, 0, 120);
    library->trackList().loadTracks();
    auto all = library->playlistCatalog().createPlaylist(QStringLiteral("All"));
    for (const auto& t : clip)
        all->addTrack(t->id());
    ASSERT_TRUE(PlayerFixture::view().save().ok());
    auto& shell = keep(new MainWindowShell(shellContext()), QSize(396, 700));
    // An assertion in a lambda returns only from the lambda. The failure is recorded, but the test
    // body goes on.
    const auto press = [](Qt::Key key) {
        ASSERT_NE(QApplication::focusWidget(), nullptr);
        QTest::keyClick(QApplication::focusWidget(), key);
        drainEvents();
    };
    const auto position = [this] { return player->timeline().currentTime(); };

    // Each case differs only in where the focus is before the video opens. The action is run
    // later, inside the loop, once its section is in the drawer.
    const struct {
        const char* what;
        const char* section;
        std::function<void()> keysThere;
    } cases[] = {
        {"a playlist row clicked", "playlist",
         [&] {
             auto* view = shell.findChild<PlaylistView*>();
             ASSERT_NE(view, nullptr);
             // The click below goes to row 1, so the list needs at least two rows.
             ASSERT_GT(view->trackList()->model()->rowCount(), 1);
             const QRect row = view->trackList()->visualRect(view->trackList()->model()->index(1, 0));
             QTest::mouseClick(view->trackList()->viewport(), Qt::LeftButton, {}, row.center());
             // The focus is also set explicitly, so the case starts from a known place whatever
             // the click did.
             view->trackList()->setFocus(Qt::MouseFocusReason);
             ASSERT_TRUE(view->trackList()->hasFocus());
         }},
        {"the podcast link typed in", "podcast",
         [&] {
             auto* section = shell.findChild<PodcastDiscoverySection*>();
             ASSERT_NE(section, nullptr);
             QTest::mouseClick(section->linkField(), Qt::LeftButton);
             QTest::keyClicks(section->linkField(), QStringLiteral("https://feeds.example/show"));
             ASSERT_TRUE(section->linkField()->hasFocus());
         }},
        {"the playlist search open", "playlist",
         [&] {
             auto* view = shell.findChild<PlaylistView*>();
             ASSERT_NE(view, nullptr);
             view->trackList()->setFocus(Qt::TabFocusReason);
             ASSERT_TRUE(view->trackList()->hasFocus());
             QTest::keyClick(view->trackList(), Qt::Key_F, Qt::ControlModifier);
             // Typing leaves the focus in the search field, which is the hardest case: a text
             // field would otherwise keep Space and the arrows to itself.
             QTest::keyClicks(view->searchField(), QStringLiteral("a"));
             ASSERT_TRUE(view->searchField()->hasFocus());
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Takes the picture of the round before away first, so each round goes through the full
        // change from a section to the video.
        manager->stageVideo().handlePlaybackVisualContentChange(false, std::nullopt);
        SettingsManager::shared().setLibraryDrawerSection(QString::fromLatin1(c.section));
        settle();
        c.keysThere();
        drainEvents();
        // The video opens: the drawer turns to the stage with the picture.
        player->setQueue(clip, 0, std::nullopt, false, std::nullopt);
        ASSERT_TRUE(playAndWait());
        manager->stageVideo().handlePlaybackVisualContentChange(true, player->currentTrack()->id());
        settle();
        // The section left goes as the event loop turns.
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        drainEvents();
        ASSERT_EQ(SettingsManager::shared().libraryDrawerSection(), QStringLiteral("stage"));
        // Looked up after the deferred deletions have run, so a view already marked for deletion
        // cannot be found in place of the live one.
        auto* view = shell.findChild<VideoPlaybackView*>();
        ASSERT_NE(view, nullptr);
        EXPECT_TRUE(view->isVisible());
        reportTime(30);
        drainEvents();
        // Checked before any click: opening the video is enough to take the focus from the section
        // that had it.
        EXPECT_TRUE(view->hasFocus());
        press(Qt::Key_Space);
        EXPECT_EQ(player->playbackState(), PlaybackState::paused());
        QTest::mouseClick(view, Qt::LeftButton, {}, QPoint(view->width() / 2, 20));
        drainEvents();
        // Pressed after a click on the picture while paused, so this covers both the focus after a
        // click and seeking without playback.
        press(Qt::Key_Right);
        EXPECT_DOUBLE_EQ(position(), 40);
        press(Qt::Key_Space);
        EXPECT_TRUE(player->playbackState().isPlaying());
        press(Qt::Key_Left);
        EXPECT_DOUBLE_EQ(position(), 30);
        // Leaves the player stopped, so the next round has to start playback again by itself.
        player->stop();
        drainEvents();
    }
    EXPECT_TRUE(WarningCapture::lines().filter(QStringLiteral("Ambiguous")).isEmpty())
        << WarningCapture::lines().join(u'\n').toStdString();
}

// A subscription ends in the playlist section with the keys on the new
// podcast's episodes, the first one current: Down and Return play the next.
QCoro::Task<PodcastSubscribeResult> subscribed() { co_return PodcastSubscribeResult::success(2, 0); }
// Trims the typed text into the address. Taking it by value keeps it valid while the coroutine
// runs.
QCoro::Task<QUrl> asTyped(QString input) { co_return QUrl(input.trimmed()); }
// Reports success at once and answers each lookup with the same playlist, whatever the address.
// The test decides in this way which playlist the section goes to.
struct ScriptedSubscriptions final : PodcastSubscriptionTarget {
    // Has to be set before the link is submitted; a default QUuid is null and names no playlist.
    QUuid playlist;
    QCoro::Task<PodcastSubscribeResult> subscribeToPodcast(QUrl, int, CancellationToken) override {
        return subscribed();
    }
    std::optional<QUuid> subscribedPodcastPlaylistID(const QUrl&) override { return playlist; }
};

TEST_F(PlayerWindowShell, AfterSubscribingDownAndReturnPlayTheSecondEpisode) {
    registerPlaylistView();
    // The playlist is made and saved by hand with two episodes, because the scripted subscription
    // does not create one.
    const auto first = track(QStringLiteral("first episode.flac"));
    const auto second = track(QStringLiteral("second episode.flac"));
    library->trackList().loadTracks();
    auto show = library->playlistCatalog().createPlaylist(QStringLiteral("Show"));
    show->addTrack(first->id());
    show->addTrack(second->id());
    ASSERT_TRUE(PlayerFixture::view().save().ok());
    ScriptedSubscriptions target;
    target.playlist = show->id();
    UserDefaults::standard().setValue(QString::fromLatin1(PodcastDiscoverySection::kSourceKey), QStringLiteral("link"));
    ViewFactories::setSectionContent(LibrarySection::podcast, [&target](const AppContext& c) -> QWidget* {
        PodcastDiscoverySection::Dependencies d;
        d.resolveSource = [](QString input, CancellationToken) { return asTyped(std::move(input)); };
        d.target = &target;
        return new PodcastDiscoverySection(c, d);
    });
    auto& shell = keep(new MainWindowShell(shellContext()), QSize(396, 700));
    SettingsManager::shared().setLibraryDrawerSection(QStringLiteral("podcast"));
    settle();
    auto* section = shell.findChild<PodcastDiscoverySection*>();
    ASSERT_NE(section, nullptr);
    section->linkField()->setFocus(Qt::TabFocusReason);
    QTest::keyClicks(section->linkField(), QStringLiteral("https://feeds.example/show"));
    QTest::keyClick(section->linkField(), Qt::Key_Return);
    // The condition itself moves the test clock by calling settle(). Waiting for events alone
    // would leave the drawer's animation standing still.
    ASSERT_TRUE(runEventsUntil([&] {
        settle(0.1);
        return SettingsManager::shared().libraryDrawerSection() == QStringLiteral("playlist") &&
               shell.findChild<PlaylistView*>() != nullptr;
    }));
    settle();
    auto* view = shell.findChild<PlaylistView*>();
    ASSERT_NE(QApplication::focusWidget(), nullptr);
    EXPECT_EQ(QApplication::focusWidget(), view->trackList());
    // Down reaches the second episode only if the first is already current. With no current row it
    // would stop at the first, and the last check would fail.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    drainEvents();
    ASSERT_NE(player->currentTrack(), nullptr);
    EXPECT_EQ(player->currentTrack()->id(), second->id());
}

TEST_F(PlayerWindowShell, ReturnPressesTheFocusedStripButton) {
    auto& shell = keep(new MainWindowShell(shellContext()), QSize(396, 600));
    GlowTextButton* stats = shell.strip()->button(LibrarySection::stats);
    stats->setFocus(Qt::TabFocusReason);
    drainEvents();
    QTest::keyClick(stats, Qt::Key_Return);
    settle();
    EXPECT_EQ(SettingsManager::shared().libraryDrawerSection(), QStringLiteral("stats"));
    // The new button keeps the focus, so Return again collapses the drawer.
    ASSERT_TRUE(shell.strip()->button(LibrarySection::stats)->hasFocus());
    // The button is asked for again and not reused from above: the strip may have replaced it, and
    // the old pointer must not be touched then.
    QTest::keyClick(shell.strip()->button(LibrarySection::stats), Qt::Key_Return);
    settle();
    EXPECT_EQ(SettingsManager::shared().libraryDrawerSection(), QString());
}

TEST_F(PlayerWindowShell, FileDragsHighlightTheWindowAndOnlySupportedFilesAreTaken) {
    auto& shell = keep(new MainWindowShell(shellContext()), QSize(396, 300));
    QWidget* overlay = shell.findChild<QWidget*>(QStringLiteral("dropHighlight"));
    ASSERT_NE(overlay, nullptr);
    // None of the four entries can be played: a folder whose name ends like a song, an existing
    // text file, a song file that does not exist and a remote address. A check of the suffix alone
    // would take several of them.
    const QString folder = dir.path() + QStringLiteral("/album.mp3");
    QDir().mkpath(folder);
    QFile text(dir.path() + QStringLiteral("/notes.txt"));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.close();
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(folder), QUrl::fromLocalFile(text.fileName()),
                  QUrl::fromLocalFile(dir.path() + QStringLiteral("/missing.flac")),
                  QUrl(QStringLiteral("http://example.invalid/a.mp3"))});
    QDragEnterEvent enter(QPoint(100, 100), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&shell, &enter);
    // The highlight comes on for files in general; whether any can be used is decided at the drop.
    EXPECT_TRUE(shell.isMediaDropTargeted());
    EXPECT_TRUE(overlay->isVisible());
    QDragLeaveEvent leave;
    QApplication::sendEvent(&shell, &leave);
    EXPECT_FALSE(shell.isMediaDropTargeted());
    QApplication::sendEvent(&shell, &enter);
    QDropEvent drop(QPointF(100, 100), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&shell, &drop);
    // Nothing usable was dropped, so the event stays unaccepted, which tells the source that
    // nothing was taken. The highlight still has to end.
    EXPECT_FALSE(drop.isAccepted());
    EXPECT_FALSE(shell.isMediaDropTargeted());
    // The overlay may take a moment to disappear, so it is given up to two seconds of event
    // handling.
    runEventsUntil([&] { return overlay->isHidden(); }, 2000);
    EXPECT_TRUE(overlay->isHidden());
}

TEST_F(PlayerWindowShell, SharedToastsShowOverTheWindowBottom) {
    auto& shell = keep(new MainWindowShell(shellContext()), QSize(396, 300));
    ToastManager::shared().show(ToastType::warning, QStringLiteral("No supported media files found"));
    drainEvents();
    const auto views = shell.toasts()->toastViews();
    ASSERT_EQ(views.size(), 1);
    ToastView* toast = views.front();
    EXPECT_TRUE(toast->isVisible());
    // The toast can sit several levels deep, so its position is mapped to the shell before it is
    // compared with the shell's height.
    const QRect at(toast->mapTo(&shell, QPoint(0, 0)), toast->size());
    EXPECT_GT(at.top(), shell.height() / 2);
    EXPECT_LE(at.bottom(), shell.height());
    // Drawn: the card differs from the plain window under it.
    clock.advance(0.5);
    drainEvents();
    const QImage image = shell.grab(at).toImage();
    // The plain colour is taken at the left edge, at the height of the toast, so both samples come
    // from the same part of the window.
    const QColor background = shell.grab(QRect(0, at.top(), 2, 2)).toImage().pixelColor(0, 0);
    int differing = 0;
    // Every second pixel in both directions is enough here. More than 20 differing samples mean
    // that a card was painted and not just laid out.
    for (int y = 0; y < image.height(); y += 2)
        for (int x = 0; x < image.width(); x += 2)
            differing += image.pixelColor(x, y) != background ? 1 : 0;
    EXPECT_GT(differing, 20);
    // The toast manager is shared and outlives this window, so the toast is removed or it would
    // show up in a later test.
    ToastManager::shared().dismiss(toast->item().id);
}

TEST_F(PlayerWindowShell, PinButtonAsksThePinController) {
    auto& shell = keep(new MainWindowShell(shellContext()), QSize(396, 197));
    auto* main = qobject_cast<PlayerMainView*>(shell.playerArea());
    ASSERT_NE(main, nullptr);
    // The player area and the strip fill the window exactly: 169 + 28 = 197.
    EXPECT_EQ(main->height(), 169);
    EXPECT_EQ(shell.strip()->height(), 28);
    QTest::mouseClick(main->titleBar()->pinButton(), Qt::LeftButton);
    // Both ends are checked: the controller has to hold the new state and the title bar has to
    // show it.
    EXPECT_TRUE(manager->pinController().isMainWindowPinned());
    EXPECT_TRUE(main->titleBar()->isPinned());
    QTest::mouseClick(main->titleBar()->pinButton(), Qt::LeftButton);
    EXPECT_FALSE(manager->pinController().isMainWindowPinned());
}

// ---------------------------------------------------------------- main view

TEST_F(PlayerWindowTest, VisualizerModeFollowsTheStoredTextWithoutRewritingJunk) {
    // The first case has nothing stored and must stay first, as the later ones write the key.
    // Names have to match exactly: a capital letter and a trailing space are enough to fall back
    // to the spectrum.
    const struct {
        const char* stored;
        PlayerMainView::VisualizerMode mode;
    } cases[] = {{nullptr, PlayerMainView::VisualizerMode::spectrum},
                 {"albumArt", PlayerMainView::VisualizerMode::albumArt},
                 {"spectrum", PlayerMainView::VisualizerMode::spectrum},
                 {"AlbumArt ", PlayerMainView::VisualizerMode::spectrum}};
    // A fresh file in the fixture's directory, so the first case really finds no stored mode.
    // TearDown resets the standard defaults.
    UserDefaults::setStandard(std::make_unique<UserDefaults>(dir.path() + QStringLiteral("/standard.conf")));
    UserDefaults& defaults = UserDefaults::standard();
    for (const auto& c : cases) {
        if (c.stored)
            defaults.setValue(QStringLiteral("visualizerMode"), QString::fromLatin1(c.stored));
        auto model = std::make_shared<PlayerManagerControls>(*player, *settings);
        auto& view = keep(new PlayerMainView(model, context()), QSize(396, 169));
        EXPECT_EQ(view.visualizerMode(), c.mode) << (c.stored ? c.stored : "(none)");
        if (c.stored) {
            // Falling back must not correct the stored text: the junk value is still there after
            // the view has read it.
            EXPECT_EQ(defaults.stringValue(QStringLiteral("visualizerMode")), QString::fromLatin1(c.stored));
        }
    }
    // A click on the visualizer switches the mode for every main view.
    auto model = std::make_shared<PlayerManagerControls>(*player, *settings);
    auto& a = keep(new PlayerMainView(model, context()), QSize(396, 169));
    auto& b = keep(new PlayerMainView(model, context()), QSize(396, 169));
    // The value left by the loop counts as spectrum, so one click leads to the album art. The
    // second view is not touched and has to follow by itself.
    QTest::mouseClick(a.visualizer(), Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_EQ(a.visualizerMode(), PlayerMainView::VisualizerMode::albumArt);
    EXPECT_EQ(b.visualizerMode(), PlayerMainView::VisualizerMode::albumArt);
    EXPECT_EQ(defaults.stringValue(QStringLiteral("visualizerMode")), QStringLiteral("albumArt"));
    // The meter's box is 36 px shorter at its top than the meter: it sits
    // 18 px above the row's middle.
    const int rowTop = 24 + 8, rowHeight = 169 - rowTop - 6;
    // The row starts at 32 and is 169 - 32 - 6 = 131 px high. The tolerance of 1 px covers the
    // whole-number halving.
    const int centred = rowTop + (rowHeight - a.volume()->height()) / 2;
    EXPECT_NEAR(centred - a.volume()->y(), 18, 1);
}

// Right to left, the disc moves to the right: the meter goes to the left
// instead of under it.
TEST_F(PlayerWindowTest, TheMeterKeepsClearOfTheDiscInBothDirections) {
    auto model = std::make_shared<PlayerManagerControls>(*player, *settings);
    auto& view = keep(new PlayerMainView(model, context()), QSize(396, 169));
    // The same view is switched from one direction to the other, so the layout has to react to a
    // change and not just be right when it is built.
    for (const Qt::LayoutDirection direction : {Qt::RightToLeft, Qt::LeftToRight}) {
        view.setLayoutDirection(direction);
        drainEvents();
        const QRect meter = view.volume()->geometry();
        // Both rectangles have to be in the view's coordinates before they can be compared, so the
        // disc is mapped up from wherever it sits.
        const QRect disc = QRect(view.visualizer()->mapTo(&view, QPoint(0, 0)), view.visualizer()->size());
        EXPECT_FALSE(meter.intersects(disc)) << (direction == Qt::RightToLeft ? "right to left" : "left to right");
        if (direction == Qt::RightToLeft)
            EXPECT_LT(meter.right(), disc.left());
        else
            EXPECT_GT(meter.left(), disc.right());
    }
}

TEST_F(PlayerWindowTest, APlayingEpisodeShowsItsFeedCoverInTheVisualizer) {
    const QByteArray jpeg = makeJPEG(300, 300);
    LoopbackHttpServer server;
    server.on(QStringLiteral("/show/cover.jpg"), HttpResponse{200, {{"Content-Type", "image/jpeg"}}, jpeg});
    // The track is put together by hand because its address is on the test server and there is no
    // file on disk.
    auto episode = std::make_shared<Track>();
    episode->setId(QUuid::createUuid());
    episode->setTitle(QStringLiteral("Episode 7"));
    episode->setIsPodcastEpisode(true);
    episode->setFileURLString(server.url(QStringLiteral("/show/7.mp3")).toString());
    episode->setPodcastImageURLString(server.url(QStringLiteral("/show/cover.jpg")).toString());
    player->setQueue({episode}, 0, std::nullopt, false, std::nullopt);
    UserDefaults::setStandard(std::make_unique<UserDefaults>(dir.path() + QStringLiteral("/standard.conf")));
    // Set before the view is built, because the view takes its mode from the stored text at that
    // point.
    UserDefaults::standard().setValue(QStringLiteral("visualizerMode"), QStringLiteral("albumArt"));
    auto model = std::make_shared<PlayerManagerControls>(*player, *settings);
    auto& view = keep(new PlayerMainView(model, context()), QSize(396, 169));
    VisualizerView* visualizer = view.visualizerView();
    ASSERT_TRUE(runEventsUntil([&] { return visualizer->currentArtworkData().has_value(); }, 10000))
        << "the cover never arrived";
    // Bytes alone are not enough: they have to decode into an image. The optional can be read here
    // because the wait above is an assertion.
    EXPECT_FALSE(QImage::fromData(*visualizer->currentArtworkData()).isNull());
    EXPECT_FALSE(visualizer->showsPlaceholderSymbol());
    EXPECT_GE(server.requestCount(), 1);
}

// ---------------------------------------------------------------- status popover

TEST_F(PlayerWindowTest, StatusRowsFollowTheCurrentTrackAndDropStaleCovers) {
    // The view is opened with nothing queued, which has texts of its own. These differ from the
    // ones for a track without a title or artist.
    auto& view = keep(new StatusBarView(context()), QSize(250, 200));
    EXPECT_EQ(view.titleText(), QStringLiteral("No Track Playing"));
    EXPECT_EQ(view.subtitleText(), QStringLiteral("Press play to start"));
    auto untitled = std::make_shared<Track>();
    untitled->setId(QUuid::createUuid());
    player->setQueue({untitled}, 0, std::nullopt, false, std::nullopt);
    drainEvents();
    EXPECT_EQ(view.titleText(), QStringLiteral("Unknown Title"));
    EXPECT_EQ(view.subtitleText(), QStringLiteral("Unknown Artist"));

    auto corrupt = track(QStringLiteral("corrupt.flac"));
    corrupt->setTitle(QStringLiteral("<b>Line\nbreak</b>"));
    // Begins like a PNG but cannot be decoded, so the artwork has to be judged by the result and
    // not by the first bytes.
    corrupt->setArtworkData(QByteArray("\x89PNG not really", 15));
    // One cover is square and the other is wider than high. Their shapes tell them apart even
    // after scaling.
    QImage small(40, 40, QImage::Format_RGB32);
    small.fill(Qt::red);
    QImage big(300, 200, QImage::Format_RGB32);
    big.fill(Qt::blue);
    auto first = track(QStringLiteral("first.flac"));
    first->setArtworkData(makePNG(small));
    auto second = track(QStringLiteral("second.flac"));
    second->setArtworkData(makePNG(big));
    player->setQueue({corrupt, first, second}, 0, std::nullopt, false, std::nullopt);
    drainEvents();
    EXPECT_EQ(view.titleText(), QStringLiteral("<b>Line break</b>"));  // plain, one line
    // A condition that never comes true makes this a plain wait of 200 ms, time enough for a
    // decode that should yield nothing.
    runEventsUntil([] { return false; }, 200);
    EXPECT_FALSE(view.artwork()->resolvedImage());  // the placeholder, not an empty square
    // Two changes follow each other with no events handled in between, so the load for the first
    // cover can still be running when the second is asked for.
    player->setQueue({corrupt, first, second}, 1, std::nullopt, true, std::nullopt);
    player->setQueue({corrupt, first, second}, 2, std::nullopt, true, std::nullopt);
    ASSERT_TRUE(runEventsUntil([&] { return view.artwork()->resolvedImage().has_value(); }));
    // Waits once more after the cover has appeared, to give a late result of the first load the
    // chance to overwrite it.
    runEventsUntil([] { return false; }, 200);
    const QPixmap shown = *view.artwork()->resolvedImage();
    EXPECT_GT(shown.width(), shown.height());  // the second cover, not the stale first
}

TEST_F(PlayerWindowTest, StatusTransportActsOnThePlayer) {
    lettered(3);
    auto& view = keep(new StatusBarView(context()), QSize(250, 200));
    // Goes from the first of three tracks to the second and back, so neither press runs into an
    // end of the queue.
    QTest::mouseClick(view.nextButton(), Qt::LeftButton);
    drainEvents();
    EXPECT_EQ(player->state().currentIndex(), 1);
    QTest::mouseClick(view.previousButton(), Qt::LeftButton);
    drainEvents();
    EXPECT_EQ(player->state().currentIndex(), 0);
    ASSERT_TRUE(view.menuRow(2));
    EXPECT_EQ(view.menuRow(0)->text(), QStringLiteral("Open Player"));
    EXPECT_EQ(view.menuRow(2)->text(), QStringLiteral("Quit"));
}

// ---------------------------------------------------------------- statistics page

class PlayerWindowStats : public PlayerWindowTest {
protected:
    // Stores one completed listen at the fixed time below. The artist is set but no album is,
    // which the test of the empty lists relies on.
    void record(const QString& title, double seconds) {
        auto t = track(title + QStringLiteral(".flac"));
        t->setArtist(QStringLiteral("Ann"));
        ASSERT_TRUE(stats->recordListening(ListeningStatsTrackSnapshot::make(*t), seconds, true, now()));
    }
    // A fixed time used both for recording and for the page, so the records fall in the periods
    // shown whenever the test runs.
    static QDateTime now() { return QDateTime(QDate(2026, 4, 2), QTime(12, 0), QTimeZone::utc()); }
    ListeningStatsView& show() {
        auto* view = new ListeningStatsView(context(), stats.get(), [] { return now(); });
        auto& v = keep(view, QSize(396, 600));
        // Reading the figures is asynchronous, so the page is returned after its first reload has
        // ended. An EXPECT is used because ASSERT cannot be used in a function that returns a
        // value.
        EXPECT_TRUE(runEventsUntil([&] { return v.completedReloads() >= 1; }));
        return v;
    }
    // Counts the daily records in the store itself, so a test need not rely on what the page
    // shows.
    int rows() { return PlayerFixture::view().count<ListeningStatsDaily>(); }
};

TEST_F(PlayerWindowStats, ShowsFiguresAndEmptyLists) {
    auto& empty = show();
    EXPECT_EQ(empty.shownTexts().count(QStringLiteral("No listening records yet.")), 3);
    EXPECT_EQ(empty.shownTexts().count(QStringLiteral("<1m")), 9);  // three totals, six splits
    // 7500 s is 125 minutes, which the page writes as 2h 5m.
    record(QStringLiteral("Song"), 7500);
    auto& view = show();
    const QStringList texts = view.shownTexts();
    EXPECT_TRUE(texts.contains(QStringLiteral("Song.flac")));
    EXPECT_TRUE(texts.contains(QStringLiteral("2h 5m")));
    EXPECT_EQ(texts.count(QStringLiteral("No listening records yet.")), 1);  // no album
}

TEST_F(PlayerWindowStats, CancelKeepsRecordsAndEraseEmptiesThePage) {
    record(QStringLiteral("Song"), 600);
    auto& view = show();
    // The question is replaced by a function that answers at once. A real dialog would wait for a
    // person and hold up the test.
    view.setConfirmation([](QWidget*) { return false; });
    QTest::mouseClick(view.clearButton(), Qt::LeftButton);
    EXPECT_EQ(rows(), 1);
    view.setConfirmation([](QWidget*) { return true; });
    // The count is taken before the click, so the wait further down cannot be satisfied by the
    // reload from opening the page.
    const int before = view.completedReloads();
    QTest::mouseClick(view.clearButton(), Qt::LeftButton);
    // The store is empty as soon as the click returns, while the page catches up with a later
    // reload.
    EXPECT_EQ(rows(), 0);
    ASSERT_TRUE(runEventsUntil([&] { return view.completedReloads() > before; }));
    EXPECT_EQ(view.dashboard(), ListeningStatsDashboard::empty());
}

TEST_F(PlayerWindowStats, OnlyTheNewestReloadPublishes) {
    record(QStringLiteral("Song"), 600);
    auto& view = show();
    const int before = view.completedReloads();
    view.reload();  // begun before the erase (it may also end before the next starts)
    ASSERT_TRUE(stats->clearAll());
    view.reload();
    // Waits for the content and not for a number of reloads, because the first read may or may not
    // finish on its own.
    ASSERT_TRUE(runEventsUntil([&] { return view.dashboard() == ListeningStatsDashboard::empty(); }));
    // The read begun before the erase never comes back over it.
    runEventsUntil([] { return false; }, 300);
    // Two reloads were asked for, so two more at most can complete. A read that was overtaken need
    // not be counted.
    EXPECT_LE(view.completedReloads(), before + 2);
    EXPECT_EQ(view.dashboard(), ListeningStatsDashboard::empty());
}

TEST_F(PlayerWindowStats, TurningRecordingOffKeepsTheFiguresAndReloads) {
    record(QStringLiteral("Song"), 600);
    auto& view = show();
    const int before = view.completedReloads();
    // One click has to store the setting and start a reload. The song recorded earlier must still
    // be listed after that reload.
    view.recordingToggle()->click();
    EXPECT_FALSE(settings->listeningStatsEnabled());
    ASSERT_TRUE(runEventsUntil([&] { return view.completedReloads() > before; }));
    EXPECT_EQ(view.dashboard().topSongs.size(), 1);
}

}  // namespace
}  // namespace corvanel::test
