// The explanation window's content as the user sees it: opened by the window
// manager, streamed, cached, blocked, copied, asked and closed.
#include "app/ManagedWindow.h"
#include "app/WindowManager.h"
#include "learning/ExplanationClipboardFormatter.h"
#include "learning/LearningExplanationPrompts.h"
#include "platform/defaults/UserDefaults.h"
#include "support/FakeWindowSystem.h"
#include "ui/kit/ThemeManager.h"
#include "ui/kit/ViewFactories.h"
#include "ui/learning/ExplanationDetailView.h"
#include "ui/learning/ExplanationRequest.h"
#include "ui/learning/ExplanationTestSupport.h"
#include "ui/learning/ExplanationWindowInput.h"
#include "ui/learning/FollowUpField.h"
#include "ui/learning/FollowUpThread.h"
#include "ui/learning/MarkdownBlock.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>

using namespace corvanel;
using namespace corvanel::test;

namespace {

// A whole reply with three sections. The breakdown has a heading, bold words and code, so tests
// can tell rendered text from raw: "## Words" has to show as "Words". The two key phrases are what
// later tests count to know that the full reply has arrived.
const QString kReply = QStringLiteral(
    "###BREAKDOWN\n## Words\n- **Ich**: I\n- **liebe**: love, from `lieben`\n###CONTEXT\nA line of many "
    "songs.\n###KEYPHRASES\n- **ich liebe dich**\n- dich");

// Runs the real view in two ways: through open(), which makes a bare view owned by the fixture, or
// through the WindowManager, which needs the view registered in ViewFactories first. Tests that
// use the manager install their own.
class ExplanationDetailViewTest : public ExplanationTest {
protected:
    void SetUp() override {
        ExplanationTest::SetUp();
        ViewFactories::reset();
        ExplanationDetailView::registerView();
    }
    // Views go first, then the windows, and events are drained before the factories and the base
    // fixture are taken down, so that work still queued by a closing view finds its surroundings
    // in place.
    void TearDown() override {
        views.clear();
        WindowManager::setShared(nullptr);
        drainEvents();
        ViewFactories::reset();
        ExplanationTest::TearDown();
    }
    // The fixture keeps the view and the caller gets a plain pointer, good until views.clear() or
    // TearDown(). Opening more views does not move the earlier ones, since the vector holds
    // pointers to them. With transcribing set, the view comes up blocked by the gate.
    ExplanationDetailView* open(const LearningExplanationInput& input, bool transcribing = false) {
        views.push_back(std::make_unique<ExplanationDetailView>(AppContext::current(false), input, u"Explain"_qs,
                                                                u"de"_qs, transcribing));
        ExplanationDetailView* view = views.back().get();
        view->resize(720, 640);
        view->show();
        return view;
    }
    // Searches the whole tree below the view, not just its direct children. The result is null
    // when nothing has that name and type; where several widgets share a name, it is one of them,
    // so tests that mean a particular one search inside its section.
    template <class T = QWidget>
    static T* child(QWidget* view, const QString& name) {
        return view->findChild<T*>(name);
    }
    // isVisibleTo() asks whether the widget would be seen if the view were, so the answer does not
    // depend on the window really being on screen. A widget that does not exist counts as not
    // shown.
    static bool shown(QWidget* view, const QString& name) {
        QWidget* widget = child(view, name);
        return widget && widget->isVisibleTo(view);
    }
    static QAction* action(QWidget* view, const QString& name) { return view->findChild<QAction*>(name); }
    // Returns the names of the sections now shown, in the fixed order of this list. The order
    // comes from the list and not from positions on screen, so comparing the result tells which
    // sections are visible.
    static QStringList sourceOrder(QWidget* view) {
        QStringList names;
        for (const char* name : {"sourceSection", "explanationSection", "contextSection", "keyPhrasesSection",
                                 "errorSection", "followUpSection"})
            if (shown(view, QString::fromLatin1(name)))
                names.append(QString::fromLatin1(name));
        return names;
    }

    std::vector<std::unique_ptr<ExplanationDetailView>> views;
};

}  // namespace

