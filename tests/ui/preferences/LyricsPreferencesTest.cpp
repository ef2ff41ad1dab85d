// The Lyrics pane on a real lyrics manager over a temporary data folder:
// statistics measured off the main thread, clear (also failing) and export
// read back, every outcome a toast of the window's own queue.
#include "lyrics/LyricsManager.h"
#include "lyrics/LyricsProviderProtocol.h"
#include "model/NetworkStatusMonitor.h"
#include "model/Track.h"
#include "model/ToastManager.h"
#include "platform/files/AppPaths.h"
#include "support/FakeNetworkPathMonitor.h"
#include "ui/kit/AppContext.h"
#include "ui/kit/FileDialogs.h"
#include "ui/preferences/LyricsPreferencesModel.h"
#include "ui/preferences/LyricsPreferencesView.h"
#include "ui/preferences/PreferencesTestSupport.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <sys/stat.h>

using namespace corvanel;
using namespace corvanel::test;

namespace {

// Answers every save panel with `answer` and counts the panels.
class ScriptedFileDialogs final : public FileDialogs {
public:
    // Holding nothing means the user cancelled the panel. That is also the starting value, so a
    // test that sets no answer gets a cancel.
    std::optional<QString> answer;
    // The file name the pane suggested for the latest save panel, kept so a test can check it
    // after the click.
    QString proposed;
    int saves = 0;
    // Opening is answered at once with no file and is not counted, so `saves` speaks of save
    // panels alone.
    void openFile(QWidget*, FilePanel, const QString&, const QStringList&, Answer reply) override {
        reply(std::nullopt);
    }
    // The reply runs inside this call, not later from the event loop. The count and the name are
    // recorded first, so they are already right if the reply starts an export.
    void saveFile(QWidget*, FilePanel, const QString&, const QString& name, const QStringList&, Answer reply) override {
        ++saves;
        proposed = name;
        reply(answer);
    }
};

class LyricsPreferencesTest : public PreferencesTest {
protected:
    // The order matters: the folder is emptied before the manager is built over it, and the
    // network monitor and file dialogs are replaced before any pane exists that could use the real
    // ones.
    void SetUp() override {
        PreferencesTest::SetUp();
        NetworkStatusMonitor::setShared(std::make_unique<NetworkStatusMonitor>(std::make_unique<FakeNetworkPathMonitor>()));
        // Files left by an earlier test would be counted by the pane, so each test starts from an
        // empty folder.
        QDir(AppPaths::dataDir() + u"/Lyrics"_qs).removeRecursively();
        lyrics = std::make_unique<LyricsManager>(std::vector<std::unique_ptr<LyricsProviderProtocol>>{});
        // `write` puts files straight into the cache folder, and QFile does not create missing
        // parent folders.
        lyrics->cacheStore().createLyricsDirectories();
        auto scripted = std::make_unique<ScriptedFileDialogs>();
        // The plain pointer is taken before the move, because `setShared` receives the ownership.
        // It may be used until TearDown replaces the shared dialogs.
        dialogs = scripted.get();
        FileDialogs::setShared(std::move(scripted));
    }
    void TearDown() override {
        // The pane was given references to the manager and the toasts, so it goes first. Events
        // still queued are then run while the manager is alive.
        pane.reset();
        drainEvents();
        FileDialogs::setShared(nullptr);
        lyrics.reset();
        NetworkStatusMonitor::setShared(nullptr);
        PreferencesTest::TearDown();
    }
    // Writes past the manager, directly into the folder the pane measures. The file closes when
    // the helper returns, so its full size is on disk before the pane looks.
    void write(const QString& name, const QByteArray& bytes) {
        QFile file(lyrics->cacheStore().cacheDirectory() + u'/' + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    void open() {
        pane = std::make_unique<LyricsPreferencesView>(AppContext::current(false), *lyrics, toasts);
        // The spy is connected before the pane is shown, and `wait` notices only signals that
        // arrive while it runs. This relies on the first figures being delivered through the event
        // loop and not from inside `show`.
        QSignalSpy loaded(pane.get(), &LyricsPreferencesView::statisticsLoaded);
        pane->resize(508, 467);
        pane->show();
        ASSERT_TRUE(loaded.wait(10000));
    }
    // Call before the action: a task may end before control comes back.
    std::unique_ptr<QSignalSpy> expectAction() {
        // A QSignalSpy can be neither copied nor moved, hence the pointer that hands it to the
        // test.
        return std::make_unique<QSignalSpy>(pane.get(), &LyricsPreferencesView::actionFinished);
    }
    // The count is looked at first because `wait` would miss a signal that has already come.
    // Draining afterwards lets queued follow-up work finish before the test reads toasts or
    // labels.
    static void awaitAction(QSignalSpy& finished) {
        ASSERT_TRUE(finished.count() > 0 || finished.wait(20000));
        drainEvents();
    }
    // Texts in queue order. Comparing the whole list with a single text also proves that no second
    // toast was shown.
    QStringList toastTexts() const {
        QStringList texts;
        for (const ToastItem& item : toasts.toasts())
            texts << item.message;
        return texts;
    }

    std::unique_ptr<LyricsManager> lyrics;
    ScriptedFileDialogs* dialogs = nullptr;
    ToastManager toasts;
    // Declared last so that it is destroyed before the toasts and the manager it refers to.
    std::unique_ptr<LyricsPreferencesView> pane;
};

TEST_F(LyricsPreferencesTest, SizesAndNamesReadAsUsersExpect) {
    // Units step by 1000, not 1024: 1500 bytes read as 1.5 KB. Negative sizes read as zero, and GB
    // is the largest unit, so nine million million bytes stay 9000 GB.
    const struct {
        qint64 bytes;
        const char* text;
    } sizes[] = {{0, "0 B"}, {-4, "0 B"}, {999, "999 B"}, {1000, "1 KB"}, {1500, "1.5 KB"},
                 {12'345'678, "12 MB"}, {3'200'000'000, "3.2 GB"}, {9'000'000'000'000, "9000 GB"}};
    for (const auto& s : sizes)
        EXPECT_EQ(LyricsPreferencesModel::sizeText(s.bytes), QString::fromLatin1(s.text)) << s.bytes;
    EXPECT_EQ(LyricsPreferencesModel::exportName(QDate(2026, 12, 12), u"en-US"_qs), u"Corvanel_Lyrics_Dec 12, 2026.zip"_qs);
    // Japanese dates are commonly written with slashes, and a slash in a file name would be taken
    // as a folder separator.
    EXPECT_FALSE(LyricsPreferencesModel::exportName(QDate(2026, 12, 12), u"ja-JP"_qs).contains(u'/'));
    EXPECT_EQ(LyricsPreferencesModel::measure(dir.path() + u"/missing"_qs).count, 0);
}

// The three visible files give 100 + 250 + 50 = 400 bytes. The text file counts too, so the figure
// is not limited to .lrc files, while the 10 hidden bytes are left out.
TEST_F(LyricsPreferencesTest, CountsEveryVisibleFileButNotFoldersFifosOrTheBlacklist) {
    write(u"a.lrc"_qs, QByteArray(100, 'a'));
    write(u"b.lrc"_qs, QByteArray(250, 'b'));
    write(u"notes.txt"_qs, QByteArray(50, 'n'));
    write(u".hidden.lrc"_qs, QByteArray(10, 'h'));
    // The pipe has the .lrc ending, so its name alone must not get it counted. Opening a pipe that
    // nobody writes to would also block, which is why measuring has to go by file type.
    ASSERT_EQ(::mkfifo(QFile::encodeName(lyrics->cacheStore().cacheDirectory() + u"/pipe.lrc"_qs).constData(), 0600),
              0);
    QDir(lyrics->cacheStore().cacheDirectory()).mkdir(u"folder"_qs);
    open();
    EXPECT_EQ(pane->countLabel()->text(), u"3"_qs);
    EXPECT_EQ(pane->sizeLabel()->text(), u"400 B"_qs);
}

TEST_F(LyricsPreferencesTest, ClearEmptiesTheFolderAndKeepsTheBlacklistFolder) {
    write(u"a.lrc"_qs, "[00:01.00]hi");
    open();
    EXPECT_EQ(pane->countLabel()->text(), u"1"_qs);
    // Return answers Cancel.
    QTest::mouseClick(pane->clearButton(), Qt::LeftButton);
    ASSERT_TRUE(pane->confirmation());
    // A key event goes to the widget it is sent to, so it is aimed at the focused button, or at
    // the box itself if nothing in it has the focus.
    QTest::keyClick(pane->confirmation()->focusWidget() ? pane->confirmation()->focusWidget() : pane->confirmation(),
                    Qt::Key_Return);
    drainEvents();
    EXPECT_FALSE(pane->confirmation());
    EXPECT_TRUE(QFile::exists(lyrics->cacheStore().cacheDirectory() + u"/a.lrc"_qs));

    QTest::mouseClick(pane->clearButton(), Qt::LeftButton);
    ASSERT_TRUE(pane->confirmation());
    // Cancel is found as the button that is not named confirmClear. The first button is only a
    // starting value, so that the pointer is never null.
    QAbstractButton* cancel = pane->confirmation()->buttons().first();
    for (QAbstractButton* b : pane->confirmation()->buttons())
        if (b->objectName() != u"confirmClear"_qs)
            cancel = b;
    cancel->click();
    drainEvents();
    EXPECT_TRUE(toasts.toasts().isEmpty());
    EXPECT_TRUE(QFile::exists(lyrics->cacheStore().cacheDirectory() + u"/a.lrc"_qs));

    QTest::mouseClick(pane->clearButton(), Qt::LeftButton);
    ASSERT_TRUE(pane->confirmation());
    // Both spies exist before the click: the end of the clearing and the new figures are separate
    // signals, and either may come before control returns.
    QSignalSpy loaded(pane.get(), &LyricsPreferencesView::statisticsLoaded);
    auto finished = expectAction();
    pane->confirmation()->findChild<QPushButton*>(u"confirmClear"_qs)->click();
    awaitAction(*finished);
    // The labels change with the new figures and not with the end of the action, so the count is
    // read only after this.
    ASSERT_TRUE(loaded.count() > 0 || loaded.wait(10000));
    EXPECT_EQ(pane->countLabel()->text(), u"0"_qs);
    EXPECT_EQ(toastTexts(), QStringList{u"Lyrics cleared successfully"_qs});
    EXPECT_EQ(toasts.toasts().first().type, ToastType::success);
    EXPECT_TRUE(QFileInfo(lyrics->cacheStore().blacklistDirectory()).isDir());
    EXPECT_TRUE(pane->clearButton()->isEnabled());
}

TEST_F(LyricsPreferencesTest, AFailedClearSaysSo) {
    // The pane is opened while the folder is still intact, so its first measurement succeeds and
    // only the clearing meets the blocked path.
    open();
    // The folder is replaced by a file: nothing can be listed or removed.
    QDir(lyrics->cacheStore().cacheDirectory()).removeRecursively();
    QFile blocker(lyrics->cacheStore().cacheDirectory());
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    auto finished = expectAction();
    // Called directly, which skips the confirmation covered by the test above.
    pane->performClear();
    awaitAction(*finished);
    EXPECT_EQ(toastTexts(), QStringList{u"Failed to clear lyrics"_qs});
    EXPECT_EQ(toasts.toasts().first().type, ToastType::error);
    // A file left at this path would keep the folder from being created again.
    QFile::remove(lyrics->cacheStore().cacheDirectory());
}

TEST_F(LyricsPreferencesTest, ExportWritesTheLrcFilesUnderLyricsAndCancelSaysNothing) {
    write(u"a.lrc"_qs, "[00:01.00]first");
    write(u"notes.txt"_qs, "not lyrics");
    open();
    dialogs->answer = std::nullopt;
    QTest::mouseClick(pane->exportButton(), Qt::LeftButton);
    drainEvents();
    // The panel was really opened, so the silence that follows comes from the cancel and not from
    // a refusal.
    EXPECT_EQ(dialogs->saves, 1);
    EXPECT_TRUE(dialogs->proposed.startsWith(u"Corvanel_Lyrics_"_qs));
    EXPECT_TRUE(toasts.toasts().isEmpty());
    EXPECT_TRUE(pane->exportButton()->isEnabled());

    const QString target = dir.path() + u"/out.zip"_qs;
    dialogs->answer = target;
    auto finished = expectAction();
    QTest::mouseClick(pane->exportButton(), Qt::LeftButton);
    awaitAction(*finished);
    EXPECT_EQ(toastTexts(), QStringList{u"Lyrics exported successfully"_qs});
    QFile zip(target);
    ASSERT_TRUE(zip.open(QIODevice::ReadOnly));
    const QByteArray bytes = zip.readAll();
    EXPECT_TRUE(bytes.startsWith("PK"));
    // A zip archive stores entry names as plain bytes even when the contents are compressed, so a
    // search finds them without unpacking.
    EXPECT_TRUE(bytes.contains("Lyrics/a.lrc"));
    EXPECT_FALSE(bytes.contains("notes.txt"));
}

TEST_F(LyricsPreferencesTest, ExportRefusesAnEmptyCountAndFailsWithoutLrcFiles) {
    open();
    QTest::mouseClick(pane->exportButton(), Qt::LeftButton);
    drainEvents();
    EXPECT_EQ(dialogs->saves, 0);
    EXPECT_EQ(toastTexts(), QStringList{u"No lyrics files to export"_qs});
    EXPECT_EQ(toasts.toasts().first().type, ToastType::warning);

    // The text file raises the count to 1, which gets past the empty check, yet there is no .lrc
    // file to pack. The export therefore has to fail later, after the panel was answered.
    write(u"notes.txt"_qs, "not lyrics");
    pane->loadStatistics();
    QSignalSpy loaded(pane.get(), &LyricsPreferencesView::statisticsLoaded);
    ASSERT_TRUE(loaded.wait(10000));
    dialogs->answer = dir.path() + u"/none.zip"_qs;
    auto finished = expectAction();
    QTest::mouseClick(pane->exportButton(), Qt::LeftButton);
    awaitAction(*finished);
    // Looks for the text instead of comparing the whole list, since the earlier warning may still
    // be in the queue.
    EXPECT_TRUE(toastTexts().contains(u"Failed to export lyrics"_qs));
}

// The pane stays open while the user saves and removes lyrics in the lyric
// window (another lyrics manager over the same folder): its figures and the
// export follow at once, and it says which lyrics it leaves out.
TEST_F(LyricsPreferencesTest, FiguresFollowTheFolderWhileThePaneIsOpen) {
    open();
    EXPECT_EQ(pane->countLabel()->text(), u"0"_qs);
    auto* note = pane->findChild<QLabel*>(u"lyricsScopeNote"_qs);
    ASSERT_TRUE(note);
    EXPECT_TRUE(note->isVisible());
    EXPECT_EQ(note->text(), u"Lyrics inside or beside your song files are not counted or exported."_qs);

    // The pane was given `lyrics`, not this manager. The two share only the folder, so the pane
    // has to notice the change there.
    LyricsManager window(std::vector<std::unique_ptr<LyricsProviderProtocol>>{});
    Track song;
    song.setId(QUuid::createUuid());
    song.setTitle(u"Evening"_qs);
    song.setArtist(u"Someone"_qs);
    song.setDuration(180);
    song.setFileURLString(dir.path() + u"/Evening.mp3"_qs);
    const QList<TimedSubtitleLine> lines = {
        {1, 2, u"my first line"_qs, std::nullopt, TimedSubtitleLine::Source::lyrics},
        {3, 4, u"my second line"_qs, std::nullopt, TimedSubtitleLine::Source::lyrics},
    };
    ASSERT_TRUE(window.saveUserLyrics(lines, song, Lyrics::Origin::edited, std::nullopt));
    // Nothing here calls `loadStatistics`: the pane must refresh by itself while events run,
    // within ten seconds.
    EXPECT_TRUE(runEventsUntil([&] { return pane->countLabel()->text() == u"1"_qs; }, 10000));
    EXPECT_NE(pane->sizeLabel()->text(), u"0 B"_qs);

    // The export is no longer refused: the save panel opens.
    dialogs->answer = std::nullopt;
    QTest::mouseClick(pane->exportButton(), Qt::LeftButton);
    drainEvents();
    EXPECT_EQ(dialogs->saves, 1);
    EXPECT_TRUE(toasts.toasts().isEmpty());

    // Removing the saved lyrics must bring the figures back to zero in the same way, again without
    // a call to the pane.
    ASSERT_TRUE(window.clearUserLyrics(song));
    EXPECT_TRUE(runEventsUntil([&] { return pane->countLabel()->text() == u"0"_qs; }, 10000));
    EXPECT_EQ(pane->sizeLabel()->text(), u"0 B"_qs);
}

}  // namespace
