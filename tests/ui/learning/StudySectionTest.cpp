// The study section and its transcript as a user drives them: wheel and
// momentum scrolls, double clicks, long presses, menus, badges, row sizes,
// the jump buttons, companion mode and the word sheet.
#include "ui/learning/CompanionTranscriptTestSupport.h"

#include "ai/AccountSecrets.h"
#include "ai/AIResponseCache.h"
#include "ai/AITestSupport.h"
#include "ai/CloudAIConfiguration.h"
#include "ai/SystemLanguageModel.h"
#include "app/ManagedWindow.h"
#include "model/LocalizationManager.h"
#include "model/Playlist.h"
#include "model/SettingsManager.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/desktop/SystemDictionary.h"
#include "platform/secrets/SecretStore.h"
#include "platform/text/WordNetMorphy.h"
#include "platform/text/UuidText.h"
#include "support/FakeClock.h"
#include "ui/kit/FocusRing.h"
#include "ui/kit/ThemeTokens.h"
#include "ui/learning/CompanionTranscriptView.h"
#include "ui/learning/StudySection.h"
#include "ui/learning/TokenLookupSheet.h"

#include <QAbstractButton>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDialog>
#include <QGroupBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>

using namespace corvanel;
using namespace corvanel::test;
using namespace Qt::Literals::StringLiterals;
using Loop = LearningSegmentLoopState;

namespace {

// A dictionary whose answers the test sets; it records what it opened.
class FakeDictionary final : public SystemDictionary {
public:
    // Building the double installs it as the shared dictionary and destroying it clears the shared
    // pointer, whichever dictionary is installed by then. A test that wants another one must
    // install it after this object is built, and again for each new double.
    FakeDictionary() { SystemDictionary::setShared(this); }
    ~FakeDictionary() override { SystemDictionary::setShared(nullptr); }
    QStringList senses;
    bool lexicon = false;
    bool program = false;
    QList<QStringList> opened;
    // The three answers are independent of each other, so a test can have a language with senses
    // but no program, or the reverse. With the defaults nothing is found and nothing can be
    // opened.
    QStringList definitions(const QString&, const QString&) const override { return senses; }
    bool hasDefinitions(const QString&) const override { return lexicon; }
    bool canOpen(const QString&) const override { return program; }
    bool open(const QString& term, const QString& language) override {
        // The request is recorded even when `program` is false and the call reports failure, so a
        // test can check which word and language were asked for without a dictionary program. An
        // entry holds the term first and the language second.
        opened.append({term, language});
        return program;
    }
};

// Waits until the sheet has read the dictionaries.
void awaitLookup(const TokenLookupSheet& sheet) {
    // A fatal assertion in a helper leaves the helper and not the test that called it. After a
    // timeout the caller runs on with a sheet that may still be reading, and the failure is on
    // record.
    ASSERT_TRUE(runEventsUntil([&] { return !sheet.isLookingUp(); }));
}

// Tests store their rows first and then call show() or showInWindow(), because the section loads
// the lines of the track the player holds at that time. c() and list() reach through `section` and
// are valid only between that call and the section's reset.
class StudySectionTest : public TranscriptBench {
protected:
    void SetUp() override {
        // The settings and the localisation are shared by the whole process and outlive a test.
        // They are set here and again in TearDown, so neither an earlier test nor this one leaves
        // a language or display mode behind.
        SettingsManager::shared().setLearningSubtitleDisplayMode(LearningSubtitleDisplayMode::original);
        LocalizationManager::shared().setLanguage(SupportedLanguage::english);
        // The genre matters: the empty-panel test below shows that a Pop track is taken for music
        // and is not transcribed automatically. Tests that store no rows therefore stay without
        // lines.
        track = makeTrack(u"Study"_s, u"Pop"_s);
        player.track = track;
        player.length = 400;
    }
    void TearDown() override {
        // A menu that a failed test left open would keep its grab on the mouse and keyboard and
        // refer to a section about to be destroyed, so it is closed first.
        if (QWidget* popup = QApplication::activePopupWidget())
            popup->close();
        // The section goes before its window. A Qt child that is destroyed first takes itself off
        // its parent's list; the other way round the window would delete a child that `section`
        // still owns.
        section.reset();
        host.reset();
        SettingsManager::shared().setLearningSubtitleDisplayMode(LearningSubtitleDisplayMode::original);
        LocalizationManager::shared().setLanguage(SupportedLanguage::english);
    }
    void rows(int count) {
        QList<std::tuple<double, double, QString>> list;
        // Row i runs from 5i to 5i + 4 seconds, with one second of silence before the next. Seek
        // times expected in the tests follow from this: row 2 starts at 10, row 4 spans 20 to 24,
        // row 7 starts at 35.
        for (int i = 0; i < count; ++i)
            list.append({i * 5.0, i * 5.0 + 4, u"Sentence number %1 of the study text"_s.arg(i)});
        storeRows(track->id(), list);
    }
    void show() {
        AppContext context;
        context.theme = AppTheme();
        // Assigning a new section destroys the one before, so a test that calls show() twice gets
        // a fresh controller and must fetch its pointers again.
        section = std::make_unique<StudySection>(context, &player, services());
        section->resize(480, 640);
        section->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(section.get()));
        // A track with stored rows is ready once its segments are loaded. One without rows would
        // never meet that condition, so a call to the resolver ends the wait too. The result is
        // not checked: a test that depends on the lines has to assert their number itself.
        runEventsUntil([&] { return !section->controller()->lines().segments().empty() || resolveCalls > 0; });
        drainEvents();
        // The tests here go through c(), which asks the section for its controller; the bench's
        // own pointer is cleared so that the two cannot be mixed up.
        controller = nullptr;
    }
    CompanionTranscriptController* c() const { return section->controller(); }
    QListView* list() const { return section->transcript()->listView(); }
    void wheel(Qt::ScrollPhase phase, int dy = -120) {
        const QPointF at = list()->viewport()->rect().center();
        // The same distance is given as pixel and as angle delta, so the list scrolls whichever it
        // reads. The default of -120 is one notch of an ordinary wheel, downwards. sendEvent
        // delivers at once, so the scrolling state can be checked on the next line.
        QWheelEvent e(at, list()->viewport()->mapToGlobal(at), QPoint(0, dy), QPoint(0, dy), Qt::NoButton,
                      Qt::NoModifier, phase, false);
        QCoreApplication::sendEvent(list()->viewport(), &e);
    }

    // The section inside a window of the shell (the player window's drawer or
    // a detached study window), which opens the application menu on a menu
    // request that no control takes.
    void showInWindow() {
        // The section is first shown on its own and then moved into the window. The lines are thus
        // loaded before the window exists, and what a test sees afterwards comes from the window's
        // showing, hiding or minimising.
        show();
        WindowConfig config;
        config.identifier = u"jp.co.halvorin.corvanel.study"_s;
        config.title = u"Study"_s;
        config.size = QSizeF(480, 640);
        host = std::make_unique<ManagedWindow>(config);
        host->setContentWidget(section.get());
        host->resize(480, 640);
        host->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(host.get()));
        host->activateWindow();
        // The window's signal is emitted when a menu request got past the controls inside it.
        // Tests expect the count to stay 0 when the list has answered the request itself.
        QObject::connect(host.get(), &ManagedWindow::contextMenuRequested, host.get(), [this] { ++windowMenus; });
        drainEvents();
    }
    // Gives null both when no popup is open and when the open one is no menu, so callers assert
    // the result before using it.
    static QMenu* openPopup() { return qobject_cast<QMenu*>(QApplication::activePopupWidget()); }
    static QString activeName(QMenu* menu) { return menu->activeAction() ? menu->activeAction()->objectName() : QString(); }

    std::shared_ptr<Track> track;
    std::unique_ptr<StudySection> section;
    std::unique_ptr<ManagedWindow> host;
    int windowMenus = 0;
};

// Pixels of `ring`'s colour in the gap at the leading side of a row, where no
// text is drawn.
int ringPixels(const QImage& image, const QRect& row, const QColor& ring) {
    int count = 0;
    // A row can reach above or below the picture when it is partly scrolled out, so the rows of
    // pixels are limited to the image. The columns are not: the strip of ten, from 6 to 15 pixels
    // inside the row, has to lie within the picture.
    for (int y = std::max(row.top(), 0); y <= std::min(row.bottom(), image.height() - 1); ++y) {
        for (int x = row.left() + 6; x <= row.left() + 15; ++x) {
            const QColor c = image.pixelColor(x, y);
            // The differences of the three channels are added and must stay below 40 together,
            // which lets slightly blended edge pixels count. For example, differences of 10, 10
            // and 10 give 30 and count, while 20, 20 and 20 do not.
            if (std::abs(c.red() - ring.red()) + std::abs(c.green() - ring.green()) + std::abs(c.blue() - ring.blue()) < 40)
                ++count;
        }
    }
    return count;
}

}  // namespace

TEST_F(StudySectionTest, AWheelScrollStopsFollowingAndItsRestMakesOneLoggedSeek) {
    FakeClock clock;
    rows(60);
    show();
    ASSERT_EQ(c()->lines().segments().size(), 60u);
    // An ordinary mouse wheel reports no phase, so nothing announces the end of the scroll. It has
    // to be inferred from a pause, which is why the clock is moved below instead of an end event
    // being sent.
    wheel(Qt::NoScrollPhase);
    wheel(Qt::NoScrollPhase);
    EXPECT_TRUE(c()->following().isUserScrolling());
    // The row in the middle is noted before playback moves on. It serves twice: it must still be
    // the centred one afterwards, and its start is the time of the seek.
    const auto centred = c()->following().centeredID();
    ASSERT_TRUE(centred);
    c()->following().setDisplayTime(200);  // playback moves on: not followed while scrolling
    EXPECT_EQ(c()->following().centeredID(), centred);
    EXPECT_TRUE(player.seeks.empty());
    clock.advance(0.2);  // the wheel has been quiet for 150 ms
    EXPECT_FALSE(c()->following().isUserScrolling());
    ASSERT_EQ(player.seeks.size(), 1u);
    // Rows start at 0 or later, so -1 cannot match a seek by accident: if no row has the centred
    // identifier, the comparison below fails.
    double start = -1;
    for (const auto& row : c()->lines().segments())
        if (row->id() == *centred)
            start = row->startTime();
    EXPECT_EQ(player.seeks[0], start);
}