// Follows a window from loading through the first text to the finished reply, then opens a second
// window for the same input and one for a value that is not an input.
TEST_F(ExplanationDetailViewTest, TheWindowManagerOpensItAndAReplyStreamsIn) {
    FakeWindowSystem screens;
    WindowManager::setShared(std::make_unique<WindowManager>());
    // The cut after 40 characters falls inside the second bullet, right after "- **l", so the
    // first piece that has to be rendered ends in bold text that is not closed yet.
    auto chunks = std::make_shared<PacedChunks>(chatEvents({kReply.left(40), kReply.mid(40)}), true);
    server.on(u"/v1/chat/completions"_qs, sseResponse(chunks));
    WindowManager::shared().showExplanationWindow(
        {explanationWindowInput(lineInput()), u"Ich liebe dich"_qs, u"de"_qs, false});
    // The manager hands out an identifier for the latest window, and the window is looked up by
    // it. A missing entry gives null, which the assertion below catches before the pointer is
    // used.
    ManagedWindow* window = WindowManager::shared().auxiliaryWindows().explanationWindows().value(
        *WindowManager::shared().auxiliaryWindows().latestExplanationWindowIdentifier());
    ASSERT_NE(window, nullptr);
    auto* view = window->findChild<ExplanationDetailView*>();
    ASSERT_NE(view, nullptr);
    // Loading: only the copy-source button; no follow-ups, no error.
    EXPECT_TRUE(shown(view, u"loadingRow"_qs));
    EXPECT_TRUE(action(view, u"copySourceAction"_qs)->isVisible());
    EXPECT_FALSE(action(view, u"copyExplanationAction"_qs)->isVisible());
    EXPECT_FALSE(action(view, u"regenerateAction"_qs)->isVisible());
    EXPECT_EQ(sourceOrder(view), (QStringList{u"sourceSection"_qs, u"explanationSection"_qs}));

    chunks->release();
    runEventsUntil([&] { return view->request().hasContent(); });
    auto* block = child<MarkdownBlock>(view, u"explanationBlock"_qs);
    EXPECT_TRUE(block->isVisibleTo(view));
    EXPECT_TRUE(block->document()->toPlainText().startsWith(u"Words"));
    // More than one widget carries this name. While text is already there and more is coming,
    // exactly one of them has to be visible, so they are counted instead of taking the first one
    // found.
    const auto rows = view->findChildren<QWidget*>(u"loadingRow"_qs);
    EXPECT_EQ(std::count_if(rows.begin(), rows.end(), [&](QWidget* w) { return w->isVisibleTo(view); }), 1);
    EXPECT_FALSE(action(view, u"regenerateAction"_qs)->isVisible());
    chunks->releaseAll();
    runEventsUntil([&] { return !view->request().isStreaming(); });
    EXPECT_FALSE(shown(view, u"loadingRow"_qs));
    EXPECT_TRUE(action(view, u"regenerateAction"_qs)->isVisible());
    EXPECT_EQ(sourceOrder(view), (QStringList{u"sourceSection"_qs, u"explanationSection"_qs, u"contextSection"_qs,
                                              u"keyPhrasesSection"_qs, u"followUpSection"_qs}));
    // raw() gives the section's Markdown source, while the key phrases below are compared as
    // rendered text, where the ** around "ich liebe dich" is gone.
    EXPECT_EQ(child<MarkdownBlock>(view, u"contextBlock"_qs)->raw(), u"A line of many songs.");
    const auto phrases = view->findChildren<MarkdownBlock*>(u"keyPhrase"_qs);
    ASSERT_EQ(phrases.size(), 2);
    EXPECT_EQ(phrases[0]->document()->toPlainText(), u"ich liebe dich");

    // A second window for the same input: the explanation in its first frame.
    const int requests = server.requestCount();
    // The checks on this window follow without running events, so the explanation must be there as
    // soon as the window has been made, and the request count must not move.
    WindowManager::shared().showExplanationWindow({explanationWindowInput(lineInput()), u"Again"_qs, u"de"_qs, false});
    auto* second = WindowManager::shared()
                       .auxiliaryWindows()
                       .explanationWindows()
                       .value(*WindowManager::shared().auxiliaryWindows().latestExplanationWindowIdentifier())
                       ->findChild<ExplanationDetailView*>();
    ASSERT_NE(second, nullptr);
    EXPECT_TRUE(shown(second, u"explanationBlock"_qs));
    EXPECT_FALSE(shown(second, u"loadingRow"_qs));
    EXPECT_TRUE(child<MarkdownBlock>(second, u"explanationBlock"_qs)->document()->toPlainText().startsWith(u"Words"));
    EXPECT_EQ(server.requestCount(), requests);

    // A window made with something else than an input shows the placeholder.
    WindowManager::shared().showExplanationWindow({QVariant(42), u"Odd"_qs, u"de"_qs, false});
    EXPECT_EQ(WindowManager::shared()
                  .auxiliaryWindows()
                  .explanationWindows()
                  .value(*WindowManager::shared().auxiliaryWindows().latestExplanationWindowIdentifier())
                  ->findChild<ExplanationDetailView*>(),
              nullptr);
}

