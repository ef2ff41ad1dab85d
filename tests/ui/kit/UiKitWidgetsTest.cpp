/*
 * Exercises the widget kit through live widgets: glow buttons, slider, marquee, title bar, file
 * panels, toasts, rolling banner, themes and icons. The fixture supplies fresh settings and toast
 * managers and a clock moved by hand; a test then drives a widget with input events or
 * clock.advance() and reads back its state or the pixels it paints. Work queued on the event loop
 * is seen after turn(), so a check that depends on it must come later. Shared managers, the
 * standard defaults and the application's style belong to the whole process, so tests that replace
 * ones the fixture doesn't manage put them back at their end.
 */
#include "app/InterfaceDirection.h"
#include "app/QtStandardTexts.h"
#include "model/AppTheme.h"
#include "model/LocalizationManager.h"
#include "model/SettingsManager.h"
#include "model/ToastManager.h"
#include "platform/defaults/UserDefaults.h"
#include "support/ButtonLabels.h"
#include "support/FakeClock.h"
#include "support/TempXdg.h"
#include "ui/kit/FileDialogs.h"
#include "ui/kit/FocusRing.h"
#include "ui/kit/GlowButtonModifier.h"
#include "ui/kit/GlowIconButton.h"
#include "ui/kit/GlowRenderer.h"
#include "ui/kit/GlowSlider.h"
#include "ui/kit/GlowTextButton.h"
#include "ui/kit/MarqueeText.h"
#include "ui/kit/ReduceMotion.h"
#include "ui/kit/SymbolIcons.h"
#include "ui/kit/ThemeAppearanceController.h"
#include "ui/kit/ThemeManager.h"
#include "ui/kit/ThemeTokens.h"
#include "ui/kit/ThemedScreenBackground.h"
#include "ui/kit/TitleBarView.h"
#include "ui/kit/ToastView.h"
#include "ui/kit/VerticalRollingBanner.h"

#include <QFontMetricsF>
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMainWindow>
#include <QPainter>
#include <QProxyStyle>
#include <QPushButton>
#include <QStyle>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace corvanel {
namespace {

using test::FakeClock;

// The objects depend on each other in order: the settings manager holds a raw pointer to
// `defaults`, whose file lies in `dir`. TearDown runs before the members are destroyed, so the
// managers go first, then the store, then the folder.
class UiKitTest : public ::testing::Test {
protected:
    void SetUp() override {
        // GoogleTest builds a new fixture object for each test, so the folder and the file in it
        // are new as well and no setting carries over from one test to the next.
        defaults = std::make_unique<UserDefaults>(dir.path() + QStringLiteral("/defaults.conf"));
        SettingsManager::setShared(std::make_unique<SettingsManager>(defaults.get()));
        // Drops a theme manager left by an earlier test. Tests call ThemeManager::shared()
        // afterwards without setting one, so they rely on it supplying a manager that reads the
        // settings installed just above.
        ThemeManager::setShared(nullptr);
        ToastManager::setShared(std::make_unique<ToastManager>());
    }
    // Takes the managers down in the reverse of their set-up order, while `defaults` still exists
    // for the settings manager to point at.
    void TearDown() override {
        ToastManager::setShared(nullptr);
        ThemeManager::setShared(nullptr);
        SettingsManager::setShared(nullptr);
    }
    // Runs the loop twice, so that work queued while the first pass is handled, such as a layout
    // or a repaint that follows a change, is also done before the caller checks.
    void turn() {
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }
    // Alpha of the pixel at `p` of what the widget itself paints (no window
    // background under it).
    static int alphaAt(QWidget& w, QPoint p) {
        // The image has a device pixel ratio of 1, so a point in the widget's own coordinates is
        // also the index of its pixel.
        QImage image(w.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        // The default flags of render() include DrawWindowBackground, which could fill the image
        // and make a pixel opaque whether or not the widget painted there.
        w.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        return image.pixelColor(p).alpha();
    }

    // Declared before `defaults` so that it is destroyed after it: the store's file keeps its
    // folder for as long as the store lives.
    QTemporaryDir dir;
    std::unique_ptr<UserDefaults> defaults;
    // No widget is handed this clock; that it exists is enough, and advance() moves the time their
    // animations see. A test that forgets to advance it finds an animation still at its start.
    FakeClock clock;
};

// SymbolIcons::image() answers an unknown name with a null image instead of an error, so a
// misspelt name would only show as a missing picture. Looking the names up here catches that
// early.
TEST_F(UiKitTest, EverySymbolUsedHereIsInTheTable) {
    const QStringList names{
        "backward.fill", "play.fill", "pause.fill", "stop.fill", "forward.fill", "speaker.slash.fill",
        "speaker.wave.2.fill", "arrow.forward.to.line", "repeat", "repeat.1", "shuffle", "1.square", "checkmark",
        "list.number", "heart", "heart.fill", "pin", "pin.fill", "minus", "xmark", "checkmark.circle.fill",
        "xmark.circle.fill", "exclamationmark.circle.fill", "info.circle.fill"};
    for (const QString& name : names)
        EXPECT_TRUE(SymbolIcons::contains(name)) << name.toStdString();
}

// Compares the pixels beside the symbol at rest, under the pointer and in the active state. Glow
// and colour are separate: hover brings the bright accent, while an active button glows in the
// plain one.
TEST_F(UiKitTest, GlowShowsAroundAHoveredIconButton) {
    QWidget host;
    host.resize(60, 60);
    auto* button = new GlowIconButton(QStringLiteral("play.fill"), 34, 18, &host);
    // 13 + 34 + 13 = 60, which centres the button in its host and leaves room around it.
    button->move(13, 13);
    host.show();
    // Just outside the symbol, inside the button: no glow at rest.
    const QPoint edge(2, 17);
    EXPECT_EQ(alphaAt(*button, edge), 0);
    // The event is sent straight to the button, so the result doesn't depend on where the real
    // pointer stands.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(button, &enter);
    // The hover effect runs on the clock, so the glow needs this time to appear.
    clock.advance(0.2);
    // An 18 wide symbol centred in 34 begins at column 8, so column 6 lies 2 outside it, where
    // only the glow can paint.
    EXPECT_GT(alphaAt(*button, QPoint(6, 17)), 0);
    EXPECT_EQ(button->foregroundColor(), ThemeTokens::current().accentBright);
    // An active button glows without hover but keeps the plain accent.
    GlowIconButton active(QStringLiteral("list.number"), 28, 12);
    active.setActive(true);
    active.show();
    EXPECT_EQ(active.foregroundColor(), ThemeTokens::current().accent);
    EXPECT_GT(alphaAt(active, QPoint(5, 14)), 0);
}

// The ring depends on how focus arrived, not on focus alone: setFocus() and a mouse click leave it
// hidden, Tab and Backtab show it. The test walks back and forth between two buttons and checks
// both ring states at each stop.
TEST_F(UiKitTest, TabShowsWhereFocusIsAndAClickEndsIt) {
    FocusRing::installForToolButtons(qApp);
    FocusRing::installForToolButtons(qApp);  // a second call adds nothing
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* text = new GlowTextButton(QStringLiteral("STUDY"));
    auto* tool = new QToolButton;
    tool->setText(QStringLiteral("Detach"));
    tool->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; }"));
    tool->setFocusPolicy(Qt::StrongFocus);
    layout->addWidget(text);
    layout->addWidget(tool);
    window.show();
    window.activateWindow();
    // Keyboard focus works only in an active window, so without activation the checks below would
    // fail for a reason that has nothing to do with the ring.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