TEST_F(StudySectionTest, MomentumAloneMakesNoSeek) {
    FakeClock clock;
    rows(60);
    show();
    // Momentum with no gesture before it stands for a list still gliding without the user's hand.
    // It counts as scrolling while it lasts, but its end must not move playback, not even after
    // the half second that follows.
    wheel(Qt::ScrollMomentum);
    EXPECT_TRUE(c()->following().isUserScrolling());
    wheel(Qt::ScrollEnd, 0);
    EXPECT_FALSE(c()->following().isUserScrolling());
    clock.advance(0.5);
    EXPECT_TRUE(player.seeks.empty());
    // A trackpad gesture (begin, update, end) seeks once at its end.
    wheel(Qt::ScrollBegin, 0);
    wheel(Qt::ScrollUpdate);
    wheel(Qt::ScrollEnd, 0);
    // The full gesture seeks as soon as its end event arrives, without the clock being advanced.
    // Since the list of seeks was empty before, the total of one belongs to this gesture.
    EXPECT_EQ(player.seeks.size(), 1u);
}

TEST_F(StudySectionTest, DoubleClickPlaysFromTheRowAndASingleClickDoesNothing) {
    rows(10);
    show();
    // The rectangle is in the coordinates of the list's viewport, which is also where the mouse
    // events are sent. An invalid one would put the click at a meaningless place, hence the
    // assertion.
    const QRect r = section->transcript()->rowRect(2);
    ASSERT_TRUE(r.isValid());
    QTest::mouseClick(list()->viewport(), Qt::LeftButton, {}, r.center());
    EXPECT_TRUE(player.seeks.empty());
    QTest::mouseDClick(list()->viewport(), Qt::LeftButton, {}, r.center());
    ASSERT_FALSE(player.seeks.empty());
    // Row 2 starts at 2 × 5 = 10 seconds. The double click must also start playback, and do so
    // once.
    EXPECT_EQ(player.seeks.back(), 10);
    EXPECT_EQ(player.plays, 1);
}

TEST_F(StudySectionTest, TheKeyboardStartsOnTheHeardSentenceAndReturnPlaysTheRowItIsOn) {
    player.time = 11;  // inside row 2
    rows(10);
    show();
    list()->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(list()->currentIndex().isValid());
    EXPECT_EQ(list()->currentIndex().row(), c()->following().currentSegmentIndex().value_or(0));
    // NoUpdate moves the keyboard's position without touching the selection. Down then goes from
    // row 6 to row 7, so Return has to play from 7 × 5 = 35 and not from the sentence being heard.
    list()->selectionModel()->setCurrentIndex(list()->model()->index(6, 0), QItemSelectionModel::NoUpdate);
    QTest::keyClick(list(), Qt::Key_Down);
    QTest::keyClick(list(), Qt::Key_Return);
    ASSERT_FALSE(player.seeks.empty());
    EXPECT_EQ(player.seeks.back(), 35);
}

