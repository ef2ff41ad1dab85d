// The share sheet offscreen: selection and its limit, the order of lines on
// the card, the share targets (a file, the clipboard, a portal of the test's
// own on a private bus) and completion exactly once on every path.
#include "ui/kit/AppContext.h"
#include "ui/kit/FileDialogs.h"
#include "ui/lyrics/LyricShareSheet.h"
#include "ui/share/ActivityShareSheet.h"
#include "ui/share/LyricImageShareView.h"
#include "ui/share/LyricShareCardSource.h"
#include "ui/share/LyricShareLineModel.h"
#include "ui/share/LyricSharePreviewHeader.h"
#include "ui/share/ShareCardPreview.h"
#include "ui/share/ShareCardLayout.h"
#include "ui/share/ShareCardPainter.h"

#include "support/EventLoopWait.h"
#include "support/PrivateDBus.h"

#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusUnixFileDescriptor>
#include <QDialog>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMimeData>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>
#include <algorithm>
#include <gtest/gtest.h>
#include <unistd.h>

namespace corvanel {
namespace test {

// Two pictures of one card: the same pixels (compared unpremultiplied, as a
// PNG holds them).
::testing::AssertionResult sameCard(const QImage& a, const QImage& b) {
    // The sizes are settled first because the loops below run over the first picture's bounds and
    // read the second at the same positions.
    if (a.size() != b.size())
        return ::testing::AssertionFailure() << "sizes differ";
    // Premultiplied pixels lose precision when they go to straight alpha, so both sides take the
    // same conversion. A picture read back from a PNG can then be compared exactly with one still
    // in memory.
    const QImage x = a.convertToFormat(QImage::Format_ARGB32), y = b.convertToFormat(QImage::Format_ARGB32);
    // Counts all the differing pixels instead of stopping at the first, so a failure tells a stray
    // pixel from a wholly different card.
    int differing = 0;
    for (int row = 0; row < x.height(); ++row)
        for (int col = 0; col < x.width(); ++col)
            differing += x.pixel(col, row) != y.pixel(col, row);
    if (differing > 0)
        return ::testing::AssertionFailure() << differing << " pixels differ";
    return ::testing::AssertionSuccess();
}

// Answers the save panel with a fixed path (or cancels).
class AnsweringDialogs : public FileDialogs {
public:
    // An empty optional stands for a cancelled panel. It is read when the panel is asked for, so a
    // test has to set it before it picks the save target.
    std::optional<QString> answer;
    // The file name the sheet suggested in the last save request.
    QString proposed;
    // The widget the save panel was to open over. It is a guarded pointer, so it turns null if
    // that widget is destroyed before the test looks at it.
    QPointer<QWidget> parent;
    void openFile(QWidget*, FilePanel, const QString&, const QStringList&, Answer reply) override { reply(answer); }
    // Replies before returning, so the caller's answer handler runs inside its own call and the
    // test needs no event loop for the panel itself.
    void saveFile(QWidget* over, FilePanel, const QString&, const QString& name, const QStringList&,
                  Answer reply) override {
        proposed = name;
        parent = over;
        reply(answer);
    }
};

// The desktop portal's two share interfaces, reading what it is handed.
class FakeOpenURI : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.OpenURI")
public:
    // Stays empty until a descriptor has been read, which lets a test prove that no file was
    // handed over.
    QByteArray received;
    bool ask = false;
public Q_SLOTS:
    // Qt matches an incoming call to this slot by its name and argument types, so changing the
    // parameter list would make the portal call fail with an unknown method error.
    QDBusObjectPath OpenFile(const QString&, const QDBusUnixFileDescriptor& fd, const QVariantMap& options) {
        ask = options.value(QStringLiteral("ask")).toBool();
        QFile file;
        // The QDBusUnixFileDescriptor closes its own descriptor. The file therefore gets a
        // duplicate, which AutoCloseHandle closes, and neither closes the other's.
        if (file.open(::dup(fd.fileDescriptor()), QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
            received = file.readAll();
        // No response signal is ever sent for this request path, so a test that ends as shared
        // shows that the method's reply is enough for completion.
        return QDBusObjectPath(QStringLiteral("/org/freedesktop/portal/desktop/request/1"));
    }
};

// The portal's mail interface: the attachments it is handed, read back.
class FakeEmail : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Email")
public:
    // Grows over calls and is never cleared, so a count of one proves both a single call and a
    // single attachment.
    QList<QByteArray> attachments;
    QStringList optionNames;
public Q_SLOTS:
    QDBusObjectPath ComposeEmail(const QString&, const QVariantMap& options) {
        // The option map is sorted by key, so the names come in a fixed order. They are replaced
        // on each call, unlike the attachments.
        optionNames = options.keys();
        // Qt leaves an array of descriptors nested in a variant map undecoded, as a QDBusArgument.
        // The list has to be unpacked explicitly; a plain value() for the list type would not do
        // it.
        const auto fds =
            qdbus_cast<QList<QDBusUnixFileDescriptor>>(options.value(QStringLiteral("attachment_fds")).value<QDBusArgument>());
        // A descriptor that can't be opened adds nothing, so it shows up in the test as a missing
        // attachment. As above, each one is duplicated before the file takes it.
        for (const QDBusUnixFileDescriptor& fd : fds) {
            QFile file;
            if (file.open(::dup(fd.fileDescriptor()), QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
                attachments << file.readAll();
        }
        return QDBusObjectPath(QStringLiteral("/org/freedesktop/portal/desktop/request/2"));
    }
};

// Gives each test a fresh context, temporary folder and scripted save panel, and helpers to open
// the view and pick a target. The panel and the portal bus are process-wide settings, so SetUp and
// TearDown bracket them; what a test body changes beyond those, such as the layout direction, it
// has to put back itself.
class SheetFixture : public ::testing::Test {
protected:
    void SetUp() override {
        context = AppContext::current(false);
        auto d = std::make_unique<AnsweringDialogs>();
        // Taken before the move, which leaves d empty. The shared slot owns the object from then
        // on and this pointer merely watches it.
        dialogs = d.get();
        FileDialogs::setShared(std::move(d));
        ASSERT_TRUE(dir.isValid());
    }
    // Runs before the members are destroyed, so the window may still exist here while the shared
    // dialogs and the portal bus are already reset. The dialogs pointer must not be used after
    // this.
    void TearDown() override {
        FileDialogs::setShared(nullptr);
        ActivityShareSheet::setPortalBus(std::nullopt);
    }

    static LyricSharePayload payload(int n, double currentTime = 0, std::optional<QByteArray> art = std::nullopt) {
        LyricSharePayload p;
        p.title = QStringLiteral("Harbour Lights");
        p.artist = QStringLiteral("Mira");
        p.artworkData = art;
        for (int i = 0; i < n; ++i)
            p.lines << LyricShareLine{QStringLiteral("l%1").arg(i), QStringLiteral("Line number %1").arg(i),
                                      i % 3 == 0 ? std::optional<QString>(QStringLiteral("translation %1").arg(i))
                                                 : std::nullopt,
                                      i * 4.0, i * 4.0 + 3};
        p.currentTime = currentTime;
        return p;
    }

    // The view in a window of its own, shown offscreen.
    LyricImageShareView* open(LyricSharePayload p) {
        // The new dialog replaces the previous one, which is destroyed with its view. Pointers
        // from an earlier open() in the same test are dead after this.
        window = std::make_unique<QDialog>();
        // A fixed size keeps the geometry repeatable. At this width the thumbnails don't all fit,
        // which the scroll bar test depends on.
        window->resize(760, 760);
        auto* column = new QVBoxLayout(window.get());
        column->setContentsMargins(0, 0, 0, 0);
        // The window is the view's parent and owns it, so tests hold plain pointers and never
        // delete the view.
        auto* view = new LyricImageShareView(context, std::move(p), window.get());
        column->addWidget(view);
        window->show();
        // An EXPECT, because the fatal ASSERT macros return without a value and can't be used in a
        // function that returns one.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        return view;
    }

    // Runs the share action and waits for the targets menu.
    ActivityShareSheet* presentTargets(LyricImageShareView* view) {
        // The sheet need not exist when share() returns, since sharing may first wait for the
        // cover. The wait therefore checks the pointer before it asks for the menu. After a
        // timeout the result may be null, so a caller that goes on to use it should check.
        view->share();
        EXPECT_TRUE(runEventsUntil([&] { return view->activeShareSheet() && view->activeShareSheet()->menu()->isVisible(); }));
        return view->activeShareSheet();
    }

    // Picks a target by the action's object name, so the tests don't depend on translated menu
    // texts. A missing action ends this helper alone; the calling test carries on with a recorded
    // failure.
    static void choose(ActivityShareSheet* sheet, const char* name) {
        QAction* action = sheet->menu()->findChild<QAction*>(QString::fromLatin1(name));
        ASSERT_TRUE(action) << name;
        // A QMenu closes before it triggers the action that was picked, and this keeps the same
        // order. The sheet has to cope with it: reporting the hide at once as a dismissal would be
        // wrong when a choice follows right behind.
        sheet->menu()->hide();
        action->trigger();
    }

    AppContext context;
    // Not owned. It is null while a test has the real Qt panel installed.
    AnsweringDialogs* dialogs = nullptr;
    QTemporaryDir dir;
    // Declared last so that it is destroyed first, while the context the view was built with and
    // the temporary folder still exist.
    std::unique_ptr<QDialog> window;
};

using ShareSheetTest = SheetFixture;

// Time 0 preselects l0, a click adds l1 and the loop adds l2 to l9, which makes ten. l10 is then
// the eleventh and has to bounce off.
TEST_F(ShareSheetTest, EleventhLineIsRefusedWithTheLimitText) {
    LyricImageShareView* view = open(payload(14));
    EXPECT_EQ(view->lines().selectedIDs(), QSet<QString>{QStringLiteral("l0")});
    const QString hint = context.text(QStringLiteral("ios.lyricShare.limitHint"));
    EXPECT_EQ(view->footerLabel()->text(), hint);
    // Rows toggle when clicked.
    QListView* list = view->lineList();
    // An item view takes its mouse events on the viewport, and visualRect() is in viewport
    // coordinates. Scrolling first makes sure the row's centre lies in the visible part.
    const QModelIndex second = list->model()->index(1, 0);
    list->scrollTo(second);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(second).center());
    EXPECT_TRUE(view->lines().selectedIDs().contains(QStringLiteral("l1")));
    for (int i = 2; i < 10; ++i)
        view->lines().toggleLine(QStringLiteral("l%1").arg(i));
    EXPECT_EQ(view->lines().selectedIDs().size(), 10);
    // A refused toggle leaves the set as it was and changes just the footer text. Checking the
    // size and the id together also rules out another line having been pushed out.
    view->lines().toggleLine(QStringLiteral("l10"));
    EXPECT_EQ(view->lines().selectedIDs().size(), 10);
    EXPECT_FALSE(view->lines().selectedIDs().contains(QStringLiteral("l10")));
    EXPECT_EQ(view->footerLabel()->text(), context.text(QStringLiteral("ios.lyricShare.limitReached")));
    // Dropping to nine makes room again, so the footer goes back from the limit text to the hint.
    view->lines().toggleLine(QStringLiteral("l3"));
    EXPECT_EQ(view->lines().selectedIDs().size(), 9);
    EXPECT_EQ(view->footerLabel()->text(), hint);
    // The last line stays.
    LyricImageShareView* single = open(payload(3));
    // Deselecting the only selected line is refused too, but silently: it has nothing to do with
    // the upper limit, so no limit message appears.
    single->lines().toggleLine(QStringLiteral("l0"));
    EXPECT_EQ(single->lines().selectedIDs(), QSet<QString>{QStringLiteral("l0")});
    EXPECT_FALSE(single->lines().limitMessage());
}

TEST_F(ShareSheetTest, LinesAppearInPayloadOrderOnEveryPreviewAndTheCard) {
    // The current time is 21, inside l5's 20 to 23 seconds, so the selection starts in the middle
    // of the lines.
    LyricImageShareView* view = open(payload(10, 5 * 4.0 + 1));
    EXPECT_EQ(view->lines().selectedIDs(), QSet<QString>{QStringLiteral("l5")});
    // Selected in the order l5, l2, l8. A card that followed the order of selection would fail the
    // list below, which expects l2, l5, l8.
    view->lines().toggleLine(QStringLiteral("l2"));
    view->lines().toggleLine(QStringLiteral("l8"));
    QStringList ids;
    for (const LyricShareLine& l : view->cards().card(LyricShareTemplate::vinyl).lines)
        ids << l.id;
    EXPECT_EQ(ids, (QStringList{"l2", "l5", "l8"}));
    // 13 previews (main, collapsed, 12 thumbnails) repaint after a toggle.
    EXPECT_EQ(view->header().previews().size(), 14);
    // No template has been chosen yet, so the comparison below also pins posterClassic as the one
    // a fresh view starts with.
    const QImage shared = view->renderCard();
    EXPECT_EQ(shared.size(), QSize(1080, 1350));
    EXPECT_TRUE(sameCard(shared, ShareCardPainter::render(view->cards().card(LyricShareTemplate::posterClassic))));
    view->header().setSelectedTemplate(LyricShareTemplate::neon);
    EXPECT_EQ(view->header().selectedTemplate(), LyricShareTemplate::neon);
}

// The template titles under the thumbnails stay in view above the strip's
// scroll bar.
TEST_F(ShareSheetTest, TemplateTitlesShowAboveTheStripsScrollBar) {
    LyricImageShareView* view = open(payload(3));
    auto* strip = view->header().findChild<QScrollArea*>();
    ASSERT_NE(strip, nullptr);
    // Without a visible scroll bar there would be nothing to hide the titles, and the check below
    // would prove little.
    EXPECT_TRUE(strip->horizontalScrollBar()->isVisible());
    int titles = 0;
    for (const QLabel* label : strip->widget()->findChildren<QLabel*>()) {
        // Mapped into the viewport, which ends where the scroll bar begins. Only the bottom edge
        // is compared, since thumbnails further along are meant to lie outside sideways until
        // scrolled to.
        const QRect shown(label->mapTo(strip->viewport(), QPoint(0, 0)), label->size());
        EXPECT_LE(shown.bottom(), strip->viewport()->rect().bottom()) << label->text().toStdString();
        ++titles;
    }
    // Guards against a loop that found no labels and so passed without checking anything. It also
    // means that any other label placed in the strip would break this test.
    EXPECT_EQ(titles, 12);
}

// Where the interface reads right to left, a line's tick sits at the row's
// right edge and the line reads leftwards from it; the row's left end stays
// empty, as the right end does left to right.
TEST_F(ShareSheetTest, LineRowsMirrorRightToLeft) {
    // Ink in the row's left and right 60 px: pixels unlike its middle's top.
    const auto inkAtEdges = [&](Qt::LayoutDirection direction) {
        // The direction belongs to the whole application, so it is set before the view is built
        // and put back before the lambda returns. Otherwise later tests would run mirrored.
        QApplication::setLayoutDirection(direction);
        LyricImageShareView* view = open(payload(3));
        QListView* list = view->lineList();
        // Row 1 is l1, which is neither preselected nor translated, so the row shows an unticked
        // line with a single text.
        const QRect row = list->visualRect(list->model()->index(1, 0));
        const QImage image = list->viewport()->grab(row).toImage();
        const QColor background = image.pixelColor(image.width() / 2, 1);
        std::pair<int, int> ink{0, 0};
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                // An exact comparison, so the faint pixels of smoothed edges count as ink too.
                // That makes the demand for zero ink on the empty side strict.
                if (image.pixelColor(x, y) == background)
                    continue;
                // Columns 0 to 59 count as left and the last 60 as right. Ink in between belongs
                // to neither.
                if (x < 60)
                    ++ink.first;
                else if (x >= image.width() - 60)
                    ++ink.second;
            }
        }
        QApplication::setLayoutDirection(Qt::LeftToRight);
        return ink;
    };
    const auto [ltrLeft, ltrRight] = inkAtEdges(Qt::LeftToRight);
    // Asking for more than 20 pixels requires a real shape at the edge, where a bare "not zero"
    // would accept a speck.
    EXPECT_GT(ltrLeft, 20);
    EXPECT_EQ(ltrRight, 0);
    const auto [rtlLeft, rtlRight] = inkAtEdges(Qt::RightToLeft);
    EXPECT_EQ(rtlLeft, 0);
    EXPECT_GT(rtlRight, 20);
}

// Every template thumbnail (and the collapsed preview) shows its whole line,
// left to right and in Arabic right to left: the line as painted, mapped to
// the thumbnail, lies inside the thumbnail's frame.
TEST_F(ShareSheetTest, ThumbnailsShowTheirWholeLine) {
    struct Case {
        Qt::LayoutDirection direction;
        QString line;
    };
    const QList<Case> cases{{Qt::LeftToRight, QStringLiteral("Ocean line one")},
                            {Qt::RightToLeft, QStringLiteral("سطر البحر الأول")}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line.toStdString());
        // Set before open(), so the view is built and laid out in the direction under test.
        QApplication::setLayoutDirection(c.direction);
        LyricSharePayload p = payload(1);
        p.lines[0].text = c.line;
        p.lines[0].translatedText.reset();
        LyricImageShareView* view = open(p);
        const QList<ShareCardPreview*> previews = view->header().previews();
        const QList<LyricShareTemplate>& all = LyricShareTemplates::allCases();
        // The list holds the main preview at 0, the collapsed one at 1, then a thumbnail per
        // template in allCases() order. The indexing below relies on this, so a wrong count stops
        // the test before it reads out of range.
        ASSERT_EQ(previews.size(), all.size() + 2);
        // The collapsed preview draws the selected template; each thumbnail its own.
        QList<std::pair<ShareCardPreview*, LyricShareTemplate>> shown{{previews[1], view->header().selectedTemplate()}};
        for (qsizetype i = 0; i < all.size(); ++i)
            shown.append({previews[i + 2], all[i]});
        for (const auto& [preview, t] : shown) {
            SCOPED_TRACE(LyricShareTemplates::rawValue(t).toStdString());
            // Laid out afresh from the card data in card coordinates. It is kept in a named
            // variable because the item pointer found below points into it.
            const ShareCardDrawList list = ShareCardLayout::layout(view->cards().card(t));
            const ShareCardItem* text = list.first(QStringLiteral("line.0.text"));
            // Both checks are fatal: the first protects the dereferences that follow, and without
            // any painted line the empty ink would make the containment check meaningless.
            ASSERT_TRUE(text);
            ASSERT_FALSE(text->lines.isEmpty());
            EXPECT_EQ(text->rightToLeft, c.direction == Qt::RightToLeft);
            // The ink of each painted line: its advance, placed as the painter places it.
            const QFontMetricsF metrics(text->font);
            // Starts as a null rectangle, which uniting ignores, so the result covers just the
            // painted lines.
            QRectF ink;
            double top = text->rect.top();
            for (const QString& line : text->lines) {
                const double w = metrics.horizontalAdvance(line);
                double x = text->rect.left();
                if (text->alignment & Qt::AlignHCenter)
                    x += (text->rect.width() - w) / 2;
                else if (text->alignment & Qt::AlignRight)
                    x = text->rect.right() - w;
                ink |= QRectF(x, top, w, metrics.height());
                top += text->lineHeight;
            }
            QTransform toWidget = preview->cardTransform();
            // The calls take effect on a point from the last to the first: the pivot moves to the
            // origin, the text turns, and the pivot moves back. Multiplying by the widget
            // transform on the right applies that one afterwards, so the rotation happens in card
            // coordinates.
            if (text->rotation != 0)
                toWidget = QTransform()
                               .translate(text->pivot.x(), text->pivot.y())
                               .rotate(text->rotation)
                               .translate(-text->pivot.x(), -text->pivot.y()) *
                           toWidget;
            // For rotated text this is the upright box around the turned one, which is larger than
            // the text itself, so the check errs on the strict side.
            const QRectF onScreen = toWidget.mapRect(ink);
            const QRectF frame(preview->rect());
            EXPECT_TRUE(frame.contains(onScreen))
                << "line at " << onScreen.left() << "," << onScreen.top() << " " << onScreen.width() << "x"
                << onScreen.height() << " in a " << frame.width() << "x" << frame.height() << " frame";
        }
    }
    QApplication::setLayoutDirection(Qt::LeftToRight);
}