// Escape closes the window, from the view or from the follow-up field.
TEST_F(ExplanationDetailViewTest, EscapeClosesTheWindow) {
    FakeWindowSystem screens;
    WindowManager::setShared(std::make_unique<WindowManager>());
    server.on(u"/v1/chat/completions"_qs, sseResponse(std::make_shared<PacedChunks>(chatEvents({kReply}), false)));
    // The field handles Return on its own, so Escape is tried there as well as on the view. Each
    // round opens a new window.
    for (const bool fromField : {false, true}) {
        SCOPED_TRACE(fromField ? "follow-up field" : "view");
        WindowManager::shared().showExplanationWindow(
            {explanationWindowInput(lineInput()), u"Ich liebe dich"_qs, u"de"_qs, false});
        // Closing may delete the window. The QPointer turns null in that case, and the last check
        // accepts either a deleted window or a hidden one.
        QPointer<ManagedWindow> window = WindowManager::shared().auxiliaryWindows().explanationWindows().value(
            *WindowManager::shared().auxiliaryWindows().latestExplanationWindowIdentifier());
        ASSERT_TRUE(window);
        auto* view = window->findChild<ExplanationDetailView*>();
        ASSERT_TRUE(view);
        runEventsUntil([&] { return !view->request().isStreaming(); });
        ASSERT_TRUE(window->isVisible());
        QWidget* target = view;
        if (fromField) {
            target = view->findChild<FollowUpField*>();
            ASSERT_TRUE(target);
        }
        QTest::keyClick(target, Qt::Key_Escape);
        QCoreApplication::processEvents();
        EXPECT_TRUE(!window || !window->isVisible());
    }
}

// Two reasons for a blocked explanation, each with its own symbol. A running transcription gives a
// sentence and no button; a missing key also gives a button that leads to the preferences.
TEST_F(ExplanationDetailViewTest, GateNoticesShowTheSentenceAndTheKeyButtonOpensLearningPreferences) {
    FakeWindowSystem screens;
    WindowManager::setShared(std::make_unique<WindowManager>());
    {
        ExplanationDetailView* view = open(lineInput(), true);
        ASSERT_TRUE(shown(view, u"gateNotice"_qs));
        EXPECT_TRUE(child(child(view, u"gateNotice"_qs), u"symbol:wifi.slash"_qs));
        EXPECT_EQ(child<QLabel>(child(view, u"gateNotice"_qs), u"noticeText"_qs)->text(),
                  u"Transcription is still running. Try Explain again after it finishes.");
        // The button must not exist at all here, which is stricter than being hidden.
        EXPECT_FALSE(child(view, u"gateButton"_qs));
        EXPECT_FALSE(shown(view, u"loadingRow"_qs));
        EXPECT_FALSE(shown(view, u"followUpSection"_qs));
    }
    SettingsManager::shared().setAiProviderMode(u"cloud"_qs);
    removeKey();
    // Another category is stored beforehand, so that finding "learning" after the click proves
    // that the button changed it.
    UserDefaults::standard().setValue(u"preferences.selectedCategory"_qs, u"general"_qs);
    ExplanationDetailView* view = open(lineInput());
    ASSERT_TRUE(shown(view, u"gateNotice"_qs));
    EXPECT_TRUE(child(child(view, u"gateNotice"_qs), u"symbol:key.horizontal"_qs));
    EXPECT_EQ(child<QLabel>(child(view, u"gateNoticeText"_qs), u"noticeText"_qs)->text(),
              LocalizationManager::shared().localizedString(u"ios.explain.missingKey"_qs));
    auto* button = child<QPushButton>(view, u"gateButton"_qs);
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->text(), LocalizationManager::shared().localizedString(u"ios.aiSettings.advancedAPISettings"_qs));
    // No preferences window may exist before the click; otherwise finding one afterwards would
    // prove nothing.
    EXPECT_EQ(WindowManager::shared().auxiliaryWindows().preferencesWindow(), nullptr);
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(UserDefaults::standard().stringValue(u"preferences.selectedCategory"_qs), u"learning");
    EXPECT_NE(WindowManager::shared().auxiliaryWindows().preferencesWindow(), nullptr);
    EXPECT_EQ(server.requestCount(), 0);
}