    const QPoint edge(1, text->height() / 2);
    // The button may paint something at its edge already, so the ring is judged by a rise over
    // this value and its end by a return to it.
    const int before = alphaAt(*text, edge);
    // Focus set from code carries Qt::OtherFocusReason, not a Tab reason, so no ring may appear.
    tool->setFocus();
    turn();
    EXPECT_FALSE(FocusRing::isShown(tool));
    QTest::keyClick(&window, Qt::Key_Backtab, Qt::ShiftModifier);
    turn();
    ASSERT_TRUE(text->hasFocus());
    EXPECT_TRUE(FocusRing::isShown(text));
    EXPECT_GT(alphaAt(*text, edge), before);

    QTest::keyClick(&window, Qt::Key_Tab);
    turn();
    ASSERT_TRUE(tool->hasFocus());
    EXPECT_FALSE(FocusRing::isShown(text));
    // The tool button carries its ring as a child widget found by object name. Exactly one must
    // exist although the installer ran twice; a second would mean the second call had added
    // another filter.
    const auto overlays = tool->findChildren<QWidget*>(QStringLiteral("focusRingOverlay"));
    ASSERT_EQ(overlays.size(), 1);
    EXPECT_TRUE(overlays[0]->isVisible());
    // A child's geometry is relative to its parent, so equality with rect() means the overlay
    // covers the button exactly.
    EXPECT_EQ(overlays[0]->geometry(), tool->rect());