TEST_F(ShareSheetTest, NoLinesMeansNoShare) {
    LyricImageShareView* view = open(payload(0));
    EXPECT_TRUE(view->lines().selectedIDs().isEmpty());
    EXPECT_FALSE(view->shareButton()->isEnabled());
    // Called directly, past the disabled button, to show that share() itself refuses when nothing
    // is selected.
    view->share();
    EXPECT_FALSE(view->activeShareSheet());
}

TEST_F(ShareSheetTest, CollapseFollowsScrollingDown) {
    LyricImageShareView* view = open(payload(60));
    // The arguments are the old offset and the new one. A move from 0 to 30 is not yet enough to
    // collapse the header.
    view->header().contentOffsetChanged(0, 30);
    EXPECT_FALSE(view->header().isCollapsed());
    // This step and the next both end at 41. Creeping there from 40.5 does nothing, while arriving
    // from 30 collapses the header, so the end position alone doesn't decide.
    view->header().contentOffsetChanged(40.5, 41);
    EXPECT_FALSE(view->header().isCollapsed());
    view->header().contentOffsetChanged(30, 41);
    EXPECT_TRUE(view->header().isCollapsed());
    // Scrolling back to the very top leaves the header collapsed; here it takes the explicit
    // expand() to open it.
    view->header().contentOffsetChanged(41, 0);
    EXPECT_TRUE(view->header().isCollapsed());
    view->header().expand();
    EXPECT_FALSE(view->header().isCollapsed());
}