TEST_F(StudySectionTest, LongPressNeedsItsTimeAndStaysWithinTwelvePixels) {
    FakeClock clock;
    rows(10);
    show();
    int longPresses = 0;
    c()->onTranscriptLongPress = [&] { ++longPresses; };
    const QPoint at = section->transcript()->rowRect(1).center();
    QWidget* vp = list()->viewport();
    QTest::mousePress(vp, Qt::LeftButton, {}, at);
    // The three presses bracket the rule: 0.4 s without movement counts, 0.2 s does not, and the
    // third press is held longest but moves away. The count is read after the release, so the test
    // does not settle at which of the two moments the callback runs.
    clock.advance(0.4);
    QTest::mouseRelease(vp, Qt::LeftButton, {}, at);
    EXPECT_EQ(longPresses, 1);
    QTest::mousePress(vp, Qt::LeftButton, {}, at);
    clock.advance(0.2);  // too short
    QTest::mouseRelease(vp, Qt::LeftButton, {}, at);
    EXPECT_EQ(longPresses, 1);
    QTest::mousePress(vp, Qt::LeftButton, {}, at);
    // The move is built by hand to carry the pressed left button: for a move event the changed
    // button is NoButton and the held ones are given separately. It goes 20 pixels down, beyond
    // the twelve allowed.
    QMouseEvent move(QEvent::MouseMove, QPointF(at + QPoint(0, 20)), vp->mapToGlobal(QPointF(at + QPoint(0, 20))),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(vp, &move);
    // Half a second is more than the 0.4 that was enough before, so time cannot be the reason that
    // this press is refused.
    clock.advance(0.5);
    QTest::mouseRelease(vp, Qt::LeftButton, {}, at + QPoint(0, 20));
    EXPECT_EQ(longPresses, 1);  // moved too far
}

TEST_F(StudySectionTest, SizeClassesFollowTheWeightedLength) {
    // Rows 0 and 2 sit on either side of a boundary: 91 letters are class 0 and 92 ideographs are
    // class 1. Row 3 has 60 ideographs and is class 0 alone; with its translation it comes to 60 +
    // 75 = 135 and must move up to class 1.
    storeRows(track->id(), {{0, 2, QString(91, u'a')},
                            {2, 4, QString(150, u'a')},
                            {4, 6, QString(92, QChar(0x4E00))},
                            {6, 8, QString(60, QChar(0x4E00))}});
    // The last row's translation (weight 75) counts in bilingual mode.
    LearningStore store(&context());
    // The rows are fetched and changed through a store of their own and saved before the section
    // exists, so the section reads the translation together with the line.
    auto stored = store.fetchSegments(track->id());
    stored[3]->setTranslation(QString(75, QChar(0x4E8C)));
    stored[3]->setTranslationLanguageCode(u"en"_s);
    ASSERT_TRUE(store.save());
    show();
    CompanionTranscriptView* view = section->transcript();
    EXPECT_EQ(view->rowSizeClass(0), 0);
    EXPECT_EQ(view->rowSizeClass(1), 1);
    EXPECT_EQ(view->rowSizeClass(2), 1);
    EXPECT_EQ(view->rowSizeClass(3), 0);
    // The class is read right after the setting changes, with no events processed in between, so
    // the view may not put off its answer until a later repaint.
    SettingsManager::shared().setLearningSubtitleDisplayMode(LearningSubtitleDisplayMode::bilingual);
    EXPECT_EQ(view->rowSizeClass(3), 1);
}

TEST_F(StudySectionTest, LoopBadgesAndBar) {
    rows(10);
    show();
    CompanionTranscriptView* view = section->transcript();
    // One end alone makes no loop yet: the row gets its badge and the bar asks for the other end.
    c()->lineActions().setLoopStart(7);
    EXPECT_EQ(view->rowBadge(7), u"A"_s);
    EXPECT_EQ(view->loopBarTitle(), c()->text(u"common.chooseLoopEnd"_s));
    // The end chosen is earlier than the start, so the two change places: row 3 becomes A and row
    // 7, which was A, becomes B. A row between them has no badge, and playback jumps to the new
    // start, 3 × 5 = 15.
    c()->lineActions().setLoopEnd(3);
    EXPECT_EQ(view->rowBadge(3), u"A"_s);
    EXPECT_EQ(view->rowBadge(7), u"B"_s);
    EXPECT_FALSE(view->rowBadge(5));
    EXPECT_EQ(player.seeks.back(), 15);
    // Repeating one sentence takes the place of the segment loop, and its row is marked with 1
    // instead of a letter.
    c()->lineActions().repeatSentence(4);
    EXPECT_EQ(view->rowBadge(4), u"1"_s);
}

TEST_F(StudySectionTest, ContextMenuOffersTheRowsActionsAndItsWords) {
    rows(5);
    LearningStore store(&context());
    auto stored = store.fetchSegments(track->id());
    // Words are stored for row 2 alone. Its submenu must then list exactly these two, whereas the
    // other rows have to find their words in the text.
    store.insertToken(*stored[2], 0, u"Sentence"_s, u"sentence"_s, std::nullopt);
    store.insertToken(*stored[2], 1, u"number"_s, std::nullopt, std::nullopt);
    ASSERT_TRUE(store.save());
    show();
    // The caller owns the menu it gets, hence the unique_ptr. It is built without being opened, so
    // its entries can be read without a popup holding the mouse.
    std::unique_ptr<QMenu> menu(section->transcript()->buildContextMenu(1));
    QStringList names;
    for (QAction* a : menu->actions())
        if (!a->isSeparator())
            names << a->objectName();
    // The last entry has no object name because it is the action of the Look Up Word submenu: the
    // name sits on the submenu itself, where the tests find it. Row 1 has the submenu although no
    // words were stored for it.
    EXPECT_EQ(names, (QStringList{u"common.playFromSentence"_s, u"common.explainThisLine"_s,
                                  u"common.repeatSentence"_s, u"common.setLoopStart"_s, QString()}));
    std::unique_ptr<QMenu> withWords(section->transcript()->buildContextMenu(2));
    auto* words = withWords->findChild<QMenu*>(u"lookUpWord"_s);
    ASSERT_TRUE(words);
    ASSERT_EQ(words->actions().size(), 2);
    EXPECT_EQ(words->actions()[1]->text(), u"number"_s);
    EXPECT_TRUE(withWords->actions()[withWords->actions().size() - 2]->isSeparator());
    // The menu's actions reach the transcript.
    std::unique_ptr<QMenu> stale(section->transcript()->buildContextMenu(4));
    for (QAction* a : stale->actions())
        if (a->objectName() == u"common.playFromSentence")
            a->trigger();
    // Row 4 starts at 4 × 5 = 20 seconds, so the action belongs to the row the menu was built for
    // and not to a current or heard row.
    EXPECT_EQ(player.seeks.back(), 20);
}

// A word said several times in a line is offered once, where it first occurs.
TEST_F(StudySectionTest, LookUpWordListsEachWordOnceInTheLinesOrder) {
    rows(3);
    LearningStore store(&context());
    auto stored = store.fetchSegments(track->id());
    // Eight words with three repetitions: both later "the" match "The" regardless of case, and
    // "cat" comes twice. Five entries remain, in the spelling and at the place of the first
    // occurrence.
    const QStringList said{u"The"_s, u"cat"_s, u"saw"_s, u"the"_s, u"dog"_s, u"and"_s, u"the"_s, u"cat"_s};
    for (int i = 0; i < said.size(); ++i)
        store.insertToken(*stored[1], i, said[i], std::nullopt, std::nullopt);
    ASSERT_TRUE(store.save());
    show();
    std::unique_ptr<QMenu> menu(section->transcript()->buildContextMenu(1));
    auto* words = menu->findChild<QMenu*>(u"lookUpWord"_s);
    ASSERT_TRUE(words);
    QStringList entries;
    for (QAction* a : words->actions())
        entries << a->text();
    EXPECT_EQ(entries, (QStringList{u"The"_s, u"cat"_s, u"saw"_s, u"dog"_s, u"and"_s}));
}

// Punctuation is no word to look up: a line of words offers only its words,
// a line of marks alone offers none.
TEST_F(StudySectionTest, LookUpWordLeavesPunctuationOut) {
    rows(3);
    LearningStore store(&context());
    auto stored = store.fetchSegments(track->id());
    // Marks sit between the words so that menu positions and token positions differ: "world" is
    // entry 1 of the menu but token 2 of the line. A menu that used its own index for the token
    // would open the comma.
    const QStringList said{u"Hello"_s, u","_s, u"world"_s, u"."_s, u"…"_s, u"!?"_s};
    for (int i = 0; i < said.size(); ++i)
        store.insertToken(*stored[1], i, said[i], std::nullopt, std::nullopt);
    const QStringList marks{u"."_s, u"—"_s, u"♪"_s};
    for (int i = 0; i < marks.size(); ++i)
        store.insertToken(*stored[2], i, marks[i], std::nullopt, std::nullopt);
    ASSERT_TRUE(store.save());
    show();
    std::unique_ptr<QMenu> menu(section->transcript()->buildContextMenu(1));
    auto* words = menu->findChild<QMenu*>(u"lookUpWord"_s);
    ASSERT_TRUE(words);
    QStringList entries;
    for (QAction* a : words->actions())
        entries << a->text();
    EXPECT_EQ(entries, (QStringList{u"Hello"_s, u"world"_s}));
    // "world" opens the sheet of the third token, not of the second.
    words->actions()[1]->trigger();
    // The sheet is a child of the section, so it can be found there after the action ran. Its
    // labels are then searched for the word and for the comma that a wrong index would show.
    auto* sheet = section->findChild<TokenLookupSheet*>();
    ASSERT_TRUE(sheet);
    awaitLookup(*sheet);
    QStringList shown;
    for (QLabel* l : sheet->findChildren<QLabel*>())
        shown << l->text();
    EXPECT_TRUE(shown.contains(u"world"_s)) << shown.join(u" | "_s).toStdString();
    EXPECT_FALSE(shown.contains(u","_s));
    sheet->close();
    // With nothing to offer, the submenu is left out altogether; an empty one would still be a
    // dead entry in the menu.
    std::unique_ptr<QMenu> onlyMarks(section->transcript()->buildContextMenu(2));
    EXPECT_FALSE(onlyMarks->findChild<QMenu*>(u"lookUpWord"_s));
}

TEST_F(StudySectionTest, JumpButtonsSeekFiveSecondsAndCompanionModeFollowsVisibility) {
    rows(3);
    show();
    EXPECT_TRUE(player.companion);
    // The position is announced by the player's signal, as during playback. From 3 seconds a jump
    // of five back would land at -2 and stops at 0; from 397 a jump forward would reach 402 and
    // stops at the length of 400.
    Q_EMIT player.timeUpdated(3, 400);
    section->backButton()->click();
    EXPECT_EQ(player.seeks.back(), 0);
    // The section shows the target right after the click, before the player has reported any new
    // time.
    EXPECT_EQ(section->displayTime(), 0);
    Q_EMIT player.timeUpdated(397, 400);
    section->forwardButton()->click();
    EXPECT_EQ(player.seeks.back(), 400);
    section->hide();
    EXPECT_FALSE(player.companion);
    section->show();
    EXPECT_TRUE(player.companion);
    // A stream cannot seek: both jumps are disabled, lyrics management is not.
    auto stream = makeTrack(u"Radio"_s);
    stream->setIsLiveStream(true);
    // The switch goes through the player, not by setting its `track` member, so the visible
    // section has to learn of it and update its buttons.
    player.switchTo(stream);
    EXPECT_FALSE(section->backButton()->isEnabled());
    EXPECT_FALSE(section->forwardButton()->isEnabled());
    EXPECT_TRUE(section->lyricsButton()->isEnabled());
    player.switchTo(nullptr);
    EXPECT_FALSE(section->lyricsButton()->isEnabled());
    // Right to left, the rest of the bar is mirrored; back stays left of
    // forward, as in the player's transport.
    section->setLayoutDirection(Qt::RightToLeft);
    // A new layout direction moves the buttons when the layout next runs, so pending events are
    // processed before positions are read.
    drainEvents();
    // Positions are mapped into the section, so buttons that sit in different containers can be
    // compared.
    const auto x = [&](QAbstractButton* b) { return b->mapTo(section.get(), QPoint(0, 0)).x(); };
    EXPECT_LT(x(section->backButton()), x(section->forwardButton()));
    EXPECT_GT(x(section->lyricsButton()), x(section->forwardButton()));
}

// Minimising the window (or moving it to another desktop) is no leaving: the
// sentence loop keeps looping, companion mode stays on, and restoring loads
// nothing again.
TEST_F(StudySectionTest, AMinimisedWindowKeepsTheLoopAndCompanionMode) {
    rows(6);
    showInWindow();
    c()->lineActions().repeatSentence(4);  // 20-24 s
    // The running ticker is the precondition of what follows: were it not running now, the check
    // after minimising would prove nothing.
    ASSERT_TRUE(c()->loop().isTickerRunning());
    // The number of resolver calls is kept to compare after restoring. An equal number means that
    // the section did not start its loading again when the window came back.
    const int resolved = resolveCalls;
    player.time = 21;
    host->showMinimized();
    drainEvents();
    // Minimising is a request to the window system. Without this assertion the rest could pass on
    // a window that had stayed normal.
    ASSERT_TRUE(host->isMinimized());
    EXPECT_TRUE(player.companion);
    EXPECT_TRUE(c()->loop().isTickerRunning());
    EXPECT_EQ(c()->loop().loopState(), Loop::single(4));
    // Starting the loop may have sought already, so the record is emptied. What appears now comes
    // from the loop itself.
    player.seeks.clear();
    // The time is set on the player without a signal, so it is the loop's ticker that has to
    // notice it. 24.5 lies past the sentence's end at 24, and the answer is one seek to its start
    // at 20.
    player.time = 24.5;  // played past the end while minimised: back to the start
    EXPECT_TRUE(runEventsUntil([&] { return !player.seeks.empty(); }));
    EXPECT_EQ(player.seeks, std::vector<double>({20.0}));

    host->showNormal();
    drainEvents();
    EXPECT_TRUE(player.companion);
    EXPECT_TRUE(c()->loop().isTickerRunning());
    EXPECT_EQ(resolveCalls, resolved);

    // Leaving the section still ends both.
    section->hide();
    EXPECT_FALSE(player.companion);
    EXPECT_FALSE(c()->loop().isTickerRunning());
}

// Leaving the section (its host hidden or taken away) ends the sentence loop
// with companion mode: playback runs on past the line, and the section that
// comes back shows no loop, as it is.
TEST_F(StudySectionTest, LeavingEndsTheLoopAndTheSectionComesBackWithoutOne) {
    rows(6);
    showInWindow();
    c()->lineActions().repeatSentence(4);  // 20-24 s
    ASSERT_FALSE(section->transcript()->loopBarTitle().isEmpty());
    // Hiding the window hides the section inside it, without the section's own hide() being
    // called. This path has to end the loop too.
    host->hide();
    drainEvents();
    EXPECT_FALSE(player.companion);
    EXPECT_EQ(c()->loop().loopState(), Loop::off());
    player.seeks.clear();
    // The time stands just past the end of the former loop. Had the loop survived in any form,
    // showing the section again would bring a seek to 20; the empty record below rules that out.
    player.time = 24.5;
    host->show();
    drainEvents();
    EXPECT_TRUE(player.companion);
    EXPECT_TRUE(section->transcript()->loopBarTitle().isEmpty());
    EXPECT_FALSE(c()->loop().isTickerRunning());
    EXPECT_TRUE(player.seeks.empty());

    // Taken away while on screen, without being hidden first.
    c()->lineActions().repeatSentence(2);
    ASSERT_TRUE(player.companion);
    // The section is destroyed while visible and with a loop running, so its end has to switch
    // companion mode off by itself. After this line c() must not be used, and the player is asked
    // directly.
    section.reset();
    EXPECT_FALSE(player.companion);
}

TEST_F(StudySectionTest, ExplainButtonFollowsCanExplainAndOpensOneWindow) {
    rows(3);
    show();
    // The controller's answer is asserted first, so a failing check on the button points to the
    // button and not to the conditions for an explanation.
    ASSERT_TRUE(c()->explanations().canExplain());
    EXPECT_TRUE(section->explainButton()->isEnabled());
    QTest::mouseClick(section->explainButton(), Qt::LeftButton);
    ASSERT_EQ(windows.size(), 1u);
    // With no line chosen the window carries the track's title. A window opened from a line's menu
    // has the line's time in its title instead, as the keyboard test further down checks.
    EXPECT_EQ(windows[0].title, u"Study"_s);
    auto podcast = makeTrack(u"Episode"_s);
    // The flag is set and saved before the switch, so the section meets a finished podcast
    // episode. It has no rows either, and the button must go off on the switch alone.
    podcast->setIsPodcastEpisode(true);
    ASSERT_TRUE(context().save());
    player.switchTo(podcast);
    EXPECT_FALSE(section->explainButton()->isEnabled());
}

TEST_F(StudySectionTest, PanelShowsWhileThereAreNoLines) {
    show();
    EXPECT_TRUE(section->transcript()->isShowingPanel());
    rows(2);
    // The rows were written after the section had already loaded, so a new load is started and run
    // to its end before the panel is checked.
    finish(c()->lines().loadSegments());
    EXPECT_FALSE(section->transcript()->isShowingPanel());
}

TEST_F(StudySectionTest, TokenSheetAddsOneCardAndSaysWhenSavingFails) {
    rows(1);
    LearningStore store(&context());
    auto row = store.fetchSegments(track->id())[0];
    // The sheets below share this one token. Whether a card exists for it is therefore visible to
    // each new sheet, which the last part of the test relies on.
    auto token = store.insertToken(*row, 0, u"Sentence"_s, u"sentence"_s, std::nullopt);
    ASSERT_TRUE(store.save());
    FakeDictionary dictionary;
    {
        // A failed save rolls back: the button stays enabled and the sheet says so.
        TokenLookupSheet sheet(token, &context(), AppTheme());
        awaitLookup(sheet);
        // The dictionary double has no program and no senses here. The button is nevertheless
        // enabled, and its tool tip has something to say.
        EXPECT_TRUE(sheet.dictionaryButton()->isEnabled());
        EXPECT_FALSE(sheet.dictionaryButton()->toolTip().isEmpty());
        // The failure has to come from a save and not from the card: an unrelated object that
        // cannot be saved makes the whole save fail. Since the sheet rolls back, that object goes
        // as well, and the next sheet in this test can save.
        context().insertNew<Playlist>();  // an invalid object: the next save fails
        sheet.addButton()->click();
        EXPECT_TRUE(sheet.addButton()->isEnabled());
        EXPECT_EQ(sheet.addButton()->text(), u"Add to Vocab"_s);
        EXPECT_FALSE(sheet.notice().isEmpty());
        EXPECT_EQ(context().count<VocabCard>(), 0);
    }
    TokenLookupSheet sheet(token, &context(), AppTheme());
    awaitLookup(sheet);
    sheet.addButton()->click();
    EXPECT_EQ(sheet.addButton()->text(), u"Added to Vocab"_s);
    EXPECT_FALSE(sheet.addButton()->isEnabled());
    EXPECT_EQ(context().count<VocabCard>(), 1);
    TokenLookupSheet again(token, &context(), AppTheme());
    awaitLookup(again);
    EXPECT_FALSE(again.addButton()->isEnabled());
    // The button is off because a card exists. Calling the method directly goes round the button
    // and must still add no second card.
    again.addToVocabulary();
    EXPECT_EQ(context().count<VocabCard>(), 1);
}

// A word picked from a line's menu: its meaning from WordNet's real files for
// English, a dictionary program for another language when one is installed,
// and otherwise a sheet that says which dictionary is missing, with the
// button still there.
TEST_F(StudySectionTest, AWordsMeaningComesFromTheDictionariesOnThisComputer) {
    rows(1);
    LearningStore store(&context());
    auto row = store.fetchSegments(track->id())[0];
    auto river = store.insertToken(*row, 0, u"river"_s, u"river"_s, std::nullopt);
    auto stored = store.insertToken(*row, 1, u"Fluss"_s, u"Fluss"_s, std::nullopt);
    // The stored definitions are shown as the text they are, braces and quotes included. The last
    // case below expects this very string, even though no dictionary is available.
    stored->setDefinitionsJSON(u"{\"de\": \"Fluss\"}"_s);
    ASSERT_TRUE(store.save());
    show();
    QTemporaryDir empty;
    // The two folders are empty and the list after them too, so no dictionary program turns up,
    // which the expected note confirms. English senses are found even so. The pointer handed to
    // setShared below is plain, so this object has to live through the loop.
    const auto machine = makeMachineDictionary({{empty.path()}, {empty.path()}, {}});
    const QString unavailable = u"No dictionary application found (install GoldenDict)."_s;
    // Opens the sheet of the line's `index`th word from its menu, by keys.
    const auto openSheet = [this](int index) -> TokenLookupSheet* {
        std::unique_ptr<QMenu> menu(section->transcript()->buildContextMenu(0));
        auto* words = menu->findChild<QMenu*>(u"lookUpWord"_s);
        if (!words || words->actions().size() <= index)
            return nullptr;
        words->actions()[index]->trigger();
        // The lookup returns the first sheet found under the section. That is the right one only
        // while no older sheet is left, so each case deletes its sheet. The menu ends with this
        // function, whereas the sheet belongs to the section and stays.
        auto* sheet = section->findChild<TokenLookupSheet*>();
        if (sheet)
            awaitLookup(*sheet);
        return sheet;
    };
    struct Case {
        const char* name;
        QString language;
        bool machineDictionary;  // else the double, with a program or not
        bool program;
        int word;
        QString definition;  // the start of the shown text
        QString note;        // after pressing the button
    } cases[] = {
        {"English from WordNet", u"en"_s, true, false, 0,
         u"river — noun\n1. a large natural stream of water (larger than a creek)"_s, unavailable},
        {"German with a program", u"de"_s, false, true, 0, u"No local definition yet. Use the system dictionary for lookup."_s,
         QString()},
        {"German without one", u"de"_s, false, false, 0, u"No dictionary for German is installed on this computer."_s,
         unavailable},
        {"stored definitions", u"de"_s, false, false, 1, u"{\"de\": \"Fluss\"}"_s, unavailable},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The double has to come first: its constructor installs it, and the machine's dictionary
        // may then replace it. At the end of each round its destructor clears the shared pointer
        // for both kinds of case.
        FakeDictionary fake;
        fake.program = c.program;
        if (c.machineDictionary)
            SystemDictionary::setShared(machine.get());
        // The language stated for the track (the lines read in English).
        UserDefaults::standard().setValue(u"trackTranscriptionLanguage."_s + uuidText(track->id()), c.language);
        TokenLookupSheet* sheet = openSheet(c.word);
        ASSERT_TRUE(sheet);
        // Just the beginning is compared, since the full text of a dictionary entry goes on with
        // further senses.
        EXPECT_TRUE(sheet->definitionText().startsWith(c.definition)) << sheet->definitionText().toStdString();
        if (c.machineDictionary) {
            EXPECT_FALSE(sheet->definitionText().contains(u"the river was navigable"_s));  // examples left out
        }
        // The button stays for every word with text, and answers the keyboard.
        QPushButton* button = sheet->dictionaryButton();
        ASSERT_TRUE(button->isEnabled());
        button->setFocus();
        // The key goes to the button itself, so this covers pressing it without a mouse. The note
        // stays empty when a program took the word and names the missing program otherwise.
        QTest::keyClick(button, Qt::Key_Space);
        EXPECT_EQ(sheet->dictionaryNote(), c.note);
        if (!c.machineDictionary) {
            // The double notes the request even where it has no program to open. The term is the
            // word's text and the language the one stated for the track, not the study language.
            EXPECT_EQ(fake.opened, (QList<QStringList>{{c.word == 0 ? u"river"_s : u"Fluss"_s, c.language}}));
        }
        // The sheet goes before the dictionary it was using, which ends with this round, and it
        // clears the way for the next findChild.
        delete sheet;
    }
    // The stated language is kept in the process's defaults and TearDown does not touch it, so the
    // test removes its own key.
    UserDefaults::standard().remove(u"trackTranscriptionLanguage."_s + uuidText(track->id()));
}

// A word is looked up in the language of its line, not in the study
// language: the one stated for the track, else the one the lines read in.
TEST_F(StudySectionTest, AWordIsLookedUpInTheLanguageOfItsLine) {
    const QStringList english{u"The law is the law, and the court will decide what it means for all of us."_s,
                              u"Nobody is above the law in this country, said the judge to the crowd."_s};
    const QStringList german{u"Das Gesetz gilt für alle Menschen in diesem Land, sagte die Richterin."_s,
                             u"Niemand steht über dem Gesetz, und das Gericht wird darüber entscheiden."_s};
    // In the first two cases the study language differs from that of the lines, so a lookup that
    // used the study language would fail. In the third a stated language differs from both and has
    // to win.
    const struct {
        const char* name;
        QStringList lines;
        QString study;
        QString stated;
        QString expected;
    } cases[] = {
        {"English lines, German studied", english, u"de"_s, QString(), u"en"_s},
        {"German lines, English studied", german, u"en"_s, QString(), u"de"_s},
        {"a language stated for the track", english, u"de"_s, u"fr"_s, u"fr"_s},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a track of its own. Rows, words and the key of the stated language all
        // hang on the track's identifier, so nothing is carried from one case to the next.
        track = makeTrack(u"Lines %1"_s.arg(++n), u"Podcast"_s);
        storeRows(track->id(), {{0.0, 4.0, c.lines[0]}, {4.0, 8.0, c.lines[1]}});
        LearningStore store(&context());
        auto row = store.fetchSegments(track->id())[0];
        // Takes the second word of the first line: "law" from the English one and "Gesetz" from
        // the German one.
        store.insertToken(*row, 0, c.lines[0].section(u' ', 1, 1), QString(), std::nullopt);
        ASSERT_TRUE(store.save());
        const QString statedKey = u"trackTranscriptionLanguage."_s + uuidText(track->id());
        if (!c.stated.isEmpty())
            UserDefaults::standard().setValue(statedKey, c.stated);
        SettingsManager::shared().setStudyLanguageCode(c.study);
        // The player gets the track before show(), because the section loads the lines of the
        // track it finds there.
        player.track = track;
        show();
        FakeDictionary fake;
        std::unique_ptr<QMenu> menu(section->transcript()->buildContextMenu(0));
        auto* words = menu->findChild<QMenu*>(u"lookUpWord"_s);
        ASSERT_TRUE(words);
        words->actions()[0]->trigger();
        auto* sheet = section->findChild<TokenLookupSheet*>();
        ASSERT_TRUE(sheet);
        awaitLookup(*sheet);
        sheet->dictionaryButton()->click();
        // Exactly one request is asserted before its first entry is read; index 1 of that entry is
        // the language.
        ASSERT_EQ(fake.opened.size(), 1);
        EXPECT_EQ(fake.opened[0][1], c.expected);
        if (c.expected == u"de"_s) {
            EXPECT_EQ(sheet->definitionText(), u"No dictionary for German is installed on this computer."_s);
        }
        // The sheet goes first, then the menu and last the section, which owned the sheet. The
        // next round builds a new section for its own track.
        delete sheet;
        menu.reset();
        UserDefaults::standard().remove(statedKey);
        section.reset();
    }
    // The study language is not among the settings that TearDown restores, so it is put back here.
    SettingsManager::shared().setStudyLanguageCode(u"en"_s);
}

// A word with many senses: the sheet grows to show them, and past its
// limit lets them scroll; no sense is cut off out of reach.
TEST_F(StudySectionTest, TheWordSheetShowsEverySenseOrScrollsToIt) {
    rows(1);
    LearningStore store(&context());
    auto row = store.fetchSegments(track->id())[0];
    store.insertToken(*row, 0, u"windows"_s, u"window"_s, std::nullopt);
    ASSERT_TRUE(store.save());
    show();
    // Eight senses are meant to fit without scrolling and sixty to exceed what the sheet can grow
    // to. Both sizes have to keep the last sense reachable.
    for (const int count : {8, 60}) {
        SCOPED_TRACE(count);
        FakeDictionary fake;
        fake.lexicon = true;
        // The senses are numbered from 1, so finding the one whose number equals the count shows
        // that the text goes on to its end.
        for (int i = 0; i < count; ++i)
            fake.senses << u"(noun) a framework of wood or metal that contains a glass windowpane, sense %1"_s.arg(i + 1);
        std::unique_ptr<QMenu> menu(section->transcript()->buildContextMenu(0));
        menu->findChild<QMenu*>(u"lookUpWord"_s)->actions()[0]->trigger();
        auto* sheet = section->findChild<TokenLookupSheet*>();
        ASSERT_TRUE(sheet);
        awaitLookup(*sheet);
        // Heights are worth comparing only after the window is on screen and the layout has run,
        // hence this wait and the events processed after it.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet));
        drainEvents();
        auto* definition = sheet->findChild<QLabel*>(u"definition"_s);
        ASSERT_TRUE(definition);
        // This shows that the text was set in full. It says nothing about whether it can be seen,
        // which the height comparisons below check.
        EXPECT_TRUE(definition->text().contains(u"sense %1"_s.arg(count)));
        // The whole text is laid out: nothing is clipped off its label.
        EXPECT_GE(definition->height(), definition->heightForWidth(definition->width()));
        // What the sheet does not show at once can be scrolled to.
        QScrollArea* scroll = nullptr;
        // Walks up from the label towards the sheet and stops at the first scroll area. If there
        // is none, the label's visible part is all that can be reached.
        for (QWidget* w = definition->parentWidget(); w && w != sheet && !scroll; w = w->parentWidget())
            scroll = qobject_cast<QScrollArea*>(w);
        const int inView = scroll ? scroll->viewport()->height()
                                  : definition->visibleRegion().boundingRect().height();
        // A scroll area reaches its viewport's height plus the scroll bar's maximum: with a
        // viewport of 400 and a maximum of 500 that is 900 pixels of content. This has to cover
        // the label.
        const int reachable = inView + (scroll ? scroll->verticalScrollBar()->maximum() : 0);
        EXPECT_GE(reachable, definition->height());
        if (count == 8) {  // a handful of senses fit without scrolling
            EXPECT_GE(inView, definition->height());
        }
        EXPECT_LE(sheet->height(), sheet->screen()->availableGeometry().height());
        // The whole sheet stands on its screen, also after it grew to show the senses.
        const QRect screen = sheet->screen()->availableGeometry();
        // The frame geometry includes the title bar, and contains() checks the position too. A
        // sheet of allowed height that grew downwards over the edge of the screen would fail here.
        EXPECT_TRUE(screen.contains(sheet->frameGeometry()))
            << sheet->frameGeometry().y() << "+" << sheet->frameGeometry().height() << " on " << screen.height();
        delete sheet;
    }
}

// A track with no lines says why its panel is empty (a song is not
// transcribed on its own; the subtitle file beside it could not be read) and
// offers the subtitles sheet, from the mouse and the keyboard.
TEST_F(StudySectionTest, AnEmptyPanelSaysWhyAndOffersTheSubtitlesSheet) {
    std::vector<std::shared_ptr<Track>> managed;
    // The maker replaces the real subtitles dialog by an empty one and notes the track it was
    // asked for. It captures a local list by reference, so it has to be taken out before the test
    // ends. The dialog belongs to the parent it is given.
    StudySection::setLyricsManagementMaker([&managed](const AppContext&, std::shared_ptr<Track> t, QWidget* parent) {
        managed.push_back(t);
        return new QDialog(parent);
    });
    const QString music = u"This track is taken for music, and music is not transcribed automatically. Its lyrics, "
                          u"or a subtitle file beside it, show here."_s;
    struct Case {
        const char* name;
        QString genre;
        bool brokenSubtitles;
        QStringList notes;
        bool settingsButton;  // a spoken track still speaks of the refused consent
    } cases[] = {
        {"a song", u"Pop"_s, false, {music}, false},
        {"a song with a broken .srt", u"Pop"_s, true,
         {music, u"The subtitle file beside this track (%1.srt) could not be read."_s}, false},
        {"spoken audio with a broken .srt", QString(), true,
         {u"The subtitle file beside this track (%1.srt) could not be read."_s}, true},
        // An instrumental genre is not transcribed either: the panel says so.
        {"a track tagged Soundtracks", u"Soundtracks"_s, false,
         {u"This track's genre (Soundtracks) marks it as instrumental, and instrumental tracks are not transcribed. "
          u"Its lyrics, or a subtitle file beside it, show here."_s},
         false},
    };
    // With consent refused, a track that would be transcribed has a reason to point to the
    // settings. For music and instrumental tracks consent makes no difference, so their panels
    // must not offer that button.
    SpeechAuthorization::setStatus(SpeechAuthorization::Status::denied);
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The audio and subtitle files share this base name, which is how the subtitle file is
        // found beside the track. The same name replaces %1 in the expected notes.
        const QString base = u"track%1"_s.arg(++n);
        const QString file = dir.filePath(base + u".flac"_s);
        ToneSpec tone;
        tone.frames = 44100 * 2;
        ASSERT_TRUE(writeAudioFile(file, tone));
        // The time line lacks a proper arrow and the bytes after it are not valid text. The length
        // is passed along because the data holds NUL bytes, at which a C string would end.
        if (c.brokenSubtitles)
            writeTextFile(dir.filePath(base + u".srt"_s), QByteArray("1\n00:00:01,000 -> oops\n\xff\xfe\x00\x00\x01garbage", 36));
        player.track = makeTrack(base, c.genre, file, 2);
        show();
        QWidget* panel = section->transcript()->findChild<QWidget*>(u"transcriptionPanel"_s);
        ASSERT_TRUE(panel);
        // The notes are collected afresh on each call, because the wait below repeats it until the
        // panel has settled. Labels that are hidden are passed over, so a note that does not apply
        // may exist as long as it does not show.
        const auto notes = [&] {
            QStringList texts;
            for (QLabel* l : panel->findChildren<QLabel*>(u"panelNote"_s))
                if (!l->isHidden())
                    texts << l->text();
            return texts;
        };
        QStringList expected;
        for (const QString& note : c.notes)
            expected << QString(note).replace(u"%1"_s, base);
        // Waits for the exact list, so the order counts and a superfluous note fails too. On a
        // timeout the notes that were found are printed.
        EXPECT_TRUE(runEventsUntil([&] { return notes() == expected; })) << notes().join(u" | "_s).toStdString();
        EXPECT_TRUE(section->transcript()->isShowingPanel());
        QPushButton* manage = panel->findChild<QPushButton*>(u"manageSubtitles"_s);
        ASSERT_TRUE(manage);
        EXPECT_EQ(manage->text(), u"Manage Subtitles"_s);
        bool settings = false;
        // More than one button can carry this name, so all are looked through, and the settings
        // button counts only when it is not hidden.
        for (QPushButton* b : panel->findChildren<QPushButton*>(u"panelAction"_s))
            settings = settings || (!b->isHidden() && b->text() == u"Open Settings"_s);
        EXPECT_EQ(settings, c.settingsButton);
        // The sheet, by keys.
        manage->setFocus();
        QTest::keyClick(manage, Qt::Key_Space);
        // The list grows by one with each case, so a size equal to the case number means that this
        // key press opened exactly one sheet.
        ASSERT_EQ(managed.size(), size_t(n));
        EXPECT_EQ(managed.back(), player.track);
        // The dialogs opened by this case are closed before the section is destroyed, so that none
        // is left open over the next one.
        for (QDialog* d : section->window()->findChildren<QDialog*>())
            d->close();
        section.reset();
    }
    // In Arabic the same reasons, from the tables.
    LocalizationManager::shared().setLanguage(SupportedLanguage::arabic);
    // The language is changed before show(), so this section is built in Arabic from the start.
    // The label is compared with the table's entry instead of a text written out here.
    player.track = makeTrack(u"Arabic"_s, u"Pop"_s);
    show();
    QWidget* panel = section->transcript()->findChild<QWidget*>(u"transcriptionPanel"_s);
    const QString arabic = LocalizationManager::shared().localizedString(u"ios.learning.musicNotTranscribed"_s);
    EXPECT_TRUE(runEventsUntil([&] {
        const auto labels = panel->findChildren<QLabel*>(u"panelNote"_s);
        return !labels.isEmpty() && labels.front()->text() == arabic;
    }));
    // The maker refers to the list in this function and the status is shared by the process, so
    // both are put back before the test returns.
    StudySection::setLyricsManagementMaker({});
    SpeechAuthorization::setStatus(SpeechAuthorization::Status::notDetermined);
}