    // A click moves focus by mouse: no ring anywhere until Tab again.
    QTest::mouseClick(text, Qt::LeftButton);
    turn();
    ASSERT_TRUE(text->hasFocus());
    EXPECT_FALSE(FocusRing::isShown(text));
    // This pointer is read again after focus has left and come back, so the overlay has to be
    // hidden and kept, not deleted.
    EXPECT_FALSE(overlays[0]->isVisible());
    EXPECT_EQ(alphaAt(*text, edge), before);
    QTest::keyClick(&window, Qt::Key_Tab);
    turn();
    EXPECT_TRUE(FocusRing::isShown(tool));
    EXPECT_TRUE(overlays[0]->isVisible());
}

// A press stays visible for a moment after the button is let go. mouseClick() presses and releases
// with the clock standing still, so isPressed() is still true right after it; the state ends by
// 0.11 s and its animation has run out by 0.31 s.
TEST_F(UiKitTest, ClicksRunOncePerClickAndReleaseTheirPress) {
    GlowIconButton button(QStringLiteral("xmark"), 16, 10);
    button.show();
    int runs = 0;
    QObject::connect(&button, &QAbstractButton::clicked, [&] { ++runs; });
    QTest::mouseClick(&button, Qt::LeftButton);
    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_EQ(runs, 2);
    EXPECT_TRUE(button.feedback().isPressed());
    clock.advance(0.11);
    EXPECT_FALSE(button.feedback().isPressed());
    clock.advance(0.2);
    EXPECT_EQ(button.feedback().pressProgress(), 0.0);
    // A colour set on the button wins over the theme's accent, whatever state the clicks above
    // left it in.
    button.setIconColor(QColor(1, 2, 3));
    EXPECT_EQ(button.foregroundColor(), QColor(1, 2, 3));
}

TEST_F(UiKitTest, GlowIsCachedByLook) {
    // The cache is shared by the whole process and may hold glows from earlier tests, which would
    // spoil the count of 1 below.
    GlowRenderer::clearCache();
    QImage mask(20, 20, QImage::Format_ARGB32_Premultiplied);
    mask.fill(Qt::black);
    const QImage a = GlowRenderer::glow(QStringLiteral("k"), mask, 6, Qt::green);
    const QImage b = GlowRenderer::glow(QStringLiteral("k"), mask, 6, Qt::green);
    // Equal cache keys mean both images share the same pixel data. A glow drawn a second time
    // would look alike but have a key of its own.
    EXPECT_EQ(a.cacheKey(), b.cacheKey());
    EXPECT_EQ(GlowRenderer::cachedCount(), 1);
    EXPECT_GT(a.width(), 20);
    const int pad = GlowRenderer::margin(6);
    // The glow image has a margin around the mask, so the shape starts at row `pad` and this pixel
    // lies 3 rows above it.
    EXPECT_GT(a.pixelColor(a.width() / 2, pad - 3).alpha(), 0);  // spread beyond the shape
    // The glow has faded to nothing at the corner, so it isn't cut off there by the image's edge.
    EXPECT_EQ(a.pixelColor(0, 0).alpha(), 0);
}

// valueWritten reports what the user does, not what the program sets. Were setValue() to emit it,
// a host that copies its own value into the slider would get that value back as if the user had
// chosen it.
TEST_F(UiKitTest, SliderWritesOnlyForThePointerAndNotWhenDisabled) {
    GlowSlider slider(8, 2);
    // 400 wide for a range of 0 to 200 gives 2 pixels per unit: x = 300 stands for 150 and x = 250
    // for 125.
    slider.resize(400, 8);
    slider.setRange(0, 200);
    slider.show();
    QList<double> written;
    QObject::connect(&slider, &GlowSlider::valueWritten, [&](double v) { written << v; });
    slider.setValue(50);
    EXPECT_TRUE(written.isEmpty());
    QTest::mouseClick(&slider, Qt::LeftButton, {}, QPoint(300, 4));
    ASSERT_EQ(written.size(), 1);
    EXPECT_DOUBLE_EQ(written[0], 150.0);
    // A drag of the thumb writes on every move and pins at the ends.
    slider.setValue(100);
    QTest::mousePress(&slider, Qt::LeftButton, {}, QPoint(200, 4));
    QTest::mouseMove(&slider, QPoint(250, 4));
    QTest::mouseMove(&slider, QPoint(900, 4));
    QTest::mouseRelease(&slider, Qt::LeftButton, {}, QPoint(900, 4));
    // mid(1) leaves out the earlier click. The press writes 100, the first move 125, and the move
    // to x = 900, far past the end, is held at 200. The release at the same point writes nothing.
    EXPECT_EQ(written.mid(1), (QList<double>{100.0, 125.0, 200.0}));
    slider.setDisabled(true);
    QTest::mouseClick(&slider, Qt::LeftButton, {}, QPoint(10, 4));
    QTest::keyClick(&slider, Qt::Key_Right);
    // One write from the click and three from the drag make 4; the disabled slider adds none by
    // mouse or by key.
    EXPECT_EQ(written.size(), 4);
}

TEST_F(UiKitTest, ModifierKeepsTheWidgetsOwnClicks) {
    QWidget host;
    host.resize(100, 60);
    auto* inner = new QPushButton(QStringLiteral("Go"), &host);
    inner->setGeometry(20, 10, 60, 30);
    auto* modifier = new GlowButtonModifier(inner, 0.8, 6, 0.95);
    host.show();
    int clicks = 0;
    QObject::connect(inner, &QPushButton::clicked, [&] { ++clicks; });
    // Press and release are sent apart so that the state in between can be read. The modifier
    // follows the press while the button still gets its events and emits clicked once.
    QTest::mousePress(inner, Qt::LeftButton);
    EXPECT_TRUE(modifier->isPressed());
    QTest::mouseRelease(inner, Qt::LeftButton);
    EXPECT_EQ(clicks, 1);
    EXPECT_FALSE(modifier->isPressed());
    ASSERT_TRUE(modifier->halo());
    // The button's geometry is in the host's coordinates, so the halo must be laid out there too:
    // it surrounds the button instead of sitting inside it.
    EXPECT_TRUE(modifier->halo()->geometry().contains(inner->geometry()));
}

TEST_F(UiKitTest, MarqueeScrollsOnlyTextThatDoesNotFit) {
    MarqueeText fits(QStringLiteral("Hi"), 2.0, 1.0, 20);
    fits.resize(200, 20);
    fits.show();
    EXPECT_FALSE(fits.isScrolling());
    MarqueeText wide(QString(80, u'M'), 2.0, 1.0, 20);
    wide.resize(100, 20);
    wide.show();
    EXPECT_TRUE(wide.isScrolling());
    EXPECT_EQ(wide.currentOffset(), 0.0);
    // Of these 2 s the first is the wait before the move and the second lies in the middle of a 2
    // s move, so the text has shifted left and its offset is negative.
    clock.advance(2.0);
    EXPECT_LT(wide.currentOffset(), 0.0);
    // Whether text fits is decided again on every resize here, not just at the start: once there
    // is room the scrolling stops.
    wide.resize(100000, 20);
    EXPECT_FALSE(wide.isScrolling());
    // The accessible name stays the whole text, however little of it is in view.
    EXPECT_EQ(wide.accessibleName(), QString(80, u'M'));
    MarqueeTextImage image;
    image.set(QString(20000, u'W'), QFont(), Qt::black, 2.0);
    // At ratio 2 this text would need a picture far wider than the limit, so the width has to be
    // capped whatever the length.
    EXPECT_LE(image.pixmap().width(), MarqueeTextImage::kMaxDevicePixels);
}

// A slow marquee is painted once for each device pixel its text moves, not
// at every display frame.
TEST_F(UiKitTest, AMarqueePaintsOnlyTheFramesThatMoveItsText) {
    struct PaintCount : QObject {
        int paints = 0;
        bool eventFilter(QObject*, QEvent* event) override {
            // The comparison adds 1 for a paint event and 0 for another. Returning false passes
            // the event on; true would swallow it and the widget would no longer paint.
            paints += event->type() == QEvent::Paint;
            return false;
        }
    } count;
    const double spacing = 20;
    MarqueeText slow(QString(12, u'M'), 10.0, 1.0, spacing);
    slow.resize(60, 20);
    slow.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&slow));
    ASSERT_TRUE(slow.isScrolling());
    // One full move carries the text by its own width plus the gap, so this is also the number of
    // one-pixel steps in it.
    const int distance = slow.sizeHint().width() + int(spacing);
    // Keeps steps and ticks well apart: with fewer than 300 pixels spread over 1200 ticks, a
    // marquee that painted at every tick would go far beyond the limit below.
    ASSERT_LT(distance, 300);
    // Installed after the window is exposed, so the paints of its first showing aren't counted.
    slow.installEventFilter(&count);
    clock.advance(1.0);  // the first move begins
    double moved = 0;
    for (int i = 0; i < 1200; ++i) {  // the whole move, 10 s
        clock.advance(1.0 / 120);
        QCoreApplication::processEvents();
        // Keeps the furthest offset reached, because the offset may be back at the start when the
        // loop ends.
        moved = std::min(moved, slow.currentOffset());
    }
    EXPECT_LT(moved, -distance / 2.0);
    // The lower bound rejects a marquee that moves its offset without painting; the upper one
    // allows a paint per pixel and two to spare.
    EXPECT_GT(count.paints, 10);
    EXPECT_LE(count.paints, distance + 2);
}

TEST_F(UiKitTest, TitleBarActsOnItsOwnWindowOnly) {
    QMainWindow own;
    QWidget other;
    other.show();
    bool requested = false;
    TitleBarView::Options options;
    options.title = QStringLiteral("Lyrics");
    options.showPinButton = true;
    options.onPinToggle = [&](bool pinned) { requested = pinned; };
    auto* bar = new TitleBarView(options);
    own.setCentralWidget(bar);
    own.show();
    // The other window is brought forward so that a title bar acting on the active window, instead
    // of the one that holds it, would be caught when it closes.
    other.activateWindow();
    EXPECT_EQ(bar->pinButton()->iconName(), QStringLiteral("pin"));
    QTest::mouseClick(bar->pinButton(), Qt::LeftButton);
    EXPECT_TRUE(requested);
    // A click only reports the wish through onPinToggle. The icon waits for setPinned(), so a host
    // that refuses the change needs to undo nothing.
    EXPECT_EQ(bar->pinButton()->iconName(), QStringLiteral("pin"));  // the host decides
    bar->setPinned(true);
    EXPECT_EQ(bar->pinButton()->iconName(), QStringLiteral("pin.fill"));
    // The pin turns on the clock; after 2 s it has come to rest at π/4, an eighth of a turn.
    clock.advance(2.0);
    EXPECT_NEAR(bar->pinRotation(), M_PI / 4, 1e-3);
    EXPECT_EQ(bar->height(), 24);
    QTest::mouseClick(bar->closeButton(), Qt::LeftButton);
    EXPECT_FALSE(own.isVisible());
    EXPECT_TRUE(other.isVisible());

    TitleBarView::Options inDrawer;
    inDrawer.presentation = LibrarySectionPresentation::drawer();
    TitleBarView hidden(inDrawer);
    // In the drawer presentation the bar takes up no height, so it can be created there without
    // leaving an empty strip.
    EXPECT_EQ(hidden.height(), 0);
    EXPECT_FALSE(hidden.isVisibleTo(nullptr));
}