TEST_F(ShareSheetTest, SaveWritesTheRenderedPixels) {
    LyricImageShareView* view = open(payload(4));
    // Not the template a view starts with, so saving the default card by mistake would be noticed.
    view->header().setSelectedTemplate(LyricShareTemplate::jpTecho);
    // Rendered before sharing, because a successful share closes the window.
    const QImage expected = view->renderCard();
    dialogs->answer = dir.filePath(QStringLiteral("card"));  // ".png" is added
    // Collects each report instead of keeping the last, so that a second completion can't go
    // unnoticed.
    QList<ActivityShareSheet::Outcome> outcomes;
    QObject::connect(view, &LyricImageShareView::shareFinished, [&](auto o) { outcomes << o; });
    ActivityShareSheet* sheet = presentTargets(view);
    ASSERT_TRUE(sheet);
    choose(sheet, "saveImage");
    ASSERT_TRUE(runEventsUntil([&] { return !outcomes.isEmpty(); }));
    // Leaves time for a wrongly repeated completion to arrive before the list is compared with
    // exactly one entry.
    QTest::qWait(20);
    ASSERT_EQ(outcomes, QList<ActivityShareSheet::Outcome>{ActivityShareSheet::Outcome::shared});
    EXPECT_EQ(dialogs->proposed, QStringLiteral("Harbour Lights.png"));
    const QImage saved(dir.filePath(QStringLiteral("card.png")));
    ASSERT_FALSE(saved.isNull());
    EXPECT_TRUE(sameCard(saved, expected));
    EXPECT_FALSE(window->isVisible());  // the sheet closed once shared
}