TEST_F(StudySectionTest, OutsideTextIsShownPlainWhateverItHolds) {
    const QString huge = QString(u"word "_s).repeated(2048);  // 10 KB
    // The four rows cover markup, right-to-left text, a very long line and no text at all. Their
    // times are odd as well: two rows have equal ends, one begins before 0, and the last starts
    // earlier than the row before it.
    storeRows(track->id(), {{0, 0, u"<b>not bold</b> &amp; <script>x</script>"_s},
                            {-4, 2, u"\u0645\u0631\u062D\u0628\u0627 \u0628\u0627\u0644\u0639\u0627\u0644\u0645"_s},
                            {2, 2, huge},
                            {1, 9, QString()}});
    show();
    ASSERT_EQ(c()->lines().segments().size(), 4u);
    CompanionTranscriptView* view = section->transcript();
    for (int i = 0; i < 4; ++i) {
        const QRect r = view->rowRect(i);
        EXPECT_TRUE(r.isValid()) << i;
        // A generous upper bound: it does not fix a height but catches a row whose measurement has
        // run away, as the 10 KB line might cause.
        EXPECT_LT(r.height(), 100000) << i;
    }
    // Row 2 is still the long one, so the lines keep their stored order. Sorted by start time, -4,
    // 0, 1, 2, it would be row 3.
    EXPECT_EQ(view->rowSizeClass(2), 2);
    QImage image(section->size(), QImage::Format_ARGB32_Premultiplied);
    // Drawing into an image puts the visible rows through the painting code. There is no check of
    // the pixels; the point is that drawing such text comes to an end.
    section->render(&image);
    // Equal and negative times: no loop range, and playing from the line starts at 0.
    c()->lineActions().repeatSentence(0);
    EXPECT_FALSE(c()->loop().loopTimeRange());
    c()->lineActions().playFromSentence(1);
    // Row 1 is stored as starting at -4, and the seek is held at 0.
    EXPECT_EQ(player.seeks.back(), 0);
}