TEST_F(UiKitTest, TitleBarButtonsAreNamedInTheInterfaceLanguage) {
    // This manager works on the fixture's settings, so the test drops it at its end, before
    // TearDown takes the settings away.
    LocalizationManager::setShared(std::make_unique<LocalizationManager>(&SettingsManager::shared()));
    LocalizationManager& texts = LocalizationManager::shared();
    texts.setLanguage(SupportedLanguage::arabic);
    // Looks the text up at each call, so after a change of language the same lambda gives the
    // expected text in the new one.
    const auto text = [&](const char* key) { return texts.localizedString(QString::fromLatin1(key)); };
    TitleBarView::Options options;
    options.showPinButton = true;
    options.showMinimizeButton = true;
    TitleBarView bar(options);
    EXPECT_EQ(bar.pinButton()->accessibleName(), text("lyric.contextMenu.pin"));
    EXPECT_EQ(bar.minimizeButton()->accessibleName(), text("menubar.window.minimize"));
    EXPECT_EQ(bar.closeButton()->accessibleName(), text("common.close"));
    EXPECT_EQ(bar.closeButton()->toolTip(), text("common.close"));
    // The comparisons above would also hold if both sides fell back to English; this one shows
    // that a translation was really found.
    EXPECT_NE(bar.closeButton()->accessibleName(), QStringLiteral("Close"));
    bar.setPinned(true);
    EXPECT_EQ(bar.pinButton()->accessibleName(), text("lyric.contextMenu.unpin"));
    // A change of language renames them in place.
    texts.setLanguage(SupportedLanguage::german);
    // Renaming must keep the state: the button is still pinned, so it takes the new word for
    // unpinning, not for pinning.
    EXPECT_EQ(bar.pinButton()->accessibleName(), text("lyric.contextMenu.unpin"));
    EXPECT_EQ(bar.minimizeButton()->accessibleName(), text("menubar.window.minimize"));
    EXPECT_EQ(bar.closeButton()->accessibleName(), text("common.close"));
    EXPECT_NE(text("common.close"), QStringLiteral("Close"));
    LocalizationManager::setShared(nullptr);
}

// The panels open in the user's own folder for what they hold, then where the
// person last chose in a panel of the same kind; never in the folder the
// program was started from.
TEST_F(UiKitTest, FilePanelsOpenInTheUsersFolderThenWhereTheLastChoiceWas) {
    test::TempXdg xdg;
    // The remembered folders are kept in the standard defaults, so these point at a file of the
    // test's own. The later part opens the same file again.
    UserDefaults::setStandard(std::make_unique<UserDefaults>(dir.path() + QStringLiteral("/panels.conf")));
    FileDialogs::setShared(nullptr);
    const QString home = QDir::homePath();
    const QString music = home + QStringLiteral("/Tunes"), pictures = home + QStringLiteral("/Photos"),
                  documents = home + QStringLiteral("/Papers"), elsewhere = home + QStringLiteral("/Elsewhere");
    for (const QString& folder : {music, pictures, documents, elsewhere + QStringLiteral("/Album")})
        ASSERT_TRUE(QDir().mkpath(folder));
    QFile dirs(xdg.configHome() + QStringLiteral("/user-dirs.dirs"));
    ASSERT_TRUE(dirs.open(QIODevice::WriteOnly));
    // These names differ from the usual Music, Pictures and Documents, so a panel finds the
    // folders only by reading this file. $HOME is written literally and is expanded by the reader.
    dirs.write("XDG_MUSIC_DIR=\"$HOME/Tunes\"\nXDG_PICTURES_DIR=\"$HOME/Photos\"\nXDG_DOCUMENTS_DIR=\"$HOME/Papers\"\n");
    dirs.close();
    const QString song = elsewhere + QStringLiteral("/song.mp3");
    // The file must exist, because a panel that opens files doesn't accept a name it can't find.
    QFile file(song);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();

    FileDialogs& panels = FileDialogs::shared();
    std::optional<QString> chosen;
    QStringList chosenMany;
    const auto answer = [&](std::optional<QString> path) { chosen = std::move(path); };
    // Opens a panel of `kind` the way its callers do, and returns it.
    const auto open = [&](FilePanel kind) -> QFileDialog* {
        switch (kind) {
            case FilePanel::importMusic:
                panels.openFiles(nullptr, kind, QString(), {QStringLiteral("mp3")},
                                 [&](QStringList paths) { chosenMany = paths; });
                break;
            case FilePanel::importFolder:
            case FilePanel::speechModel:
                panels.chooseFolder(nullptr, kind, QString(), answer);
                break;
            case FilePanel::saveImage:
            case FilePanel::exportArchive:
                panels.saveFile(nullptr, kind, QString(), QStringLiteral("card.png"), {QStringLiteral("png")}, answer);
                break;
            case FilePanel::lyricsFile:
            case FilePanel::chooseImage:
                panels.openFile(nullptr, kind, QString(), {}, answer);
                break;
        }
        // The calls above hand back no panel, so it is looked for among the visible top-level
        // windows. This needs the panel to be shown without blocking, and the one before it to be
        // closed.
        QFileDialog* shown = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<QFileDialog*>(w); d && d->isVisible())
                shown = d;
        return shown;
    };
    const auto startsIn = [&](FilePanel kind) {
        QFileDialog* d = open(kind);
        if (!d)
            return QStringLiteral("no panel");
        const QString folder = d->directory().absolutePath();
        // Closing without a choice leaves the remembered folder alone, so asking where a panel
        // starts doesn't change the answer.
        d->reject();
        // With no event loop running, deletions asked for by deleteLater() are not carried out by
        // processEvents(), so they are sent by hand; otherwise closed panels could remain among
        // the top-level windows.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return folder;
    };
    const struct {
        FilePanel kind;
        QString folder;
    } cases[] = {{FilePanel::importMusic, music},       {FilePanel::importFolder, music},
                 {FilePanel::saveImage, pictures},      {FilePanel::chooseImage, pictures},
                 {FilePanel::exportArchive, documents}, {FilePanel::lyricsFile, documents},
                 {FilePanel::speechModel, documents}};
    // These run before anything has been chosen, so each kind must fall back to the user's folder
    // for what it holds.
    for (const auto& c : cases)
        EXPECT_EQ(startsIn(c.kind), c.folder) << int(c.kind);
    EXPECT_FALSE(chosen);  // a closed panel chooses nothing

    // Files chosen elsewhere: the next panel of that kind opens there, the others do not move.
    QFileDialog* d = open(FilePanel::importMusic);
    ASSERT_TRUE(d);
    d->selectFile(song);
    // QFileDialog makes accept() protected while QDialog has it public. The cast lets the test
    // call it, and as it is virtual the file dialog's own version still runs.
    static_cast<QDialog*>(d)->accept();  // the Open button
    EXPECT_EQ(chosenMany, QStringList{song});
    EXPECT_EQ(startsIn(FilePanel::importMusic), elsewhere);
    // Folder import also began in the music folder, so its staying there shows that the memory is
    // kept for each kind and not for each starting folder.
    EXPECT_EQ(startsIn(FilePanel::importFolder), music);
    EXPECT_EQ(startsIn(FilePanel::saveImage), pictures);
    // A folder chosen: its panel opens where that folder lies.
    d = open(FilePanel::importFolder);
    ASSERT_TRUE(d);
    d->selectFile(elsewhere + QStringLiteral("/Album"));
    static_cast<QDialog*>(d)->accept();  // the Open button
    EXPECT_EQ(chosen, elsewhere + QStringLiteral("/Album"));
    // For a chosen folder its parent is remembered: picking Elsewhere/Album opens the next panel
    // in Elsewhere, with Album in view beside its neighbours.
    EXPECT_EQ(startsIn(FilePanel::importFolder), elsewhere);
    // The choice is kept for the next start of the program.
    UserDefaults::standard().sync();
    UserDefaults::setStandard(std::make_unique<UserDefaults>(dir.path() + QStringLiteral("/panels.conf")));
    EXPECT_EQ(startsIn(FilePanel::importMusic), elsewhere);
    // A remembered folder that is gone: the user's folder again; without one, home.
    ASSERT_TRUE(QDir(elsewhere).removeRecursively());
    EXPECT_EQ(startsIn(FilePanel::importMusic), music);
    // No image has been saved, so this kind has no remembered folder. With the pictures folder
    // gone too, only home is left.
    ASSERT_TRUE(QDir(pictures).removeRecursively());
    EXPECT_EQ(startsIn(FilePanel::saveImage), home);
    UserDefaults::setStandard(nullptr);
}