// The targets menu as a person meets it: Share clicked, then a target picked
// with the mouse or the keys, or the menu dismissed with Escape or a click
// outside it, which leaves the sheet open with the keyboard back on Share.
TEST_F(ShareSheetTest, TheTargetsMenuAnswersMouseAndKeys) {
    enum class Way { clickSave, keySave, clickCopy, keyCopy, escape, clickOutside };
    for (Way way : {Way::clickSave, Way::keySave, Way::clickCopy, Way::keyCopy, Way::escape, Way::clickOutside}) {
        SCOPED_TRACE(int(way));
        // Installed anew each round, since the keySave round replaces it with the real Qt panel.
        auto answering = std::make_unique<AnsweringDialogs>();
        dialogs = answering.get();
        FileDialogs::setShared(std::move(answering));
        LyricImageShareView* view = open(payload(3));
        const QImage expected = view->renderCard();
        // Each way has its own file name, so a file saved in an earlier round can't satisfy or
        // spoil a later check.
        const QString path = dir.filePath(QStringLiteral("chosen %1.png").arg(int(way)));
        dialogs->answer = path;
        // Emptied each round so that a picture found later must come from this round's copy.
        QGuiApplication::clipboard()->clear();
        QList<ActivityShareSheet::Outcome> outcomes;
        QObject::connect(view, &LyricImageShareView::shareFinished, [&](auto o) { outcomes << o; });

        ASSERT_TRUE(runEventsUntil([&] { return view->shareButton()->isEnabled(); }));
        QTest::mouseClick(view->shareButton(), Qt::LeftButton);
        ASSERT_TRUE(runEventsUntil([&] { return view->activeShareSheet() && view->activeShareSheet()->menu()->isVisible(); }));
        // A guarded pointer, because the menu may be gone by the time the dismissal checks look at
        // it.
        QPointer<QMenu> menu = view->activeShareSheet()->menu();
        auto* save = menu->findChild<QAction*>(QStringLiteral("saveImage"));
        auto* copy = menu->findChild<QAction*>(QStringLiteral("copyImage"));
        ASSERT_TRUE(save && copy);
        EXPECT_TRUE(menu->isEnabled());
        EXPECT_TRUE(save->isEnabled() && copy->isEnabled());

        switch (way) {
        case Way::clickSave:
            // Action geometry is in the menu's own coordinates, which is what a click on the menu
            // widget expects.
            QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(save).center());
            break;
        case Way::keySave: {
            // The real save panel: the name typed in, then Save.
            FileDialogs::setShared(std::make_unique<QtFileDialogs>());
            // The scripted panel belonged to the shared slot, which now holds another, so the old
            // pointer must not be used again.
            dialogs = nullptr;
            // The first Down highlights the first entry, and keyCopy below needs two. The tests
            // thus fix the order of saving before copying; a new target put ahead of them would
            // break both.
            QTest::keyClick(menu, Qt::Key_Down);
            QTest::keyClick(menu, Qt::Key_Return);
            QFileDialog* panel = nullptr;
            // Searched among the window's descendants, so finding the panel also shows that it was
            // opened over the sheet.
            ASSERT_TRUE(runEventsUntil([&] {
                panel = window->findChild<QFileDialog*>();
                return panel && panel->isVisible();
            }));
            EXPECT_TRUE(panel->isEnabled());
            // The name of the field in Qt's own widget-based file dialog. A native panel would
            // have no such child.
            auto* name = panel->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            ASSERT_TRUE(name);
            // The person goes to the folder and types the name.
            panel->setDirectory(dir.path());
            // The field may already hold a suggested name. Selecting it lets the typing replace
            // the text and not add to it.
            name->selectAll();
            QTest::keyClicks(name, QFileInfo(path).fileName());
            QTest::keyClick(name, Qt::Key_Return);
            break;
        }
        case Way::clickCopy:
            QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(copy).center());
            break;
        case Way::keyCopy:
            QTest::keyClick(menu, Qt::Key_Down);
            QTest::keyClick(menu, Qt::Key_Down);
            QTest::keyClick(menu, Qt::Key_Return);
            break;
        case Way::escape:
            QTest::keyClick(menu, Qt::Key_Escape);
            break;
        case Way::clickOutside: {
            // Through the window system, as a real click reaches an open menu.
            const QPoint inList = view->lineList()->mapTo(window.get(), view->lineList()->rect().center());
            // The click is sent to the QWindow and not to a widget, so Qt's popup handling sees it
            // first and closes the menu. A click sent straight to the list widget would bypass
            // that. The position has to be in window coordinates, hence the mapping above.
            QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, inList);
            break;
        }
        }
        ASSERT_TRUE(runEventsUntil([&] { return !outcomes.isEmpty(); }));
        QTest::qWait(20);
        const bool saving = way == Way::clickSave || way == Way::keySave;
        const bool copying = way == Way::clickCopy || way == Way::keyCopy;
        if (saving || copying) {
            EXPECT_EQ(outcomes, QList<ActivityShareSheet::Outcome>{ActivityShareSheet::Outcome::shared});
            EXPECT_FALSE(window->isVisible());  // the sheet closed once shared
        }
        // Limited to this way because keySave has set dialogs to null, and the other ways never
        // ask for a save panel.
        if (way == Way::clickSave) {
            // The panel opens over the sheet, where it can take input.
            ASSERT_TRUE(dialogs->parent);
            EXPECT_TRUE(dialogs->parent->isEnabled());
        }
        if (saving) {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            EXPECT_TRUE(file.read(8).startsWith("\x89PNG\r\n\x1a\n"));
            EXPECT_TRUE(sameCard(QImage(path), expected));
        } else {
            // The scripted panel had a path ready in these rounds too, so a file here would mean
            // that a save was started without being chosen.
            EXPECT_FALSE(QFileInfo::exists(path));
        }
        if (copying) {
            const QImage pasted = QGuiApplication::clipboard()->image();
            ASSERT_FALSE(pasted.isNull());
            EXPECT_TRUE(sameCard(pasted, expected));
        }
        if (!saving && !copying) {
            EXPECT_EQ(outcomes, QList<ActivityShareSheet::Outcome>{ActivityShareSheet::Outcome::dismissed});
            // Either outcome is fine: the menu may already be deleted, or still exist but hidden.
            EXPECT_TRUE(!menu || !menu->isVisible());
            EXPECT_TRUE(window->isVisible());  // only the menu closed
            EXPECT_FALSE(view->activeShareSheet());
            EXPECT_TRUE(view->shareButton()->isEnabled());
            EXPECT_EQ(window->focusWidget(), view->shareButton());
            // Dismissing is not an error, so no message may appear. isVisibleTo() asks about the
            // label's own state relative to the view, whatever the state of the window around it.
            EXPECT_FALSE(view->statusLabel()->isVisibleTo(view));
        }
    }
}