TEST_F(StudySectionTest, ALineChosenWithTheArrowKeysShowsTheFocusRingAfterAClickToo) {
    rows(10);
    show();
    section->activateWindow();
    // A widget has the keyboard focus only while its window is active, so without this wait the
    // check for hasFocus() below could fail for reasons outside the list.
    ASSERT_TRUE(QTest::qWaitForWindowActive(section.get()));
    CompanionTranscriptView* view = section->transcript();
    // A click puts the focus on the list: no ring for the mouse.
    QTest::mouseClick(list()->viewport(), Qt::LeftButton, {}, view->rowRect(2).center());
    ASSERT_TRUE(list()->hasFocus());
    ASSERT_EQ(list()->currentIndex().row(), 2);
    // The ring's colour depends on the background it is drawn on, so it is worked out from the
    // same theme the section was given.
    const QColor ring = FocusRing::color(ThemeTokens::from(AppTheme()).learningBackground);
    EXPECT_EQ(ringPixels(list()->viewport()->grab().toImage(), view->rowRect(2), ring), 0);
    // The arrow keys move among the lines, and the line they reach is marked.
    for (int key : {Qt::Key_Down, Qt::Key_Up, Qt::Key_Down, Qt::Key_Down}) {
        // Starting from row 2, the keys lead to rows 3, 2, 3 and 4. Row 2 is thus reached again by
        // key after it had no ring as the clicked row.
        QTest::keyClick(list(), Qt::Key(key));
        const int row = list()->currentIndex().row();
        const QImage image = list()->viewport()->grab().toImage();
        // The ring's left side runs down beside the line's text.
        EXPECT_GT(ringPixels(image, view->rowRect(row), ring), view->rowRect(row).height() / 3) << row;
        // A neighbouring row is checked as well, so a ring left behind by the move or drawn round
        // several rows fails. Row 0 has no row above it and uses the one below.
        EXPECT_EQ(ringPixels(image, view->rowRect(row == 0 ? 1 : row - 1), ring), 0) << row;
    }
    EXPECT_EQ(list()->currentIndex().row(), 4);
}