// Copies go to a recording clipboard, and the order of its entries is part of the check: first the
// two actions, then the visible badges.
TEST_F(ExplanationDetailViewTest, CopyActionsPutPlainTextOnTheClipboard) {
    serveReply({kReply});
    ExplanationDetailView* view = open(lineInput());
    runEventsUntil([&] { return !view->request().isStreaming(); });
    action(view, u"copySourceAction"_qs)->trigger();
    action(view, u"copyExplanationAction"_qs)->trigger();
    // Badges of sections that are hidden exist too, so just the visible ones are clicked. There
    // are three: source, breakdown and context. With the two actions that makes five copies, none
    // of them with Markdown signs.
    const auto badges = view->findChildren<QToolButton*>(u"copyBadge"_qs);
    for (QToolButton* badge : badges)
        if (badge->isVisibleTo(view))
            badge->click();
    const Explanation shownExplanation = view->request().displayedExplanation();
    EXPECT_EQ(copies->copies,
              (QStringList{u"Ich liebe dich"_qs, ExplanationClipboardFormatter::clipboardText(shownExplanation),
                           u"Ich liebe dich"_qs, ExplanationClipboardFormatter::plainText(shownExplanation.breakdown),
                           ExplanationClipboardFormatter::plainText(shownExplanation.culturalContext)}));

    // A song without lyrics: the track facts are the source, shown and copied
    // with their labels in the interface language.
    prompts->recognizable = true;
    // Title, artist, year and length are known and the album is not, which has to appear as
    // "Album: Unknown" instead of the line being dropped.
    const LearningExplanationTrackInfo facts(u"Song"_qs, u"Band"_qs, std::nullopt, std::nullopt, 1999, 200.0, false,
                                             false);
    ExplanationDetailView* song =
        open(LearningExplanationInput(LearningExplanationIntent::song, QString(), u"de"_qs,
                                      LearningExplanationSourceKind::musicMetadata, facts, std::nullopt));
    copies->copies.clear();
    action(song, u"copySourceAction"_qs)->trigger();
    EXPECT_EQ(copies->copies, QStringList{shownMetadataText(facts)});
    EXPECT_EQ(child<QLabel>(song, u"sourceText"_qs)->text(), shownMetadataText(facts));
    EXPECT_TRUE(shownMetadataText(facts).startsWith(u"Title: Song\nArtist: Band\nAlbum: Unknown"_qs));

    // A raw reply without sections: the raw text is shown and copied.
    copies->copies.clear();
    ExplanationRequest& request = view->request();
    // An update with text but an empty Explanation stands for a reply in which no section was
    // found. The view has to fall back to the raw text, rendered for display and as plain text for
    // the clipboard.
    request.applyStreamUpdate({u"just **text**"_qs, Explanation{}, true});
    EXPECT_EQ(child<MarkdownBlock>(view, u"explanationBlock"_qs)->document()->toPlainText(), u"just text");
    action(view, u"copyExplanationAction"_qs)->trigger();
    EXPECT_EQ(copies->copies, QStringList{u"just text"_qs});
}

// An error shows in one of two places. With some text there it gets a section of its own beside
// the text; with none it takes the place of the explanation, and follow-up questions are not
// offered.
TEST_F(ExplanationDetailViewTest, AnErrorAfterPartialTextKeepsTheTextAndShowsTheErrorSection) {
    serveEvents(server, u"/v1/chat/completions"_qs,
                QList<QByteArray>{chatDelta(u"###BREAKDOWN\npartial"_qs), sse(R"({"error":"boom"})")});
    ExplanationDetailView* view = open(lineInput());
    runEventsUntil([&] { return !view->request().isStreaming(); });
    EXPECT_EQ(child<MarkdownBlock>(view, u"explanationBlock"_qs)->document()->toPlainText(), u"partial");
    EXPECT_TRUE(shown(view, u"errorSection"_qs));
    EXPECT_FALSE(shown(view, u"explanationFailure"_qs));
    EXPECT_TRUE(child<QLabel>(child(view, u"errorSection"_qs), u"noticeText"_qs)->text().contains(u"boom"));

    // Without any text the failure shows in the explanation section itself.
    server.on(u"/v1/chat/completions"_qs, HttpResponse{500, {}, "down"});
    // Another source line gives another identity, so this view has a question of its own and meets
    // the 500 answer with no text at all.
    ExplanationDetailView* failed = open(lineInput(u"other line"_qs));
    runEventsUntil([&] { return !failed->request().isStreaming(); });
    EXPECT_TRUE(shown(failed, u"explanationFailure"_qs));
    EXPECT_FALSE(shown(failed, u"errorSection"_qs));
    EXPECT_FALSE(shown(failed, u"followUpSection"_qs));
}

