// The lyric sheets: the source snapshot, the management, search and editor
// sheets and the share sheet, against a real lyrics manager and store.

#include "ui/lyrics/LyricSheetsTestSupport.h"
#include "lyrics/ProviderTestSupport.h"

#include "lyrics/LRCLIBProvider.h"
#include "model/LearningEntities.h"
#include "model/ModelContext.h"
#include "model/StoreStack.h"
#include "platform/net/HttpSession.h"
#include "support/AudioFixtures.h"
#include "support/LoopbackHttpServer.h"
#include "ui/kit/FileDialogs.h"
#include "ui/kit/SymbolIcons.h"
#include "ui/kit/ThemeTokens.h"
#include "ui/lyrics/LyricShareLine.h"
#include "ui/lyrics/LyricSharePayload.h"
#include "ui/lyrics/LyricShareSheet.h"
#include "ui/lyrics/LyricsActionButton.h"
#include "ui/lyrics/LyricsCandidateRow.h"
#include "ui/lyrics/LyricsEditableRow.h"
#include "ui/lyrics/LyricsEditorView.h"
#include "ui/lyrics/LyricsManagementLogic.h"
#include "ui/lyrics/LyricsManagementModel.h"
#include "ui/lyrics/LyricsManagementView.h"
#include "ui/lyrics/LyricsPanelSection.h"
#include "ui/lyrics/LyricsSearchView.h"
#include "ui/lyrics/LyricsSourceSnapshot.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTcpServer>
#include <QTest>
#include <cmath>
#include <nlohmann/json.hpp>
#include <limits>
#include <sys/stat.h>