// A file panel in Arabic is mirrored, but its folder and file-name fields
// read left to right, so a path's slashes stand where they belong; in Arabic
// and German every button shows its whole label clear of its edges.
TEST_F(UiKitTest, FilePanelsKeepPathsLeftToRightAndTheirButtonLabelsWhole) {
    test::TempXdg xdg;
    UserDefaults::setStandard(std::make_unique<UserDefaults>(dir.path() + QStringLiteral("/panels.conf")));
    FileDialogs::setShared(nullptr);
    LocalizationManager::setShared(nullptr);
    // The room around a button's label depends on the application's style, so the kit's own is
    // applied before any label is measured.
    ThemeAppearanceController::shared().applyAppearance();
    // Both followers are tied to the manager that exists now, which is why the earlier one is
    // dropped before these lines.
    QtStandardTexts::follow(LocalizationManager::shared());
    InterfaceDirection::follow(LocalizationManager::shared());
    const QString documents = QDir::homePath() + QStringLiteral("/Documents/Lyrics");
    ASSERT_TRUE(QDir().mkpath(documents));
    for (SupportedLanguage language : {SupportedLanguage::arabic, SupportedLanguage::german}) {
        SCOPED_TRACE(rawValue(language).toStdString());
        LocalizationManager::shared().setLanguage(language);
        // The change of language reaches Qt's texts and the layout direction before a panel is
        // built from them.
        turn();
        for (bool saving : {false, true}) {
            SCOPED_TRACE(saving ? "save" : "open");
            const auto ignore = [](std::optional<QString>) {};
            if (saving)
                FileDialogs::shared().saveFile(nullptr, FilePanel::exportArchive, QString(),
                                               QStringLiteral("Corvanel_Lyrics.zip"), {QStringLiteral("zip")}, ignore);
            else
                FileDialogs::shared().openFile(nullptr, FilePanel::lyricsFile, QString(), {QStringLiteral("lrc")}, ignore);
            QFileDialog* panel = nullptr;
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* d = qobject_cast<QFileDialog*>(w); d && d->isVisible())
                    panel = d;
            ASSERT_TRUE(panel);
            turn();
            EXPECT_EQ(panel->layoutDirection(), InterfaceDirection::of(language));
            // These are the object names Qt gives to the parts of its own file dialog; a native
            // panel of the desktop would have no such children.
            auto* folder = panel->findChild<QComboBox*>(QStringLiteral("lookInCombo"));
            auto* name = panel->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            ASSERT_TRUE(folder && name);
            EXPECT_TRUE(folder->currentText().startsWith(QLatin1Char('/'))) << folder->currentText().toStdString();
            EXPECT_EQ(folder->layoutDirection(), Qt::LeftToRight);
            // The drop-down list is a widget apart from the combo box, so its direction has to be
            // checked for itself.
            EXPECT_EQ(folder->view()->layoutDirection(), Qt::LeftToRight);
            EXPECT_EQ(name->layoutDirection(), Qt::LeftToRight);
            // The rest stays in the interface's direction.
            EXPECT_EQ(panel->findChild<QWidget*>(QStringLiteral("listView"))->layoutDirection(),
                      InterfaceDirection::of(language));
            // The places list shows its names whole.
            auto* places = panel->findChild<QListView*>(QStringLiteral("sidebar"));
            ASSERT_TRUE(places);
            // sizeHintForColumn() is the width the longest entry needs; a narrower viewport would
            // cut that name short.
            EXPECT_GE(places->viewport()->width(), places->sizeHintForColumn(0));
            const QList<QPushButton*> buttons = test::visibleButtons(panel);
            EXPECT_GE(buttons.size(), 2);
            for (QPushButton* button : buttons)
                test::expectLabelClearOfEdges(button);
            panel->reject();
            turn();
            // Each panel is gone before the next pass, so the search by window above can find only
            // the new one.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }
    // The reset has to come while this manager still exists, because the followers listen to it.
    // Direction and texts are set for the whole application and would otherwise stay German in
    // later tests.
    LocalizationManager::shared().setLanguage(SupportedLanguage::english);  // Qt's texts and direction back
    turn();
    LocalizationManager::setShared(nullptr);
    FileDialogs::setShared(nullptr);
    UserDefaults::setStandard(nullptr);
}

TEST_F(UiKitTest, ToastsFadeInOrderAndLeave) {
    ToastContainerView column;
    column.resize(400, 300);
    column.show();
    ToastManager::shared().show(ToastType::success, QStringLiteral("first"), 1.0);
    ToastManager::shared().show(ToastType::info, QStringLiteral("second\nline <b>x</b>"), 2.0);
    // The column picks up new toasts through the event loop, so its views are read after this.
    turn();
    auto views = column.toastViews();
    ASSERT_EQ(views.size(), 2);
    EXPECT_EQ(views[0]->item().message, QStringLiteral("first"));
    EXPECT_FALSE(views[1]->item().message.contains(u'\n'));
    EXPECT_EQ(views[0]->opacityNow(), 0.0);
    // From here the clock stands at 0.35, then 1.15, then 1.35 s. The first toast, up for 1 s, is
    // thus seen whole, fading and gone, while the second, up for 2 s, remains.
    clock.advance(0.35);
    EXPECT_EQ(views[0]->opacityNow(), 1.0);
    clock.advance(0.8);  // the first is fading out, the second still up
    EXPECT_LT(views[0]->opacityNow(), 1.0);
    EXPECT_EQ(views[1]->opacityNow(), 1.0);
    clock.advance(0.2);
    turn();
    // The list is fetched again because the removed toast's view must not be touched through the
    // old pointers.
    views = column.toastViews();
    ASSERT_EQ(views.size(), 1);
    EXPECT_EQ(views[0]->item().message.left(6), QStringLiteral("second"));
    EXPECT_EQ(ToastView::typeColor(ToastType::success), ThemeTokens::success());
    EXPECT_EQ(ToastView::symbolName(ToastType::warning), QStringLiteral("exclamationmark.circle.fill"));
}

// Two toasts: their cards stand 10 apart, the newer below, 20 above the
// column's bottom edge.
TEST_F(UiKitTest, TwoToastCardsStandTenApart) {
    ToastContainerView column;
    column.resize(400, 300);
    column.show();
    ToastManager::shared().show(ToastType::success, QStringLiteral("Key saved"), 5.0);
    ToastManager::shared().show(ToastType::error, QStringLiteral("Failed to save: the keyring is locked"), 5.0);
    turn();
    clock.advance(0.35);  // both faded in
    turn();
    QImage image(column.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    column.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    // Down the middle: a card is nearly opaque, the shadow under it faint.
    const int x = column.width() / 2;
    QList<std::pair<int, int>> cards;  // first and last row of each card
    for (int y = 0; y < image.height(); ++y) {
        if (image.pixelColor(x, y).alpha() <= 100)
            continue;
        // A row next to the last one found extends that card, and a gap starts a new one: rows 5,
        // 6, 7 and 10 give {5, 7} and {10, 10}.
        if (!cards.isEmpty() && cards.last().second == y - 1)
            cards.last().second = y;
        else
            cards.append({y, y});
    }
    ASSERT_EQ(cards.size(), 2);
    // Subtracting 1 counts only the clear rows between the cards: one that ends at row 240 and one
    // that begins at 251 stand 10 apart. In the same way a last row of 279 in a height of 300
    // leaves 20 below.
    EXPECT_NEAR(cards[1].first - cards[0].second - 1, 10, 1);
    EXPECT_NEAR(column.height() - 1 - cards[1].second, 20, 1);
}

TEST_F(UiKitTest, AToastIsAsTallAsItsWrappedMessage) {
    const QFontMetricsF metrics(ThemeTokens::systemFont(12.25));
    // Takes the larger of the two measures, so the height expected below holds for fonts whose
    // line spacing is less than their height.
    const double line = std::max(metrics.height(), metrics.lineSpacing());
    const struct {
        QString message;
        int lines;
    } cases[] = {
        {QStringLiteral("Failed to open media files"), 1},
        {QStringLiteral("“a rather long file name.mp3” is not a media file Kavio can play"), 2},
        {QStringLiteral("“Holiday recordings from the summer.mp3” is a folder: use Import Folder to add it"), 3},
        {QString(400, QLatin1Char('w')), 4},  // one word longer than four lines: cut at the fourth
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message.toStdString());
        ToastView view(ToastItem{QUuid::createUuid(), ToastType::error, c.message, 3.0});
        const QStringList lines = view.messageLines();
        // Wrapping depends on the font's widths: a message may take one line
        // more than counted here, never fewer, and only the overflow is cut.
        ASSERT_GE(lines.size(), c.lines);
        ASSERT_LE(lines.size(), 4);
        if (c.lines < 4) {
            // Every word of the message is on a line: nothing is cut.
            EXPECT_EQ(lines.join(u' ').simplified(), c.message.simplified());
        } else {
            EXPECT_TRUE(lines.last().endsWith(QChar(0x2026)));
        }
        for (const QString& l : lines)
            EXPECT_LE(metrics.horizontalAdvance(l), 300 - 2 * 16 - 15 - 10 + 1);
        // Card: 12 above and below the lines, and 12 of shadow room on each side.
        EXPECT_GE(view.sizeHint().height(), lines.size() * line + 2 * 12 + 2 * 12);
        EXPECT_LE(view.sizeHint().width(), 300 + 2 * 12);
    }
    // A short message gives a card just wide enough for it.
    ToastView small(ToastItem{QUuid::createUuid(), ToastType::info, QStringLiteral("Done"), 3.0});
    EXPECT_LT(small.sizeHint().width(), 150);
}

TEST_F(UiKitTest, BannerRollsAndHonoursReduceMotion) {
    auto fixed = std::make_unique<FixedReduceMotion>(false);
    // Kept to switch the setting later, since ReduceMotion owns the object from the next line on.
    // It must not be used after the setShared(nullptr) at the end.
    FixedReduceMotion* reduce = fixed.get();
    ReduceMotion::setShared(std::move(fixed));
    VerticalRollingBanner::Configuration c;
    c.font = ThemeTokens::systemFont(12);
    c.textColor = Qt::white;
    VerticalRollingBanner banner(c);
    banner.setFixedHeight(12);
    banner.setContent(QStringLiteral("Ready"));
    banner.show();
    banner.setContent(QStringLiteral("Playing"));
    EXPECT_TRUE(banner.state().isAnimating());
    // The clock hasn't moved since the change, so this samples the very start of the roll: the new
    // line stands 6 off its place, half the banner's height of 12.
    EXPECT_EQ(banner.state().sample(clock.monotonicSeconds()).newOffset, 6.0);
    clock.advance(0.31);
    EXPECT_FALSE(banner.state().isAnimating());
    reduce->setEnabled(true);
    banner.setContent(QStringLiteral("Paused"));
    // With reduced motion the new text replaces the old at once. The previous content is already
    // the new one, so nothing is left to roll out.
    EXPECT_FALSE(banner.state().isAnimating());
    EXPECT_EQ(banner.state().previousContent(), QStringLiteral("Paused"));
    ReduceMotion::setShared(nullptr);
}

// The banner keeps its lines as pictures: what it shows still follows its
// text, colour, size and direction.
TEST_F(UiKitTest, BannerShowsItsLineAsItIsNow) {
    VerticalRollingBanner::Configuration c;
    c.font = ThemeTokens::systemFont(12);
    c.textColor = Qt::white;
    VerticalRollingBanner banner(c);
    banner.setFixedSize(160, 16);
    banner.setContent(QStringLiteral("Ready"));
    banner.show();
    // The lit columns' extent and the colour of the brightest pixel.
    struct Ink {
        // -1 means that no lit column was found, so a blank banner can be told from text that
        // starts at column 0.
        int first = -1, last = -1;
        QColor brightest;
    };
    const auto ink = [&] {
        // What the banner itself paints, without a window's ground under it.
        QImage painted(banner.size(), QImage::Format_ARGB32_Premultiplied);
        painted.fill(Qt::transparent);
        banner.render(&painted, QPoint(), QRegion(), QWidget::RenderFlags());
        const QImage image = painted.convertToFormat(QImage::Format_ARGB32);
        Ink found;
        int best = 0;
        for (int x = 0; x < image.width(); ++x)
            for (int y = 0; y < image.height(); ++y) {
                const QColor c = QColor::fromRgba(image.pixel(x, y));
                // Weighs colour by opacity, so the solid core of a letter wins over its soft edge:
                // opaque white scores 255 × 765, and the same white at half opacity about half of
                // that.
                const int weight = c.alpha() * (c.red() + c.green() + c.blue());
                if (c.alpha() > 128) {
                    // The outer loop runs over x from left to right, so the first hit fixes
                    // `first` while `last` is overwritten up to the rightmost lit column.
                    found.first = found.first < 0 ? x : found.first;
                    found.last = x;
                }
                if (weight > best) {
                    best = weight;
                    found.brightest = c;
                }
            }
        return found;
    };
    const Ink ready = ink();
    ASSERT_GE(ready.first, 0);
    EXPECT_LT(ready.first, 10);
    EXPECT_EQ(ready.brightest.red(), ready.brightest.blue());

    // Only the colour changes, not the text, so a stored picture looked up by its text alone would
    // still come out white.
    banner.setTextColor(QColor(255, 40, 40));
    EXPECT_GT(ink().brightest.red(), ink().brightest.blue() + 100);

    banner.setLayoutDirection(Qt::RightToLeft);
    // AlignLeading follows the layout direction, so in a right-to-left banner 160 wide the short
    // text has to lie in the right half and end near the edge.
    banner.setAlignment(Qt::AlignLeading);
    const Ink mirrored = ink();
    EXPECT_GT(mirrored.first, 80);
    EXPECT_GT(mirrored.last, 150);

    banner.setLayoutDirection(Qt::LeftToRight);
    banner.setContent(QStringLiteral("Playing a line far too long for the banner to hold"));
    ReduceMotion::setShared(std::make_unique<FixedReduceMotion>(true));
    banner.setContent(QStringLiteral("Playing a line far too long for the banner to hold"));
    ReduceMotion::setShared(nullptr);
    const Ink long_ = ink();
    EXPECT_LT(long_.first, 10);
    EXPECT_LE(long_.last, 160);
    // The long line reaches further right than "Ready" did, so it isn't the earlier line's picture
    // that is shown.
    EXPECT_GT(long_.last, ready.last);
}

TEST_F(UiKitTest, ChosenSectionsTitlesAndControlsStayReadableOnLightGrounds) {
    for (const AppTheme& theme : AppTheme::catalogue()) {
        SCOPED_TRACE(theme.id.toStdString());
        // Selecting a theme also takes the settings object; here that is the fixture's, backed by
        // its temporary file.
        ThemeManager::shared().selectTheme(theme, SettingsManager::shared());
        const QColor ground = ThemeTokens::current().playerBackground;
        GlowTextButton plain(QStringLiteral("POD")), chosen(QStringLiteral("POD"));
        chosen.setActive(true);
        // The chosen section must stand out at least as well as the others do, judged against the
        // ground of the theme in use and not by a fixed value.
        EXPECT_GE(contrastRatio(chosen.labelColor(), ground), contrastRatio(plain.labelColor(), ground));
        // A dark theme keeps the brightened accent as it is.
        if (theme.preferredColorScheme == ThemeColorScheme::dark) {
            EXPECT_EQ(chosen.labelColor(), chosen.foregroundColor());
        }
    }
    // A light accent chosen on a light theme: the window title still reads.
    ThemeManager::shared().selectTheme(*AppTheme::named(QStringLiteral("examDesk")), SettingsManager::shared());
    ThemeManager::shared().setAccentColorHex(QStringLiteral("#9BE7A9"));
    TitleBarView::Options options;
    options.title = QStringLiteral("Lyrics");
    TitleBarView bar(options);
    // The title label is found by its text among the bar's children; the assertion after the loop
    // stops the test before a null pointer is used.
    QLabel* title = nullptr;
    for (QLabel* label : bar.findChildren<QLabel*>())
        if (label->text() == options.title)
            title = label;
    ASSERT_NE(title, nullptr);
    EXPECT_GE(contrastRatio(title->palette().color(QPalette::WindowText), ThemeTokens::current().playerBackground),
              4.5);
    // So do the player's controls; a button elsewhere (the stage's dark bar) keeps its colour.
    GlowIconButton play(QStringLiteral("play.fill"), 34, 18), onStage(QStringLiteral("gearshape"), 28, 12);
    play.setReadableOnPlayerGround(true);
    EXPECT_GE(contrastRatio(play.symbolColor(), ThemeTokens::current().playerBackground), 3.0);
    // Adjusting the symbol to the player's ground is opt-in: this button never asked for it, so it
    // is drawn in its plain foreground colour.
    EXPECT_EQ(onStage.symbolColor(), onStage.foregroundColor());
    // And the keyboard's ring where its ground is known.
    EXPECT_GE(contrastRatio(FocusRing::color(ThemeTokens::current().playerBackground),
                            ThemeTokens::current().playerBackground),
              3.0);
    EXPECT_EQ(FocusRing::color(), ThemeTokens::current().accentBright);
}

TEST_F(UiKitTest, AppearanceFollowsTheThemesBackground) {
    auto& controller = ThemeAppearanceController::shared();
    int restyles = 0;
    // The callback holds a reference to a local counter, so it is replaced with an empty one at
    // the end; a later theme change would otherwise write to a variable that no longer exists.
    ThemeAppearanceController::setApplyThemeToWindows([&] { ++restyles; });
    controller.start();
    EXPECT_FALSE(controller.isLight());
    ThemeManager::shared().selectTheme(*AppTheme::named(QStringLiteral("examDesk")), SettingsManager::shared());
    turn();
    EXPECT_TRUE(controller.isLight());
    EXPECT_EQ(QApplication::palette().color(QPalette::Window).lightness() > 128, true);
    ThemeManager::shared().selectTheme(*AppTheme::named(QStringLiteral("nightFocus")), SettingsManager::shared());
    turn();
    EXPECT_FALSE(controller.isLight());
    // At least one restyle for start() and one for each of the two theme changes.
    EXPECT_GE(restyles, 3);
    // The application's style is a proxy around Fusion. The cast gives null for any other kind of
    // style, and the assertion stops before it is used.
    auto* style = dynamic_cast<QProxyStyle*>(QApplication::style());
    ASSERT_TRUE(style);
    EXPECT_EQ(style->baseStyle()->name().toLower(), QStringLiteral("fusion"));
    ThemeAppearanceController::setApplyThemeToWindows({});
}

TEST_F(UiKitTest, ThemedRowsAndDecorations) {
    EXPECT_EQ(ThemedListRowsModifier::rowBackgroundOpacity(*AppTheme::named(QStringLiteral("examDesk"))), 0.92);
    EXPECT_EQ(ThemedListRowsModifier::rowBackgroundOpacity(AppTheme::classicGreen()), 0.66);
    AppTheme broken = AppTheme::classicGreen();
    broken.backgroundHex = QStringLiteral("#FFF");
    // A ground given in three digits gets the same 0.66 as the unchanged theme, not the 0.92 of
    // the light one.
    EXPECT_EQ(ThemedListRowsModifier::rowBackgroundOpacity(broken), 0.66);
    // Notebook paper: eight faint rules 13 pt apart (1 pt rule + 12 pt gap), 18 pt in from each side.
    QImage image(200, 200, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&image);
    paintThemeDecoration(p, QRectF(0, 0, 200, 200), *AppTheme::named(QStringLiteral("examDesk")));
    p.end();
    const QColor base = image.pixelColor(100, 0);
    int rules = 0;
    // A rule is one row thick at this scale, so counting the rows that differ from the ground
    // counts the rules; one smeared over two rows would count twice.
    for (int y = 0; y < 200; ++y)
        rules += image.pixelColor(100, y) != base;
    EXPECT_EQ(rules, 8);
    // Column 10 lies within the 18 left free at the side, where no rule may reach.
    EXPECT_EQ(image.pixelColor(10, 100 - 45), base);
}

TEST(SymbolIcons, EveryNameHasAnInstalledIcon) {
    for (const QString& name : SymbolIcons::names()) {
        // On failure the message gives the icon's file as well as its name, which tells what to
        // install or which entry to correct.
        EXPECT_TRUE(SymbolIcons::contains(name))
            << name.toStdString() << " -> " << SymbolIcons::filePath(name).toStdString();
        const QImage img = SymbolIcons::image(name, QSize(16, 16), Qt::black);
        EXPECT_FALSE(img.isNull()) << name.toStdString();
    }
    // The names the shell draws.
    for (const char* name : {"play.fill", "pause.fill", "music.note", "pin", "pin.fill", "xmark", "chevron.down",
                             "macwindow.on.rectangle", "arrow.down.right.and.arrow.up.left"})
        EXPECT_TRUE(SymbolIcons::contains(QString::fromLatin1(name))) << name;
    EXPECT_FALSE(SymbolIcons::contains(QStringLiteral("no.such.symbol")));
    EXPECT_TRUE(SymbolIcons::image(QStringLiteral("no.such.symbol"), QSize(16, 16), Qt::black).isNull());
}

// Counts the pixels more than half opaque, so the soft edges of a shape hardly affect the
// comparison of two areas.
int opaquePixels(const QImage& img) {
    int count = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            count += qAlpha(img.pixel(x, y)) > 128;
    return count;
}

TEST(SymbolIcons, TintedByColourAndOutlinesAreThinnerThanFills) {
    const QImage red = SymbolIcons::image(QStringLiteral("heart.fill"), QSize(32, 32), QColor(255, 0, 0));
    ASSERT_FALSE(red.isNull());
    bool sawRed = false;
    for (int y = 0; y < red.height(); ++y)
        for (int x = 0; x < red.width(); ++x) {
            const QColor c = red.pixelColor(x, y);
            // Only fully opaque pixels are compared, as the colour of a soft edge can be off by
            // rounding.
            if (c.alpha() == 255) {
                EXPECT_EQ(c.red(), 255);
                EXPECT_EQ(c.green(), 0);
                sawRed = true;
            }
        }
    // Without this the loop would also pass on an image that has no opaque pixel at all.
    EXPECT_TRUE(sawRed);
    const QImage half = SymbolIcons::image(QStringLiteral("heart.fill"), QSize(32, 32), QColor(255, 0, 0, 128));
    // The tint's alpha of 128 carries over to the drawing; 2 more are allowed for rounding.
    EXPECT_LE(qAlpha(half.pixel(16, 14)), 130);

    EXPECT_TRUE(SymbolIcons::isDerivedOutline(QStringLiteral("heart")));
    const QImage outline = SymbolIcons::image(QStringLiteral("heart"), QSize(32, 32), Qt::black);
    const int filled = opaquePixels(SymbolIcons::image(QStringLiteral("heart.fill"), QSize(32, 32), Qt::black));
    const int ring = opaquePixels(outline);
    EXPECT_GT(ring, 0);
    // The outline may fill less than three quarters of what the solid heart does: with 400 pixels
    // filled, fewer than 300.
    EXPECT_LT(ring, filled * 3 / 4);
    EXPECT_EQ(qAlpha(outline.pixel(16, 16)), 0);  // the inside is hollow

    const QImage hiDpi = SymbolIcons::image(QStringLiteral("play.fill"), QSize(16, 16), Qt::black, 2.0);
    // The size asked for is logical: 16 at a ratio of 2 gives 32 pixels a side, and the image
    // carries the ratio so that it is still drawn 16 wide.
    EXPECT_EQ(hiDpi.size(), QSize(32, 32));
    EXPECT_EQ(hiDpi.devicePixelRatio(), 2.0);
}

}  // namespace
}  // namespace corvanel