TEST_F(StudySectionTest, TheMenuKeyAndShiftF10OpenTheFocusedLinesMenuAndItsActionsWorkByKeyboard) {
    rows(10);
    LearningStore store(&context());
    auto stored = store.fetchSegments(track->id());
    // Only row 3 gets a stored word, and the keyboard starts on row 2 and moves down one. What the
    // menus below show therefore has to come from the row the keyboard has reached.
    store.insertToken(*stored[3], 0, u"Sentence"_s, u"sentence"_s, std::nullopt);
    ASSERT_TRUE(store.save());
    showInWindow();
    list()->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(list()->hasFocus());
    list()->selectionModel()->setCurrentIndex(list()->model()->index(2, 0), QItemSelectionModel::NoUpdate);
    QTest::keyClick(list(), Qt::Key_Down);  // on line 3

    struct Case {
        const char* name;
        std::function<void()> press;
    } cases[] = {
        {"the menu key, as the platform reports it", [this] {
             // A request from the keyboard has no position of its own, so the menu cannot be found
             // from the point given here. The list has to use its current row.
             QContextMenuEvent e(QContextMenuEvent::Keyboard, QPoint(), list()->mapToGlobal(QPoint()));
             QApplication::sendEvent(list(), &e);
         }},
        {"the menu key", [this] { QTest::keyClick(list(), Qt::Key_Menu); }},
        {"Shift+F10", [this] { QTest::keyClick(list(), Qt::Key_F10, Qt::ShiftModifier); }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        k.press();
        QMenu* menu = openPopup();
        ASSERT_TRUE(menu);
        // A request the list did not accept would travel up to the window and raise this count.
        EXPECT_EQ(windowMenus, 0);  // the window's own menu stays shut
        EXPECT_TRUE(menu->findChild<QMenu*>(u"lookUpWord"_s));  // line 3's words
        // The first entry is already chosen when the menu opens, so Return works at once and one
        // step down reaches the second entry. The steps further down count on this.
        EXPECT_EQ(activeName(menu), u"common.playFromSentence"_s);
        menu->close();
        drainEvents();
    }

    // Explain This Line: one step down, Return.
    QTest::keyClick(list(), Qt::Key_F10, Qt::ShiftModifier);
    QMenu* menu = openPopup();
    ASSERT_TRUE(menu);
    QTest::keyClick(menu, Qt::Key_Down);
    EXPECT_EQ(activeName(menu), u"common.explainThisLine"_s);
    QTest::keyClick(menu, Qt::Key_Return);
    drainEvents();
    ASSERT_EQ(windows.size(), 1u);
    // Row 3 starts at 3 × 5 = 15 seconds, and the window's title carries that time.
    EXPECT_TRUE(windows[0].title.contains(u"00:15"_s)) << windows[0].title.toStdString();

    // Repeat This Sentence, then Stop Segment Loop from the same menu.
    QTest::keyClick(list(), Qt::Key_Menu);
    menu = openPopup();
    ASSERT_TRUE(menu);
    // Steps down until the wanted entry is active and gives up after eight steps. A missing entry
    // thus ends in a failed check below and not in an endless loop, and the test does not depend
    // on the entry's exact place.
    for (int i = 0; i < 8 && activeName(menu) != u"common.repeatSentence"_s; ++i)
        QTest::keyClick(menu, Qt::Key_Down);
    QTest::keyClick(menu, Qt::Key_Return);
    drainEvents();
    EXPECT_EQ(c()->loop().loopState(), Loop::single(3));
    EXPECT_EQ(section->transcript()->rowBadge(3), u"1"_s);
    // The menu is opened anew because its entries follow the loop's state: the one that stops the
    // loop is looked for only now that a loop runs.
    QTest::keyClick(list(), Qt::Key_Menu);
    menu = openPopup();
    ASSERT_TRUE(menu);
    for (int i = 0; i < 10 && activeName(menu) != u"common.stopSegmentLoop"_s; ++i)
        QTest::keyClick(menu, Qt::Key_Down);
    QTest::keyClick(menu, Qt::Key_Return);
    drainEvents();
    EXPECT_EQ(c()->loop().loopState(), Loop::off());

    // Look Up Word: its submenu opens to the right, Return opens the word sheet.
    QTest::keyClick(list(), Qt::Key_Menu);
    menu = openPopup();
    ASSERT_TRUE(menu);
    QTest::keyClick(menu, Qt::Key_Up);  // wraps to the last entry
    ASSERT_TRUE(menu->activeAction() && menu->activeAction()->menu());
    QTest::keyClick(menu, Qt::Key_Right);
    QMenu* words = openPopup();
    ASSERT_TRUE(words);
    ASSERT_EQ(words->objectName(), u"lookUpWord"_s);
    // Whether a submenu opened by key has its first entry active depends on the style. Pressing
    // Down regardless could move past the wanted entry, so it is pressed only when none is active.
    if (!words->activeAction())
        QTest::keyClick(words, Qt::Key_Down);
    QTest::keyClick(words, Qt::Key_Return);
    drainEvents();
    TokenLookupSheet* sheet = nullptr;
    // Looks among the visible windows instead of the section's children, so the sheet has not just
    // been created but is on the screen.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* s = qobject_cast<TokenLookupSheet*>(w); s && s->isVisible())
            sheet = s;
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->windowTitle(), u"Sentence"_s);
    sheet->close();
    EXPECT_EQ(windowMenus, 0);
}

TEST_F(StudySectionTest, TheDisplayModeControlWritesTheSettingAndTheLinesFollowIt) {
    rows(4);
    // Translations in the interface language: nothing needs translating.
    LearningStore store(&context());
    for (const auto& row : store.fetchSegments(track->id())) {
        row->setTranslation(u"The translated sentence of the study text"_s);
        row->setTranslationLanguageCode(u"en"_s);
    }
    ASSERT_TRUE(store.save());
    show();
    QAbstractButton* button = section->displayModeButton();
    ASSERT_TRUE(button);
    EXPECT_EQ(button->accessibleName(), u"Subtitles"_s);
    QMenu* menu = section->displayModeMenu();
    ASSERT_TRUE(menu);
    QStringList names;
    QStringList texts;
    for (QAction* a : menu->actions()) {
        names << a->objectName();
        texts << a->text();
    }
    EXPECT_EQ(names, (QStringList{u"original"_s, u"translation"_s, u"bilingual"_s, u"hidden"_s}));
    EXPECT_EQ(texts, (QStringList{u"Original"_s, u"Translation"_s, u"Bilingual"_s, u"Hidden"_s}));
    EXPECT_TRUE(menu->actions()[0]->isChecked());
    // The height of a one-text row is kept, since bilingual mode can be told from outside by the
    // row growing taller.
    const int before = section->transcript()->rowRect(1).height();

    // By keyboard: the button opens the menu, the arrows choose, Return sets.
    button->setFocus(Qt::TabFocusReason);
    QTest::keyClick(button, Qt::Key_Space);
    // The popup must be the very menu displayModeMenu() returned, so the same object can be used
    // for the checks after it has closed.
    ASSERT_EQ(openPopup(), menu);
    for (int i = 0; i < 6 && activeName(menu) != u"bilingual"_s; ++i)
        QTest::keyClick(menu, Qt::Key_Down);
    QTest::keyClick(menu, Qt::Key_Return);
    drainEvents();
    EXPECT_EQ(SettingsManager::shared().learningSubtitleDisplayMode(), LearningSubtitleDisplayMode::bilingual);
    EXPECT_TRUE(menu->actions()[2]->isChecked());
    // Each line now carries its translation under it.
    EXPECT_GT(section->transcript()->rowRect(1).height(), before);

    // Translation mode shows the translation in the line's place.
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_EQ(openPopup(), menu);
    // Triggering an action from code does not close the menu that shows it, as a key or a click
    // would, so the menu is closed by hand.
    menu->actions()[1]->trigger();
    menu->close();
    EXPECT_EQ(SettingsManager::shared().learningSubtitleDisplayMode(), LearningSubtitleDisplayMode::translation);
    // Changing the mode changes what the rows show, not how many there are.
    EXPECT_EQ(list()->model()->rowCount(), 4);

    // A change made elsewhere shows in the menu.
    SettingsManager::shared().setLearningSubtitleDisplayMode(LearningSubtitleDisplayMode::hidden);
    // The setting is changed past the menu, and no events are processed before the check. Its mark
    // has to move at once, and the former one has to go.
    EXPECT_TRUE(menu->actions()[3]->isChecked());
    EXPECT_FALSE(menu->actions()[2]->isChecked());
}