// A failed explanation says what failed and offers Retry, where the keyboard
// lands: the same question goes again and its answer replaces the failure.
TEST_F(ExplanationDetailViewTest, AFailureOffersRetryForTheSameQuestion) {
    auto calls = std::make_shared<std::atomic<int>>(0);
    // The first request fails and later ones succeed. The counter is shared with the handler, so
    // both keep it alive.
    server.on(u"/v1/chat/completions"_qs, [calls](const RecordedRequest&) {
        if ((*calls)++ == 0)
            return HttpResponse{404, {}, "Not Found"};
        return sseResponse(std::make_shared<PacedChunks>(chatEvents({kReply})));
    });
    ExplanationDetailView* view = open(lineInput());
    runEventsUntil([&] { return !view->request().isStreaming(); });
    ASSERT_TRUE(shown(view, u"explanationFailure"_qs));
    // The message names the full address that was asked and the status, so a user can see which
    // service refused.
    EXPECT_EQ(child<QLabel>(child(view, u"explanationFailure"_qs), u"noticeText"_qs)->text(),
              u"The AI service at "_qs + server.baseUrl() + u"/v1/chat/completions answered with HTTP status 404."_qs);
    auto* retry = child<QPushButton>(view, u"explanationRetry"_qs);
    ASSERT_NE(retry, nullptr);
    EXPECT_TRUE(retry->isVisibleTo(view));
    EXPECT_EQ(retry->text(), u"Retry"_qs);
    EXPECT_EQ(retry->accessibleName(), u"Retry"_qs);
    // focusWidget() tells which child would get the keys inside this view, so the check works
    // without the window being active.
    EXPECT_EQ(view->focusWidget(), retry);
    EXPECT_FALSE(action(view, u"regenerateAction"_qs)->isVisible());

    // The key goes through the button's own handling, so this tests that Retry can be used from
    // the keyboard and not merely that retry() works.
    QTest::keyClick(retry, Qt::Key_Space);
    // Both conditions are needed. Before the retry starts nothing is streaming, and once it
    // streams there is content before the end.
    runEventsUntil([&] { return view->request().hasContent() && !view->request().isStreaming(); });
    EXPECT_FALSE(shown(view, u"explanationFailure"_qs));
    EXPECT_FALSE(shown(view, u"errorSection"_qs));
    EXPECT_TRUE(shown(view, u"followUpSection"_qs));
    EXPECT_EQ(view->request().displayedExplanation().keyPhrases.size(), 2);
    ASSERT_EQ(server.requests().size(), 2);
    // Equal bodies show that the retry asked the very same question. After its success retry()
    // returns false, as there is no failure left to repeat.
    EXPECT_EQ(server.requests()[0].body, server.requests()[1].body);  // the same question
    EXPECT_FALSE(view->request().retry());  // nothing failed any more
}

// The first request is the explanation and the following ones are answers to questions. Return
// sends, Shift+Return adds a line, and the send button follows whether there is text.
TEST_F(ExplanationDetailViewTest, TheQuestionFieldSendsOnReturnAndBreaksLinesOnShiftReturn) {
    std::atomic<int> calls = 0;
    server.on(u"/v1/chat/completions"_qs, [&](const RecordedRequest&) {
        if (calls++ == 0)
            return sseResponse(std::make_shared<PacedChunks>(chatEvents({kReply})));
        return sseResponse(std::make_shared<PacedChunks>(chatEvents({u"An **answer**"_qs})));
    });
    ExplanationDetailView* view = open(lineInput());
    runEventsUntil([&] { return !view->request().isStreaming(); });
    auto* field = child<FollowUpField>(view, u"followUpField"_qs);
    auto* send = child<QToolButton>(view, u"followUpSend"_qs);
    EXPECT_FALSE(send->isEnabled());
    QTest::keyClicks(field, u"first line"_qs);
    QTest::keyClick(field, Qt::Key_Return, Qt::ShiftModifier);
    QTest::keyClicks(field, u"second"_qs);
    EXPECT_EQ(field->toPlainText(), u"first line\nsecond");
    EXPECT_EQ(field->shownLines(), 2);
    EXPECT_TRUE(send->isEnabled());
    QTest::keyClick(field, Qt::Key_Return);
    // Checked before events run: sending empties the field and disables it at once, so a second
    // question cannot be typed while the first is being answered.
    EXPECT_TRUE(field->toPlainText().isEmpty());
    EXPECT_FALSE(field->isEnabled());
    runEventsUntil([&] { return !view->followUps().isAsking(); });
    EXPECT_TRUE(field->isEnabled());
    ASSERT_EQ(view->findChildren<QWidget*>(u"followUpTurn"_qs).size(), 1);
    EXPECT_EQ(child<QLabel>(view, u"followUpQuestion"_qs)->text(), u"first line\nsecond");
    EXPECT_EQ(child<MarkdownBlock>(view, u"followUpAnswer"_qs)->document()->toPlainText(), u"An answer");
    // Six line breaks in the emptied field make seven lines of text, but the shown height has to
    // stop at kMaximumLines.
    for (int i = 0; i < 6; ++i)
        QTest::keyClick(field, Qt::Key_Return, Qt::ShiftModifier);
    EXPECT_EQ(field->shownLines(), FollowUpField::kMaximumLines);

    // Copying an answer copies its plain text.
    copies->copies.clear();
    // The sections above have badges of the same name, so the search starts at the turn to get the
    // one that belongs to the answer.
    QWidget* turn = child(view, u"followUpTurn"_qs);
    child<QToolButton>(turn, u"copyBadge"_qs)->click();
    EXPECT_EQ(copies->copies, QStringList{u"An answer"_qs});
}

