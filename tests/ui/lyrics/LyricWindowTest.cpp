/*
 * Exercises the lyric window end to end and then the line-painting host alone. The window tests
 * share a fixture's player, lyrics manager, settings and context: they load a track, build a view
 * on that context, let events run, and compare the panel, the scroller's engine or named child
 * widgets with what is expected. File reads happen off the main thread, so their results are
 * awaited with runEventsUntil before being checked. The host tests need no player: they feed
 * lyrics and times directly, move a fake clock, and judge by grabbed pixels, offsets and paint
 * counts. A last test writes pictures to a folder when asked.
 */
#include "ui/lyrics/LyricWindowFixture.h"

#include "app/SectionHosts.h"
#include "app/WindowManager.h"
#include "app/WindowPinController.h"
#include "lyrics/LyricsIdentifier.h"
#include "lyrics/LyricsManager.h"
#include "lyrics/LyricsProviderProtocol.h"
#include "model/NetworkStatusMonitor.h"
#include "platform/files/AppPaths.h"
#include "support/FakeNetworkPathMonitor.h"
#include "support/FakeWindowSystem.h"
#include "support/MediaFixtures.h"
#include "ui/kit/FileDialogs.h"
#include "ui/kit/FrameTicker.h"
#include "ui/kit/GlowIconButton.h"
#include "ui/kit/ThemeTokens.h"
#include "ui/kit/TitleBarView.h"
#include "ui/lyrics/LyricDropDelegate.h"
#include "ui/lyrics/LyricExport.h"
#include "ui/lyrics/LyricLayerHostView.h"
#include "ui/lyrics/LyricView.h"

#include <QBoxLayout>
#include <QDir>
#include <QLabel>
#include <QToolButton>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QSignalSpy>
#include <QThreadPool>
#include <QTest>
#include <sys/stat.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/unsynchronizedlyricsframe.h>