TEST_F(StudySectionTest, TheWordSheetAndItsMenuEntrySpeakTheInterfaceLanguage) {
    rows(1);
    LearningStore store(&context());
    auto row = store.fetchSegments(track->id())[0];
    // The token has an empty text, so the sheet has no word for its title and must fall back on
    // the general one, which can then be compared with the table.
    auto token = store.insertToken(*row, 0, QString(), std::nullopt, std::nullopt);
    ASSERT_TRUE(store.save());
    show();
    FakeDictionary dictionary;
    for (SupportedLanguage language : {SupportedLanguage::arabic, SupportedLanguage::german, SupportedLanguage::japanese}) {
        SCOPED_TRACE(rawValue(language).toStdString());
        LocalizationManager::shared().setLanguage(language);
        // Fetches the expected text and at the same time makes sure that it is a translation: were
        // the entry missing and English returned instead, the comparison with the sheet alone
        // would still pass.
        const auto text = [language](const char* key) {
            const QString t = LocalizationManager::shared().localizedString(QLatin1String(key), language);
            // German shares some of these words with English ("Text", "Definition").
            if (language != SupportedLanguage::german) {
                EXPECT_NE(t, LocalizationManager::shared().localizedString(QLatin1String(key), SupportedLanguage::english))
                    << key;
            }
            return t;
        };
        std::unique_ptr<QMenu> menu(section->transcript()->buildContextMenu(0));
        auto* words = menu->findChild<QMenu*>(u"lookUpWord"_s);
        ASSERT_TRUE(words);
        EXPECT_EQ(words->title(), text("ios.learning.lookUpWord"));

        // The word's language stays German while the interface language changes, so the message
        // about the missing dictionary has to name one language in the words of another.
        TokenLookupSheet sheet(token, &context(), AppTheme(), nullptr, u"de"_s);
        awaitLookup(sheet);
        EXPECT_EQ(sheet.windowTitle(), text("ios.learning.tokenTitle"));  // a word without text
        QStringList groups;
        for (QGroupBox* g : sheet.findChildren<QGroupBox*>())
            groups << g->title();
        EXPECT_EQ(groups, (QStringList{text("ios.learning.tokenWord"), text("ios.learning.tokenDefinition")}));
        QStringList labels;
        for (QLabel* l : sheet.findChildren<QLabel*>())
            labels << l->text();
        for (const char* key : {"ios.learning.tokenText", "ios.learning.tokenLemma", "ios.learning.tokenReading"})
            EXPECT_TRUE(labels.contains(text(key))) << key;
        // No dictionary for German here: said around the language's name.
        for (const QString& part : text("ios.learning.noDictionaryForLanguage").split(u"%@"_s))
            EXPECT_TRUE(sheet.definitionText().contains(part.trimmed())) << sheet.definitionText().toStdString();
        // The parts around the placeholder were found above; here the placeholder itself must be
        // gone, so the language's name was put in.
        EXPECT_FALSE(sheet.definitionText().contains(u"%@"_s));
        // The first sheet has already read its answer, so a second one is built to see the text
        // for an installed program. The flag is put back afterwards, for the checks on the first
        // sheet and for the next language.
        dictionary.program = true;
        {
            TokenLookupSheet withProgram(token, &context(), AppTheme(), nullptr, u"de"_s);
            awaitLookup(withProgram);
            EXPECT_EQ(withProgram.definitionText(), text("ios.learning.noLocalDefinition"));
        }
        dictionary.program = false;
        EXPECT_EQ(sheet.dictionaryButton()->text(), text("ios.learning.openInDictionary"));
        EXPECT_EQ(sheet.dictionaryButton()->toolTip(), text("ios.learning.dictionaryUnavailable"));
        EXPECT_EQ(sheet.addButton()->text(), text("ios.learning.addToVocab"));
        context().insertNew<Playlist>();  // an invalid object: the save fails
        sheet.addButton()->click();
        EXPECT_EQ(sheet.notice(), text("ios.learning.cardSaveFailed"));
        // Clears whatever is still pending in the context, so the invalid object cannot affect the
        // next language's round.
        context().rollback();
    }
}

// A translation the service failed: the banner says so and offers Retry,
// which the keyboard reaches too; once the service answers, the lines show
// their translations and the banner goes.
TEST_F(StudySectionTest, AFailedTranslationOffersRetryOnTheBanner) {
    LoopbackHttpServer server;
    // The server's handler may run on another thread than the test, so the counter and the switch
    // they share are atomic.
    std::atomic<int> asked{0};
    std::atomic<bool> answers{false};
    server.on(u"/v1/chat/completions"_s, [&](const RecordedRequest& request) {
        ++asked;
        if (!answers)
            return HttpResponse{503};
        // The lines to translate follow the first blank line of the last message, one to a line
        // with a number in front. "1. Sentence number 0" loses its number and comes back as "DE
        // Sentence number 0", so the test can tell which line a translation belongs to.
        const QJsonArray messages = QJsonDocument::fromJson(request.body).object().value(u"messages"_s).toArray();
        const QString user = messages.last().toObject().value(u"content"_s).toString();
        QJsonArray translations;
        for (const QString& line : user.section(u"\n\n"_s, 1).split(u'\n'))
            translations.append(u"DE "_s + line.section(u". "_s, 1));
        const QString reply = QString::fromUtf8(QJsonDocument(QJsonObject{{u"translations"_s, translations}}).toJson());
        // The reply goes out as a stream: the whole JSON object in one piece, followed by the
        // closing marker.
        return sseResponse(std::make_shared<PacedChunks>(QList<QByteArray>{chatDelta(reply), sse("[DONE]")}));
    });
    // The key for this test goes into a store in memory, so the keys kept on the computer are
    // neither read nor changed.
    SecretStore::setShared(std::make_unique<InMemorySecretStore>());
    // A translation kept from an earlier run would be shown without asking the server, and the
    // expected failure would not come about.
    AIResponseCache::shared().clear();
    SettingsManager& settings = SettingsManager::shared();
    settings.setAiProvider(u"custom"_s);
    settings.setAiBaseURL(server.baseUrl() + u"/v1"_s);
    settings.setAiModel(u"m"_s);
    settings.setAiProviderMode(u"auto"_s);
    UserDefaults::standard().remove(SystemLanguageModel::baseURLKey());
    // A key kept for another server (an earlier test's) is not sent here.
    UserDefaults::standard().remove(CloudAIConfiguration::keyOriginSettingKey());
    UserDefaults::standard().remove(CloudAIConfiguration::keyHostSettingKey());
    AccountSecrets::save(CloudAIConfiguration::secretAccount(), u"sk-test"_s, false);
    // The lines are in English, the study language is English and the interface is German.
    // Translations are therefore needed, and bilingual mode is what asks for them.
    settings.setStudyLanguageCode(u"en"_s);
    settings.setLearningSubtitleDisplayMode(LearningSubtitleDisplayMode::bilingual);
    interfaceLanguage = u"de"_s;
    rows(2);
    show();
    auto* retry = section->findChild<QPushButton*>(u"translationRetry"_s);
    ASSERT_TRUE(retry);
    ASSERT_TRUE(runEventsUntil([&] { return c()->translation().subtitleTranslationError().has_value(); }));
    drainEvents();
    EXPECT_TRUE(section->transcript()->bannerText().contains(u"503"_s)) << section->transcript()->bannerText().toStdString();
    ASSERT_TRUE(retry->isVisible());
    EXPECT_EQ(retry->text(), c()->text(u"ios.explain.retry"_s));
    EXPECT_EQ(retry->accessibleName(), retry->text());

    // Still failing: tried once more, the banner and its button stay.
    int before = asked;
    QTest::mouseClick(retry, Qt::LeftButton);
    // The earlier error could satisfy a simple check at once. So a new request must have arrived,
    // an error must stand and the work must have ended before the banner is looked at again.
    ASSERT_TRUE(runEventsUntil([&] {
        return asked > before && c()->translation().subtitleTranslationError() &&
               !c()->translation().isTranslatingSubtitles();
    }));
    drainEvents();
    EXPECT_TRUE(retry->isVisible());

    // By keys, once the service answers.
    answers = true;
    before = asked;
    retry->setFocus();
    QTest::keyClick(retry, Qt::Key_Space);
    // Waiting for the last line's translation means the reply has been taken in to its end; the
    // first line is then compared in full.
    ASSERT_TRUE(runEventsUntil([&] {
        const auto& lines = c()->lines().segments();
        return !lines.empty() && c()->translation().displayTranslation(*lines.back()).has_value();
    }));
    drainEvents();
    EXPECT_GT(asked, before);
    EXPECT_EQ(c()->translation().displayTranslation(*c()->lines().segments()[0]),
              u"DE Sentence number 0 of the study text"_s);
    EXPECT_FALSE(retry->isVisible());
    EXPECT_TRUE(section->transcript()->bannerText().isEmpty());

    settings.setLearningSubtitleDisplayMode(LearningSubtitleDisplayMode::original);
    AccountSecrets::remove(CloudAIConfiguration::secretAccount(), false);
    // The section is destroyed here and not left to TearDown, because the secret store is removed
    // on the next line and the local server ends with this function.
    section.reset();
    SecretStore::setShared(nullptr);
}

// A translation that only a change of settings can mend (no local server
// named, one on another computer, no key, plain http to another computer)
// says what to change and offers no Retry, which could not succeed; one
// that a server on this computer answered with an error keeps Retry.
TEST_F(StudySectionTest, ATranslationThatOnlySettingsCanMendOffersNoRetry) {
    LoopbackHttpServer local;
    // This server fails each request in the same way. It serves the last case, where the settings
    // are in order and trying again could help.
    local.on(u"/v1/chat/completions"_s, HttpResponse{503});
    SecretStore::setShared(std::make_unique<InMemorySecretStore>());
    AIResponseCache::shared().clear();
    SettingsManager& settings = SettingsManager::shared();
    UserDefaults::standard().remove(CloudAIConfiguration::keyOriginSettingKey());
    UserDefaults::standard().remove(CloudAIConfiguration::keyHostSettingKey());
    settings.setStudyLanguageCode(u"en"_s);
    settings.setLearningSubtitleDisplayMode(LearningSubtitleDisplayMode::bilingual);
    interfaceLanguage = u"de"_s;
    rows(2);
    // The last two flags belong together: a key is stored or not, and Retry is expected just where
    // a server was reached and answered with an error.
    const struct {
        const char* name;
        const char* mode;
        QString localServer;  // empty: none named
        QString cloudBase;
        bool key;
        bool retry;
    } cases[] = {
        {"on-device, no server named", "onDevice", QString(), QString(), false, false},
        {"on-device, a server on another computer", "onDevice", u"http://192.0.2.1:8080/v1"_s, QString(), false, false},
        {"cloud, no key", "cloud", QString(), u"https://api.example.com/v1"_s, false, false},
        {"cloud, plain http to another computer", "cloud", QString(), u"http://192.0.2.1:8080/v1"_s, true, false},
        {"cloud, no base URL", "cloud", QString(), QString(), true, false},
        {"on-device, the server here fails", "onDevice", local.baseUrl() + u"/v1"_s, QString(), false, true},
    };
    for (SupportedLanguage language : {SupportedLanguage::german, SupportedLanguage::arabic}) {
        LocalizationManager::shared().setLanguage(language);
        for (const auto& k : cases) {
            SCOPED_TRACE(rawValue(language).toStdString() + ": " + k.name);
            settings.setAiProviderMode(QString::fromLatin1(k.mode));
            // An empty string stands for no server named. It is written in each case, so an
            // address from the case before cannot remain.
            UserDefaults::standard().setValue(SystemLanguageModel::baseURLKey(), k.localServer);
            UserDefaults::standard().setValue(SystemLanguageModel::modelNameKey(), u"llama"_s);
            settings.setAiProvider(u"custom"_s);
            settings.setAiBaseURL(k.cloudBase);
            settings.setAiModel(u"m"_s);
            // The store outlives the single case, so the key is removed where none is wanted
            // instead of merely not being saved.
            if (k.key)
                AccountSecrets::save(CloudAIConfiguration::secretAccount(), u"sk-test"_s, false);
            else
                AccountSecrets::remove(CloudAIConfiguration::secretAccount(), false);
            show();
            auto* retry = section->findChild<QPushButton*>(u"translationRetry"_s);
            ASSERT_TRUE(retry);
            // The error may be set while other work is still going on, and the button depends on
            // both, so the wait covers the two together.
            ASSERT_TRUE(runEventsUntil([&] {
                return c()->translation().subtitleTranslationError().has_value() &&
                       !c()->translation().isTranslatingSubtitles();
            }));
            drainEvents();
            const QString failure = *c()->translation().subtitleTranslationError();
            EXPECT_TRUE(section->transcript()->bannerText().contains(failure))
                << section->transcript()->bannerText().toStdString();
            // Said so that it can be mended: never the bare "Invalid Base URL".
            EXPECT_NE(failure, LocalizationManager::shared().localizedString(u"ios.aiSettings.errorInvalidBaseURL"_s));
            EXPECT_EQ(retry->isVisible(), k.retry) << failure.toStdString();
            // A new section is built for each case, so its translation starts afresh under the new
            // settings and no old error can be mistaken for the new one.
            section.reset();
        }
    }
    // These settings and keys outlive the test and would steer the translations of later ones, so
    // they are put back one by one.
    settings.setLearningSubtitleDisplayMode(LearningSubtitleDisplayMode::original);
    settings.setAiProviderMode(u"auto"_s);
    UserDefaults::standard().remove(SystemLanguageModel::baseURLKey());
    UserDefaults::standard().remove(SystemLanguageModel::modelNameKey());
    AccountSecrets::remove(CloudAIConfiguration::secretAccount(), false);
    SecretStore::setShared(nullptr);
}