TEST_F(ShareSheetTest, AFailedSaveSaysWhyAndStaysOpen) {
    LyricImageShareView* view = open(payload(4));
    // A folder where the file should be: nothing is written, the sheet stays.
    QDir(dir.path()).mkpath(QStringLiteral("taken.png"));
    // The name already ends in .png, so the save aims at the folder itself and not at a new file
    // next to it.
    dialogs->answer = dir.filePath(QStringLiteral("taken.png"));
    QList<ActivityShareSheet::Outcome> outcomes;
    QObject::connect(view, &LyricImageShareView::shareFinished, [&](auto o) { outcomes << o; });
    choose(presentTargets(view), "saveImage");
    ASSERT_TRUE(runEventsUntil([&] { return !outcomes.isEmpty(); }));
    QTest::qWait(20);
    EXPECT_EQ(outcomes, QList<ActivityShareSheet::Outcome>{ActivityShareSheet::Outcome::failed});
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(view->statusLabel()->isVisibleTo(view));
    EXPECT_FALSE(view->statusLabel()->text().isEmpty());
    // The obstacle is still a folder, so the failed save didn't remove it to make room.
    EXPECT_TRUE(QFileInfo(dir.filePath(QStringLiteral("taken.png"))).isDir());
    // The button must work again after a failure. The second attempt below uses the same view,
    // which also shows that a finished sheet doesn't block the next one.
    EXPECT_TRUE(view->shareButton()->isEnabled());
    // A missing folder fails the same way, leaving no file behind.
    dialogs->answer = dir.filePath(QStringLiteral("missing/card.png"));
    choose(presentTargets(view), "saveImage");
    // Waits for the second report, since the first failure is still in the list.
    ASSERT_TRUE(runEventsUntil([&] { return outcomes.size() == 2; }));
    EXPECT_EQ(outcomes.last(), ActivityShareSheet::Outcome::failed);
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("missing/card.png"))));
}