TEST_F(ExplanationDetailViewTest, ClosingTheWindowMidStreamEndsTheRequest) {
    FakeWindowSystem screens;
    WindowManager::setShared(std::make_unique<WindowManager>());
    auto gone = std::make_shared<std::atomic<bool>>(false);
    // The server keeps this response open until the client goes, so the request cannot end by
    // itself and the flag can be set just by a closed connection.
    server.on(u"/v1/chat/completions"_qs, writeUntilClientGone(chatDelta(u"###BREAKDOWN\nhalf"_qs), gone));
    WindowManager::shared().showExplanationWindow({explanationWindowInput(lineInput()), u"x"_qs, u"de"_qs, false});
    ManagedWindow* window = WindowManager::shared().auxiliaryWindows().explanationWindows().value(
        *WindowManager::shared().auxiliaryWindows().latestExplanationWindowIdentifier());
    auto* view = window->findChild<ExplanationDetailView*>();
    // Closing waits for the first text, so that a stream is known to be running when the window
    // goes.
    runEventsUntil([&] { return view->request().hasContent(); });
    window->close();
    runEventsUntil([&] { return gone->load(); });
    drainEvents();
    EXPECT_TRUE(gone->load());
}

// Checks how unusual content is drawn: HTML stays visible as plain text, a link and an image
// shrink to their labels, and neither a very long word nor right-to-left letters with an unclosed
// ** may stop the reply from finishing.
TEST_F(ExplanationDetailViewTest, HostileRepliesAndAMegabyteSourceStayInert) {
    const QString hostile =
        u"###BREAKDOWN\n<script>alert(1)</script>\n[x](javascript:alert(1)) ![i](file:///etc/passwd)\n"_qs +
        QString(100 * 1024, u'z') + u"\n\u0645\u0631\u062d\u0628\u0627 **\u0628"_qs;
    // The cut after 50 characters falls inside the target of the link, after "[x](javascr", so the
    // view also has to draw a link that is only half there.
    serveReply({hostile.left(50), hostile.mid(50)});
    // 1 << 20 is 1,048,576 characters. The label shows kShownSourceLength of them and one
    // character more, while the copy action has to deliver the full text.
    const QString huge(1 << 20, u'w');
    ExplanationDetailView* view = open(lineInput(huge));
    runEventsUntil([&] { return !view->request().isStreaming(); });
    const QString shownText = child<MarkdownBlock>(view, u"explanationBlock"_qs)->document()->toPlainText();
    EXPECT_TRUE(shownText.startsWith(u"<script>alert(1)</script>\nx i\n"));
    EXPECT_EQ(child<QLabel>(view, u"sourceText"_qs)->text().size(), ExplanationDetailView::kShownSourceLength + 1);
    action(view, u"copySourceAction"_qs)->trigger();
    EXPECT_EQ(copies->copies.last().size(), huge.size());
}