// A word as a dictionary shows it, from WordNet's real files: the senses of
// its base forms under their headwords first, then its own, each sense once.
TEST_F(StudySectionTest, AWordShowsTheSensesOfItsBaseFormsThenItsOwn) {
    QTemporaryDir empty;
    // There are no dictionary programs in these empty folders, yet WordNet's entries are
    // available. The object is installed by a plain pointer, so the shared pointer is cleared at
    // the end, before the object goes.
    const auto machine = makeMachineDictionary({{empty.path()}, {empty.path()}, {}});
    SystemDictionary::setShared(machine.get());
    rows(1);
    const struct {
        QString word;
        QStringList headwords;  // in the order shown
        QString firstSense;     // of the first headword
        QString alsoShown;      // a sense further down
    } cases[] = {
        {u"windows"_s, {u"window"_s, u"Windows"_s},
         u"a framework of wood or metal that contains a glass windowpane and is built into a wall or roof to admit light or air"_s,
         u"(trademark) an operating system with a graphical user interface"_s},
        {u"leaves"_s, {u"leaf"_s, u"leave"_s}, u"the main organ of photosynthesis and transpiration in higher plants"_s,
         u"go away from a place"_s},
        {u"better"_s, {u"good"_s, u"well"_s, u"better"_s}, u"having desirable or positive qualities especially those suitable for a thing specified"_s,
         u"something superior in quality or condition or effect"_s},
        {u"was"_s, {u"be"_s}, u"have the quality of being; (copula, used with an adjective or a predicate noun)"_s, QString()},
        {u"children"_s, {u"child"_s}, u"a young person of either sex"_s, QString()},
        {u"data"_s, {u"datum"_s, u"data"_s}, u"an item of factual information derived from measurement or research"_s,
         u"a collection of facts from which conclusions may be drawn"_s},
    };
    LearningStore store(&context());
    auto row = store.fetchSegments(track->id())[0];
    std::vector<std::shared_ptr<LearningToken>> tokens;
    // The position of each word is the number of tokens stored so far, and its base form comes
    // from the same rules the application uses. The tokens stay in the order of the cases, so one
    // index serves both.
    for (const auto& c : cases)
        tokens.push_back(store.insertToken(*row, int(tokens.size()), c.word, wordNetBaseForm(c.word), std::nullopt));
    ASSERT_TRUE(store.save());
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.word.toStdString());
        TokenLookupSheet sheet(tokens[i], &context(), AppTheme(), nullptr, u"en"_s);
        awaitLookup(sheet);
        const QStringList lines = sheet.definitionText().split(u'\n');
        QStringList headwords;
        QStringList senses;
        // A heading is a headword and its part of speech ("leave — verb").
        const auto headword = [](const QString& line) { return line.section(u" — "_s, 0, 0); };
        for (const QString& line : lines) {
            // A line is a sense when a positive number stands before its first ". ": in "1. a
            // framework" the dot is at 1, and the sense begins at 3. Other lines with text are
            // headings. Neighbouring headings of the same word, noun and verb for instance, are
            // taken as one headword.
            const qsizetype dot = line.indexOf(u". "_s);
            if (dot > 0 && line.left(dot).toInt() > 0)
                senses << line.mid(dot + 2);
            else if (!line.isEmpty() && (headwords.isEmpty() || headwords.last() != headword(line)))
                headwords << headword(line);
        }
        EXPECT_EQ(headwords, c.headwords) << sheet.definitionText().toStdString();
        ASSERT_GT(lines.size(), 1);
        EXPECT_EQ(headword(lines[0]), c.headwords[0]);
        // The first heading is followed at once by its first sense, so the order of the base forms
        // also decides what the reader sees first.
        EXPECT_EQ(lines[1], u"1. "_s + c.firstSense);
        if (!c.alsoShown.isEmpty()) {
            EXPECT_TRUE(senses.contains(c.alsoShown)) << sheet.definitionText().toStdString();
        }
        // A set drops repeated entries, so equal sizes mean that no sense appears twice, not even
        // under two different headwords.
        EXPECT_EQ(QSet<QString>(senses.begin(), senses.end()).size(), senses.size());
    }
    SystemDictionary::setShared(nullptr);
}

// "They set the table and run": each word shows every part of speech it
// has, each under its heading in the interface language, the verbs too.
TEST_F(StudySectionTest, AWordShowsEachOfItsPartsOfSpeechLabelled) {
    QTemporaryDir empty;
    const auto machine = makeMachineDictionary({{empty.path()}, {empty.path()}, {}});
    SystemDictionary::setShared(machine.get());
    rows(1);
    LearningStore store(&context());
    auto row = store.fetchSegments(track->id())[0];
    const auto set = store.insertToken(*row, 0, u"set"_s, u"set"_s, std::nullopt);
    const auto run = store.insertToken(*row, 1, u"run"_s, u"run"_s, std::nullopt);
    ASSERT_TRUE(store.save());
    // "set" is expected under three parts of speech and "run" under two, in a fixed order. The
    // verb's sense is checked apart, because a noun's many senses come before it.
    const struct {
        std::shared_ptr<LearningToken> token;
        QList<const char*> parts;  // the headings' parts, in order
        QString verbSense;
    } cases[] = {
        {set,
         {"ios.learning.partOfSpeechNoun", "ios.learning.partOfSpeechVerb", "ios.learning.partOfSpeechAdjective"},
         u"put into a certain place or abstract location"_s},
        {run, {"ios.learning.partOfSpeechNoun", "ios.learning.partOfSpeechVerb"},
         u"move fast by using one's feet, with one foot off the ground at any given time"_s},
    };
    for (SupportedLanguage language : {SupportedLanguage::german, SupportedLanguage::arabic, SupportedLanguage::english}) {
        LocalizationManager::shared().setLanguage(language);
        for (const auto& c : cases) {
            SCOPED_TRACE(rawValue(language).toStdString() + ": " + c.token->text().toStdString());
            TokenLookupSheet sheet(c.token, &context(), AppTheme(), nullptr, u"en"_s);
            awaitLookup(sheet);
            QStringList headings;
            QStringList expected;
            // Senses begin with their number, so a line that begins with anything else is a
            // heading. Unlike the test above, headings are not merged here: each part of speech
            // has to appear.
            for (const QString& line : sheet.definitionText().split(u'\n'))
                if (!line.isEmpty() && !line.front().isDigit())
                    headings << line;
            for (const char* part : c.parts) {
                const QString label = LocalizationManager::shared().localizedString(QLatin1String(part));
                // Outside English the label must differ from the English one. Otherwise a missing
                // translation would pass, since the sheet and the expectation read the same table.
                if (language != SupportedLanguage::english) {
                    EXPECT_NE(label, LocalizationManager::shared().localizedString(QLatin1String(part),
                                                                                   SupportedLanguage::english));
                }
                expected << c.token->text() + u" — "_s + label;
            }
            EXPECT_EQ(headings, expected) << sheet.definitionText().toStdString();
            // The ". " in front ties the text to the start of a numbered sense without fixing
            // which number it has.
            EXPECT_TRUE(sheet.definitionText().contains(u". "_s + c.verbSense)) << sheet.definitionText().toStdString();
        }
    }
    LocalizationManager::shared().setLanguage(SupportedLanguage::english);
    SystemDictionary::setShared(nullptr);
}

// Lines stored without their words, as a subtitle file's are, offer Look Up
// Word as transcript lines do: the line's words, in order, each opening its
// sheet. A line without text offers none.
TEST_F(StudySectionTest, EveryLineWithTextOffersLookUpWord) {
    // No words are stored for either line, so the first one's words have to be worked out from its
    // text. The second line holds just two spaces.
    storeRows(track->id(), {{0.0, 4.0, u"The windows were open."_s}, {4.0, 8.0, u"  "_s}});
    SettingsManager::shared().setStudyLanguageCode(u"en"_s);
    show();
    ASSERT_EQ(c()->lines().segments().size(), 2u);
    std::unique_ptr<QMenu> menu(section->transcript()->buildContextMenu(0));
    auto* words = menu->findChild<QMenu*>(u"lookUpWord"_s);
    ASSERT_TRUE(words);
    QStringList entries;
    for (QAction* a : words->actions())
        entries << a->text();
    // Only the first four entries are compared, which cover the four words of the sentence in
    // their order.
    EXPECT_EQ(entries.mid(0, 4), (QStringList{u"The"_s, u"windows"_s, u"were"_s, u"open"_s}));
    FakeDictionary fake;
    words->actions()[1]->trigger();
    auto* sheet = section->findChild<TokenLookupSheet*>();
    ASSERT_TRUE(sheet);
    awaitLookup(*sheet);
    EXPECT_EQ(sheet->windowTitle(), u"windows"_s);
    // A card can be made from a word that came from the text alone, with no token stored by the
    // test.
    sheet->addButton()->click();
    EXPECT_EQ(context().count<VocabCard>(), 1);
    delete sheet;
    // Asked again, the same words: none twice.
    std::unique_ptr<QMenu> again(section->transcript()->buildContextMenu(0));
    ASSERT_TRUE(again->findChild<QMenu*>(u"lookUpWord"_s));
    // Opening a sheet and adding a card must not leave extra words behind for the line: the second
    // menu has as many entries as the first.
    EXPECT_EQ(again->findChild<QMenu*>(u"lookUpWord"_s)->actions().size(), entries.size());
    std::unique_ptr<QMenu> blank(section->transcript()->buildContextMenu(1));
    EXPECT_FALSE(blank->findChild<QMenu*>(u"lookUpWord"_s));
}