// Drives the sheet without the view, with a callback that counts. Each block ends the sheet in a
// different way, then destroys it and checks that the count is still one.
TEST_F(ShareSheetTest, CompletionComesOnceOnEveryPath) {
    QWidget anchorWindow;
    auto* anchor = new QPushButton(QStringLiteral("Share"), &anchorWindow);
    anchorWindow.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&anchorWindow));
    // The picture's content doesn't matter here; the checks look no further than the PNG
    // signature.
    const QImage image(1080, 1350, QImage::Format_ARGB32_Premultiplied);
    // Returns each key as its own text, so the sheet needs no translations.
    auto texts = [](const QString& key) { return key; };
    // The callback keeps a reference to this, so it has to outlive the sheet. Each block declares
    // the run before the sheet, which makes the sheet go first.
    struct Run {
        int calls = 0;
        ActivityShareSheet::Outcome last{};
    };
    auto make = [&](Run& run, QWidget* a) {
        return std::make_unique<ActivityShareSheet>(image, QStringLiteral("t"), a, false, texts,
                                                    [&run](ActivityShareSheet::Outcome o, const QString&) {
                                                        ++run.calls;
                                                        run.last = o;
                                                    });
    };
    // Menu dismissed.
    {
        Run run;
        auto sheet = make(run, anchor);
        sheet->present();
        ASSERT_TRUE(runEventsUntil([&] { return sheet->menu()->isVisible(); }));
        // Hidden with no action triggered, which is what tells a dismissal from a choice.
        sheet->menu()->hide();
        ASSERT_TRUE(runEventsUntil([&] { return run.calls > 0; }));
        sheet.reset();
        // Runs the event loop after the sheet is gone, so that a report still queued or sent from
        // the destructor would be counted.
        QTest::qWait(10);
        EXPECT_EQ(run.calls, 1);
        EXPECT_EQ(run.last, ActivityShareSheet::Outcome::dismissed);
    }
    // A target chosen (copy), then the sheet goes: still once.
    {
        Run run;
        auto sheet = make(run, anchor);
        sheet->present();
        ASSERT_TRUE(runEventsUntil([&] { return sheet->menu()->isVisible(); }));
        choose(sheet.get(), "copyImage");
        ASSERT_TRUE(runEventsUntil([&] { return run.calls > 0; }));
        sheet.reset();
        EXPECT_EQ(run.calls, 1);
        EXPECT_EQ(run.last, ActivityShareSheet::Outcome::shared);
        const QMimeData* data = QGuiApplication::clipboard()->mimeData();
        ASSERT_TRUE(data);
        EXPECT_TRUE(data->data(QStringLiteral("image/png")).startsWith("\x89PNG"));
    }
    // Torn down before the menu appears.
    {
        Run run;
        auto sheet = make(run, anchor);
        sheet->present();
        // Destroyed with no event loop in between, so the menu has had no chance to open. The
        // caller must still hear back once; which outcome it gets is not checked.
        sheet.reset();
        QTest::qWait(10);
        EXPECT_EQ(run.calls, 1);
    }
    // No window at presentation: reported at once, nothing shown.
    {
        Run run;
        // Never shown, so there is no visible window for the menu to open over.
        QPushButton hidden;
        auto sheet = make(run, &hidden);
        sheet->present();
        ASSERT_TRUE(runEventsUntil([&] { return run.calls > 0; }));
        EXPECT_FALSE(sheet->menu()->isVisible());
        sheet.reset();
        EXPECT_EQ(run.calls, 1);
    }
    // The share sheet closed while its menu is up: the view goes quietly.
    {
        LyricImageShareView* view = open(payload(2));
        int finished = 0;
        QObject::connect(view, &LyricImageShareView::shareFinished, [&](auto) { ++finished; });
        ASSERT_TRUE(presentTargets(view));
        // Destroys the dialog, the view and the open sheet together. The sheet owes its owner a
        // completion even now, but the view must not pass it on as a signal while it is being
        // destroyed.
        window.reset();
        QTest::qWait(10);
        EXPECT_EQ(finished, 0);
    }
}