// A streamed reply with three follow-ups at 1280x800 in a light and a dark
// theme. With CORVANEL_SCREENSHOT_DIR set the pictures are kept there.
TEST_F(ExplanationDetailViewTest, AStreamedReplyWithThreeFollowUpsInLightAndDarkThemes) {
    const QString out = qEnvironmentVariable("CORVANEL_SCREENSHOT_DIR");
    std::atomic<int> calls = 0;
    const QStringList answers{
        u"*liebe* is the first person of **lieben**: \"I love\"."_qs,
        u"Yes: *hab dich lieb* is softer, for family and friends.\n- **hab** = habe\n- **lieb** = dear"_qs,
        u"In songs it often closes the chorus; see `Ich liebe dich` as a fixed phrase."_qs};
    server.on(u"/v1/chat/completions"_qs, [&](const RecordedRequest&) {
        // Request 0 is the explanation and requests 1 to 3 take answers 0 to 2. A request beyond
        // those would get an empty text, because value() returns an empty string outside the list.
        const int n = calls++;
        const QString text = n == 0 ? kReply : answers.value(n - 1);
        // For the explanation the cut after 12 characters comes right behind "###BREAKDOWN",
        // before its newline, so the first piece holds a section header and no text.
        return sseResponse(std::make_shared<PacedChunks>(chatEvents({text.left(12), text.mid(12)})));
    });
    for (const auto& [theme, accent] : {std::pair{"examDesk", "#2F6FED"}, {"classicGreen", "#6BCB77"}}) {
        SCOPED_TRACE(theme);
        // The theme and its colour are stored before the shared ThemeManager is dropped and the
        // view is opened, so the new view is built with the new values in the settings.
        SettingsManager::shared().setStoredSelectedAppThemeID(QString::fromLatin1(theme));
        SettingsManager::shared().setThemeColor(QString::fromLatin1(accent));
        ThemeManager::setShared(nullptr);
        // Both caches and the stored threads have to go between themes. Otherwise the second view
        // could start with the first one's reply and turns, and neither the request numbering nor
        // the count of three turns would hold.
        AIResponseCache::shared().clear();
        QDir(AIExplanationPersistentCache::shared().directory()).removeRecursively();
        QDir(FollowUpThreadStore::shared().directory()).removeRecursively();
        calls = 0;
        ExplanationDetailView* view = open(lineInput());
        view->resize(1280, 800);
        runEventsUntil([&] { return !view->request().isStreaming(); });
        auto* field = child<FollowUpField>(view, u"followUpField"_qs);
        for (const QString& question : {u"Why liebe and not lieben?"_qs, u"Is \"hab dich lieb\" the same?"_qs,
                                        u"Where does it come in songs?"_qs}) {
            QTest::keyClicks(field, question);
            QTest::keyClick(field, Qt::Key_Return);
            // Each answer is awaited before the next question, since the field is disabled while
            // one is being asked.
            runEventsUntil([&] { return !view->followUps().isAsking(); });
        }
        ASSERT_EQ(view->followUps().turns().size(), 3);
        EXPECT_EQ(view->followUps().turns().last().answer, answers.last());
        drainEvents();
        runEventsUntil(
            [&] {
                // The picture is taken when the content has been scrolled to its end, or when it
                // fits and there is nothing to scroll. The wait is limited to two seconds.
                QScrollBar* bar = view->scrollArea()->verticalScrollBar();
                return bar->value() == bar->maximum() || bar->maximum() == 0;
            },
            2000);
        const QImage picture = view->grab().toImage();
        // A grabbed picture is measured in device pixels. At a ratio of 2 it is 2560x1600, and
        // dividing by the ratio gives back the size of the view.
        EXPECT_EQ(picture.size() / picture.devicePixelRatio(), QSize(1280, 800));
        if (!out.isEmpty())
            picture.save(out + QStringLiteral("/explanation-%1.png").arg(QString::fromLatin1(theme)));
        // Destroys the view before the next theme is set; the local pointers to it and its field
        // must not be used after this.
        views.clear();
    }
}

// The keyboard after a question is sent: the field lets go of it, and the
// Escape a person presses in the window (wherever the focus went) closes it.
TEST_F(ExplanationDetailViewTest, AfterAQuestionIsSentEscapeInTheWindowClosesIt) {
    FakeWindowSystem screens;
    WindowManager::setShared(std::make_unique<WindowManager>());
    auto calls = std::make_shared<std::atomic<int>>(0);
    server.on(u"/v1/chat/completions"_qs, [calls](const RecordedRequest&) {
        if ((*calls)++ == 0)
            return sseResponse(std::make_shared<PacedChunks>(chatEvents({kReply})));
        return sseResponse(std::make_shared<PacedChunks>(chatEvents({u"An answer"_qs})));
    });
    WindowManager::shared().showExplanationWindow(
        {explanationWindowInput(lineInput()), u"Ich liebe dich"_qs, u"de"_qs, false});
    QPointer<ManagedWindow> window = WindowManager::shared().auxiliaryWindows().explanationWindows().value(
        *WindowManager::shared().auxiliaryWindows().latestExplanationWindowIdentifier());
    ASSERT_TRUE(window);
    auto* view = window->findChild<ExplanationDetailView*>();
    ASSERT_TRUE(view);
    runEventsUntil([&] { return !view->request().isStreaming(); });
    window->activateWindow();
    // Focus within a window takes effect once the window is active, so the test must not type
    // before that.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    auto* field = child<FollowUpField>(view, u"followUpField"_qs);
    field->setFocus();
    for (const char c : std::string("Warum"))
        QTest::keyClick(window->windowHandle(), c);
    QTest::keyClick(window->windowHandle(), Qt::Key_Return);
    EXPECT_TRUE(field->toPlainText().isEmpty());
    // The field is disabled while the question is out and has given up the focus. The Escape below
    // therefore has to work without the field receiving it.
    EXPECT_FALSE(field->hasFocus());
    runEventsUntil([&] { return !view->followUps().isAsking(); });
    ASSERT_EQ(view->followUps().turns().size(), 1);
    EXPECT_TRUE(window->isActiveWindow());
    QTest::keyClick(window->windowHandle(), Qt::Key_Escape);
    QCoreApplication::processEvents();
    EXPECT_TRUE(!window || !window->isVisible());
}