namespace corvanel {
namespace {

using namespace test;
using Kind = LyricsSourceSnapshot::Kind;
using Origin = Lyrics::Origin;

// ---------------------------------------------------------------- snapshot

TEST_F(LyricSheetsTest, SnapshotLabelsAndImagesFollowKindAndOrigin) {
    // The label column holds the translation key, not the translated words, because sourceLabel()
    // returns the key and leaves its translation to the caller.
    struct Case {
        Kind kind;
        std::optional<Origin> origin;
        const char* label;
        const char* symbol;
    };
    // The origin matters only for userLyrics, where it picks the wording: four rows share that
    // kind, and the one without an origin falls back to the import label. For the other kinds the
    // kind alone decides, so {embedded, online} still reads as embedded and {none, edited} as no
    // source at all.
    const Case cases[] = {
        {Kind::userLyrics, Origin::correctedTranscript, "ios.lyricsManagement.sourceUserTranscript", "text.quote"},
        {Kind::userLyrics, Origin::edited, "ios.lyricsManagement.sourceUserEdited", "text.quote"},
        {Kind::userLyrics, Origin::manualImport, "ios.lyricsManagement.sourceUserImport", "text.quote"},
        {Kind::userLyrics, std::nullopt, "ios.lyricsManagement.sourceUserImport", "text.quote"},
        {Kind::online, Origin::online, "ios.lyricsManagement.sourceOnline", "globe"},
        {Kind::embedded, Origin::online, "ios.lyricsManagement.sourceEmbedded", "captions.bubble"},
        {Kind::transcript, std::nullopt, "ios.lyricsManagement.sourceTranscript", "waveform"},
        {Kind::none, Origin::edited, "ios.lyricsManagement.sourceNone", "text.badge.xmark"},
    };
    for (const Case& c : cases) {
        const LyricsSourceSnapshot s(c.kind, {}, c.origin);
        EXPECT_EQ(s.sourceLabel(), QString::fromLatin1(c.label));
        EXPECT_EQ(s.sourceSymbolName(), QString::fromLatin1(c.symbol));
        // A symbol name that SymbolIcons doesn't hold would match the table and still draw nothing
        // useful, so the name is looked up as well.
        EXPECT_TRUE(SymbolIcons::contains(s.sourceSymbolName())) << c.symbol;
        // A label counts as untranslated when text() gives back the very key it was asked for.
        EXPECT_NE(text(c.label), QString::fromLatin1(c.label)) << "untranslated " << c.label;
    }
    // Equality takes in the cached origin. A snapshot of kind none without lines equals empty()
    // only if it has no origin either, so a leftover Origin::online makes the two differ.
    EXPECT_EQ(LyricsSourceSnapshot::empty(), LyricsSourceSnapshot(Kind::none, {}, std::nullopt));
    EXPECT_FALSE(LyricsSourceSnapshot(Kind::none, {}, Origin::online) == LyricsSourceSnapshot::empty());

    // Cached lyrics: online or the user's own; no duration for a track of 0 s.
    Lyrics l = makeLyrics({QStringLiteral("x"), QStringLiteral("y")});
    // This constructor takes cached lyrics and a track duration and derives the kind from their
    // origin: online gives Kind::online, edited gives Kind::userLyrics. Both lines must come
    // through even though the duration is 0.
    const LyricsSourceSnapshot online(l.withOrigin(Origin::online), 0);
    EXPECT_EQ(online.kind, Kind::online);
    ASSERT_EQ(online.lines.size(), 2);
    // NaN as the duration is the other unusable value a track can bring. It must not disturb the
    // kind or the origin.
    const LyricsSourceSnapshot mine(l.withOrigin(Origin::edited), std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(mine.kind, Kind::userLyrics);
    EXPECT_EQ(mine.cachedOrigin, Origin::edited);
}

// Sets up a mix of cached lyrics, sidecar file and transcript for each row and checks which one
// wins. The user's own cached lyrics come first, then the sidecar, then the transcript, then
// lyrics cached from online, and last nothing. The outcome is read twice, from a bare model and
// from a whole sheet, and both must agree.
TEST_F(LyricSheetsTest, SourcePriorityTable) {
    LyricsManager& m = manager();
    struct Case {
        const char* name;
        std::optional<Origin> cached;
        bool hasSidecar;
        bool hasTranscript;
        Kind kind;
        // The origin of the cached lyrics is reported even when another source wins. In the row
        // onlineAndSidecar the kind is embedded and the first line comes from the sidecar, yet the
        // cached origin stays online.
        std::optional<Origin> cachedOrigin;
        const char* firstLine;
    };
    const Case cases[] = {
        {"edited", Origin::edited, true, true, Kind::userLyrics, Origin::edited, "cache a"},
        {"imported", Origin::manualImport, false, false, Kind::userLyrics, Origin::manualImport, "cache a"},
        {"onlineAndSidecar", Origin::online, true, true, Kind::embedded, Origin::online, "sidecar 0"},
        {"onlineAndTranscript", Origin::online, false, true, Kind::transcript, Origin::online, "spoken 0"},
        {"transcriptOnly", std::nullopt, false, true, Kind::transcript, std::nullopt, "spoken 0"},
        {"onlineOnly", Origin::online, false, false, Kind::online, Origin::online, "cache a"},
        {"nothing", std::nullopt, false, false, Kind::none, std::nullopt, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The row name is the base name of both the track file and its sidecar, which is how the
        // two are paired. It is also the track's title, and since all rows share one manager, this
        // keeps the lyrics cached for one row apart from the next.
        const QString base = QString::fromLatin1(c.name);
        auto t = wavTrack(base, base);
        if (c.cached)
            cache(m, *t, *c.cached, QStringLiteral("cache"));
        if (c.hasSidecar)
            sidecar(base, QStringLiteral("sidecar"));
        if (c.hasTranscript)
            transcript(*t, QStringLiteral("spoken"));
        LyricsManagementModel model(t, &m, context.viewContext);
        const LyricsSourceSnapshot s = refreshed(model);
        EXPECT_EQ(s.kind, c.kind);
        EXPECT_EQ(s.cachedOrigin, c.cachedOrigin);
        EXPECT_FALSE(model.isRefreshing());
        // A null first line marks the row without any source. There the whole snapshot must equal
        // empty(), which also rules out a stray origin or leftover lines.
        if (c.firstLine) {
            ASSERT_FALSE(s.lines.isEmpty());
            EXPECT_EQ(s.lines.first().text, QString::fromLatin1(c.firstLine));
        } else {
            EXPECT_EQ(s, LyricsSourceSnapshot::empty());
        }
        // Four panels, five with the user's own lyrics (the clear panel).
        auto view = sheet(m, t);
        EXPECT_EQ(refreshed(view->model()), s);
        view->show();
        // isVisibleTo() asks about the button's own state relative to the sheet, so the answer
        // doesn't depend on whether the window really got onto the screen.
        EXPECT_EQ(view->findChild<QWidget*>(QStringLiteral("clearButton"))->isVisibleTo(view.get()),
                  c.kind == Kind::userLyrics);
        EXPECT_EQ(label(*view, "sourceLabel")->text(), context.text(s.sourceLabel()));
    }
}

// ---------------------------------------------------------------- management sheet

TEST_F(LyricSheetsTest, HeaderSubtitlePreviewAndLineCount) {
    LyricsManager& m = manager();
    struct Case {
        QString title;
        QString artist;
        QString expected;
    };
    const QString unknown = text("track.unknown.title");
    // Title and artist are trimmed first. A blank title is replaced by the unknown-title text,
    // while a blank artist drops out together with the dash: "  " and "   " give just the unknown
    // title, not " - " in front of it.
    const Case cases[] = {
        {QStringLiteral(" Blue "), QStringLiteral(" Someone "), QStringLiteral("Someone - Blue")},
        {QString(), QStringLiteral("Someone"), QStringLiteral("Someone - ") + unknown},
        {QStringLiteral("  "), QStringLiteral("   "), unknown},
        {QStringLiteral("Solo"), QString(), QStringLiteral("Solo")},
    };
    for (const Case& c : cases) {
        auto t = makeTrack(c.title, c.artist);
        EXPECT_EQ(LyricsManagementLogic::trackSubtitle(t.get(), unknown), c.expected);
        // The sheet is a temporary that lives to the end of the full expression, so the label's
        // text is read before the sheet and its labels are destroyed.
        EXPECT_EQ(label(*sheet(m, t), "trackSubtitle")->text(), c.expected);
    }
    // Blank lines: the preview is an em dash and every line counts.
    auto t = makeTrack(QStringLiteral("Blank"));
    ASSERT_TRUE(m.saveUserLyrics({line(1, 2, QStringLiteral("  ")), line(2, 3, QStringLiteral(" "))}, *t,
                                 Origin::edited, std::nullopt));
    auto view = sheet(m, t);
    view->show();
    refreshed(view->model());
    EXPECT_EQ(view->model().previewText(), QStringLiteral("\u2014"));
    EXPECT_EQ(label(*view, "sourceLineCount")->text(), QStringLiteral("2 ") + text("ios.lyricsManagement.linesUnit"));
    // Now only the first line is blank. The preview has to pass over it and take the second one
    // instead of falling back to the dash.
    ASSERT_TRUE(m.saveUserLyrics({line(1, 2, QStringLiteral(" ")), line(2, 3, QStringLiteral(" second "))}, *t,
                                 Origin::edited, std::nullopt));
    refreshed(view->model());
    // The two checks together show where the trimming happens: the line was saved as " second ",
    // and the snapshot already holds "second", so the preview can use the line's text as it is.
    EXPECT_EQ(view->model().previewText(), view->model().sourceSnapshot().lines.at(1).text);
    EXPECT_EQ(view->model().previewText(), QStringLiteral("second"));
}

// With the third argument of sheet() set, the search sheet opens by itself, but only once the
// model has finished its first look at the sources. Right after show() there must be no search
// sheet yet, and when it appears the model must no longer be refreshing.
TEST_F(LyricSheetsTest, StartsInSearchOpensTheSearchAfterTheFirstLookup) {
    LyricsManager& m = manager();
    auto t = wavTrack(QStringLiteral("search"));
    auto view = sheet(m, t, true);
    view->show();
    EXPECT_FALSE(view->searchSheet());
    ASSERT_TRUE(runEventsUntil([&] { return view->searchSheet() != nullptr; }));
    EXPECT_FALSE(view->model().isRefreshing());
    // The search fields start out filled from the track. "Song" and "Singer" are what wavTrack()
    // uses when the test names neither.
    EXPECT_EQ(view->searchSheet()->titleField()->text(), QStringLiteral("Song"));
    EXPECT_EQ(view->searchSheet()->artistField()->text(), QStringLiteral("Singer"));
}

// Runs a series of files through the import button against one track and one sheet. Each import
// finishes later, from the event loop, so every round waits first for the change callback and then
// for the model to read its sources again.
TEST_F(LyricSheetsTest, ImportsEndWithANoticeAChangeAndAFreshSource) {
    LyricsManager& m = manager();
    auto t = wavTrack(QStringLiteral("imports"));
    auto view = sheet(m, t);
    view->show();
    refreshed(view->model());
    // A named pipe with an accepted extension gets past any check of the name, so it has to be
    // refused by the kind of file it is. An ordinary blocking open for reading would wait for a
    // writer, none ever comes here, and the test would hang.
    const QString fifo = path(QStringLiteral("pipe.lrc"));
    ASSERT_EQ(mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
    const QString fifoText = path(QStringLiteral("pipe.txt"));
    ASSERT_EQ(mkfifo(fifoText.toLocal8Bit().constData(), 0600), 0);
    // The bytes ff and fe cannot occur in UTF-8, and c3 opens a two-byte sequence that is cut off.
    // The space after \xfe is needed: a hex escape swallows all hex digits that follow, and the
    // "b" of "broken" is one.
    ASSERT_TRUE(writeFile(path(QStringLiteral("bad.txt")), QByteArray("\xff\xfe broken \xc3")));
    // The file fails for its content and not for its upper-case extension, as Plain.TXT with the
    // same extension is accepted below.
    ASSERT_TRUE(writeFile(path(QStringLiteral("empty.TXT")), QByteArray("  \n \n")));
    // The content would be valid LRC, so this file can only be refused for its extension.
    ASSERT_TRUE(writeFile(path(QStringLiteral("notes.doc")), QByteArray("[00:01.00]x\n")));
    ASSERT_TRUE(writeFile(path(QStringLiteral("Song.LRC")), QByteArray("[00:01.00]one\n[00:03.00]two\n")));
    ASSERT_TRUE(writeFile(path(QStringLiteral("Plain.TXT")), QByteArray("first words\nsecond words\n")));
    struct Case {
        const char* file;
        bool ok;
        const char* firstLine;
    };
    // The order matters. A refused file is expected to leave the track without user lyrics, which
    // holds only until the first import succeeds, so the failing files come first. Plain.TXT must
    // be last because the timing check after the loop reads the source it leaves behind.
    const Case cases[] = {
        {"pipe.lrc", false, nullptr},  // refused unread: reading would block
        {"pipe.txt", false, nullptr},
        {"bad.txt", false, nullptr},  // not UTF-8
        {"empty.TXT", false, nullptr},
        {"notes.doc", false, nullptr},
        {"Song.LRC", true, "one"},
        {"Plain.TXT", true, "first words"},  // the plain-text path, evenly timed
    };
    // A failed import reports a change just as a successful one does, so the expected count goes
    // up for each file, whatever its outcome.
    int expectedChanges = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        dialogs->answer = path(QString::fromLatin1(c.file));
        view->findChild<LyricsActionButton*>(QStringLiteral("importButton"))->click();
        ++expectedChanges;
        ASSERT_TRUE(runEventsUntil([&] { return changes == expectedChanges; }));
        ASSERT_TRUE(runEventsUntil([&] { return !view->model().isRefreshing(); }));
        EXPECT_EQ(view->noticeText(), text(c.ok ? "ios.lyricsManagement.importSuccess"
                                               : "ios.lyricsManagement.importFailed"));
        // The notice exists twice, as text on the sheet and as an alert widget. Both must say the
        // same, and dismissNotice() must clear it so that the next round can't pass on an old
        // message.
        ASSERT_TRUE(view->noticeAlert());
        EXPECT_EQ(view->noticeAlert()->text(), *view->noticeText());
        view->dismissNotice();
        EXPECT_FALSE(view->noticeText());
        if (c.ok) {
            EXPECT_EQ(view->model().sourceSnapshot().kind, Kind::userLyrics);
            EXPECT_EQ(view->model().sourceSnapshot().lines.first().text, QString::fromLatin1(c.firstLine));
            EXPECT_EQ(label(*view, "sourceLabel")->text(), text("ios.lyricsManagement.sourceUserImport"));
        } else {
            EXPECT_NE(view->model().sourceSnapshot().kind, Kind::userLyrics);
        }
    }
    // The file dialog must have been opened with the list the logic class offers, so the filter
    // the user sees and the accepted types come from one place.
    EXPECT_EQ(dialogs->lastExtensions, LyricsManagementLogic::importContentTypes());
    // The plain text spread over the track's 60 s.
    EXPECT_DOUBLE_EQ(view->model().sourceSnapshot().lines.at(1).start, 30.0);
    // Cancelling the panel changes nothing.
    dialogs->answer.reset();
    // An empty answer stands for a cancelled file dialog. Draining the events gives any import
    // started by mistake the time to show itself before the count is compared.
    view->importLyricsFile();
    drainEvents();
    EXPECT_EQ(changes, expectedChanges);
}

// Follows changes that succeed and changes that fail, and checks that the sheet gives a notice in
// both cases. Where a child sheet is open, it must stay open after a failure so the user can try
// again or keep the entered text.
TEST_F(LyricSheetsTest, ClearAndFailedChangesSaySo) {
    LyricsManager& m = manager();
    auto t = wavTrack(QStringLiteral("clear"));
    ASSERT_TRUE(m.saveUserLyrics({line(1, 2, QStringLiteral("mine"))}, *t, Origin::edited, std::nullopt));
    auto view = sheet(m, t);
    view->show();
    refreshed(view->model());
    ASSERT_TRUE(view->model().canClearLyrics());
    // Clearing takes effect within the click: the notice and the change count are there at once.
    // Only the new look at the sources runs later, which is why the snapshot is checked after a
    // wait.
    view->findChild<LyricsActionButton*>(QStringLiteral("clearButton"))->click();
    EXPECT_EQ(view->noticeText(), text("ios.lyricsManagement.cleared"));
    EXPECT_EQ(changes, 1);
    ASSERT_TRUE(runEventsUntil([&] { return !view->model().isRefreshing(); }));
    // The track has neither a sidecar nor a transcript, so nothing takes the place of the cleared
    // lyrics and the kind falls to none.
    EXPECT_EQ(view->model().sourceSnapshot().kind, Kind::none);
    EXPECT_FALSE(view->model().canClearLyrics());
    EXPECT_FALSE(m.cacheStore().cachedLyrics(*t));
    // A clear with nothing of the user's: the change failed, and the sheet says it.
    view->dismissNotice();
    // The model is called directly because canClearLyrics() is now false and the sheet offers no
    // clear button to press. The failed attempt still counts as a change, so the counter goes from
    // 1 to 2.
    view->model().clearLyrics();
    EXPECT_EQ(view->noticeText(), text("ios.lyricsManagement.actionFailed"));
    EXPECT_EQ(changes, 2);

    // A track the cache cannot hold (no title): apply and save fail and say so.
    auto nameless = makeTrack(QString(), QString());
    auto other = sheet(m, nameless);
    other->show();
    refreshed(other->model());
    other->openSearch();
    ASSERT_TRUE(other->searchSheet());
    other->model().applyCandidate(songLyrics());
    EXPECT_EQ(other->noticeText(), text("ios.lyricsManagement.actionFailed"));
    EXPECT_TRUE(other->searchSheet());  // stays open for another pick
    // The search sheet is closed and its closing is worked off before the editor opens, so the
    // second half starts from a sheet with no child sheet and no old notice.
    other->searchSheet()->close();
    drainEvents();
    other->dismissNotice();
    other->openEditor();
    ASSERT_TRUE(other->editorSheet());
    // A new line brings a row with empty text. One row is there, but it is no content, so saving
    // stays disabled until the paste below supplies words.
    other->editorSheet()->addLine();
    QList<LyricsEditableRow> rows = other->editorSheet()->rows();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_FALSE(other->editorSheet()->hasContent());
    EXPECT_FALSE(other->editorSheet()->saveButton()->isEnabled());
    other->editorSheet()->setPasteText(QStringLiteral("[00:01.00]words"));
    other->editorSheet()->applyPaste();
    EXPECT_TRUE(other->editorSheet()->saveButton()->isEnabled());
    // Saving is allowed by the editor, which has content now, and is refused only further down,
    // where the nameless track can't be stored. save() passes the refusal on by returning false.
    EXPECT_FALSE(other->editorSheet()->save());
    EXPECT_EQ(other->noticeText(), text("ios.lyricsManagement.actionFailed"));
    EXPECT_TRUE(other->editorSheet() && other->editorSheet()->isVisible());
    // If the translation were missing, both sides of the notice checks above would be the bare key
    // and still match. This line rules that out.
    EXPECT_NE(text("ios.lyricsManagement.actionFailed"), QStringLiteral("ios.lyricsManagement.actionFailed"));
}

// The candidate is applied through the model while the search sheet is open, as a pick in that
// sheet would do. The notice and the change come at once, the closing of the search and the new
// source later. Lyrics picked from a search count as the user's own import, not as online lyrics.
TEST_F(LyricSheetsTest, ApplyingACandidateClosesTheSearchAndShowsTheUsersLyrics) {
    LyricsManager& m = manager();
    auto t = wavTrack(QStringLiteral("apply"));
    auto view = sheet(m, t);
    view->show();
    refreshed(view->model());
    view->findChild<LyricsActionButton*>(QStringLiteral("researchButton"))->click();
    ASSERT_TRUE(view->searchSheet());
    view->model().applyCandidate(songLyrics(QStringLiteral("picked")));
    EXPECT_EQ(view->noticeText(), text("ios.lyricsManagement.candidateApplied"));
    EXPECT_EQ(changes, 1);
    // A closed sheet may already be gone, which leaves a null pointer, or still exist but hidden.
    // The condition accepts both, and it also waits until the sources have been read again.
    ASSERT_TRUE(runEventsUntil(
        [&] { return (!view->searchSheet() || !view->searchSheet()->isVisible()) && !view->model().isRefreshing(); }));
    EXPECT_EQ(view->model().sourceSnapshot().kind, Kind::userLyrics);
    EXPECT_EQ(label(*view, "sourceLabel")->text(), text("ios.lyricsManagement.sourceUserImport"));
    // The words must have reached the store and not just the sheet. songLyrics() puts its argument
    // in front of the line texts, which gives "picked one".
    EXPECT_EQ(m.cacheStore().cachedLyrics(*t)->lines.first().text, QStringLiteral("picked one"));
}

// Covers two ways into the editor. Lyrics that start as a transcript become the user's corrected
// transcript once saved, even without an edit. Lyrics that were already edited keep their origin,
// and they keep the language and translations that the paste text doesn't show.
TEST_F(LyricSheetsTest, EditorSavesWithTheOriginTheLanguageAndTheTranslations) {
    LyricsManager& m = manager();
    auto t = wavTrack(QStringLiteral("edit"));
    transcript(*t, QStringLiteral("spoken"));
    auto view = sheet(m, t);
    view->show();
    refreshed(view->model());
    ASSERT_EQ(view->model().sourceSnapshot().kind, Kind::transcript);
    // The origin for a later save is settled by the source in use when the editor opens. With a
    // transcript on show it is correctedTranscript, which the label checked after the save
    // reflects.
    EXPECT_EQ(view->model().editorOrigin(), Origin::correctedTranscript);
    view->findChild<LyricsActionButton*>(QStringLiteral("editButton"))->click();
    LyricsEditorView* editor = view->editorSheet();
    ASSERT_TRUE(editor);
    ASSERT_EQ(editor->rows().size(), 3);
    EXPECT_EQ(editor->hintLabel()->text(), text("ios.lyricsEditor.retranscribeNote"));
    QPushButton* save = editor->saveButton();
    ASSERT_TRUE(save->isEnabled());
    QTest::mouseClick(save, Qt::LeftButton);
    EXPECT_EQ(view->noticeText(), text("ios.lyricsEditor.savedNotice"));
    ASSERT_TRUE(runEventsUntil(
        [&] { return (!view->editorSheet() || !view->editorSheet()->isVisible()) && !view->model().isRefreshing(); }));
    EXPECT_EQ(view->model().sourceSnapshot().cachedOrigin, Origin::correctedTranscript);
    EXPECT_EQ(label(*view, "sourceLabel")->text(), text("ios.lyricsManagement.sourceUserTranscript"));

    // Translations ride along unseen, and the cached language is kept.
    Lyrics l;
    // These lyrics are written straight to the cache, past the manager, so they are given the ID
    // that LyricsTrackInfo derives for this track.
    l.id = LyricsTrackInfo::of(*t).lyricsID;
    l.lines << LyricLine{1, QStringLiteral("hola"), QStringLiteral("hello")}
            << LyricLine{3, QStringLiteral("adios"), QStringLiteral("bye")};
    ASSERT_TRUE(m.cacheStore().saveLyricsToCache(l.withOrigin(Origin::edited, QStringLiteral("es")), *t));
    // The store was changed behind the model's back. Without this refresh the editor would open
    // with the rows of the earlier snapshot.
    refreshed(view->model());
    view->openEditor();
    editor = view->editorSheet();
    ASSERT_TRUE(editor);
    editor->openPaste();
    // The paste text carries times and original words only. The translations must therefore
    // survive in the rows themselves, matched up again when the text is applied.
    EXPECT_EQ(editor->pasteText(), QStringLiteral("[00:01.00]hola\n[00:03.00]adios"));
    editor->applyPaste();  // unchanged: times and translations stay
    EXPECT_FALSE(editor->isPastePresented());
    ASSERT_TRUE(editor->save());
    const auto saved = m.cacheStore().cachedLyrics(*t);
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->origin, Origin::edited);
    EXPECT_EQ(saved->language, QStringLiteral("es"));
    ASSERT_EQ(saved->lines.size(), 2);
    EXPECT_EQ(saved->lines[0].timestamp, 1.0);
    EXPECT_EQ(saved->lines[0].translatedText, QStringLiteral("hello"));
    EXPECT_EQ(saved->lines[1].translatedText, QStringLiteral("bye"));
}

// ---------------------------------------------------------------- editor rows

TEST_F(LyricSheetsTest, EditorRowTable) {
    // Builds rows from pairs of start and end, all with the text "x". No IDs are assigned here:
    // insertRow() and deleteRow() below work with the ones the rows are constructed with.
    const auto rowsOf = [](std::initializer_list<std::pair<double, double>> spans) {
        QList<LyricsEditableRow> rows(qsizetype(spans.size()));
        auto r = rows.begin();
        for (const auto& [s, e] : spans) {
            r->start = s;
            r->end = e;
            r->text = QStringLiteral("x");
            ++r;
        }
        return rows;
    };
    struct Insert {
        QList<LyricsEditableRow> rows;
        double start;
        double end;
    };
    // The new row starts where the row above ends. Its end is the start of the next row, or start
    // plus 2 s when there is none: after {8, 10} it is 12, with a next row at 15 it is 15. If the
    // next row starts earlier, as 8 does against 10, the end is held at the start and the row has
    // zero length.
    const Insert inserts[] = {
        {rowsOf({{8, 10}}), 10, 12},
        {rowsOf({{8, 10}, {15, 16}}), 10, 15},
        {rowsOf({{8, 10}, {8, 9}}), 10, 10},
    };
    // Each case is copied because insertRow() changes the list it is given and the table is const.
    for (Insert c : inserts) {
        const qsizetype before = c.rows.size();
        LyricsEditorRows::insertRow(c.rows, c.rows.first().id);
        ASSERT_EQ(c.rows.size(), before + 1);
        EXPECT_EQ(c.rows[1].start, c.start);
        EXPECT_EQ(c.rows[1].end, c.end);
        EXPECT_TRUE(c.rows[1].text.isEmpty());
    }
    QList<LyricsEditableRow> none;
    // An ID that matches no row leaves the list as it is. Only addLine() can put a first row into
    // an empty list, from 0 to 2 s.
    LyricsEditorRows::insertRow(none, QUuid::createUuid());
    EXPECT_TRUE(none.isEmpty());
    LyricsEditorRows::addLine(none);
    EXPECT_EQ(none[0].start, 0.0);
    EXPECT_EQ(none[0].end, 2.0);
    // addLine() continues from the end of the last row: 30.5 gives a row from 30.5 to 32.5.
    QList<LyricsEditableRow> last = rowsOf({{20, 30.5}});
    LyricsEditorRows::addLine(last);
    EXPECT_EQ(last[1].start, 30.5);
    EXPECT_EQ(last[1].end, 32.5);
    const QUuid gone = last[0].id;
    LyricsEditorRows::deleteRow(last, gone);
    ASSERT_EQ(last.size(), 1);
    EXPECT_NE(last[0].id, gone);

    // Saved lines: trimmed, blanks dropped, end never before start.
    QList<LyricsEditableRow> rows = rowsOf({{5, 3}, {6, 7}, {8, 9}});
    // The first row ends before it starts, at 3 against 5, and is saved with the end raised to 5.
    // The second is blank and drops out, so three rows make two lines and saved[1] is the third
    // row with its translation.
    rows[0].text = QStringLiteral("  late end ");
    rows[1].text = QStringLiteral("   ");
    rows[2].translatedText = QStringLiteral("kept");
    const QList<TimedSubtitleLine> saved = LyricsEditorRows::savedLines(rows);
    ASSERT_EQ(saved.size(), 2);
    EXPECT_EQ(saved[0].text, QStringLiteral("late end"));
    EXPECT_EQ(saved[0].end, 5.0);
    EXPECT_EQ(saved[0].source, TimedSubtitleLine::Source::transcript);
    EXPECT_EQ(saved[1].translatedText, QStringLiteral("kept"));
    EXPECT_FALSE(LyricsEditorRows::hasContent(rowsOf({})));
    // Rows alone are no content. A list whose only row holds spaces counts as empty, just like a
    // list without rows.
    EXPECT_FALSE(LyricsEditorRows::hasContent({rows[1]}));

    // The paste text keeps times (minutes uncapped); untimed text spreads.
    QList<LyricsEditableRow> long_ = rowsOf({{0, 1}, {6000.5, 6001}});
    // A line break inside a row would turn into a second line of the paste text, so it becomes a
    // space. The time 6000.5 s is 100 min and 0.5 s, written as 100:00.50 since there is no hours
    // part.
    long_[1].text = QStringLiteral("two\nlines");
    EXPECT_EQ(LyricsEditorRows::pasteText(long_), QStringLiteral("[00:00.00]x\n[100:00.50]two lines"));
    // Reading the text back must give the same times. The duration of 7000 s is longer than the
    // last start, and with time stamps present the lines are not spread over it.
    const auto back = LyricsEditorRows::rowsFromPaste(LyricsEditorRows::pasteText(long_), 7000.0);
    ASSERT_EQ(back.size(), 2);
    EXPECT_DOUBLE_EQ(back[1].start, 6000.5);
    // Blank lines take no share of the time. Two lines are left for 10 s, 5 s each, so "b" starts
    // at 5.
    const auto spread = LyricsEditorRows::rowsFromPaste(QStringLiteral("a\n\nb\n"), 10.0);
    ASSERT_EQ(spread.size(), 2);
    EXPECT_EQ(spread[1].start, 5.0);
    EXPECT_TRUE(LyricsEditorRows::rowsFromPaste(QStringLiteral("  \n"), 10.0).isEmpty());
}

// The label rounds to the nearest second before it splits off the minutes: 59.6 becomes 60 and
// reads 1:00, not 0:60, and 0.5 goes up to 0:01. Minutes run on past an hour, so 3600 s is 60:00.
// Negative, huge and non-finite values give an empty label. The row for -0.0001 shows that the
// sign is tested before rounding, which would otherwise make it 0:00.
TEST_F(LyricSheetsTest, EditorTimeLabelTable) {
    const std::pair<double, const char*> cases[] = {
        {0, "0:00"},     {65.4, "1:05"},  {3600, "60:00"}, {59.6, "1:00"}, {0.5, "0:01"},
        {-1, ""},        {-0.0001, ""},   {1e20, ""},      {std::numeric_limits<double>::quiet_NaN(), ""},
        {std::numeric_limits<double>::infinity(), ""},
    };
    for (const auto& [seconds, expected] : cases)
        EXPECT_EQ(lyricsEditorTimeText(seconds), QString::fromLatin1(expected)) << seconds;
}

// Drives the editor widget on its own, without the management sheet around it. The rows are
// changed by mouse, by typing, by keyboard on the insert and delete cells and by direct calls, and
// the save at the end must store the one line that is left.
TEST_F(LyricSheetsTest, EditorWidgetEditsInsertsDeletesAndHints) {
    LyricsManager& m = manager();
    auto t = makeTrack(QStringLiteral("Widget"));
    bool saved = false;
    LyricsEditorView editor(context, t, &m, Origin::edited, [&](bool ok) { saved = ok; }, {});
    // The editor lives on the stack. If closing it deleted it, the object would be destroyed a
    // second time at the end of the test.
    editor.setAttribute(Qt::WA_DeleteOnClose, false);
    editor.show();
    EXPECT_EQ(editor.hintLabel()->text(), text("ios.lyricsEditor.emptyHint"));
    EXPECT_FALSE(editor.saveButton()->isEnabled());
    QTest::mouseClick(editor.findChild<QWidget*>(QStringLiteral("editorAddLine")), Qt::LeftButton);
    ASSERT_EQ(editor.rows().size(), 1);
    EXPECT_EQ(editor.hintLabel()->text(), text("ios.lyricsEditor.retranscribeNote"));
    // Typing into the row's text cell, as a user would.
    auto* table = editor.findChild<QAbstractItemView*>(QStringLiteral("editorRows"));
    ASSERT_TRUE(table);
    table->setFocus();
    // The columns used here are 1 for the text, 2 for the insert cell and 3 for the delete cell. A
    // change in the column order has to be followed in these indexes.
    table->setCurrentIndex(table->model()->index(0, 1));
    QTest::keyClick(table, Qt::Key_F2);  // edits the text cell
    // The line edit exists only while a cell is being edited, so it has to be looked up after F2
    // and not before.
    auto* cell = table->findChild<QLineEdit*>();
    ASSERT_TRUE(cell);
    QTest::keyClicks(cell, QStringLiteral("hello"));
    QTest::keyClick(cell, Qt::Key_Tab);  // commits the cell
    drainEvents();
    EXPECT_EQ(editor.rows()[0].text, QStringLiteral("hello"));
    // Keyboard only: Return on the insert cell inserts a row below (and does not save).
    table->setFocus();
    table->setCurrentIndex(table->model()->index(0, 2));
    QTest::keyClick(table, Qt::Key_Return);
    ASSERT_EQ(editor.rows().size(), 2);
    EXPECT_TRUE(editor.isVisible());
    // Return could also reach the Save button of the window. The callback not having fired and the
    // editor still being open show that the table used up the key.
    EXPECT_FALSE(saved);
    // Row 1 is the empty row just inserted. Deleting it leaves "hello" in row 0, so the Save
    // button must stay enabled.
    table->setCurrentIndex(table->model()->index(1, 3));
    QTest::keyClick(table, Qt::Key_Return);
    ASSERT_EQ(editor.rows().size(), 1);
    EXPECT_TRUE(editor.saveButton()->isEnabled());
    editor.insertRow(editor.rows()[0].id);
    ASSERT_EQ(editor.rows().size(), 2);
    editor.deleteRow(editor.rows()[1].id);
    ASSERT_EQ(editor.rows().size(), 1);
    editor.openPaste();
    EXPECT_TRUE(editor.isPastePresented());
    editor.cancelPaste();
    EXPECT_FALSE(editor.isPastePresented());
    ASSERT_TRUE(editor.save());
    EXPECT_TRUE(saved);
    EXPECT_EQ(m.cacheStore().cachedLyrics(*t)->lines.first().text, QStringLiteral("hello"));
}

// ---------------------------------------------------------------- search sheet

TEST_F(LyricSheetsTest, SearchAgainstALoopbackProvider) {
    LoopbackHttpServer server;
    HttpSession session;
    // The first timed line has no words, so the preview on the card has to skip it and show "Blue
    // line".
    const QByteArray synced = "[00:01.00] \n[00:02.00]Blue line\n[00:03.00]more\n";
    // Switches the server between its two roles, first finding nothing and then having one hit. It
    // is atomic so that the reply handler can read it from whatever thread it is called on.
    std::atomic<bool> found = false;
    server.setFallback([&](const RecordedRequest& r) {
        // A provider can be told "nothing" in two forms, an empty list from the search path and a
        // 404 from other paths. Both have to end as an ordinary search without results.
        if (!found)
            return r.path.endsWith(QStringLiteral("/search")) ? jsonReply(200, "[]") : jsonReply(404, "{\"code\":404}");
        nlohmann::ordered_json j;
        j["id"] = 7;
        j["trackName"] = "Blue (Live)";
        j["artistName"] = "Someone";
        // The nulls for the album and the plain lyrics are part of the test. The card must still
        // be built, with the artist alone as its subtitle.
        j["albumName"] = nullptr;
        j["duration"] = 60;
        j["plainLyrics"] = nullptr;
        j["syncedLyrics"] = synced.toStdString();
        return jsonReply(200, QByteArray::fromStdString(j.dump()));
    });
    std::vector<std::unique_ptr<LyricsProviderProtocol>> providers;
    // The provider is the real one, pointed at the loopback server through its base address, so
    // requests and parsing run as they do in the application.
    providers.push_back(std::make_unique<LRCLIBProvider>(QStringLiteral("LRCLIB"),
                                                         server.baseUrl() + QStringLiteral("/api"), &session));
    LyricsManager& m = manager(std::move(providers));
    // The manager has to hear that the network is up before a search starts. Without a connection
    // no request would go out, as the offline row of the next test shows.
    network->deliver(true);
    drainEvents();
    auto t = makeTrack(QStringLiteral("Blue"), QStringLiteral("Someone"), 60);
    QList<Lyrics> applied;
    LyricsSearchView search(context, t, &m, [&](const Lyrics& l) { applied << l; });
    search.setAttribute(Qt::WA_DeleteOnClose, false);
    search.show();
    EXPECT_EQ(search.searchTitle(), QStringLiteral("Blue"));
    EXPECT_FALSE(search.didSearch());
    EXPECT_FALSE(search.isNotFoundShown());
    EXPECT_EQ(server.requestCount(), 0);  // nothing runs on its own

    // A blank title disables the search and Return.
    search.titleField()->setText(QStringLiteral("   "));
    EXPECT_FALSE(search.searchButton()->isEnabled());
    QTest::keyClick(search.titleField(), Qt::Key_Return);
    EXPECT_FALSE(search.isSearching());

    search.titleField()->setText(QStringLiteral("Nothing here"));
    search.artistField()->clear();
    EXPECT_TRUE(search.searchButton()->isEnabled());  // the artist may be empty
    search.artistField()->setText(QStringLiteral("Nothing"));
    search.titleField()->setFocus();
    QTest::keyClick(search.titleField(), Qt::Key_Return);
    // These states are read before any event is processed, so they show that the sheet switches to
    // searching within the key press and locks the button against a second start.
    EXPECT_TRUE(search.isSearching());
    EXPECT_FALSE(search.searchButton()->isEnabled());
    EXPECT_TRUE(search.searchButton()->trailingProgress());
    ASSERT_TRUE(runEventsUntil([&] { return search.didSearch(); }));
    EXPECT_TRUE(search.candidates().isEmpty());
    EXPECT_TRUE(search.isNotFoundShown());

    // The server has to change its answer before the click, because the requests of the second
    // search go out from then on.
    found = true;
    search.titleField()->setText(QStringLiteral(" Blue "));
    search.artistField()->setText(QStringLiteral("Someone"));
    QTest::mouseClick(search.searchButton(), Qt::LeftButton);
    EXPECT_FALSE(search.isNotFoundShown());  // hidden while the new search runs
    // This waits for the running search to end instead of for didSearch(), which the first search
    // has already made true.
    ASSERT_TRUE(runEventsUntil([&] { return !search.isSearching(); }));
    ASSERT_EQ(search.rows().size(), 1);
    LyricsCandidateRow* card = search.rows().first();
    EXPECT_EQ(card->title(), QStringLiteral("Blue (Live)"));
    EXPECT_EQ(card->subtitle(), QStringLiteral("Someone"));
    EXPECT_EQ(card->preview(), QStringLiteral("Blue line"));
    EXPECT_EQ(card->source(), QStringLiteral("LRCLIB"));
    // The count shown is compared with the lines the candidate really holds, so the check doesn't
    // depend on whether the wordless first line was kept in parsing.
    EXPECT_EQ(card->lineCount(), QString::number(search.candidates().first().lines.size()) + QLatin1Char(' ') +
                                     text("ios.lyricsManagement.linesUnit"));
    // A click on the card hands the lyrics to the callback. The search sheet stores nothing
    // itself; that is left to whoever opened it.
    QTest::mouseClick(card, Qt::LeftButton);
    ASSERT_EQ(applied.size(), 1);
    EXPECT_EQ(applied.first().matchedTitle, QStringLiteral("Blue (Live)"));
}

// A search that reached no lyrics service says so; "nothing found" is kept
// for services that answered.
TEST_F(LyricSheetsTest, SearchSaysWhenNoLyricsServiceCanBeReached) {
    LoopbackHttpServer server;
    server.setFallback([](const RecordedRequest& r) {
        return r.path.endsWith(QStringLiteral("/search")) ? jsonReply(200, "[]") : jsonReply(404, "{\"code\":404}");
    });
    // Port 0 lets the system choose a free port. The number is noted and the listener closed
    // again, so a connection to that port is refused at once instead of running into a timeout.
    QTcpServer probe;  // a loopback port nobody listens on
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    const QString refused = QStringLiteral("http://127.0.0.1:%1").arg(probe.serverPort());
    probe.close();
    HttpSession session;
    struct Case {
        const char* name;
        bool online;
        QString base;
        const char* notice;
    };
    // The offline row must come first: it expects the shared server to have had no requests so
    // far, and the last row sends it some. The first and last row use the same address, so the
    // network state alone makes the difference between them.
    const Case cases[] = {
        {"offline", false, server.baseUrl(), "ios.lyricsManagement.servicesUnreachable"},
        {"connection refused", true, refused, "ios.lyricsManagement.servicesUnreachable"},
        {"answered, nothing found", true, server.baseUrl(), "ios.lyricsManagement.candidatesNotFound"},
    };
    for (const Case& c : cases) {
        std::vector<std::unique_ptr<LyricsProviderProtocol>> providers;
        providers.push_back(
            std::make_unique<LRCLIBProvider>(QStringLiteral("LRCLIB"), c.base + QStringLiteral("/api"), &session));
        LyricsManager& m = manager(std::move(providers));
        network->deliver(c.online);
        drainEvents();
        LyricsSearchView search(context, makeTrack(QStringLiteral("Blue"), QStringLiteral("Someone"), 60), &m,
                                [](const Lyrics&) {});
        search.setAttribute(Qt::WA_DeleteOnClose, false);
        search.show();
        QTest::mouseClick(search.searchButton(), Qt::LeftButton);
        ASSERT_TRUE(runEventsUntil([&] { return search.didSearch(); }, 20000)) << c.name;
        EXPECT_TRUE(search.candidates().isEmpty()) << c.name;
        // The same area is shown in all three cases and only its text changes, so being visible is
        // not enough and the wording is compared as well.
        EXPECT_TRUE(search.isNotFoundShown()) << c.name;
        EXPECT_EQ(search.notFoundText(), text(c.notice)) << c.name;
        if (!c.online) {
            EXPECT_EQ(server.requestCount(), 0);
        }
    }
    // The rows can tell the two outcomes apart only if the notices really differ once translated.
    EXPECT_NE(text("ios.lyricsManagement.servicesUnreachable"), text("ios.lyricsManagement.candidatesNotFound"));
}

// The title is the first of these that isn't blank: the matched title, the fallback, the track's
// title, and at last "-". The subtitle joins artist and album with a middle dot, leaves out blank
// parts and is absent when both are. Chosen titles are trimmed, so " F " gives "F".
TEST_F(LyricSheetsTest, CandidateCardTexts) {
    struct Case {
        std::optional<QString> matchedTitle, artist, album, source;
        QString fallback;
        std::optional<QString> trackTitle;
        QString title;
        std::optional<QString> subtitle;
    };
    const Case cases[] = {
        {QStringLiteral(" M "), QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("S"), QStringLiteral("F"),
         QStringLiteral("T"), QStringLiteral("M"), QStringLiteral("A \u00B7 B")},
        {std::nullopt, QStringLiteral("A"), std::nullopt, std::nullopt, QStringLiteral(" F "), QStringLiteral("T"),
         QStringLiteral("F"), QStringLiteral("A")},
        {QStringLiteral(" "), QStringLiteral(" "), QStringLiteral(" "), QStringLiteral(" "), QString(),
         QStringLiteral("T"), QStringLiteral("T"), std::nullopt},
        {std::nullopt, std::nullopt, QStringLiteral("B"), std::nullopt, QStringLiteral(" "), std::nullopt,
         QStringLiteral("-"), QStringLiteral("B")},
    };
    for (const Case& c : cases) {
        // The preview skips the blank first line but hands on the second unchanged, with its
        // spaces. The angle brackets must come through as plain characters of the lyrics and not
        // be stripped as markup.
        Lyrics l = makeLyrics({QStringLiteral(" "), QStringLiteral(" <b>first</b> ")});
        l.matchedTitle = c.matchedTitle;
        l.matchedArtist = c.artist;
        l.matchedAlbum = c.album;
        l.source = c.source;
        EXPECT_EQ(LyricsCandidateRow::titleText(l, c.fallback, c.trackTitle), c.title);
        EXPECT_EQ(LyricsCandidateRow::subtitleText(l), c.subtitle);
        EXPECT_EQ(LyricsCandidateRow::previewText(l), QStringLiteral(" <b>first</b> "));
        // A source made up of spaces counts as none, so the expected value is absent rather than
        // an empty string.
        EXPECT_EQ(LyricsCandidateRow::sourceText(l), c.source && !c.source->trimmed().isEmpty()
                                                         ? std::optional<QString>(c.source->trimmed())
                                                         : std::nullopt);
    }
    EXPECT_EQ(LyricsCandidateRow::previewText(makeLyrics({QStringLiteral("  ")})), QString());
}

// Two providers are queued and the sheet is closed while the first is still working. The second
// would return a hit, so a search that carried on would leave a trace in the journal and might
// apply something.
TEST_F(LyricSheetsTest, ASearchOutlivingTheSheetIsCancelledWithIt) {
    std::vector<std::unique_ptr<LyricsProviderProtocol>> providers;
    ScriptedProvider* slow = addProvider(providers, QStringLiteral("slow"), [](const LyricsSearchRequest&) {
        return QList<Lyrics>{};
    });
    // The delay runs on the test's own clock, not on real time. The search therefore stays pending
    // until clock.advance() moves past the 5.
    slow->delay = 5;
    addProvider(providers, QStringLiteral("second"), [](const LyricsSearchRequest&) {
        return QList<Lyrics>{songLyrics()};
    });
    LyricsManager& m = manager(std::move(providers));
    network->deliver(true);
    drainEvents();
    auto t = makeTrack(QStringLiteral("Blue"));
    int applied = 0;
    // Created on the heap because this sheet deletes itself when it closes, unlike the ones above
    // that switch this off. After the Escape key the pointer must not be used again.
    auto* search = new LyricsSearchView(context, t, &m, [&](const Lyrics&) { ++applied; });
    search->show();
    search->runSearch();
    ASSERT_TRUE(search->isSearching());
    QTest::keyClick(search, Qt::Key_Escape);  // Cancel: the sheet closes and goes away
    drainEvents();
    // Each step of 10 exceeds the delay of 5. Advancing and draining twice leaves room for
    // follow-up work that the first round might have queued, so the absence of the second provider
    // means something.
    clock.advance(10);
    drainEvents();
    clock.advance(10);
    drainEvents();
    // The search stopped with the sheet: the next provider was never asked.
    EXPECT_FALSE(journal.join(u',').contains(QStringLiteral("second")));
    EXPECT_EQ(applied, 0);
}

// ---------------------------------------------------------------- controls

TEST_F(LyricSheetsTest, ActionButtonColoursAndPanelLook) {
    const ThemeTokens t = ThemeTokens::from(context.theme);
    using Role = LyricsActionButton::Role;
    struct Case {
        Role role;
        bool primary;
        bool disabled;
        QColor fg;
        QColor bg;
    };
    // The first row is destructive, primary and disabled at once and shows that the disabled
    // colours override the rest. Enabled buttons take the error colour for a destructive action,
    // and a primary one is filled with the accent colour.
    const Case cases[] = {
        {Role::destructive, true, true, withOpacity(t.secondaryText, 0.6), withOpacity(t.surface, 0.25)},
        {Role::destructive, false, false, ThemeTokens::error(), withOpacity(t.surface, 0.45)},
        {Role::none, true, false, t.buttonText, t.accent},
        {Role::none, false, false, t.primaryText, withOpacity(t.surface, 0.45)},
    };
    for (const Case& c : cases) {
        int pressed = 0;
        LyricsActionButton b(context.theme, QStringLiteral("Go"), QStringLiteral("trash"), c.role, c.primary);
        QObject::connect(&b, &QAbstractButton::clicked, [&] { ++pressed; });
        b.setDisabledState(c.disabled);
        b.resize(300, 40);
        b.show();
        EXPECT_EQ(b.foregroundColor(), c.fg);
        EXPECT_EQ(b.backgroundColor(), c.bg);
        // The click goes to the widget in both states. A disabled button has to ignore it, so the
        // look and the behaviour are checked as one.
        QTest::mouseClick(&b, Qt::LeftButton);
        EXPECT_EQ(pressed, c.disabled ? 0 : 1);
    }
    auto* content = new QLabel(QStringLiteral("inside"));
    // The title is put into capitals by the panel, so callers pass it in normal spelling. The
    // footer is far wider than a panel, hence the check that it wraps.
    LyricsPanelSection panel(context.theme, QStringLiteral("Keywords"), QString(200, u'w'), content);
    EXPECT_EQ(panel.titleLabel()->text(), QStringLiteral("KEYWORDS"));
    EXPECT_TRUE(panel.footerLabel()->wordWrap());
    // Without a title or footer the labels aren't created at all, and the accessors return null
    // rather than an empty label.
    LyricsPanelSection bare(context.theme, std::nullopt, std::nullopt, new QLabel(QStringLiteral("x")));
    EXPECT_FALSE(bare.titleLabel());
    EXPECT_FALSE(bare.footerLabel());
}

// ---------------------------------------------------------------- share sheet

TEST_F(LyricSheetsTest, ShareLinesAndTitles) {
    // The first two lines agree in time and words and differ only in their translation. They are
    // there to show that the share lines still get different IDs.
    const QList<TimedSubtitleLine> lines{
        line(1.0004, 2.5, QStringLiteral("same"), QStringLiteral("  ")),
        line(1.0004, 2.5, QStringLiteral("same"), QStringLiteral(" hi ")),
        TimedSubtitleLine{3, std::numeric_limits<double>::quiet_NaN(), QStringLiteral(""), std::nullopt,
                          TimedSubtitleLine::Source::sidecar},
    };
    const QList<LyricShareLine> share = LyricShareLine::makeLines(lines);
    ASSERT_EQ(share.size(), 3);
    // An ID is made of the position, the source, and the start and end in whole milliseconds:
    // 1.0004 s gives 1000 and 2.5 s gives 2500. The position keeps equal lines apart, and an end
    // that is not a number is written as "nan" instead of being converted to an integer.
    EXPECT_EQ(share[0].id, QStringLiteral("share-0-lyrics-1000-2500"));
    EXPECT_EQ(share[1].id, QStringLiteral("share-1-lyrics-1000-2500"));
    EXPECT_EQ(share[2].id, QStringLiteral("share-2-sidecar-3000-nan"));
    // A blank translation counts as none, while " hi " is kept and trimmed.
    EXPECT_EQ(share[0].translatedText, std::nullopt);
    EXPECT_EQ(share[1].translatedText, QStringLiteral("hi"));
    EXPECT_EQ(share[0].text, QStringLiteral("same"));

    const QString unknown = text("track.unknown.title");
    EXPECT_EQ(LyricSharePayload::resolvedTitle(QStringLiteral(" Blue \n"), unknown), QStringLiteral("Blue"));
    EXPECT_EQ(LyricSharePayload::resolvedTitle(QStringLiteral("   "), unknown), unknown);
    // The literal "Unknown Title" is treated like a missing title and replaced by the translated
    // text, so a placeholder stored with the track isn't shared in the wrong language.
    EXPECT_EQ(LyricSharePayload::resolvedTitle(QStringLiteral("Unknown Title"), unknown), unknown);

    struct Case {
        QString title, artist, album, file;
        QString expectTitle, expectArtist;
        std::optional<QString> expectAlbum;
    };
    // A blank title falls back to the file name without its extension, trimmed to "My Song", and
    // to the unknown text when the path has no file name. The last row differs: the placeholder
    // title is not blank, so it becomes the unknown text and the file name "x" isn't used.
    const Case cases[] = {
        {QStringLiteral(" Blue "), QStringLiteral(" A "), QStringLiteral(" B "), QStringLiteral("/m/x.mp3"),
         QStringLiteral("Blue"), QStringLiteral("A"), QStringLiteral("B")},
        {QStringLiteral("  "), QStringLiteral(" "), QStringLiteral(" "), QStringLiteral("/m/ My Song .flac"),
         QStringLiteral("My Song"), text("track.unknown.artist"), std::nullopt},
        {QString(), QString(), QString(), QStringLiteral("/m/"), unknown, text("track.unknown.artist"),
         std::nullopt},
        {QStringLiteral("Unknown Title"), QStringLiteral("A"), QString(), QStringLiteral("/m/x.mp3"), unknown,
         QStringLiteral("A"), std::nullopt},
    };
    for (const Case& c : cases) {
        auto t = makeTrack(c.title, c.artist, 60, c.file);
        t->setAlbum(c.album);
        const auto payload = LyricShareSheet::makePayload(*t, lines, unknown, text("track.unknown.artist"));
        ASSERT_TRUE(payload);
        EXPECT_EQ(payload->title, c.expectTitle);
        EXPECT_EQ(payload->artist, c.expectArtist);
        EXPECT_EQ(payload->album, c.expectAlbum);
        EXPECT_EQ(payload->lines.size(), 3);
        EXPECT_EQ(payload->currentTime, 0.0);
        EXPECT_TRUE(payload->trackObjectID);
    }
    // Without lines there is nothing to share, so no payload is made at all.
    EXPECT_FALSE(LyricShareSheet::makePayload(*makeTrack(QStringLiteral("x")), {}, unknown, unknown));
}

// The sheet starts in the loading state and ends in one of two others: noLines, with a close
// button, or ready, with the view built by the registered maker. The maker is shared by all share
// sheets, so the first check also relies on no other test having left one behind.
TEST_F(LyricSheetsTest, ShareSheetLoadsThenShowsTheViewOrTheNoLinesNotice) {
    EXPECT_FALSE(LyricShareSheet::hasShareView());
    auto bare = wavTrack(QStringLiteral("bare"));
    // The sheet builds its own manager through this factory. It has no providers, so only lyrics
    // already at hand can be found and no online search takes part.
    const auto emptyManager = [] {
        return std::make_unique<LyricsManager>(std::vector<std::unique_ptr<LyricsProviderProtocol>>{});
    };
    {
        LyricShareSheet sheet(context, bare, emptyManager);
        sheet.setAttribute(Qt::WA_DeleteOnClose, false);
        EXPECT_EQ(sheet.state(), LyricShareSheet::State::loading);
        sheet.show();
        ASSERT_TRUE(runEventsUntil([&] { return !sheet.isLoading(); }));
        EXPECT_EQ(sheet.state(), LyricShareSheet::State::noLines);
        QPushButton* close = sheet.findChild<QPushButton*>(QStringLiteral("shareCloseButton"));
        ASSERT_TRUE(close && close->isVisible());
        QTest::mouseClick(close, Qt::LeftButton);
        EXPECT_FALSE(sheet.isVisible());
    }
    LyricsManager& m = manager();
    auto sung = wavTrack(QStringLiteral("sung"), QStringLiteral("  "));
    // The lyrics are saved through one manager and read by another from the factory, so they have
    // to arrive through shared storage and not through the first manager's memory.
    ASSERT_TRUE(m.saveUserLyrics({line(1, 2, QStringLiteral("one")), line(3, 4, QStringLiteral("two"))}, *sung,
                                 Origin::edited, std::nullopt));
    std::optional<LyricSharePayload> handed;
    // The maker receives the finished payload and the parent for the view. Keeping a copy of the
    // payload lets the test check what the sheet hands over.
    LyricShareSheet::setShareViewMaker([&](const LyricSharePayload& p, QWidget* parent) {
        handed = p;
        return new QLabel(QStringLiteral("share view"), parent);
    });
    {
        LyricShareSheet sheet(context, sung, emptyManager);
        sheet.setAttribute(Qt::WA_DeleteOnClose, false);
        sheet.show();
        ASSERT_TRUE(runEventsUntil([&] { return !sheet.isLoading(); }));
        EXPECT_EQ(sheet.state(), LyricShareSheet::State::ready);
        ASSERT_TRUE(handed);
        EXPECT_EQ(handed->title, QStringLiteral("sung"));  // the file name
        EXPECT_EQ(handed->lines.size(), 2);
        EXPECT_TRUE(sheet.shareView() && sheet.shareView()->isVisible());
    }
    // The maker refers to the local variable "handed", which ends with this test. It has to be
    // removed here, both for that reason and to restore the state without a share view.
    LyricShareSheet::setShareViewMaker({});
}

// Walks through the sheets without the mouse. The management sheet must survive its child sheets:
// Escape closes the search, then the editor, and only the last Escape, sent to the management
// sheet itself, closes that one.
TEST_F(LyricSheetsTest, KeyboardOnly) {
    LyricsManager& m = manager();
    auto t = wavTrack(QStringLiteral("keys"));
    auto view = sheet(m, t);
    view->show();
    refreshed(view->model());
    // Every action is reachable with Tab and runs with Space; Escape closes a sheet.
    for (const char* name : {"researchButton", "importButton", "editButton"}) {
        auto* button = view->findChild<LyricsActionButton*>(QString::fromLatin1(name));
        // Strong focus means the button takes the focus by Tab as well as by click. The accessible
        // name is what a screen reader reads out.
        EXPECT_EQ(button->focusPolicy(), Qt::StrongFocus) << name;
        EXPECT_FALSE(button->accessibleName().isEmpty()) << name;
    }
    auto* research = view->findChild<LyricsActionButton*>(QStringLiteral("researchButton"));
    research->setFocus();
    QTest::keyClick(research, Qt::Key_Space);
    ASSERT_TRUE(view->searchSheet() && view->searchSheet()->isVisible());
    QTest::keyClick(view->searchSheet(), Qt::Key_Escape);
    // The sheet may already have been deleted or just be hidden, and both count as closed.
    EXPECT_FALSE(view->searchSheet() && view->searchSheet()->isVisible());
    auto* edit = view->findChild<LyricsActionButton*>(QStringLiteral("editButton"));
    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_Space);
    ASSERT_TRUE(view->editorSheet() && view->editorSheet()->isVisible());
    QTest::keyClick(view->editorSheet(), Qt::Key_Escape);
    EXPECT_FALSE(view->editorSheet() && view->editorSheet()->isVisible());
    EXPECT_EQ(changes, 0);  // nothing saved
    QTest::keyClick(view.get(), Qt::Key_Escape);
    EXPECT_FALSE(view->isVisible());
}

// Opt-in: CORVANEL_LYRIC_SHOTS=<folder> saves the sheets in a light and a dark theme.
TEST_F(LyricSheetsTest, SheetScreenshots) {
    const QString out = qEnvironmentVariable("CORVANEL_LYRIC_SHOTS");
    if (out.isEmpty())
        GTEST_SKIP() << "CORVANEL_LYRIC_SHOTS not set";
    LyricsManager& m = manager();
    auto t = wavTrack(QStringLiteral("shots"), QStringLiteral("Harbour Lights"));
    ASSERT_TRUE(m.saveUserLyrics({line(2, 4, QStringLiteral("Across the quiet harbour")),
                                  line(5, 7, QStringLiteral("the lanterns learn to sway")),
                                  line(8, 10, QStringLiteral("and every word you sing me"))},
                                 *t, Origin::edited, std::nullopt));
    for (const auto& [name, themeID] : {std::pair{"light", "examDesk"}, std::pair{"dark", "classicGreen"}}) {
        // The theme is set in the shared context before the sheets are built, because they take
        // their colours from it. Each round therefore creates its own sheets.
        context.theme = AppTheme::resolve(QString::fromLatin1(themeID));
        auto view = sheet(m, t);
        view->show();
        refreshed(view->model());
        drainEvents();
        const QString suffix = QString::fromLatin1(name) + QStringLiteral(".png");
        view->grab().save(out + QStringLiteral("/sheet-management-") + suffix);
        view->openSearch();
        LyricsSearchView* search = view->searchSheet();
        search->show();
        // Layout and painting requests wait in the event queue. They are worked off before each
        // picture is taken, so that grab() shows the finished sheet.
        drainEvents();
        search->grab().save(out + QStringLiteral("/sheet-search-") + suffix);
        search->close();
        drainEvents();
        view->openEditor();
        view->editorSheet()->show();
        drainEvents();
        view->editorSheet()->grab().save(out + QStringLiteral("/sheet-editor-") + suffix);
        view->editorSheet()->openPaste();
        drainEvents();
        view->editorSheet()->pasteDialog()->grab().save(out + QStringLiteral("/sheet-paste-") + suffix);
        view->editorSheet()->cancelPaste();
        view->editorSheet()->close();
        drainEvents();
        // The track has no lyrics and the manager no providers, so the share sheet settles on its
        // notice without any lines. That is the state this picture is meant to show, and it is
        // checked before saving.
        LyricShareSheet share(context, makeTrack(QStringLiteral("none")), [] {
            return std::make_unique<LyricsManager>(std::vector<std::unique_ptr<LyricsProviderProtocol>>{});
        });
        share.setAttribute(Qt::WA_DeleteOnClose, false);
        share.resize(760, 760);
        share.show();
        ASSERT_TRUE(runEventsUntil([&] { return !share.isLoading(); }));
        drainEvents();
        EXPECT_EQ(share.state(), LyricShareSheet::State::noLines);
        share.grab().save(out + QStringLiteral("/sheet-share-nolines-") + suffix);
    }
}

}  // namespace
}  // namespace corvanel