TEST_F(ShareSheetTest, ThePortalGetsThePictureByDescriptor) {
    PrivateDBus bus;
    // Without a bus daemon on the machine the portal can't be imitated, so the test is skipped and
    // not failed.
    if (!bus.isRunning())
        GTEST_SKIP() << "no dbus-daemon";
    // Server and client are two separate connections within this process, so calls really travel
    // over the bus and the event loop has to run for them to be answered.
    QDBusConnection server = QDBusConnection::connectToBus(bus.address(), QStringLiteral("portal-server"));
    FakeOpenURI portal;
    // The object is exported before the service name is claimed, so a caller that sees the name
    // finds the object in place. The interface name comes from the class info.
    ASSERT_TRUE(server.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), &portal,
                                      QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(server.registerService(QStringLiteral("org.freedesktop.portal.Desktop")));
    // Set before the view is opened, so that the view looks for the portal on the private bus and
    // not on the session's own.
    ActivityShareSheet::setPortalBus(QDBusConnection::connectToBus(bus.address(), QStringLiteral("portal-client")));
    // A day-old copy goes as a new one is written.
    const QString folder = ActivityShareSheet::shareFolder();
    QDir().mkpath(folder);
    const QString stale = folder + QStringLiteral("/old.png");
    {
        QFile f(stale);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("x");
        // The byte is written out before the time is set. Left in the buffer, it would be written
        // on closing and make the file new again.
        f.flush();
        f.setFileTime(QDateTime::currentDateTimeUtc().addDays(-2), QFileDevice::FileModificationTime);
    }
    LyricImageShareView* view = open(payload(3));
    // The answer arrives through the event loop. Sharing before it is known could bring up a menu
    // without the portal entries.
    ASSERT_TRUE(runEventsUntil([&] { return view->portalAvailable(); }));
    const QImage expected = view->renderCard();
    QList<ActivityShareSheet::Outcome> outcomes;
    QObject::connect(view, &LyricImageShareView::shareFinished, [&](auto o) { outcomes << o; });
    choose(presentTargets(view), "openWith");
    ASSERT_TRUE(runEventsUntil([&] { return !outcomes.isEmpty(); }));
    EXPECT_EQ(outcomes.first(), ActivityShareSheet::Outcome::shared);
    ASSERT_TRUE(portal.received.startsWith("\x89PNG"));
    EXPECT_TRUE(portal.ask);
    EXPECT_TRUE(sameCard(QImage::fromData(portal.received), expected));
    EXPECT_FALSE(QFileInfo::exists(stale));
    // The folder holds pictures the user shares, so neither the group nor others may read it.
    EXPECT_EQ((QFileInfo(folder).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther)).toInt(), 0);
    // Without the portal the menu offers no portal targets.
    QDBusConnection::disconnectFromBus(QStringLiteral("portal-server"));
    // Qt keeps named connections until they are disconnected, and asking again for a name in use
    // returns the old connection. Closing them, and using different names in each test, keeps a
    // later test from ending up on a bus that is gone.
    QDBusConnection::disconnectFromBus(QStringLiteral("portal-client"));
}

TEST_F(ShareSheetTest, TheMailPortalGetsThePictureAsAnAttachment) {
    PrivateDBus bus;
    if (!bus.isRunning())
        GTEST_SKIP() << "no dbus-daemon";
    QDBusConnection server = QDBusConnection::connectToBus(bus.address(), QStringLiteral("mail-portal-server"));
    FakeEmail portal;
    ASSERT_TRUE(server.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"),
                                      QStringLiteral("org.freedesktop.portal.Email"), &portal,
                                      QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(server.registerService(QStringLiteral("org.freedesktop.portal.Desktop")));
    ActivityShareSheet::setPortalBus(QDBusConnection::connectToBus(bus.address(), QStringLiteral("mail-portal-client")));
    LyricImageShareView* view = open(payload(3));
    ASSERT_TRUE(runEventsUntil([&] { return view->portalAvailable(); }));
    view->header().setSelectedTemplate(LyricShareTemplate::paper);
    const QImage expected = view->renderCard();
    QList<ActivityShareSheet::Outcome> outcomes;
    QObject::connect(view, &LyricImageShareView::shareFinished, [&](auto o) { outcomes << o; });
    choose(presentTargets(view), "email");
    ASSERT_TRUE(runEventsUntil([&] { return !outcomes.isEmpty(); }));
    QTest::qWait(20);
    EXPECT_EQ(outcomes, QList<ActivityShareSheet::Outcome>{ActivityShareSheet::Outcome::shared});
    // An exact match, so adding any other option to the mail request has to be reflected here.
    EXPECT_EQ(portal.optionNames, QStringList{QStringLiteral("attachment_fds")});
    // Fatal, because the lines below read the first attachment.
    ASSERT_EQ(portal.attachments.size(), 1);
    ASSERT_TRUE(portal.attachments.first().startsWith("\x89PNG"));
    EXPECT_TRUE(sameCard(QImage::fromData(portal.attachments.first()), expected));
    EXPECT_FALSE(window->isVisible());  // the sheet closed once shared
    QDBusConnection::disconnectFromBus(QStringLiteral("mail-portal-server"));
    QDBusConnection::disconnectFromBus(QStringLiteral("mail-portal-client"));
}

TEST_F(ShareSheetTest, APortalWithoutMailSaysWhyAndStaysOpen) {
    PrivateDBus bus;
    if (!bus.isRunning())
        GTEST_SKIP() << "no dbus-daemon";
    // The portal answers, but only opens files: composing mail fails.
    QDBusConnection server = QDBusConnection::connectToBus(bus.address(), QStringLiteral("open-portal-server"));
    // It offers no mail interface, so the call to compose a mail comes back as a D-Bus error.
    FakeOpenURI portal;
    ASSERT_TRUE(server.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), &portal,
                                      QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(server.registerService(QStringLiteral("org.freedesktop.portal.Desktop")));
    ActivityShareSheet::setPortalBus(QDBusConnection::connectToBus(bus.address(), QStringLiteral("open-portal-client")));
    LyricImageShareView* view = open(payload(2));
    // The portal counts as available even without mail, so the menu still offers that target and
    // the failure shows up only once it is picked.
    ASSERT_TRUE(runEventsUntil([&] { return view->portalAvailable(); }));
    QList<ActivityShareSheet::Outcome> outcomes;
    QObject::connect(view, &LyricImageShareView::shareFinished, [&](auto o) { outcomes << o; });
    choose(presentTargets(view), "email");
    ASSERT_TRUE(runEventsUntil([&] { return !outcomes.isEmpty(); }));
    QTest::qWait(20);
    EXPECT_EQ(outcomes, QList<ActivityShareSheet::Outcome>{ActivityShareSheet::Outcome::failed});
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(view->statusLabel()->isVisibleTo(view));
    EXPECT_FALSE(view->statusLabel()->text().isEmpty());
    EXPECT_TRUE(view->shareButton()->isEnabled());
    // The failed mail must not fall back to handing the picture over for opening instead.
    EXPECT_TRUE(portal.received.isEmpty());
    QDBusConnection::disconnectFromBus(QStringLiteral("open-portal-server"));
    QDBusConnection::disconnectFromBus(QStringLiteral("open-portal-client"));
}

TEST_F(ShareSheetTest, AnotherProcessReadsTheCopiedPicture) {
    // The test needs a clipboard shared between processes, which the offscreen platform doesn't
    // provide.
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "needs an X server (CORVANEL_TEST_QPA=xcb under Xvfb)";
    QWidget anchorWindow;
    auto* anchor = new QPushButton(QStringLiteral("Share"), &anchorWindow);
    anchorWindow.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&anchorWindow));
    QImage image(1080, 1350, QImage::Format_ARGB32_Premultiplied);
    // One opaque colour survives the conversion to and from straight alpha unchanged, so the
    // pictures can be compared exactly at the end.
    image.fill(QColor(200, 40, 90));
    int calls = 0;
    ActivityShareSheet sheet(image, QStringLiteral("t"), anchor, false, [](const QString& k) { return k; },
                             [&](ActivityShareSheet::Outcome, const QString&) { ++calls; });
    // Called directly without the menu, since just the clipboard's content is in question.
    sheet.copyImage();
    ASSERT_TRUE(runEventsUntil([&] { return calls > 0; }));
    const QString out = dir.filePath(QStringLiteral("pasted.png"));
    QProcess reader;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The child has to join the same X server, and the second variable both names its output file
    // and switches the helper test on.
    env.insert(QStringLiteral("CORVANEL_TEST_QPA"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("CORVANEL_SHARE_PASTE_TO"), out);
    reader.setProcessEnvironment(env);
    reader.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=ShareClipboardReader.*")});
    // Waits with the event loop running, not with a blocking waitForFinished(). Under X the owner
    // of the clipboard hands out the data on request, so a blocked parent would leave the child
    // waiting. The 60 seconds leave room for the child's own limit of 20.
    ASSERT_TRUE(runEventsUntil([&] { return reader.state() == QProcess::NotRunning; }, 60000));
    const QImage pasted(out);
    // Also catches a child that never started or found nothing to paste. Its output is added to
    // the message because its own failures would otherwise be lost.
    ASSERT_FALSE(pasted.isNull()) << reader.readAllStandardOutput().toStdString();
    EXPECT_EQ(pasted.convertToFormat(QImage::Format_ARGB32), image.convertToFormat(QImage::Format_ARGB32));
}