// Retry answers Return and Enter as it answers Space.
TEST_F(ExplanationDetailViewTest, RetryAnswersReturnAndEnter) {
    auto calls = std::make_shared<std::atomic<int>>(0);
    server.on(u"/v1/chat/completions"_qs, [calls](const RecordedRequest&) {
        // Every other request fails: each view's first try fails, its retry answers.
        if ((*calls)++ % 2 == 0)
            return HttpResponse{404, {}, "Not Found"};
        return sseResponse(std::make_shared<PacedChunks>(chatEvents({kReply})));
    });
    // The lines differ so that the second view asks a question of its own. With the same line it
    // could show the first view's cached answer and have no failure.
    const struct {
        Qt::Key key;
        const char* line;
    } keys[] = {{Qt::Key_Return, "Erste Zeile"}, {Qt::Key_Enter, "Zweite Zeile"}};
    for (const auto& k : keys) {
        SCOPED_TRACE(k.line);
        ExplanationDetailView* view = open(lineInput(QString::fromUtf8(k.line)));
        runEventsUntil([&] { return !view->request().isStreaming(); });
        auto* retry = child<QPushButton>(view, u"explanationRetry"_qs);
        ASSERT_TRUE(retry->isVisibleTo(view));
        EXPECT_EQ(view->focusWidget(), retry);
        // Key_Enter is the one on the number pad, and a real press carries the keypad modifier, so
        // the test sends it too.
        QTest::keyClick(retry, k.key, k.key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
        runEventsUntil([&] { return view->request().hasContent() && !view->request().isStreaming(); });
        EXPECT_TRUE(view->request().hasContent());
        EXPECT_FALSE(shown(view, u"explanationFailure"_qs));
    }
    // Two views with two requests each. The requests counted 0 and 2 fail, and 1 and 3 are the
    // retries that succeed.
    EXPECT_EQ(server.requests().size(), 4);
}

// An answer cut off mid-stream says so beside what came, and offers Retry
// where the keyboard lands: the same question goes again and its whole
// answer replaces the cut one.
TEST_F(ExplanationDetailViewTest, ACutAnswerSaysSoAndOffersRetry) {
    auto calls = std::make_shared<std::atomic<int>>(0);
    server.on(u"/v1/chat/completions"_qs, [calls](const RecordedRequest&) {
        if ((*calls)++ == 0)
            return sseResponse(std::make_shared<PacedChunks>(
                QList<QByteArray>{chatDelta(u"###BREAKDOWN\nhalf an"_qs), sse(R"({"error":"connection lost"})")}));
        return sseResponse(std::make_shared<PacedChunks>(chatEvents({kReply})));
    });
    ExplanationDetailView* view = open(lineInput());
    runEventsUntil([&] { return !view->request().isStreaming(); });
    ASSERT_TRUE(shown(view, u"errorSection"_qs));
    EXPECT_EQ(child<MarkdownBlock>(view, u"explanationBlock"_qs)->document()->toPlainText(), u"half an");
    // The lookups below start at the section, because noticeText is a name that other notices use
    // as well.
    QWidget* section = child(view, u"errorSection"_qs);
    auto* cut = child<QLabel>(section, u"answerCut"_qs);
    ASSERT_NE(cut, nullptr);
    EXPECT_TRUE(cut->isVisibleTo(view));
    EXPECT_EQ(cut->text(), u"The answer was cut off before it was complete."_qs);
    EXPECT_TRUE(child<QLabel>(section, u"noticeText"_qs)->text().contains(u"connection lost"));
    auto* retry = child<QPushButton>(section, u"errorRetry"_qs);
    ASSERT_NE(retry, nullptr);
    EXPECT_TRUE(retry->isVisibleTo(view));
    EXPECT_EQ(retry->accessibleName(), u"Retry"_qs);
    EXPECT_EQ(view->focusWidget(), retry);

    QTest::keyClick(retry, Qt::Key_Return);
    // hasContent() would be no use here, since the cut text already makes it true. The two key
    // phrases appear in the full reply alone, so waiting for them means waiting for the new
    // answer.
    runEventsUntil([&] {
        return !view->request().isStreaming() && view->request().displayedExplanation().keyPhrases.size() == 2;
    });
    EXPECT_FALSE(shown(view, u"errorSection"_qs));
    EXPECT_TRUE(child<MarkdownBlock>(view, u"explanationBlock"_qs)->document()->toPlainText().startsWith(u"Words"));
    ASSERT_EQ(server.requests().size(), 2);
    // The same body twice means that the retry asked the whole question again and did not ask for
    // a continuation of the cut answer.
    EXPECT_EQ(server.requests()[0].body, server.requests()[1].body);
}