namespace corvanel {
namespace {

using namespace test;

class LyricWindowTest : public LyricWindowFixture {
protected:
    // The base fixture comes first. useLyrics() then supplies the manager behind `lyrics`, which
    // drop() and the tests dereference without a null check.
    void SetUp() override {
        LyricWindowFixture::SetUp();
        useLyrics();
    }
    // A file that cannot be opened reads as empty, so comparing it with a non-empty text fails the
    // expectation instead of stopping the test.
    static QByteArray readAll(const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // Line i starts at 1 + i * step seconds, cut to a whole second and padded to two digits. With
    // the defaults and "la" this gives [00:01.00]la 0, [00:03.00]la 1, [00:05.00]la 2 and
    // [00:07.00]la 3. The minute is fixed at 00, so count and step have to keep the last start
    // below 60.
    static QByteArray lrc(const QString& word, int count = 4, double step = 2) {
        QByteArray out;
        for (int i = 0; i < count; ++i)
            out += QStringLiteral("[00:%1.00]%2 %3\n").arg(int(1 + i * step), 2, 10, QLatin1Char('0')).arg(word).arg(i).toUtf8();
        return out;
    }
    // expectTaken is the result of performDrop, which says whether the drop was accepted and not
    // whether lyrics came of it: files of a wrong type are taken too and only logged. An import
    // may still be running after both drains, so callers that expect lyrics have to wait for them.
    void drop(const QList<QUrl>& urls, bool expectTaken) {
        QMimeData data;
        data.setUrls(urls);
        const LyricDropDelegate delegate(player.get(), lyrics.get());
        EXPECT_EQ(delegate.performDrop(&data), expectTaken);
        drainEvents();
        drainEvents();
    }

};

TEST_F(LyricWindowTest, DropImportsLyricFilesOnlyForATrack) {
    // The upper-case suffix is deliberate: this same file must import further down, so the check
    // on the type has to ignore case.
    const QString song = writeFile(QStringLiteral("Song.LRC"), lrc(QStringLiteral("la")));
    const QString notes = writeFile(QStringLiteral("notes.txt"), "hello");
    const QString bare = writeFile(QStringLiteral("README"), "x");
    drop({QUrl::fromLocalFile(song)}, false);  // nothing loaded in the player
    EXPECT_FALSE(lyrics->currentLyrics());

    auto t = playing(QStringLiteral("a.flac"));
    LyricView view(context, nullptr, defaults.get());
    view.resize(400, 585);
    view.show();
    drainEvents();
    EXPECT_EQ(view.panel(), LyricViewLogic::Panel::noLyrics);

    drop({QUrl::fromLocalFile(notes)}, true);
    EXPECT_TRUE(console.contains(QStringLiteral("Invalid file type: expected .lrc/.srt/.vtt, got .txt")));
    drop({QUrl::fromLocalFile(bare)}, true);
    // A name without a dot has an empty suffix, so the message ends right after "got .". That text
    // is also the beginning of the .txt message logged just before, so only a match on the whole
    // line proves this one was written.
    EXPECT_TRUE(console.lines.contains(QStringLiteral("Invalid file type: expected .lrc/.srt/.vtt, got .")));
    const QString fifo = dir.path() + QStringLiteral("/pipe.lrc");
    // Nothing ever opens the writing end, and opening a pipe for reading waits for a writer. The
    // assertion matters because, without the pipe, the drop would only be testing a missing path.
    ASSERT_EQ(mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
    drop({QUrl::fromLocalFile(fifo)}, true);  // refused unread: this would block otherwise
    EXPECT_FALSE(lyrics->currentLyrics());

    // Two files in one drop, the lyric file first: its lines must end up in the view even though
    // the other file has a type that is refused on its own.
    drop({QUrl::fromLocalFile(song), QUrl::fromLocalFile(notes)}, true);
    ASSERT_TRUE(runEventsUntil([&] { return lyrics->currentLyrics().has_value(); }));
    EXPECT_EQ(lyrics->currentLyrics()->id, lyricsIdentifier(*t));
    EXPECT_EQ(view.panel(), LyricViewLogic::Panel::lyrics);
    EXPECT_EQ(view.scroller()->engine().lyrics()->lines.first().text, QStringLiteral("la 0"));
}

TEST_F(LyricWindowTest, CachedLyricsFollowATrackChangeWhileTheWindowIsOpen) {
    settings->setWindowLyricVisible(true);
    auto a = track(QStringLiteral("a.flac"), 60);
    auto b = track(QStringLiteral("b.flac"), 60);
    // Both tracks get cached lyrics before playback starts, each stored under the identifier of
    // its own track, so the lookup has something to find for either one. The first line's text,
    // "alpha" or "beta", later tells which track is on show.
    for (const auto& [t, word] : {std::pair{a, QStringLiteral("alpha")}, std::pair{b, QStringLiteral("beta")}}) {
        Lyrics l;
        l.id = lyricsIdentifier(*t);
        l.lines << LyricLine{1, word, std::nullopt} << LyricLine{3, word + QStringLiteral(" 2"), std::nullopt};
        ASSERT_TRUE(lyrics->cacheStore().saveLyricsToCache(l.withOrigin(Lyrics::Origin::manualImport), *t));
    }
    player->setQueue({a, b}, 0, std::nullopt, false, std::nullopt);
    ASSERT_TRUE(playAndWait());
    LyricView view(context, nullptr, defaults.get());
    view.resize(400, 585);
    view.show();
    ASSERT_TRUE(runEventsUntil([&] { return view.panel() == LyricViewLogic::Panel::lyrics; }));
    EXPECT_EQ(view.scroller()->engine().lyrics()->lines.first().text, QStringLiteral("alpha"));
    player->playNext();
    // The panel may read `lyrics` for the old track as well as for the new one, so the wait is on
    // the text itself. The engine can be without lyrics between the two tracks, hence the null
    // test before the first line is read.
    ASSERT_TRUE(runEventsUntil([&] {
        return view.scroller()->engine().lyrics() &&
               view.scroller()->engine().lyrics()->lines.first().text == QStringLiteral("beta");
    }));
    EXPECT_EQ(view.panel(), LyricViewLogic::Panel::lyrics);
}

// Saving and clearing succeed for any track, playing or not, but only changes to the playing one
// may reach currentLyrics() and the panel. The test tries a save for each track and then a clear
// for the one that is not playing.
TEST_F(LyricWindowTest, LyricsOfAnotherTrackNeverShow) {
    auto a = playing(QStringLiteral("a.flac"));
    LyricView view(context, nullptr, defaults.get());
    view.show();
    drainEvents();
    auto other = track(QStringLiteral("other.flac"), 60);
    // The manager keeps what is stored for another track to itself.
    EXPECT_TRUE(lyrics->saveUserLyrics({TimedSubtitleLine{1, 2, QStringLiteral("x"), std::nullopt}}, *other,
                                       Lyrics::Origin::edited, std::nullopt));
    EXPECT_FALSE(lyrics->currentLyrics());
    EXPECT_NE(view.panel(), LyricViewLogic::Panel::lyrics);
    // No events are drained between this save and the check of the panel, so the view has to
    // follow the manager within the call itself.
    EXPECT_TRUE(lyrics->saveUserLyrics({TimedSubtitleLine{1, 2, QStringLiteral("mine"), std::nullopt}}, *a,
                                       Lyrics::Origin::edited, std::nullopt));
    EXPECT_EQ(view.panel(), LyricViewLogic::Panel::lyrics);
    // Clearing another track's lyrics leaves the shown ones alone.
    EXPECT_TRUE(lyrics->clearUserLyrics(*other));
    EXPECT_TRUE(lyrics->currentLyrics());
}

// The window's lookup reads the song's file on a worker; when the manager goes
// before the read ends, what the read finds goes nowhere, not even to a new
// manager that took the old one's place.
TEST_F(LyricWindowTest, ALookupOutlivingItsManagerPublishesNothing) {
    // Sharing the song's base name makes this file the one the lookup can find. Without it there
    // would be nothing to publish and the test would pass for the wrong reason.
    writeFile(QStringLiteral("a.lrc"), lrc(QStringLiteral("late")));
    playing(QStringLiteral("a.flac"));
    {
        LyricView view(context, nullptr, defaults.get());
        view.show();
        // The context holds a plain pointer, so it is cleared before the manager is destroyed. The
        // view lives on to the end of the block, which means that its destructor also has to cope
        // with the manager being gone.
        context.lyrics = nullptr;
        lyrics.reset();
    }
    useLyrics();
    LyricsTrackInfo stream;
    stream.title = QStringLiteral("Radio");
    stream.isLiveStream = true;
    stream.lyricsID = QStringLiteral("radio");
    // Loading a live stream finishes before the call returns, which the next assertion confirms.
    // The new manager therefore has no load of its own pending, and any change counted from here
    // on could only come from the old lookup.
    QCoro::Task<> own = lyrics->loadLyrics(stream);
    ASSERT_TRUE(own.isReady());
    QSignalSpy changed(lyrics.get(), &LyricsManager::currentLyricsChanged);
    // Every step of the read runs on the shared pool, one after another.
    for (int step = 0; step < 8; ++step) {
        // Waiting covers only the work already handed to the pool. Draining delivers its result to
        // the main thread, which may queue the next step, so the two alternate, and eight rounds
        // put a bound on the whole chain.
        QThreadPool::globalInstance()->waitForDone();
        drainEvents();
    }
    EXPECT_EQ(changed.count(), 0);
    EXPECT_FALSE(lyrics->currentLyrics());
}

// Which panel shows depends on the track and the transparent setting: no track gives the default
// text, a track without lyrics gives the no-lyrics panel, and transparency turns that back into
// the default text and hides the import button. Switching the setting off must restore the earlier
// panel.
TEST_F(LyricWindowTest, StatePanelsAndTransparency) {
    LyricView view(context, nullptr, defaults.get());
    view.show();
    drainEvents();
    EXPECT_EQ(view.panel(), LyricViewLogic::Panel::defaultText);
    auto t = playing(QStringLiteral("a.flac"));
    drainEvents();
    EXPECT_EQ(view.panel(), LyricViewLogic::Panel::noLyrics);
    EXPECT_TRUE(view.findChild<QPushButton*>(QStringLiteral("lyricImportButton"))->isVisible());
    settings->setLyricWindowTransparent(true);
    EXPECT_EQ(view.panel(), LyricViewLogic::Panel::defaultText);
    EXPECT_FALSE(view.findChild<QPushButton*>(QStringLiteral("lyricImportButton"))->isVisible());
    settings->setLyricWindowTransparent(false);
    EXPECT_EQ(view.panel(), LyricViewLogic::Panel::noLyrics);
    EXPECT_GE(view.minimumWidth(), 320);
    EXPECT_GE(view.minimumHeight(), 300);
}

TEST_F(LyricWindowTest, TheTransparentLyricWindowHasNoHeaderOrDivider) {
    FakeWindowSystem windows;
    // The host drops its chrome only when a compositor is present, so this has to be on before the
    // host is built. Declaring the fake first also makes it outlive both hosts.
    windows.compositor = true;
    DetachedSectionWindowHost host(LibrarySection::lyrics, context);
    host.resize(396, 585);
    host.show();
    QWidget* divider = host.findChild<QWidget*>(QStringLiteral("sectionDivider"));
    ASSERT_TRUE(divider);
    EXPECT_TRUE(host.header()->isVisible());
    EXPECT_TRUE(divider->isVisible());
    settings->setLyricWindowTransparent(true);
    EXPECT_FALSE(host.header()->isVisible());
    EXPECT_FALSE(divider->isVisible());
    settings->setLyricWindowTransparent(false);
    EXPECT_TRUE(host.header()->isVisible());
    // Other sections keep their chrome.
    settings->setLyricWindowTransparent(true);
    // This host is built while transparency is already on, so its header shows that the setting is
    // applied to the lyrics section and not to every detached window.
    DetachedSectionWindowHost queue(LibrarySection::queue, context);
    queue.show();
    EXPECT_TRUE(queue.header()->isVisible());
}

TEST_F(LyricWindowTest, WithoutACompositorTheTransparentWindowStaysOpaque) {
    FakeWindowSystem windows;  // no compositor: nothing would show through
    // The setting is switched on before the host exists, so the test covers the state a window
    // opens in rather than a later change.
    settings->setLyricWindowTransparent(true);
    DetachedSectionWindowHost host(LibrarySection::lyrics, context);
    host.resize(396, 585);
    host.show();
    drainEvents();
    EXPECT_TRUE(host.header()->isVisible());
    EXPECT_FALSE(host.testAttribute(Qt::WA_TranslucentBackground));
    // The theme's background fills the window, never black.
    const QImage image = host.grab().toImage();
    // The sample lies halfway across and four pixels above the bottom edge: x = 198 and y = 581
    // for a 396 x 585 image. rgb() leaves alpha out, so the comparison is about the colour alone.
    const QColor corner = image.pixelColor(image.width() / 2, image.height() - 4);
    EXPECT_EQ(corner.rgb(), AppContext::color(context.theme.backgroundHex).rgb());
}

TEST_F(LyricWindowTest, MenuImportExportAndFontSize) {
    {
        LyricView empty(context, nullptr, defaults.get());
        // The caller owns the menu. The test builds a fresh one after every change, to read the
        // enabled and checked items as they are at that moment. With no track loaded, the items
        // that act on a track's lyrics are disabled, while the transparency switch depends on no
        // track.
        std::unique_ptr<QMenu> menu(empty.buildContextMenu());
        for (const char* key : {"ios.lyricsManagement.title", "lyric.contextMenu.importLocal",
                                "lyric.contextMenu.searchOnline", "lyricView.exportLyrics"})
            EXPECT_FALSE(menu->findChild<QAction*>(QString::fromLatin1(key))->isEnabled()) << key;
        EXPECT_TRUE(menu->findChild<QAction*>(QStringLiteral("lyric.contextMenu.transparentMode"))->isEnabled());
    }
    auto t = playing(QStringLiteral("a.flac"));
    LyricView view(context, nullptr, defaults.get());
    view.show();
    drainEvents();
    // The fake dialog replies with this path, so triggering the import runs straight through
    // without a person choosing a file.
    dialogs->answer = writeFile(QStringLiteral("pick.lrc"), lrc(QStringLiteral("picked")));
    std::unique_ptr<QMenu> menu(view.buildContextMenu());
    menu->findChild<QAction*>(QStringLiteral("lyric.contextMenu.importLocal"))->trigger();
    // Read off the main thread, then shown.
    ASSERT_TRUE(runEventsUntil([&] { return view.panel() == LyricViewLogic::Panel::lyrics; }));

    const QString out = dir.path() + QStringLiteral("/out.lrc");
    // The target already exists, so the export has to replace its content. Comparing the whole
    // file afterwards would reveal any old text left before or after the new lines.
    writeFile(QStringLiteral("out.lrc"), "old content");
    t->setTitle(QString());  // proposes "Unknown - Unknown.lrc"
    dialogs->answer = out;
    menu.reset(view.buildContextMenu());
    menu->findChild<QAction*>(QStringLiteral("lyricView.exportLyrics"))->trigger();
    EXPECT_EQ(dialogs->lastProposedName, QStringLiteral("Unknown - Unknown.lrc"));
    EXPECT_EQ(readAll(out), lyrics->currentLyrics()->lrcText().toUtf8());
    EXPECT_TRUE(console.contains(QStringLiteral("Successfully exported lyrics to: ") + out));
    EXPECT_FALSE(LyricExport::write(*lyrics->currentLyrics(), dir.path()));  // a folder: refused
    EXPECT_TRUE(console.contains(QStringLiteral("Failed to export lyrics: ")));

    menu.reset(view.buildContextMenu());
    QMenu* sizes = menu->findChild<QMenu*>(QStringLiteral("lyric.fontSize.label"));
    ASSERT_TRUE(sizes);
    EXPECT_TRUE(sizes->findChild<QAction*>(QStringLiteral("lyric.fontSize.medium"))->isChecked());
    // Measured while medium is still checked. The small size must then be stored in the defaults
    // handed to the view and also make the engine's lines lower at once, without a new view.
    const double before = view.scroller()->engine().lineHeight();
    sizes->findChild<QAction*>(QStringLiteral("lyric.fontSize.small"))->trigger();
    EXPECT_EQ(defaults->doubleValue(QStringLiteral("lyricFontSize"), 0), 12.5);
    EXPECT_LT(view.scroller()->engine().lineHeight(), before);  // rebuilt with the new size
    menu.reset(view.buildContextMenu());
    sizes = menu->findChild<QMenu*>(QStringLiteral("lyric.fontSize.label"));
    // Counting the checked items catches a menu that ticks the new size but leaves medium ticked
    // beside it; looking at the small item alone would miss that.
    int checked = 0;
    for (QAction* a : sizes->actions())
        checked += a->isChecked() ? 1 : 0;
    EXPECT_EQ(checked, 1);
    EXPECT_TRUE(sizes->findChild<QAction*>(QStringLiteral("lyric.fontSize.small"))->isChecked());

    menu.reset(view.buildContextMenu());
    menu->findChild<QAction*>(QStringLiteral("lyric.contextMenu.transparentMode"))->trigger();
    EXPECT_TRUE(settings->lyricWindowTransparent());
    menu.reset(view.buildContextMenu());
    // Once the window is transparent, the menu offers an item under another key that brings the
    // background back, and finding it proves the menu follows the setting.
    EXPECT_TRUE(menu->findChild<QAction*>(QStringLiteral("lyric.contextMenu.showBackground")));
}

TEST_F(LyricWindowTest, SpacePlaysAndPauses) {
    playing(QStringLiteral("a.flac"));
    LyricView view(context, nullptr, defaults.get());
    view.show();
    QApplication::setActiveWindow(&view);
    drainEvents();
    QTest::keyClick(&view, Qt::Key_Space);
    // Playback changes state some time after the key press. Waiting for the pause before pressing
    // again keeps the second press from acting on a player that still counts as playing.
    EXPECT_TRUE(runEventsUntil([&] { return !player->playbackState().isPlaying(); }));
    QTest::keyClick(&view, Qt::Key_Space);
    EXPECT_TRUE(runEventsUntil([&] { return player->playbackState().isPlaying(); }));
}

// The host on its own: the lit line in the accent at 51 %, no frames while paused.
TEST_F(LyricWindowTest, TitleBarAndItsPinFollowTheWindowsLevel) {
    WindowManager windows(settings.get());
    // The manager lives on this test's stack and the context only borrows it, so the pointer is
    // set back to null at the end, before the manager is destroyed and while the fixture's context
    // still exists.
    context.windowManager = &windows;
    WindowPinController& pins = windows.pinController();
    LyricView view(context, nullptr, defaults.get());
    view.resize(400, 585);
    view.show();
    drainEvents();
    TitleBarView* bar = view.titleBar();
    ASSERT_TRUE(bar);
    EXPECT_TRUE(bar->isVisible());
    ASSERT_TRUE(bar->pinButton());
    EXPECT_FALSE(bar->minimizeButton());
    EXPECT_TRUE(view.findChild<QWidget*>(QStringLiteral("lyricTitleDivider"))->isVisible());
    QLabel* title = nullptr;
    for (QLabel* label : bar->findChildren<QLabel*>())
        if (label->text() == QStringLiteral("Kavio"))
            title = label;
    EXPECT_TRUE(title) << "the bar's title reads Kavio";

    // One row of the pin rule. The pin shows pinned when either the main window or the lyrics
    // section is pinned. A click on a shown pin removes the section's own pin, and a click on an
    // unshown one sets it.
    struct Step {
        const char* name;
        bool mainPinned;
        bool lyricsPinned;
        bool shown;               // what the pin shows
        bool lyricsPinnedAfter;   // after one click on it
    };
    const Step steps[] = {
        {"neither", false, false, false, true},
        {"own pin", false, true, true, false},
        // The main window's pin carries the lyric window: shown pinned, and a
        // click only asks to unpin the lyrics section, so it keeps floating.
        {"main pin", true, false, true, false},
        {"both", true, true, true, false},
    };
    // Each row sets both pins itself, so what the previous row's click left behind cannot leak in.
    // For "main pin" the section is not pinned to begin with: the click asks to unpin it, nothing
    // changes, and the main window's pin still holds the lyric window up.
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        pins.setMainWindowPinned(step.mainPinned);
        pins.setSectionPinned(LibrarySection::lyrics, step.lyricsPinned);
        EXPECT_EQ(view.isPinned(), step.shown);
        EXPECT_EQ(bar->isPinned(), step.shown);
        EXPECT_EQ(pins.windowLevel(LibrarySection::lyrics) == WindowPinController::kFloatingLevel, step.shown);
        QTest::mouseClick(bar->pinButton(), Qt::LeftButton);
        EXPECT_EQ(pins.pinnedSections().contains(LibrarySection::lyrics), step.lyricsPinnedAfter);
    }
    // The last row leaves the main window pinned. Both pins are released here, since the detached
    // host below is expected to start out unpinned.
    pins.setMainWindowPinned(false);
    pins.setSectionPinned(LibrarySection::lyrics, false);

    // Transparent: neither the bar nor its divider.
    settings->setLyricWindowTransparent(true);
    EXPECT_FALSE(bar->isVisible());
    EXPECT_FALSE(view.findChild<QWidget*>(QStringLiteral("lyricTitleDivider"))->isVisible());
    settings->setLyricWindowTransparent(false);
    EXPECT_TRUE(bar->isVisible());

    // In its own section window the host draws the header: the view's bar is
    // gone, and the host's pin follows the same rule.
    {
        FakeWindowSystem windowSystem;
        DetachedSectionWindowHost host(LibrarySection::lyrics, context);
        host.resize(396, 585);
        host.show();
        drainEvents();
        // The host shows no lyric view of its own here (no view factories
        // in this test); where one is hosted, its bar hides itself as above.
        if (auto* inner = host.findChild<LyricView*>()) {
            EXPECT_FALSE(inner->titleBar()->isVisible());
            EXPECT_FALSE(inner->findChild<QWidget*>(QStringLiteral("lyricTitleDivider"))->isVisible());
        }
        QToolButton* pin = host.header()->button(QStringLiteral("pin"));
        ASSERT_TRUE(pin);
        EXPECT_FALSE(pin->property("pinned").toBool());
        pins.setMainWindowPinned(true);
        EXPECT_TRUE(pin->property("pinned").toBool());
        EXPECT_EQ(pin->toolTip(), context.text(QStringLiteral("lyric.contextMenu.unpin")));
        // With only the main window pinned, the click takes away a section pin that was not there,
        // so the button must go on showing pinned. Once the main pin is released, the same click
        // sets the section's pin instead.
        QTest::mouseClick(pin, Qt::LeftButton);
        EXPECT_FALSE(pins.pinnedSections().contains(LibrarySection::lyrics));
        EXPECT_TRUE(pin->property("pinned").toBool());
        pins.setMainWindowPinned(false);
        EXPECT_FALSE(pin->property("pinned").toBool());
        QTest::mouseClick(pin, Qt::LeftButton);
        EXPECT_TRUE(pins.pinnedSections().contains(LibrarySection::lyrics));
        EXPECT_TRUE(pin->property("pinned").toBool());
        // The stage's pin is its own alone.
        pins.setMainWindowPinned(true);
        DetachedSectionWindowHost stage(LibrarySection::stage, context);
        EXPECT_FALSE(stage.header()->button(QStringLiteral("pin"))->property("pinned").toBool());
    }
    pins.setMainWindowPinned(false);
    pins.setSectionPinned(LibrarySection::lyrics, false);
    context.windowManager = nullptr;
}

TEST_F(LyricWindowTest, NoLyricsPanelSymbolsRulesAndTextSizes) {
    auto t = playing(QStringLiteral("a.flac"));
    LyricView view(context, nullptr, defaults.get());
    view.resize(400, 585);
    view.show();
    drainEvents();
    ASSERT_EQ(view.panel(), LyricViewLogic::Panel::noLyrics);
    auto child = [&](const char* name) { return view.findChild<QWidget*>(QString::fromLatin1(name)); };
    // The lookup is by object name and type together, so it gives null when a widget of that name
    // is not a QLabel. The rows and rules that are plain widgets go through `child` instead.
    auto label = [&](const char* name) { return view.findChild<QLabel*>(QString::fromLatin1(name)); };
    const QColor secondary = AppContext::color(context.theme.secondaryTextHex);

    // The symbol over the text: 32 pt, secondary colour at half opacity.
    QLabel* symbol = label("lyricNoLyricsSymbol");
    ASSERT_TRUE(symbol);
    EXPECT_TRUE(symbol->isVisible());
    const QPixmap pixmap = symbol->pixmap();
    ASSERT_FALSE(pixmap.isNull());
    // The size is taken in device-independent units, so it is 32 x 32 on a scaled screen too,
    // where the pixmap itself holds more pixels.
    EXPECT_EQ(pixmap.deviceIndependentSize().toSize(), QSize(32, 32));
    // The edges of the symbol are smoothed and so fainter than its body, which is why the
    // strongest alpha is the one compared. Half opacity is 0.5 * 255 = 127.5, and the tolerance
    // accepts 125 to 131.
    int alpha = 0;
    const QImage image = pixmap.toImage();
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            alpha = std::max(alpha, qAlpha(image.pixel(x, y)));
    EXPECT_NEAR(alpha, 128, 3);

    // Text sizes: the state text, the drop hint and "or" at 10.25, the button at 12.
    struct Size {
        const char* name;
        double pixels;
    };
    for (const Size& s : {Size{"lyricStateText", 10.25}, Size{"lyricDropHintText", 10.25}, Size{"lyricOrText", 10.25}}) {
        ASSERT_TRUE(label(s.name)) << s.name;
        // A QFont reports a pixel size of -1 when it was set in points. Each side therefore falls
        // back to its point size, and the comparison works whichever unit systemFont() uses.
        EXPECT_DOUBLE_EQ(label(s.name)->font().pixelSize() > 0 ? label(s.name)->font().pixelSize()
                                                                : label(s.name)->font().pointSizeF(),
                         ThemeTokens::systemFont(s.pixels).pixelSize() > 0
                             ? ThemeTokens::systemFont(s.pixels).pixelSize()
                             : ThemeTokens::systemFont(s.pixels).pointSizeF())
            << s.name;
    }
    EXPECT_EQ(label("lyricStateText")->text(), context.text(QStringLiteral("lyric.state.noLyrics")));
    auto* button = view.findChild<QPushButton*>(QStringLiteral("lyricImportButton"));
    EXPECT_EQ(button->font(), ThemeTokens::systemFont(12));
    EXPECT_FALSE(button->icon().isNull());  // the document-with-plus symbol
    EXPECT_EQ(button->iconSize(), QSize(10, 10));

    // The drop hint: its arrow symbol at 10 pt before the text, 4 pt below the text above.
    QLabel* arrow = label("lyricDropHintSymbol");
    ASSERT_TRUE(arrow);
    EXPECT_EQ(arrow->pixmap().deviceIndependentSize().toSize(), QSize(10, 10));
    EXPECT_EQ(child("lyricDropHint")->layout()->contentsMargins().top(), 4);
    // The cast is unchecked and relies on the hint being laid out by a box layout; the "or" row
    // below relies on the same. Changing either to another kind of layout means changing these
    // lines too.
    EXPECT_EQ(static_cast<QBoxLayout*>(child("lyricDropHint")->layout())->spacing(), 4);

    // "or" between two 40 x 1 rules in the secondary colour at 0.4, the word at 0.5.
    QWidget* orRow = child("lyricOrDivider");
    ASSERT_TRUE(orRow);
    EXPECT_EQ(orRow->layout()->contentsMargins(), QMargins(0, 4, 0, 4));
    EXPECT_EQ(static_cast<QBoxLayout*>(orRow->layout())->spacing(), 8);
    for (const char* name : {"lyricOrRuleLeading", "lyricOrRuleTrailing"}) {
        QWidget* rule = child(name);
        ASSERT_TRUE(rule) << name;
        EXPECT_TRUE(rule->isVisible());
        EXPECT_EQ(rule->size(), QSize(40, 1));
        // The fill is read from the palette and not from painted pixels. rgb() ignores alpha, so
        // hue and opacity are checked separately.
        const QColor fill = rule->palette().color(QPalette::Window);
        EXPECT_EQ(fill.rgb(), secondary.rgb());
        EXPECT_NEAR(fill.alphaF(), 0.4, 0.01);
    }
    EXPECT_LT(child("lyricOrRuleLeading")->geometry().right(), label("lyricOrText")->geometry().left());
    EXPECT_GT(child("lyricOrRuleTrailing")->geometry().left(), label("lyricOrText")->geometry().right());
    EXPECT_NEAR(label("lyricOrText")->palette().color(QPalette::WindowText).alphaF(), 0.5, 0.01);

    // Top to bottom: symbol, text, hint, "or", button.
    auto top = [&](QWidget* w) { return w->mapTo(&view, QPoint(0, 0)).y(); };
    EXPECT_LT(top(symbol), top(label("lyricStateText")));
    EXPECT_LT(top(label("lyricStateText")), top(child("lyricDropHint")));
    EXPECT_LT(top(child("lyricDropHint")), top(orRow));
    EXPECT_LT(top(orRow), top(button));

    // Searching and default texts are 12.25; the no-lyrics parts are gone there.
    settings->setLyricWindowTransparent(true);
    ASSERT_EQ(view.panel(), LyricViewLogic::Panel::defaultText);
    // The same label serves several panels, so its font has to change with the panel: 12.25 for
    // the default text, and back to 10.25 when the no-lyrics panel returns.
    EXPECT_EQ(label("lyricStateText")->font(), ThemeTokens::systemFont(12.25));
    // The casts give all entries one pointer type. A braced list that mixed QLabel, QPushButton
    // and QWidget pointers would leave the loop with no single type to deduce.
    for (QWidget* w : {static_cast<QWidget*>(symbol), child("lyricDropHint"), orRow, static_cast<QWidget*>(button)})
        EXPECT_FALSE(w->isVisible());
    settings->setLyricWindowTransparent(false);
    EXPECT_EQ(label("lyricStateText")->font(), ThemeTokens::systemFont(10.25));
}

TEST_F(LyricWindowTest, TheSongsOwnLyricsShowOffline) {
    auto network = std::make_unique<FakeNetworkPathMonitor>();
    // The plain pointer is taken before ownership moves into the shared monitor. It stays usable
    // for as long as that monitor lives, and the test needs it to report the connection as down.
    FakeNetworkPathMonitor* path = network.get();
    NetworkStatusMonitor::setShared(std::make_unique<NetworkStatusMonitor>(std::move(network)));
    path->deliver(false);
    drainEvents();
    ASSERT_TRUE(NetworkStatusMonitor::shared().isOffline());
    settings->setWindowLyricVisible(true);
    auto tagged = track(QStringLiteral("tagged.mp3"), 60);
    auto beside = track(QStringLiteral("beside.flac"), 60);
    // The tag can only be written into a real media file, so one is created at the track's path
    // first. Both songs and their lyrics have to be on disk before the queue is set and the lookup
    // begins.
    ASSERT_TRUE(writeMediaFixture(tagged->fileURLString(), MediaFixture::mp3, 1.0));
    {
        TagLib::MPEG::File f(QFile::encodeName(tagged->fileURLString()).constData());
        auto* frame = new TagLib::ID3v2::UnsynchronizedLyricsFrame(TagLib::String::UTF8);
        frame->setText(TagLib::String("[00:00.50]from the tag\n[00:02.00]second", TagLib::String::UTF8));
        // Passing true creates the ID3v2 tag if the file has none. The tag takes ownership of the
        // frame once it is added, so the frame is not deleted here. The surrounding block closes
        // the file before the player opens it.
        f.ID3v2Tag(true)->addFrame(frame);
        ASSERT_TRUE(f.save());
    }
    ASSERT_TRUE(writeMediaFixture(beside->fileURLString(), MediaFixture::flac, 1.0));
    writeFile(QStringLiteral("beside.lrc"), lrc(QStringLiteral("beside")));
    player->setQueue({tagged, beside}, 0, std::nullopt, false, std::nullopt);
    ASSERT_TRUE(playAndWait());
    LyricView view(context, nullptr, defaults.get());
    view.resize(400, 585);
    view.show();
    ASSERT_TRUE(runEventsUntil([&] { return view.panel() == LyricViewLogic::Panel::lyrics; }));
    EXPECT_EQ(view.scroller()->engine().lyrics()->lines.first().text, QStringLiteral("from the tag"));
    player->playNext();
    // The first song's lyrics come from its tag, the second's from the .lrc file that shares its
    // base name. Both have to appear with the network down, and no search may be left running
    // afterwards.
    ASSERT_TRUE(runEventsUntil([&] {
        return view.scroller()->engine().lyrics() &&
               view.scroller()->engine().lyrics()->lines.first().text == QStringLiteral("beside 0");
    }));
    EXPECT_EQ(view.panel(), LyricViewLogic::Panel::lyrics);
    EXPECT_FALSE(lyrics->isSearching());
}

TEST_F(LyricWindowTest, EveryMenuItemHasItsSymbol) {
    WindowManager windows(settings.get());
    context.windowManager = &windows;
    playing(QStringLiteral("a.flac"));
    LyricView view(context, nullptr, defaults.get());
    // Some items change with the transparent mode and the pin, so the menu is built once with both
    // off and once with both on to cover each variant. Separators have no symbol and are passed
    // over.
    for (bool transparent : {false, true}) {
        settings->setLyricWindowTransparent(transparent);
        windows.pinController().setSectionPinned(LibrarySection::lyrics, transparent);
        std::unique_ptr<QMenu> menu(view.buildContextMenu());
        for (QAction* action : menu->actions()) {
            if (action->isSeparator())
                continue;
            EXPECT_FALSE(action->icon().isNull()) << action->objectName().toStdString();
        }
    }
    windows.pinController().setSectionPinned(LibrarySection::lyrics, false);
    settings->setLyricWindowTransparent(false);
    context.windowManager = nullptr;
}

// The clock is a member, so it exists before the host that each test creates in its body and is
// destroyed after it.
class LyricHostTest : public ::testing::Test {
protected:
    FakeClock clock;
};

// Twenty lines start at 1, 3, 5 and so on up to 39 seconds, so line i starts at 1 + 2 * i. The row
// of wide letters puts enough ink on each line for pixels to be counted.
Lyrics sample() {
    Lyrics l;
    l.id = QStringLiteral("s");
    for (int i = 0; i < 20; ++i)
        l.lines << LyricLine{1.0 + 2 * i, QStringLiteral("WWWWWWWW %1").arg(i), std::nullopt};
    return l;
}

TEST_F(LyricHostTest, PaintsTheCurrentLineInTheAccentOnTheAnchor) {
    LyricLayerHostView host;
    host.resize(400, 300);
    host.setHighlightColor(QColor(255, 0, 0));
    host.setLyrics(sample(), 60);
    host.show();
    host.jumpTo(5.0);  // line "2" starts at 5 s
    const int current = host.highlightedLine();
    ASSERT_GE(current, 0);
    QImage image = host.grab().toImage().convertToFormat(QImage::Format_ARGB32);
    // The anchor is 51 % of the height: 0.51 * 300 gives row 153, and the loop below looks at rows
    // 147 to 159. The lit line must leave clear red there, and no white from itself or a neighbour
    // may fall in that band.
    const int anchorY = int(0.51 * 300);
    int red = 0, whiteAtAnchor = 0;
    for (int x = 0; x < 400; ++x) {
        for (int dy = -6; dy <= 6; ++dy) {
            const QColor c = image.pixelColor(x, anchorY + dy);
            if (c.alpha() > 100 && c.red() > 150 && c.green() < 80)
                ++red;
            if (c.alpha() > 60 && c.green() > 150)
                ++whiteAtAnchor;
        }
    }
    EXPECT_GT(red, 20);
    EXPECT_EQ(whiteAtAnchor, 0);
    // The next line is white at half opacity, the edges faded by the mask.
    const double step = host.engine().scrollParams()[0].offsetLength;
    int whiteBelow = 0;
    int maxAlphaBelow = 0;
    for (int x = 0; x < 400; ++x)
        for (int dy = -6; dy <= 6; ++dy) {
            const QColor c = image.pixelColor(x, int(anchorY + step) + dy);
            if (c.green() > 150 && c.red() > 150)
                ++whiteBelow;
            maxAlphaBelow = std::max(maxAlphaBelow, c.alpha());
        }
    EXPECT_GT(whiteBelow, 10);
    // White at half opacity has an alpha of about 128, so 140 leaves some room for rounding while
    // a line painted at full strength, at 255, would fail.
    EXPECT_LE(maxAlphaBelow, 140);
    int edge = 0;
    for (int x = 0; x < 400; ++x)
        edge = std::max(edge, image.pixelColor(x, 1).alpha());
    EXPECT_LT(edge, 20);
}

TEST_F(LyricHostTest, FractionalOffsetsShadeRowsGradually) {
    LyricLayerHostView host;
    host.resize(300, 200);
    host.setDisableTextOpacity(true);
    Lyrics l;
    l.id = QStringLiteral("f");
    l.lines << LyricLine{0, QStringLiteral("IIIIIIIIIIII"), std::nullopt} << LyricLine{100, QStringLiteral("x"), std::nullopt};
    host.setLyrics(l, 0);
    host.show();
    // Offsets 0, 0.25, 0.5 px: 100 s per step of 26.5 px.
    const double step = host.engine().scrollParams()[0].offsetLength;
    QList<QImage> shots;
    for (double px : {0.0, 0.25, 0.5}) {
        // Turns a wanted offset into the time that produces it. With a step of 26.5, 0.25 px is
        // 0.25 / 26.5 * 100, or about 0.94 s, and 0.5 px is about 1.89 s.
        host.jumpTo(px / step * 100);
        EXPECT_NEAR(host.scrollOffset(), px, 1e-6);
        shots << host.grab().toImage().convertToFormat(QImage::Format_ARGB32);
    }
    // Some row's coverage grows step by step as the line rises.
    bool gradual = false;
    for (int y = 0; y < 200 && !gradual; ++y) {
        int sum[3] = {0, 0, 0};
        for (int k = 0; k < 3; ++k)
            for (int x = 0; x < 300; ++x)
                sum[k] += shots[k].pixelColor(x, y).alpha();
        // As the line rises, a row at its upper edge gains ink and a row at its lower edge loses
        // it, so either direction counts. If the text snapped to whole pixels, the three pictures
        // could not differ in even steps and no row would pass.
        gradual = (sum[0] < sum[1] && sum[1] < sum[2]) || (sum[0] > sum[1] && sum[1] > sum[2]);
    }
    EXPECT_TRUE(gradual);
}

TEST_F(LyricHostTest, NoFramesOrPaintsWhilePausedOrHidden) {
    LyricLayerHostView host;
    host.resize(400, 300);
    host.setLyrics(sample(), 60);
    host.show();
    QCoreApplication::processEvents();
    host.reportTime(3);
    host.setPlaying(false);
    // One second passes and events run before the paint count is read, so a paint still due from
    // the last report is not mistaken for one made while paused. The loop then covers three more
    // seconds.
    clock.advance(1);
    QCoreApplication::processEvents();
    const int paints = host.paintCount();
    for (int i = 0; i < 30; ++i) {
        clock.advance(0.1);
        QCoreApplication::processEvents();
    }
    EXPECT_FALSE(host.isTicking());
    EXPECT_EQ(host.paintCount(), paints);
    host.setPlaying(true);
    EXPECT_TRUE(host.isTicking());
    clock.advance(0.5);
    // Ticking needs the host to be both playing and visible. Hiding stops it and showing starts it
    // again, without another call to setPlaying().
    host.hide();
    EXPECT_FALSE(host.isTicking());
    host.show();
    EXPECT_TRUE(host.isTicking());
    host.reportTime(4);
    // Stepping the clock moves the stack with the time.
    const double before = host.scrollOffset();
    // The reported 4 s lies between the lines at 3 and 5 s. Ten frames of 1/60 s add about 0.17 s,
    // so the stack must have moved on without any further report.
    for (int i = 0; i < 10; ++i)
        clock.advance(1.0 / 60);
    EXPECT_GT(host.scrollOffset(), before);
    EXPECT_LE(host.cachedLineCount(), LyricLayerHostView::kCacheLimit);
}

TEST(LyricBadInput, HugeAndHostileLyricsStayBounded) {
    FakeClock clock;
    LyricLayerHostView host;
    host.resize(400, 300);
    Lyrics l;
    l.id = QStringLiteral("big");
    // A hundred thousand lines, one per second. Every third is a long right-to-left text of forty
    // repeats, and the others contain tags. The size makes it plain if the host were to keep every
    // line it has laid out.
    for (int i = 0; i < 100000; ++i)
        l.lines << LyricLine{double(i), i % 3 ? QStringLiteral("<b>markup</b> %1").arg(i) : QStringLiteral("שלום עולם ").repeated(40), std::nullopt};
    host.setLyrics(l, std::numeric_limits<double>::quiet_NaN());
    host.show();
    host.jumpTo(1e20);
    host.grab();
    host.jumpTo(50000.5);
    host.grab();
    EXPECT_LE(host.cachedLineCount(), LyricLayerHostView::kCacheLimit);
    host.jumpTo(std::numeric_limits<double>::quiet_NaN());
    host.grab();
}

}  // namespace
}  // namespace corvanel

namespace corvanel {
namespace {

// With CORVANEL_LYRIC_SHOTS set to a folder: the window with lyrics in a light
// and a dark theme and in transparent mode, for a person to look at.
TEST_F(LyricWindowTest, Screenshots) {
    const QString out = qEnvironmentVariable("CORVANEL_LYRIC_SHOTS");
    // An unset variable and an empty one both end here, so an ordinary run skips this test.
    if (out.isEmpty())
        GTEST_SKIP() << "CORVANEL_LYRIC_SHOTS not set";
    auto t = playing(QStringLiteral("a.flac"));
    QByteArray text;
    const char* words[] = {"Across the quiet harbour", "the lanterns learn to sway", "", "and every word you sing me",
                           "becomes the words I say", "la la la", "Across the quiet harbour", "we drift into the day"};
    // The lines start at 2, 5, 8 and so on up to 23 s. The third text is empty, which puts a line
    // without words among the others.
    for (int i = 0; i < 8; ++i)
        text += QStringLiteral("[00:%1.00]%2\n").arg(2 + i * 3, 2, 10, QLatin1Char('0')).arg(QString::fromUtf8(words[i])).toUtf8();
    ASSERT_TRUE(lyrics->importLyrics(QUrl::fromLocalFile(writeFile(QStringLiteral("s.lrc"), text)), *t));
    for (const auto& [name, themeID, transparent] :
         {std::tuple{"light", "examDesk", false}, std::tuple{"dark", "classicGreen", false},
          std::tuple{"transparent", "classicGreen", true}}) {
        // Transparency and theme are set before the view is built, so each picture shows a window
        // that opened in that style.
        settings->setLyricWindowTransparent(transparent);
        context.theme = AppTheme::resolve(QString::fromLatin1(themeID));
        LyricView view(context, nullptr, defaults.get());
        view.resize(396, 585);
        view.show();
        drainEvents();
        reportTime(11.4);
        // Jumping straight to the reported time keeps the picture from catching the scroll on its
        // way. At 11.4 s the line that started at 11 s, the fourth, is the current one.
        view.scroller()->jumpTo(11.4);
        drainEvents();
        view.grab().save(out + QStringLiteral("/lyric-%1.png").arg(QString::fromLatin1(name)));
        LyricView empty(context, nullptr, defaults.get());
        lyrics->cancelSearch();
    }
    settings->setLyricWindowTransparent(false);
    // The track keeps playing but loses its imported lyrics, so the views built below have none to
    // show.
    ASSERT_TRUE(lyrics->clearUserLyrics(*t));
    for (const auto& [name, themeID] : {std::pair{"light", "examDesk"}, std::pair{"dark", "classicGreen"}}) {
        context.theme = AppTheme::resolve(QString::fromLatin1(themeID));
        LyricView view(context, nullptr, defaults.get());
        view.resize(396, 585);
        view.show();
        drainEvents();
        view.grab().save(out + QStringLiteral("/lyric-empty-%1.png").arg(QString::fromLatin1(name)));
        std::unique_ptr<QMenu> menu(view.buildContextMenu());
        // popup() returns at once, where exec() would wait for a choice, so the menu can be
        // grabbed while it is open.
        menu->popup(view.mapToGlobal(QPoint(40, 40)));
        drainEvents();
        menu->grab().save(out + QStringLiteral("/lyric-menu-%1.png").arg(QString::fromLatin1(name)));
    }
}

}  // namespace
}  // namespace corvanel