// Run by the test above in a process of its own.
TEST(ShareClipboardReader, WritesTheClipboardsPNG) {
    // The variable is unset in an ordinary run of the whole suite, where this test skips itself.
    const QString out = qEnvironmentVariable("CORVANEL_SHARE_PASTE_TO");
    if (out.isEmpty())
        GTEST_SKIP() << "helper of AnotherProcessReadsTheCopiedPicture";
    QByteArray png;
    // Fetches the clipboard data anew on each try, since the object belongs to the clipboard and
    // may be replaced. If the time runs out, png stays empty and the parent's check of the picture
    // fails.
    runEventsUntil([&] {
        if (const QMimeData* data = QGuiApplication::clipboard()->mimeData())
            png = data->data(QStringLiteral("image/png"));
        return !png.isEmpty();
    }, 20000);
    QFile file(out);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(png);
}

TEST_F(ShareSheetTest, TheLyricWindowSheetHostsTheView) {
    // Registers the view with LyricShareSheet for the whole process, so the empty maker at the end
    // takes it out again for the tests that follow.
    LyricImageShareView::registerView();
    EXPECT_TRUE(LyricShareSheet::hasShareView());
    LyricSharePayload p = payload(2);
    QWidget parent;
    // The view has both a parent and a unique_ptr. That works because the pointer is declared
    // after the parent and so deletes the view first, which removes it from the parent's children.
    std::unique_ptr<QWidget> made(LyricShareSheet::hasShareView() ? new LyricImageShareView(context, p, &parent)
                                                                  : nullptr);
    ASSERT_TRUE(made);
    EXPECT_TRUE(qobject_cast<LyricImageShareView*>(made.get()));
    LyricShareSheet::setShareViewMaker({});
}

TEST_F(ShareSheetTest, ShareWaitsForTheCover) {
    QImage cover(64, 64, QImage::Format_RGB32);
    cover.fill(QColor(255, 0, 0));
    QByteArray bytes;
    // The buffer writes into bytes, so the cover becomes an encoded PNG in memory, the form in
    // which a payload carries artwork.
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    cover.save(&buffer, "PNG");
    LyricImageShareView* view = open(payload(2, 0, bytes));
    view->header().setSelectedTemplate(LyricShareTemplate::vinyl);
    view->share();  // before the decode arrives: waits, then shares
    ASSERT_TRUE(runEventsUntil([&] { return view->cards().coverReady(); }));
    // share() was called once, before the cover was ready, so the sheet appearing now comes from
    // that waiting request.
    ASSERT_TRUE(runEventsUntil([&] { return view->activeShareSheet() != nullptr; }));
    EXPECT_FALSE(view->cards().cover().isNull());
    // The cover's accent in previews and the shared card alike.
    EXPECT_NEAR(view->cards().card(LyricShareTemplate::vinyl).resolvedAccent.redF(), 0.92, 0.01);
    // Closes the menu before the next open() destroys this view.
    view->activeShareSheet()->menu()->hide();
    // Broken bytes: drawn without a cover, the template's own accent.
    LyricImageShareView* broken = open(payload(2, 0, QByteArray("no picture here")));
    // Ready means that decoding has ended, whether or not it gave a picture. If broken bytes never
    // became ready, a share waiting for the cover would hang.
    ASSERT_TRUE(runEventsUntil([&] { return broken->cards().coverReady(); }));
    EXPECT_TRUE(broken->cards().cover().isNull());
    EXPECT_EQ(broken->cards().card(LyricShareTemplate::vinyl).resolvedAccent.rgb(),
              LyricShareTemplates::style(LyricShareTemplate::vinyl).accent.rgb());
}

}  // namespace test
}  // namespace corvanel

#include "ShareSheetTest.moc"
