// The playlist view's sheets and row extras as a user meets them: the tag
// editor (drafts, save, cancel, a store refusing the save, picked pictures),
// the folder import selection, the remote refresh, sharing and revealing a
// file, the hover card, the file marks and the search key.
#include "app/InterfaceDirection.h"
#include "library/PlaylistCatalog.h"
#include "library/LibraryTrackList.h"
#include "library/LibraryFavorites.h"
#include "library/CloudDownloadState.h"
#include "lyrics/LyricsManager.h"
#include "lyrics/LyricsProviderProtocol.h"
#include "model/FileAvailabilityService.h"
#include "model/LocalizationManager.h"
#include "model/Playlist.h"
#include "model/ToastItem.h"
#include "model/ToastManager.h"
#include "model/TrackMetadata.h"
#include "platform/desktop/FileRevealer.h"
#include "platform/files/AppPaths.h"
#include "player/PlayerSessionWriter.h"
#include "ui/kit/FileDialogs.h"
#include "ui/kit/PodcastEpisodeDetailsView.h"
#include "ui/kit/ThemeAppearanceController.h"
#include "ui/kit/ThemeTokens.h"
#include "ui/library/FolderImportSelectionSheet.h"
#include "ui/library/ImagePicker.h"
#include "ui/library/PlaylistSidebarView.h"
#include "ui/library/PlaylistActions.h"
#include "ui/library/PlaylistNameDialog.h"
#include "ui/library/PlaylistToolbar.h"
#include "ui/library/PlaylistTrackListModel.h"
#include "ui/library/PlaylistView.h"
#include "ui/library/PlaylistViewState.h"
#include "ui/library/RemoteSourceRefresher.h"
#include "ui/library/TrackHoverDetailView.h"
#include "ui/library/TrackMetadataEditView.h"
#include "ui/library/TrackRowDelegate.h"
#include "ui/lyrics/LyricShareSheet.h"
#include "ui/share/LyricImageShareView.h"
#include "ui/share/LyricShareLineModel.h"
#include "ui/PlayerViewFixture.h"

#include <QApplication>
#include <QClipboard>
#include <QDBusConnection>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

namespace corvanel::test {
namespace {

// Runs a real PlaylistView over a test library and checks what a person would see after each
// click, key press or paste. Tests create and store tracks and playlists first, then call show(),
// which builds the view and hands it the scripted picker and refresher, and then select() to open
// a playlist. After an input they usually call drainEvents() or runEventsUntil(), because dialogs,
// saves and loads finish in the event loop. Results are read both from the widgets and from the
// stored objects. Language, layout direction, share view maker and file availability are
// process-wide, so tests that change them put them back before they end.
class ScriptedPicker : public ImagePicker {
public:
    void pickImage(QWidget*, const QString&, Answer answer) override {
        ++asked;
        // The answer arrives before pickImage() returns, so a click on the choose button has its
        // path at once and only the loading of the picture is left to wait for.
        answer(next);
    }
    // What the next pick hands over. It is not used up by a pick, so a test sets it again before
    // each click that should give another file.
    std::optional<QString> next;
    int asked = 0;
};

// Stands in for the network: it records which playlist was refreshed and whether the refresh was
// forced, then returns the outcome the test has set.
class ScriptedRefresher : public RemoteSourceRefresher {
public:
    // The body awaits nothing, so a refresh has no waiting of its own and drainEvents() is enough
    // to see its effects. The call is recorded before the outcome is returned.
    QCoro::Task<RemotePlaylistRefreshOutcome> refreshPlaylist(QUuid id, bool force) override {
        calls.push_back({id, force});
        co_return outcome;
    }
    // Set this before selecting a playlist, since the selection itself can start a refresh that
    // reads it.
    RemotePlaylistRefreshOutcome outcome = RemotePlaylistRefreshOutcome::skipped();
    // Grows with each refresh, oldest first. back() is therefore the latest one, and a test that
    // counts from a given point clears the list there.
    std::vector<std::pair<QUuid, bool>> calls;
};

// Looks the key up in the language set at the moment of the call, so the same expectation holds
// after setLanguage(). A string taken earlier keeps the earlier language.
QString text(const char* key) {
    return LocalizationManager::shared().localizedString(QLatin1String(key));
}

// Holds the view under test and the helpers that fill the library, open the view and read its
// menus.
class PlaylistViewSheetsTest : public PlayerViewFixture {
protected:
    void SetUp() override {
        PlayerFixture::SetUp();
        library->trackList().loadTracks();
    }
    void TearDown() override {
        // The view works on the player and library of the fixture, so it has to go before the base
        // class takes those down.
        view.reset();
        PlayerFixture::TearDown();
    }
    // Creates one track per name and a playlist holding them in the given order, and saves both.
    // An empty list of names gives an empty playlist. Only the playlist is returned, so a test
    // that needs one of the tracks looks it up in the library or in the view's listing.
    std::shared_ptr<Playlist> listOf(const QStringList& names, const QString& listName = QStringLiteral("List")) {
        std::vector<std::shared_ptr<Track>> list;
        for (const QString& n : names)
            list.push_back(track(n));
        library->trackList().loadTracks();
        auto p = library->playlistCatalog().createPlaylist(listName);
        for (const auto& t : list)
            p->addTrack(t->id());
        // PlayerFixture::view() is the object context of the store. The qualifier is needed
        // because the member `view` of this class hides that name.
        EXPECT_TRUE(PlayerFixture::view().save().ok());
        return p;
    }
    // Builds and shows a new view. A second call replaces the first view, after which pointers to
    // its widgets are no longer valid.
    PlaylistView& show() {
        view = std::make_unique<PlaylistView>(context());
        view->playlistActions().setImagePicker(&picker);
        view->state().remoteRefresh().setRemoteRefresher(&refresher);
        view->resize(800, 500);
        view->show();
        // Keyboard focus belongs to the active window, and several tests check hasFocus() or send
        // keys to the focused control.
        view->activateWindow();
        drainEvents();
        return *view;
    }
    // Selects through the view's state, as a custom playlist. Draining lets the listing fill and
    // an automatic refresh run before the test goes on.
    void select(const std::shared_ptr<Playlist>& p) {
        view->state().selectPlaylist(PlaylistIdentifier::custom(p->id()));
        drainEvents();
    }
    // Makes the database abort any UPDATE of a track row from here on. Inserts still pass, so the
    // track has to be stored before this is called for its next save to fail.
    void refuseTrackSaves() {
        PlayerFixture::view().database()->exec(
            QStringLiteral("CREATE TRIGGER refuse_track BEFORE UPDATE ON \"Track\" BEGIN "
                           "SELECT RAISE(ABORT, 'store refused'); END"));
    }
    // Writes a plain picture of the given size into the test folder and returns its path. `format`
    // decides the encoding, whatever the suffix of `name` says.
    QString picture(const QString& name, QSize size, const char* format = "PNG") {
        QImage image(size, QImage::Format_RGB32);
        image.fill(QColor(200, 40, 40));
        const QString path = dir.path() + QLatin1Char('/') + name;
        EXPECT_TRUE(image.save(path, format));
        return path;
    }
    // The texts of a menu in order, with "-" for a divider, so one comparison covers entries,
    // order and grouping.
    QStringList actionTexts(QMenu* menu) {
        QStringList out;
        for (QAction* a : menu->actions())
            out << (a->isSeparator() ? QStringLiteral("-") : a->text());
        return out;
    }

    // Declared before `view`, as is the refresher. Members are destroyed in reverse order, so both
    // outlive the view that holds their addresses.
    ScriptedPicker picker;
    ScriptedRefresher refresher;
    // The widget under test, empty until show(). Inside this class the plain name `view` means
    // this member and PlayerFixture::view() the object context.
    std::unique_ptr<PlaylistView> view;
};

// ---- tag editor ----

TEST_F(PlaylistViewSheetsTest, EditorSavesTrimmedDraftsAndCancelKeepsTheTrack) {
    auto t = track(QStringLiteral("song.flac"));
    t->setArtist(QStringLiteral("Old"));
    t->setYear(1999);
    // The values are stored before the view opens, so the editor starts from saved data and a
    // later save has an old artist and year to replace.
    ASSERT_TRUE(PlayerFixture::view().save().ok());
    library->trackList().loadTracks();
    show();

    TrackMetadataEditView* editor = view->playlistActions().editTrack(t);
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->yearField()->text(), QStringLiteral("1999"));
    // Two spaces trim to nothing, and a title is required, so Save turns off. The padded title set
    // next turns it on again.
    editor->titleField()->setText(QStringLiteral("  "));
    EXPECT_FALSE(editor->saveButton()->isEnabled());
    editor->titleField()->setText(QStringLiteral("  New title \n"));
    EXPECT_TRUE(editor->saveButton()->isEnabled());
    // Unlike the title, the artist may be blank: three spaces are saved as no artist, replacing
    // "Old".
    editor->artistField()->setText(QStringLiteral("   "));
    editor->albumField()->setText(QStringLiteral(" Album "));
    // An empty year field stands for year 0. It is saved as 0 below, and the editor opened
    // afterwards shows 0 as an empty field rather than as "0".
    editor->yearField()->clear();
    QTest::mouseClick(editor->saveButton(), Qt::LeftButton);
    drainEvents();
    // A successful save closes the editor, and the actions then no longer report one.
    EXPECT_EQ(view->playlistActions().trackEditor(), nullptr);
    EXPECT_EQ(t->title(), QStringLiteral("New title"));
    // QString compares a null and an empty string as equal, so this accepts either form of "no
    // artist".
    EXPECT_EQ(t->artist(), QString());
    EXPECT_EQ(t->album(), QStringLiteral("Album"));
    EXPECT_EQ(t->year(), 0);

    editor = view->playlistActions().editTrack(t);
    EXPECT_EQ(editor->yearField()->text(), QString());
    // A new editor starts from the saved track. Its draft reaches the track only through a save,
    // so Cancel leaves "New title" in place.
    editor->titleField()->setText(QStringLiteral("Discarded"));
    QTest::mouseClick(editor->cancelButton(), Qt::LeftButton);
    drainEvents();
    EXPECT_EQ(t->title(), QStringLiteral("New title"));
}

TEST_F(PlaylistViewSheetsTest, YearFieldKeepsDecimalDigitsOfAnyScript) {
    // Typed text and what the field keeps of it: decimal digits of any script, turned into ASCII
    // and cut to four. "20245" becomes 2024, and "19.5" loses its dot and becomes 195. The half,
    // the Roman numeral and the circled one have a numeric value but are not decimal digits, so
    // nothing is left of them.
    const std::vector<std::pair<QString, QString>> cases{
        {QStringLiteral("1987abc"), QStringLiteral("1987")},
        {QStringLiteral("20245"), QStringLiteral("2024")},
        {QStringLiteral("-1990"), QStringLiteral("1990")},
        {QString::fromUtf8("２０２４"), QStringLiteral("2024")},  // full-width
        {QString::fromUtf8("١٩٨٥"), QStringLiteral("1985")},      // Arabic-Indic
        {QString::fromUtf8("½Ⅻ①"), QString()},
        {QStringLiteral("19.5"), QStringLiteral("195")},
    };
    auto t = track(QStringLiteral("y.flac"));
    library->trackList().loadTracks();
    show();
    for (const auto& [typed, shown] : cases) {
        TrackMetadataEditView* editor = view->playlistActions().editTrack(t);
        editor->yearField()->clear();
        // Pasting brings the whole text in at once, including characters a key press could not
        // produce here.
        QApplication::clipboard()->setText(typed);
        editor->yearField()->setFocus();
        editor->yearField()->paste();
        EXPECT_EQ(editor->yearField()->text(), shown) << typed.toStdString();
        ASSERT_TRUE(editor->saveChanges());
        // The same track is used for all cases, so each save has to overwrite the year of the one
        // before. After the Arabic-Indic case stored 1985, the case that leaves the field empty
        // has to bring the year back to 0.
        EXPECT_EQ(t->year(), shown.isEmpty() ? 0 : shown.toInt()) << typed.toStdString();
        editor->close();
        drainEvents();
    }
}

TEST_F(PlaylistViewSheetsTest, RefusedSaveRollsBackSaysSoAndKeepsTheDrafts) {
    auto t = track(QStringLiteral("keep.flac"));
    library->trackList().loadTracks();
    show();
    // The trigger goes in after the track exists and the view is open, so the save from the editor
    // is the one that is refused.
    refuseTrackSaves();
    TrackMetadataEditView* editor = view->playlistActions().editTrack(t);
    editor->titleField()->setText(QStringLiteral("Typed"));
    QTest::mouseClick(editor->saveButton(), Qt::LeftButton);
    drainEvents();
    // The same editor is still open, with its error shown and the typed title kept, so a person
    // can try again without typing it anew.
    ASSERT_EQ(view->playlistActions().trackEditor(), editor);
    EXPECT_TRUE(editor->isVisible());
    EXPECT_FALSE(editor->errorText().isEmpty());
    EXPECT_EQ(editor->titleField()->text(), QStringLiteral("Typed"));
    // The refused title must not stay on the track in memory either: the object reads as stored,
    // and the context holds no pending change that a later, unrelated save would carry along.
    EXPECT_EQ(t->title(), QStringLiteral("keep.flac"));
    EXPECT_FALSE(PlayerFixture::view().hasChanges());
}

TEST_F(PlaylistViewSheetsTest, FileTagsFillOnlyBlankDrafts) {
    auto t = track(QStringLiteral("fill.flac"));
    library->trackList().loadTracks();
    show();
    TrackMetadataEditView* editor = view->playlistActions().editTrack(t);
    // The track has blank fields, so the editor asks for the tags of its file. The test then hands
    // tags over itself through applyFileMetadata().
    EXPECT_TRUE(editor->needsFileMetadata());
    // These drafts are filled before the tags arrive, as when a person types while the file is
    // being read. They must win over the tags.
    editor->titleField()->setText(QStringLiteral("Mine"));
    editor->genreField()->setText(QStringLiteral("Jazz"));
    TrackMetadata metadata;
    // One value for each rule: title and genre meet a filled draft and are dropped, the artist is
    // trimmed, a blank album counts as none, and the year -1984 loses its sign and is shown as
    // 1984.
    metadata.title = QStringLiteral("File title");
    metadata.artist = QStringLiteral("  File artist ");
    metadata.album = QStringLiteral("   ");
    metadata.genre = QStringLiteral("Rock");
    metadata.year = -1984;
    metadata.artworkData = QByteArray("cover");
    editor->applyFileMetadata(metadata);
    EXPECT_EQ(editor->titleField()->text(), QStringLiteral("Mine"));
    EXPECT_EQ(editor->artistField()->text(), QStringLiteral("File artist"));
    EXPECT_EQ(editor->albumField()->text(), QString());
    EXPECT_EQ(editor->genreField()->text(), QStringLiteral("Jazz"));
    EXPECT_EQ(editor->yearField()->text(), QStringLiteral("1984"));
    // The bytes are taken as they come. They are no picture at all, so this path does not decode
    // or shrink them as a picked file is.
    EXPECT_EQ(editor->form().artworkDraft(), std::optional<QByteArray>(QByteArray("cover")));

    // Artwork removed during the read stays removed.
    editor->close();
    drainEvents();
    // The first editor was closed without saving, so this one starts with blank drafts again, and
    // the same tags would fill them.
    editor = view->playlistActions().editTrack(t);
    // Shown by hand so that the button can take the click whether or not the form has artwork to
    // remove.
    editor->removeArtworkButton()->setVisible(true);
    QTest::mouseClick(editor->removeArtworkButton(), Qt::LeftButton);
    // The tags still carry a cover and the draft is empty, which alone would let the cover in. The
    // editor has to remember the removal to keep it out.
    editor->applyFileMetadata(metadata);
    EXPECT_FALSE(editor->form().artworkDraft().has_value());
}

TEST_F(PlaylistViewSheetsTest, PickedPicturesBecomeSmallJPEGsAndBrokenOnesSaySo) {
    auto t = track(QStringLiteral("art.flac"));
    library->trackList().loadTracks();
    show();
    TrackMetadataEditView* editor = view->playlistActions().editTrack(t);
    // Emitted when a load ends, whether it succeeded, failed or was overtaken. The counts 1, 2 and
    // 3 below therefore follow the three loads in turn.
    QSignalSpy loaded(editor, &TrackMetadataEditView::pictureLoaded);
    // The longer side is brought down to 900, so 2000 by 1200 becomes 900 by 540.
    picker.next = picture(QStringLiteral("big.png"), QSize(2000, 1200));
    QTest::mouseClick(editor->chooseArtworkButton(), Qt::LeftButton);
    ASSERT_TRUE(runEventsUntil([&] { return loaded.count() == 1; }));
    ASSERT_TRUE(editor->form().artworkDraft().has_value());
    QImage decoded = QImage::fromData(*editor->form().artworkDraft(), "JPEG");
    ASSERT_FALSE(decoded.isNull());
    EXPECT_EQ(std::max(decoded.width(), decoded.height()), 900);
    // Kept to show later that a failed pick leaves the earlier picture exactly as it was, byte for
    // byte.
    const QByteArray good = *editor->form().artworkDraft();

    const QString broken = dir.path() + QStringLiteral("/broken.png");
    QFile f(broken);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("not a picture");
    // Closed before the pick, so that the buffered text is in the file when the loader opens it.
    f.close();
    picker.next = broken;
    QTest::mouseClick(editor->chooseArtworkButton(), Qt::LeftButton);
    ASSERT_TRUE(runEventsUntil([&] { return loaded.count() == 2; }));
    // The message has its own place beside the picture, apart from the error text a refused save
    // uses.
    EXPECT_EQ(editor->photoErrorText(), text("track.edit.artwork.loadFailed"));
    EXPECT_EQ(editor->form().artworkDraft(), std::optional<QByteArray>(good));

    // A pick overtaken by a removal does not land.
    editor->loadPicture(picture(QStringLiteral("late.png"), QSize(300, 300)));
    // No events run between starting the load and this click, so the removal comes before the load
    // can report back. The late result must then be dropped.
    QTest::mouseClick(editor->removeArtworkButton(), Qt::LeftButton);
    ASSERT_TRUE(runEventsUntil([&] { return loaded.count() == 3; }));
    EXPECT_FALSE(editor->form().artworkDraft().has_value());

    // Without an artwork draft the save leaves the track without artwork, so neither the good
    // picture nor the late one is stored.
    ASSERT_TRUE(editor->saveChanges());
    EXPECT_TRUE(t->artworkData().isEmpty());
}

TEST_F(PlaylistViewSheetsTest, FileFactsAndDeleteConfirmationUseTheStoredTitle) {
    auto t = track(QStringLiteral("facts.mp3"));
    t->setPlayCount(7);
    ASSERT_TRUE(PlayerFixture::view().save().ok());
    library->trackList().loadTracks();
    show();
    QString asked;
    // Replaces the question box by a callback that notes the message and confirms at once, so the
    // deletion runs inside the click.
    view->playlistActions().setConfirmation(
        [&](QWidget*, const QString&, const QString& message, const QString&, std::function<void()> confirmed) {
            asked = message;
            confirmed();
        });
    TrackMetadataEditView* editor = view->playlistActions().editTrack(t);
    const auto facts = editor->form().fileFacts();
    // File name, format, duration and play count, in that order. The checks below go by position,
    // so a fact added in front would shift them.
    ASSERT_EQ(facts.size(), 4);
    EXPECT_EQ(facts[0].second, QStringLiteral("facts.mp3"));
    EXPECT_EQ(facts[1].second, QStringLiteral("MP3"));
    EXPECT_EQ(facts[2].second, QStringLiteral("3:00"));
    EXPECT_EQ(facts[3].second, QStringLiteral("7"));
    // An unsaved draft title. The question has to name the track as it is stored, not as it is
    // being typed.
    editor->titleField()->setText(QStringLiteral("Draft"));
    QTest::mouseClick(editor->deleteButton(), Qt::LeftButton);
    drainEvents();
    EXPECT_TRUE(asked.contains(QStringLiteral("facts.mp3")));
    EXPECT_EQ(view->playlistActions().trackEditor(), nullptr);
    // Loaded again, so the check sees what the library now holds and not a list from before the
    // deletion.
    library->trackList().loadTracks();
    for (const auto& x : library->tracks())
        EXPECT_NE(x->id(), t->id());
}

// ---- destructive questions ----

// The open question box (window-modal, so not the active modal widget).
QMessageBox* openQuestion() {
    // Only a visible box counts. One that was answered may still exist until it is deleted and
    // must not pass for an open question.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible())
            return box;
    // Finds a box that is not listed among the top-level widgets.
    for (QWidget* w : QApplication::allWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible())
            return box;
    return nullptr;
}

// The question that `ask` opens.
QMessageBox* questionAfter(const std::function<void()>& ask) {
    // This has to return while the box is still open. A question that blocked in its own event
    // loop would keep the test here, with nobody to answer it.
    ask();
    drainEvents();
    return openQuestion();
}

// Return where the keyboard is: the open box's focused control.
void pressReturnIn(QMessageBox* box) {
    // The focused control is only meaningful in an active window, hence the activation and the
    // drain before the key is sent.
    box->activateWindow();
    drainEvents();
    // If nothing in the box has focus, the key goes to the box itself, which is where a dialog
    // looks for its default button.
    QTest::keyClick(box->focusWidget() ? box->focusWidget() : box, Qt::Key_Return);
    drainEvents();
}

QAbstractButton* buttonWithRole(QMessageBox* box, QMessageBox::ButtonRole role) {
    // The first button with that role, or null when there is none. Going by role keeps callers
    // independent of the language of the button texts.
    for (QAbstractButton* b : box->buttons())
        if (box->buttonRole(b) == role)
            return b;
    return nullptr;
}

// A song is deleted for good, but only a file in the app's own media folder
// goes with it: the question says which, and the files fare as it says.
TEST_F(PlaylistViewSheetsTest, DeletePermanentlySaysWhatBecomesOfTheFile) {
    auto outside = track(QStringLiteral("outside.mp3"));
    // The media folder need not exist yet, and the rename below fails without it. mkpath() also
    // succeeds when the folder is already there.
    QDir().mkpath(AppPaths::mediaDir());
    const QString managedPath = AppPaths::mediaDir() + QStringLiteral("/owned.mp3");
    auto owned = track(QStringLiteral("owned.mp3"));
    // Moves the real file into the media folder. The stored address has to follow before the save,
    // or the track would still point at the test folder.
    QFile::rename(dir.path() + QStringLiteral("/owned.mp3"), managedPath);
    owned->setFileURLString(QUrl::fromLocalFile(managedPath).toString());
    ASSERT_TRUE(PlayerFixture::view().save().ok());
    auto list = listOf({}, QStringLiteral("List"));
    // Both songs are in a playlist, so they are deleted while something still refers to them.
    list->addTrack(outside->id());
    list->addTrack(owned->id());
    ASSERT_TRUE(PlayerFixture::view().save().ok());
    show();

    // A song, the place of its file, the question expected for it and whether the file is still
    // there afterwards.
    struct Case {
        std::shared_ptr<Track> track;
        QString path;
        const char* messageKey;
        bool fileStays;
    };
    const std::vector<Case> cases{
        {outside, dir.path() + QStringLiteral("/outside.mp3"), "track.edit.deletePermanently.confirmMessageKeepsFile",
         true},
        {owned, managedPath, "track.edit.deletePermanently.confirmMessage", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        TrackMetadataEditView* editor = view->playlistActions().editTrack(c.track);
        ASSERT_TRUE(editor);
        QTest::mouseClick(editor->deleteButton(), Qt::LeftButton);
        drainEvents();
        QMessageBox* box = openQuestion();
        ASSERT_TRUE(box);
        // The whole text is compared, with the stored title filled in. A question that promised
        // the wrong fate for the file would fail here even if the file itself fared right.
        EXPECT_EQ(box->text(), LocalizationManager::fillPlaceholders(text(c.messageKey), {c.track->title()}));
        QAbstractButton* destroy = buttonWithRole(box, QMessageBox::DestructiveRole);
        ASSERT_TRUE(destroy);
        QTest::mouseClick(destroy, Qt::LeftButton);
        drainEvents();
        // The song outside the media folder leaves its file behind, while the one inside takes its
        // file along. Both tracks are gone from the store.
        EXPECT_EQ(QFileInfo::exists(c.path), c.fileStays);
        EXPECT_FALSE(PlayerFixture::view().object<Track>(c.track->id()));
    }
}

// Return in a question that destroys something answers Cancel: the playlist,
// its songs and their files all stay.
TEST_F(PlaylistViewSheetsTest, ReturnInADestructiveQuestionDestroysNothing) {
    QDir().mkpath(AppPaths::mediaDir());
    const QString managedPath = AppPaths::mediaDir() + QStringLiteral("/kept.mp3");
    auto list = listOf({QStringLiteral("a.mp3"), QStringLiteral("kept.mp3")});
    std::shared_ptr<Track> kept;
    // listOf() returns only the playlist, so the track is found by its title, which is its file
    // name here.
    for (const auto& t : library->tracks())
        if (t->title() == QStringLiteral("kept.mp3"))
            kept = t;
    ASSERT_TRUE(kept);
    // The file is moved into the media folder because there a permanent deletion would remove it.
    // Its survival below then shows that nothing was deleted.
    QFile::rename(dir.path() + QStringLiteral("/kept.mp3"), managedPath);
    kept->setFileURLString(QUrl::fromLocalFile(managedPath).toString());
    ASSERT_TRUE(PlayerFixture::view().save().ok());
    show();
    select(list);

    struct Case {
        const char* name;
        std::function<void()> ask;
    };
    // Set by the last case, which asks from inside the editor, and checked again after the loop.
    TrackMetadataEditView* editor = nullptr;
    // The lambdas capture by reference and run later in the loop, so the objects they use have to
    // live until the loop ends.
    const std::vector<Case> cases{
        {"Delete Playlist", [&] { view->playlistActions().requestDeletePlaylist(list->id()); }},
        {"Clear Playlist", [&] { view->playlistActions().requestClearPlaylist(list->id()); }},
        {"Move to Trash", [&] { view->playlistActions().requestMoveToTrash(kept); }},
        {"Delete Permanently",
         [&] {
             editor = view->playlistActions().editTrack(kept);
             QTest::mouseClick(editor->deleteButton(), Qt::LeftButton);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // All cases work on the same playlist and song. Each must leave both untouched, or the
        // next one would have nothing to ask about.
        QMessageBox* box = questionAfter(c.ask);
        ASSERT_TRUE(box);
        pressReturnIn(box);
        EXPECT_EQ(openQuestion(), nullptr);
        const auto stored = PlayerFixture::view().object<Playlist>(list->id());
        ASSERT_TRUE(stored);
        // Two songs, as created: neither clearing the playlist nor deleting one of its songs has
        // gone through.
        EXPECT_EQ(stored->trackIDs().size(), 2);
        const auto song = PlayerFixture::view().object<Track>(kept->id());
        ASSERT_TRUE(song);
        EXPECT_FALSE(song->isArchived());
        EXPECT_TRUE(QFileInfo::exists(managedPath));
    }
    ASSERT_TRUE(editor);
    // Cancelling the question returns to the editor rather than closing it too.
    EXPECT_TRUE(editor->isVisible());
}

// The questions before a playlist is deleted or a song's file trashed name
// what they are about, in every interface language; a playlist without a
// name reads as "Untitled" and a song without a title as "Unknown" there,
// never as empty quotes. Return answers Cancel: nothing is destroyed.
TEST_F(PlaylistViewSheetsTest, DestructiveQuestionsNameWhatTheyDestroyOrSayUntitledOrUnknown) {
    // The tracks are stored under their file names first. The one called "nameless" gets its blank
    // title further down, once it has been found by name.
    auto mix = listOf({QStringLiteral("song.mp3"), QStringLiteral("nameless.mp3")}, QStringLiteral("Mix"));
    // The store takes no empty name either; blank is as good as none.
    auto blank = listOf({}, QStringLiteral("  "));
    std::shared_ptr<Track> titled;
    std::shared_ptr<Track> untitled;
    for (const auto& t : library->tracks()) {
        if (t->title() == QStringLiteral("song.mp3"))
            titled = t;
        if (t->title() == QStringLiteral("nameless.mp3"))
            untitled = t;
    }
    ASSERT_TRUE(titled && untitled);
    // The store takes no empty title; blank is as good as none.
    untitled->setTitle(QStringLiteral("  "));
    ASSERT_TRUE(PlayerFixture::view().save().ok());
    library->trackList().loadTracks();
    show();
    select(mix);

    // One question: how to ask it, the keys of its texts, the name it has to show and a test that
    // its subject survived.
    struct Case {
        const char* name;
        std::function<void()> ask;
        const char* title;
        const char* message;
        const char* confirm;
        // A function and not a string, because "Untitled" and "Unknown" depend on the language. It
        // is called after setLanguage(), whereas a string in the table would keep the language in
        // which the table was built.
        std::function<QString()> shownName;
        std::function<bool()> untouched;
    };
    // Returns a check that looks the playlist up by its id when it is called, so it reports the
    // state after the answer.
    const auto listed = [this](const std::shared_ptr<Playlist>& p) {
        return [this, p] { return PlayerFixture::view().object<Playlist>(p->id()) != nullptr; };
    };
    // A song in the trash still exists but is archived, so finding it is not enough: it must also
    // not be archived.
    const auto kept = [this](const std::shared_ptr<Track>& t) {
        return [this, t] {
            const auto song = PlayerFixture::view().object<Track>(t->id());
            return song && !song->isArchived();
        };
    };
    const std::vector<Case> cases{
        {"named playlist", [&] { view->playlistActions().requestDeletePlaylist(mix->id()); },
         "playlist.alert.deletePlaylist.title", "playlist.alert.deletePlaylist.messageNamed", "common.delete",
         [] { return QStringLiteral("Mix"); }, listed(mix)},
        {"playlist named blank", [&] { view->playlistActions().requestDeletePlaylist(blank->id()); },
         "playlist.alert.deletePlaylist.title", "playlist.alert.deletePlaylist.messageNamed", "common.delete",
         [] { return text("playlist.contextMenu.untitled"); }, listed(blank)},
        {"titled song", [&] { view->playlistActions().requestMoveToTrash(titled); },
         "playlist.alert.moveToTrash.title", "playlist.alert.moveToTrash.messageNamed",
         "playlist.contextMenu.moveToTrash", [] { return QStringLiteral("song.mp3"); }, kept(titled)},
        {"song with a blank title", [&] { view->playlistActions().requestMoveToTrash(untitled); },
         "playlist.alert.moveToTrash.title", "playlist.alert.moveToTrash.messageNamed",
         "playlist.contextMenu.moveToTrash", [] { return text("track.unknown.title"); }, kept(untitled)},
    };
    // Each question is asked in each language, on the same two playlists and two songs. That works
    // because Return cancels every time.
    for (const SupportedLanguage language : allCases<SupportedLanguage>()) {
        SCOPED_TRACE(rawValue(language).toStdString());
        LocalizationManager::shared().setLanguage(language);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            QMessageBox* box = questionAfter(c.ask);
            ASSERT_TRUE(box);
            const QString name = c.shownName();
            // Keeps the contains() check below meaningful: an empty name is contained in any text.
            ASSERT_FALSE(name.trimmed().isEmpty());
            EXPECT_EQ(box->windowTitle(), text(c.title));
            EXPECT_EQ(box->text(), LocalizationManager::fillPlaceholders(text(c.message), {name}));
            EXPECT_TRUE(box->text().contains(name));
            ASSERT_TRUE(buttonWithRole(box, QMessageBox::DestructiveRole));
            // The button that destroys carries the name of the action, "Move to Trash" for a song
            // and not a general "Delete".
            EXPECT_EQ(buttonWithRole(box, QMessageBox::DestructiveRole)->text(), text(c.confirm));
            EXPECT_EQ(buttonWithRole(box, QMessageBox::RejectRole)->text(), text("common.cancel"));
            pressReturnIn(box);
            EXPECT_EQ(openQuestion(), nullptr);
            EXPECT_TRUE(c.untouched());
        }
    }
    // The manager is shared by the whole process, so the next test would otherwise start in the
    // last language of the loop.
    LocalizationManager::shared().setLanguage(SupportedLanguage::english);
}

// ---- the playlist name question ----

// The open name question, null when none is open.
PlaylistNameDialog* openNameQuestion() {
    // Looks for visible dialogs only, so one that was closed but not yet deleted does not count as
    // open.
    for (QWidget* w : QApplication::allWidgets())
        if (auto* q = qobject_cast<PlaylistNameDialog*>(w); q && q->isVisible())
            return q;
    return nullptr;
}

// New Playlist asks as the tables say in every interface language: a
// message, the "Playlist Name" placeholder, "Cancel" and "Create". Create
// stays off while the name trimmed of spaces and line breaks (Unicode ones
// too) is empty, and neither Return nor a click on it then does anything; a
// name is saved trimmed and selected, and the question closes. Cancel and
// Escape make nothing.
TEST_F(PlaylistViewSheetsTest, TheNewPlaylistQuestionCreatesOnlyANamedPlaylist) {
    show();
    // First the look of the empty question in each language, closed with Escape. What the answers
    // do is tested after this loop.
    for (const SupportedLanguage language : allCases<SupportedLanguage>()) {
        SCOPED_TRACE(rawValue(language).toStdString());
        LocalizationManager::shared().setLanguage(language);
        PlaylistNameDialog* q = view->playlistActions().requestNewPlaylist();
        drainEvents();
        ASSERT_TRUE(q);
        EXPECT_EQ(openNameQuestion(), q);
        EXPECT_TRUE(q->isModal() || q->windowModality() != Qt::NonModal);
        EXPECT_EQ(q->windowTitle(), text("playlist.alert.newPlaylist.title"));
        EXPECT_EQ(q->message(), text("playlist.alert.newPlaylist.message"));
        EXPECT_EQ(q->nameField()->placeholderText(), text("playlist.alert.newPlaylist.placeholder"));
        EXPECT_EQ(q->confirmButton()->text(), text("common.create"));
        EXPECT_EQ(q->cancelButton()->text(), text("common.cancel"));
        // The English texts are spelled out, and the other languages must differ from them.
        // Comparing with text() alone would also pass if a table had simply kept the English
        // words.
        if (language == SupportedLanguage::english) {
            EXPECT_EQ(q->nameField()->placeholderText(), QStringLiteral("Playlist Name"));
            EXPECT_EQ(q->confirmButton()->text(), QStringLiteral("Create"));
        } else {
            EXPECT_NE(q->nameField()->placeholderText(), QStringLiteral("Playlist Name"));
            EXPECT_NE(q->confirmButton()->text(), QStringLiteral("Create"));
        }
        // A fresh question starts empty even though others were opened before it, with Create off
        // and the cursor in the field.
        EXPECT_TRUE(q->nameField()->text().isEmpty());
        EXPECT_FALSE(q->confirmButton()->isEnabled());
        EXPECT_TRUE(q->nameField()->hasFocus());
        // Off looks off, in the light and the dark themes' palettes alike.
        for (const bool light : {true, false}) {
            const QPalette themed = ThemeAppearanceController::palette(light);
            EXPECT_NE(themed.color(QPalette::Disabled, QPalette::ButtonText),
                      themed.color(QPalette::Active, QPalette::ButtonText))
                << (light ? "light" : "dark");
        }
        QTest::keyClick(q->nameField(), Qt::Key_Escape);
        drainEvents();
        EXPECT_EQ(openNameQuestion(), nullptr);
    }

    enum class Answer { returnKey, createClick, cancelClick };
    // What is typed, how it is answered and the name of the playlist that must result, or none.
    struct Case {
        const char* name;
        QString typed;
        Answer answer;
        std::optional<QString> created;
    };
    // The first four names trim to nothing, including the ideographic space, the line separator
    // and the no-break space. "  Road Trip \n" must give "Road Trip". Names with a character
    // outside the range from space to tilde are inserted as a paste would be, so that includes the
    // padded names with a line break or U+3000. "Kept Out" and the plain spaces are typed key by
    // key.
    const std::vector<Case> cases{
        {"nothing typed", QString(), Answer::returnKey, std::nullopt},
        {"spaces", QStringLiteral("   "), Answer::returnKey, std::nullopt},
        {"tabs and line breaks", QStringLiteral("\t\n \r\n"), Answer::createClick, std::nullopt},
        {"wide spaces and separators", QStringLiteral("\u3000\u2028\u00A0"), Answer::returnKey, std::nullopt},
        {"padded name, Return", QStringLiteral("  Road Trip \n"), Answer::returnKey, QStringLiteral("Road Trip")},
        {"padded name, Create", QStringLiteral("\u3000Mix\u3000"), Answer::createClick, QStringLiteral("Mix")},
        {"name, then Cancel", QStringLiteral("Kept Out"), Answer::cancelClick, std::nullopt},
    };
    for (const SupportedLanguage language : {SupportedLanguage::english, SupportedLanguage::arabic}) {
        SCOPED_TRACE(rawValue(language).toStdString());
        LocalizationManager::shared().setLanguage(language);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            // Read anew for each case, since earlier ones add playlists. The second language
            // creates "Road Trip" and "Mix" once more, and each still has to add exactly one.
            const auto before = library->playlistCatalog().fetchPlaylists();
            PlaylistNameDialog* q = view->playlistActions().requestNewPlaylist();
            drainEvents();
            ASSERT_TRUE(q);
            // Typed as a person types, or pasted where keys cannot type it.
            if (c.typed.contains(QRegularExpression(QStringLiteral("[^ -~]"))))
                q->nameField()->insert(c.typed);
            else
                QTest::keyClicks(q->nameField(), c.typed);
            // Whether Create must be on. The Cancel case has a valid name but creates nothing, so
            // `created` alone would give the wrong answer for it.
            const bool nameable = c.answer == Answer::cancelClick || c.created.has_value();
            EXPECT_EQ(q->confirmButton()->isEnabled(), nameable);
            switch (c.answer) {
                case Answer::returnKey: QTest::keyClick(q->nameField(), Qt::Key_Return); break;
                // For the blank names Create is off, and the click must have no effect.
                case Answer::createClick: QTest::mouseClick(q->confirmButton(), Qt::LeftButton); break;
                case Answer::cancelClick: QTest::mouseClick(q->cancelButton(), Qt::LeftButton); break;
            }
            drainEvents();
            // Read while an unanswered question may still be open, so it shows the effect of the
            // answer and not of the Escape that follows.
            const auto after = library->playlistCatalog().fetchPlaylists();
            if (!nameable) {
                // Nothing happened: the question waits for a name.
                EXPECT_EQ(openNameQuestion(), q);
                EXPECT_EQ(after.size(), before.size());
                QTest::keyClick(q->nameField(), Qt::Key_Escape);
                drainEvents();
            }
            EXPECT_EQ(openNameQuestion(), nullptr);
            if (!c.created) {
                EXPECT_EQ(after.size(), before.size());
                continue;
            }
            ASSERT_EQ(after.size(), before.size() + 1);
            // Creating also selects. The name is checked on the selected playlist and again on the
            // stored one with the same id.
            const auto selected = view->state().selectedCustomPlaylist();
            ASSERT_TRUE(selected);
            EXPECT_EQ(selected->name(), *c.created);
            EXPECT_EQ(PlayerFixture::view().object<Playlist>(selected->id())->name(), *c.created);
        }
    }
    LocalizationManager::shared().setLanguage(SupportedLanguage::english);
}

// The sequence a person may take with the keyboard on the song that plays:
// Return cancels Move to Trash, Return cancels Delete Permanently, then the
// song is deleted for good. What the quit writes (the snapshot, the position)
// and the relaunch never bring it back, round after round.
TEST_F(PlaylistViewSheetsTest, ADeletionAfterTwoCancelledQuestionsHoldsThroughQuitAndRelaunch) {
    const QString storePath = dir.path() + QStringLiteral("/CorvanelModel.sqlite");
    // Ends the app and starts it again on the same database file. The users of the store go first
    // and the store last; the rebuild runs the other way, so that each part finds what it depends
    // on.
    const auto relaunch = [&] {
        view.reset();
        player.reset();
        stats.reset();
        library.reset();
        stack.reset();
        stack = std::make_unique<StoreStack>(storePath);
        // A failed ASSERT leaves only this lambda, not the test, which would then go on without a
        // library.
        ASSERT_TRUE(stack->persistentContainer().isLoaded());
        library = std::make_unique<LibraryManager>(nullptr, stack.get());
        stats = std::make_unique<ListeningStatsService>(&PlayerFixture::view(), QTimeZone::utc());
        makePlayer();
        library->trackList().loadTracks();
    };
    // Answers the open question with Return and checks that it closed, without looking at what
    // became of its subject.
    const auto answerWithReturn = [&] {
        drainEvents();
        QMessageBox* box = openQuestion();
        ASSERT_TRUE(box);
        box->activateWindow();
        drainEvents();
        QTest::keyClick(box->focusWidget() ? box->focusWidget() : box, Qt::Key_Return);
        drainEvents();
        EXPECT_EQ(openQuestion(), nullptr);
    };
    // The rounds share one store, so each relaunch also carries what earlier rounds left. The
    // round number in the names keeps the titles apart.
    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const QString songName = QStringLiteral("song%1.mp3").arg(round);
        auto list = listOf({songName, QStringLiteral("next%1.mp3").arg(round)}, QStringLiteral("List %1").arg(round));
        show();
        select(list);
        // The song is made the current one, so its deletion also has to reach the player, whose
        // session is written at the quit.
        view->state().queueSync().playTrack(0);
        drainEvents();
        const std::shared_ptr<Track> song = player->currentTrack();
        ASSERT_TRUE(song);
        ASSERT_EQ(song->title(), songName);
        const QUuid id = song->id();

        // Ctrl+Backspace asks to move the song to the trash. The first question thus comes from
        // the keyboard and the other two from the editor.
        QTest::keyClick(view.get(), Qt::Key_Backspace, Qt::ControlModifier);
        answerWithReturn();
        TrackMetadataEditView* editor = view->playlistActions().editTrack(song);
        QTest::mouseClick(editor->deleteButton(), Qt::LeftButton);
        answerWithReturn();
        ASSERT_TRUE(PlayerFixture::view().object<Track>(id));
        // The cancelled question left the editor open, so the same button can ask a second time.
        QTest::mouseClick(editor->deleteButton(), Qt::LeftButton);
        drainEvents();
        QMessageBox* box = openQuestion();
        ASSERT_TRUE(box);
        QTest::mouseClick(buttonWithRole(box, QMessageBox::DestructiveRole), Qt::LeftButton);
        drainEvents();
        // Checked before the quit: the player has let go of the song, so the session written next
        // has no current song to bring back.
        EXPECT_EQ(player->currentTrack(), nullptr);

        player->sessionWriter().persistForTermination();  // what every way of quitting runs
        relaunch();
        // A new context reads from the store, so the result does not rest on objects the library
        // already holds in memory.
        auto fresh = stack->persistentContainer().newBackgroundContext();
        EXPECT_FALSE(fresh->object<Track>(id));
        EXPECT_TRUE(fresh->playlistIDsContaining(id).empty());
        // `list` comes from before the relaunch and serves only for its id here.
        ASSERT_TRUE(fresh->object<Playlist>(list->id()));
        // Two songs went in and one was deleted. The playlist itself stays, with the other song.
        EXPECT_EQ(fresh->object<Playlist>(list->id())->trackIDs().size(), 1U);
        for (const auto& t : library->tracks())
            EXPECT_NE(t->id(), id);
    }
}

// ---- folder import selection ----

TEST_F(PlaylistViewSheetsTest, FolderSelectionPreselectsNewFoldersAndKeepsTheOfferedOrder) {
    FolderImportSelection selection;
    selection.rootURL = QUrl::fromLocalFile(dir.path() + QStringLiteral("/Music"));
    // A and C are new, while B was imported before and must not be preselected. The rows are in
    // this order, so row 2 is C.
    for (const auto& [name, imported] : std::vector<std::pair<QString, bool>>{
             {QStringLiteral("A"), false}, {QStringLiteral("B"), true}, {QStringLiteral("C"), false}}) {
        FolderPlaylistCandidate c;
        c.url = QUrl::fromLocalFile(dir.path() + QStringLiteral("/Music/") + name);
        c.playlistName = name;
        c.directMediaCount = 3;
        c.alreadyImported = imported;
        selection.candidates << c;
    }
    QList<FolderPlaylistCandidate> imported;
    int cancels = 0;
    // The callbacks keep what the sheet hands over: the number of cancels and the chosen folders.
    FolderImportSelectionSheet sheet(selection, [&] { ++cancels; },
                                     [&](const QList<FolderPlaylistCandidate>& chosen) { imported = chosen; });
    sheet.show();
    EXPECT_EQ(sheet.headerSubtitle(), QStringLiteral("Music"));
    EXPECT_EQ(sheet.selectedURLs().size(), 2);
    EXPECT_FALSE(sheet.selectedURLs().contains(selection.candidates[1].url));
    // Uncheck everything: import is off, Return does nothing.
    QTest::mouseClick(sheet.list()->viewport(), Qt::LeftButton, {},
                      sheet.list()->visualRect(sheet.list()->model()->index(2, 0)).center());
    // The click has unchecked C and this unchecks A, which leaves nothing selected.
    sheet.toggleCandidateSelection(selection.candidates[0].url);
    EXPECT_FALSE(sheet.importButton()->isEnabled());
    QTest::keyClick(&sheet, Qt::Key_Return);
    EXPECT_TRUE(imported.isEmpty());
    // C then A (Space on the focused row), handed over as A, C.
    sheet.toggleCandidateSelection(selection.candidates[2].url);
    // Space acts on the current row, so A is made current before the key is sent.
    sheet.list()->setCurrentIndex(sheet.list()->model()->index(0, 0));
    QTest::keyClick(sheet.list(), Qt::Key_Space);
    EXPECT_TRUE(sheet.importButton()->isEnabled());
    QTest::keyClick(&sheet, Qt::Key_Return);
    // C was checked before A, yet A comes first: the result follows the order of the candidates
    // and not that of the clicks.
    ASSERT_EQ(imported.size(), 2);
    EXPECT_EQ(imported[0].playlistName, QStringLiteral("A"));
    EXPECT_EQ(imported[1].playlistName, QStringLiteral("C"));
    EXPECT_FALSE(sheet.isVisible());
    // Importing closes the sheet without also reporting a cancel.
    EXPECT_EQ(cancels, 0);

    // A second sheet, since the first one has closed itself. Escape must report exactly one
    // cancel.
    FolderImportSelectionSheet second(selection, [&] { ++cancels; }, [&](const QList<FolderPlaylistCandidate>&) {});
    second.show();
    QTest::keyClick(&second, Qt::Key_Escape);
    EXPECT_EQ(cancels, 1);
    EXPECT_FALSE(second.isVisible());
}

// Where the interface reads right to left, a row's check and folder icon sit
// at its right edge, and the folder's name lines up under the title there.
TEST_F(PlaylistViewSheetsTest, FolderSelectionRowsMirrorRightToLeft) {
    FolderImportSelection selection;
    selection.rootURL = QUrl::fromLocalFile(dir.path() + QStringLiteral("/Music"));
    FolderPlaylistCandidate c;
    c.url = QUrl::fromLocalFile(dir.path() + QStringLiteral("/Music/A"));
    c.playlistName = QStringLiteral("A");
    c.directMediaCount = 3;
    selection.candidates << c;
    // The check and the folder icon are found by colour, so the test does not depend on their
    // exact shape or size.
    const QColor accent = ThemeTokens::current().accent;
    // Pixels near the accent colour in the row's left and right 70 px.
    const auto accentAtEdges = [&](Qt::LayoutDirection direction) {
        // As the interface language sets it, before the sheet opens.
        QApplication::setLayoutDirection(direction);
        // A new sheet for each direction, built after the direction is set, so that its layout and
        // alignment come out the way a person would see them.
        FolderImportSelectionSheet sheet(selection, [] {}, [](const QList<FolderPlaylistCandidate>&) {});
        sheet.show();
        const QRect row = sheet.list()->visualRect(sheet.list()->model()->index(0, 0));
        const QImage image = sheet.list()->viewport()->grab(row).toImage();
        std::pair<int, int> counts{0, 0};
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QColor px = image.pixelColor(x, y);
                // Differences of the three channels, added up. Offsets of 20, 20 and 19 give 59
                // and count as near, and a sum of 60 does not. This lets in pixels whose edges
                // were smoothed.
                const bool near = std::abs(px.red() - accent.red()) + std::abs(px.green() - accent.green()) +
                                      std::abs(px.blue() - accent.blue()) < 60;
                if (near && x < 70)
                    ++counts.first;
                else if (near && x >= image.width() - 70)
                    ++counts.second;
            }
        }
        for (const QLabel* label : sheet.findChildren<QLabel*>()) {
            if (label->text() == QStringLiteral("Music")) {
                EXPECT_EQ(bool(label->alignment() & Qt::AlignRight), direction == Qt::RightToLeft);
            }
        }
        // The direction belongs to the whole application, so it is put back before the lambda
        // returns.
        QApplication::setLayoutDirection(Qt::LeftToRight);
        return counts;
    };
    const auto [ltrLeft, ltrRight] = accentAtEdges(Qt::LeftToRight);
    // More than 20 pixels rules out a stray match, and the opposite edge must have none at all.
    // The second call expects the same with the edges swapped.
    EXPECT_GT(ltrLeft, 20);
    EXPECT_EQ(ltrRight, 0);
    const auto [rtlLeft, rtlRight] = accentAtEdges(Qt::RightToLeft);
    EXPECT_EQ(rtlLeft, 0);
    EXPECT_GT(rtlRight, 20);
}

// ---- remote refresh ----

TEST_F(PlaylistViewSheetsTest, RemoteRefreshOutcomes) {
    // What a refresh returns, for which kind of playlist, whether it was asked for, and the toast
    // that must follow.
    struct Case {
        RemotePlaylistRefreshOutcome outcome;
        bool online;
        bool force;
        const char* toastKey;  // nullptr: none
        QStringList arguments = {};  // of the toast's text
    };
    // A failure is told only when the refresh was asked for, in words that differ for an online
    // playlist and a podcast. An unchanged or fully read source says nothing. The 6 given with an
    // outcome is the number of episodes filled into the text about a cut feed.
    const std::vector<Case> cases{
        {RemotePlaylistRefreshOutcome::failed(), true, true, "ios.onlinePlaylist.error.loadFailed"},
        // A feed that was subscribed long ago failed to refresh: no subscribing now.
        {RemotePlaylistRefreshOutcome::failed(), false, true, "ios.podcast.refreshFailed"},
        {RemotePlaylistRefreshOutcome::failed(), true, false, nullptr},
        {RemotePlaylistRefreshOutcome::notModified(), true, true, nullptr},
        {RemotePlaylistRefreshOutcome::refreshed({1, 0, 0}), false, false, nullptr},
        // A feed that broke off partway: a refresh asked for says how many
        // episodes were read before the break; an automatic one does not.
        {RemotePlaylistRefreshOutcome::refreshed({1, 0, 0}, 6), false, true, "ios.podcast.feedCut", {QStringLiteral("6")}},
        {RemotePlaylistRefreshOutcome::refreshed({1, 0, 0}, 6), false, false, nullptr},
    };
    // Three kinds of playlist: without a source, online, and fed by a podcast. Only the last two
    // can be refreshed.
    auto plain = listOf({QStringLiteral("p.flac")}, QStringLiteral("Plain"));
    auto online = library->playlistCatalog().createPlaylist(QStringLiteral("Online"));
    online->setIsOnlinePlaylist(true);
    auto podcast = library->playlistCatalog().createPlaylist(QStringLiteral("Podcast"));
    podcast->setPodcastFeedURLString(QStringLiteral("https://example.invalid/feed.xml"));
    ASSERT_TRUE(PlayerFixture::view().save().ok());
    show();
    select(plain);
    EXPECT_TRUE(refresher.calls.empty());
    QMenu menu;
    view->toolbar()->fillImportMenu(&menu);
    // Two import entries and the divider of a custom playlist; no refresh.
    EXPECT_EQ(actionTexts(&menu), (QStringList{text("playlist.button.importMusic"), text("common.importFolder"),
                                               QStringLiteral("-")}));
    for (const Case& c : cases) {
        refresher.calls.clear();
        // Walks over a copy, because dismissing a toast changes the list being read.
        for (const auto& item : QList<ToastItem>(view->toastManager().toasts()))
            view->toastManager().dismiss(item.id);
        refresher.outcome = c.outcome;
        // Goes through the plain playlist first. Selecting the wanted one is then a real change,
        // even when the previous case had it open, and so starts the automatic refresh.
        select(plain);
        select(c.online ? online : podcast);
        view->toolbar()->fillImportMenu(&menu);
        // Two import entries, a divider and the refresh. The same menu is filled again and again,
        // so a filling has to replace the old entries rather than add to them.
        ASSERT_EQ(menu.actions().size(), 4);
        EXPECT_EQ(menu.actions().last()->text(), text("common.refresh"));
        if (c.force) {
            drainEvents();  // the automatic refresh ends first
            menu.actions().last()->trigger();
        }
        drainEvents();
        ASSERT_FALSE(refresher.calls.empty());
        // The last call is the one that matters: the forced refresh from the menu where there is
        // one, otherwise the automatic one.
        EXPECT_EQ(refresher.calls.back().second, c.force);
        EXPECT_FALSE(view->state().remoteRefresh().isRefreshingRemoteSource());
        const auto& shown = view->toastManager().toasts();
        if (c.toastKey) {
            // In a forced case the automatic refresh ran just before with the same outcome.
            // Exactly one toast therefore also shows that the automatic one stayed silent.
            ASSERT_EQ(shown.size(), 1);
            EXPECT_EQ(shown.front().message, LocalizationManager::fillPlaceholders(text(c.toastKey), c.arguments));
        } else {
            EXPECT_TRUE(shown.empty());
        }
    }
}

// ---- share, reveal, menu ----

TEST_F(PlaylistViewSheetsTest, ShareOffersCopyAndRevealForLocalAudioOnly) {
    auto p = listOf({QStringLiteral("a.mp3"), QStringLiteral("clip.mov")});
    show();
    select(p);
    std::vector<QUrl> revealedFolders;
    // A connection under a name nobody opened is not connected, so the revealer cannot ask a file
    // manager over D-Bus and falls back to the callback, which gets the folder.
    FileRevealer revealer(QDBusConnection(QStringLiteral("no-bus")),
                          [&](const QUrl& folder) { revealedFolders.push_back(folder); });
    view->playlistActions().setFileRevealer(&revealer);
    const auto& shown = view->state().listing().filteredTracks();
    ASSERT_EQ(shown.size(), 2u);
    // The second entry is a video. Sharing it gives a message and no menu.
    view->playlistActions().shareTrackFile(shown[1]);
    drainEvents();
    ASSERT_EQ(view->toastManager().toasts().size(), 1);
    EXPECT_EQ(view->toastManager().toasts().front().message,
              text("playlist.alert.shareTrackUnavailable.message"));
    EXPECT_EQ(view->playlistActions().shareMenu(), nullptr);

    view->playlistActions().shareTrackFile(shown[0]);
    QMenu* share = view->playlistActions().shareMenu();
    ASSERT_NE(share, nullptr);
    EXPECT_EQ(actionTexts(share), (QStringList{text("common.copy"), text("playlist.contextMenu.showInFinder")}));
    share->actions()[0]->trigger();
    // The clipboard holds a file address, so the file itself can be pasted elsewhere, not just its
    // name.
    const QMimeData* copied = QApplication::clipboard()->mimeData();
    ASSERT_NE(copied, nullptr);
    ASSERT_EQ(copied->urls().size(), 1);
    EXPECT_EQ(copied->urls().first().toLocalFile(), dir.path() + QStringLiteral("/a.mp3"));
    share->actions()[1]->trigger();
    // Revealing may end later than the click, so the test waits for the folder. With the fallback
    // this is the folder of the file and not the file itself.
    ASSERT_TRUE(runEventsUntil([&] { return !revealedFolders.empty(); }));
    EXPECT_EQ(revealedFolders.front().toLocalFile(), dir.path());
    share->close();
}

TEST_F(PlaylistViewSheetsTest, TrackMenuEntriesFollowTheSelection) {
    auto p = listOf({QStringLiteral("a.flac"), QStringLiteral("b.flac")}, QStringLiteral("Only"));
    show();
    select(p);
    // The caller owns the menu that buildMenu() returns, hence the unique_ptr.
    std::unique_ptr<QMenu> menu(view->playlistActions().buildMenu(0));
    ASSERT_TRUE(menu);
    const QStringList entries = actionTexts(menu.get());
    // The checks below go by position: counting dividers, "Add to" is entry 7 and "Remove" is
    // entry 9.
    EXPECT_EQ(entries, (QStringList{text("playlist.contextMenu.play"), text("playlist.contextMenu.playNext"),
                                    QStringLiteral("-"), text("playlist.contextMenu.showInFinder"),
                                    text("playlist.contextMenu.shareTrackFile"), QStringLiteral("-"),
                                    text("track.edit.menu"), text("playlist.contextMenu.addTo"), QStringLiteral("-"),
                                    text("common.remove"), text("playlist.contextMenu.moveToTrash")}));
    // The only playlist is the selected one: nothing to add to.
    QMenu* addTo = menu->actions()[7]->menu();
    ASSERT_NE(addTo, nullptr);
    // One disabled entry rather than an empty submenu.
    ASSERT_EQ(addTo->actions().size(), 1);
    EXPECT_FALSE(addTo->actions()[0]->isEnabled());
    // "Remove" takes the track out of the list.
    menu->actions()[9]->trigger();
    drainEvents();
    EXPECT_EQ(view->state().listing().filteredTracks().size(), 1u);

    // All Tracks is not a list a track can be removed from, so "Remove" is absent and nothing
    // follows the last divider.
    view->state().selectPlaylist(PlaylistIdentifier::allTracks());
    drainEvents();
    menu.reset(view->playlistActions().buildMenu(0));
    const QStringList all = actionTexts(menu.get());
    EXPECT_EQ(all.last(), QStringLiteral("-"));
    EXPECT_FALSE(all.contains(text("common.remove")));
}

TEST_F(PlaylistViewSheetsTest, TrackMenuOffersEpisodeInformationAndLyricShareWhenTheyExist) {
    auto p = listOf({QStringLiteral("song.flac"), QStringLiteral("Episode 12.mp3")}, QStringLiteral("Mixed"));
    // Run on the spot, and it returns a copy of the listing, so `shown` stays as it is even if the
    // view lists its tracks again.
    const auto shown = [&] {
        show();
        select(p);
        return view->state().listing().filteredTracks();
    }();
    ASSERT_EQ(shown.size(), 2u);
    // Finds the row of the episode by title instead of assuming an order. With two rows, 1 -
    // episodeRow is the song.
    const int episodeRow = shown[0]->title() == QStringLiteral("Episode 12.mp3") ? 0 : 1;
    // Set on the live track after the view is open and without a save. The menus are built later
    // and read the track as it then is.
    shown[std::size_t(episodeRow)]->setIsPodcastEpisode(true);
    shown[std::size_t(episodeRow)]->setPodcastSummary(QStringLiteral("<b>Show</b> notes"));
    const auto entries = [&](int row) {
        std::unique_ptr<QMenu> menu(view->playlistActions().buildMenu(row));
        return actionTexts(menu.get());
    };
    const QStringList song = entries(1 - episodeRow);
    EXPECT_FALSE(song.contains(text("track.info.menu")));
    // No share card view in this build of the window: nothing offers the sheet.
    EXPECT_FALSE(song.contains(text("ios.lyricShare.title")));
    const QStringList episode = entries(episodeRow);
    ASSERT_TRUE(episode.contains(text("track.info.menu")));
    EXPECT_EQ(episode.indexOf(text("track.info.menu")), episode.indexOf(text("track.edit.menu")) + 1);

    std::unique_ptr<QMenu> menu(view->playlistActions().buildMenu(episodeRow));
    // Found by object name, so it works whatever the position or language of the entry.
    menu->findChild<QAction*>(QStringLiteral("info"))->trigger();
    drainEvents();
    auto* details = view->window()->findChild<PodcastEpisodeDetailsView*>();
    ASSERT_NE(details, nullptr);
    EXPECT_EQ(details->episode().id, shown[std::size_t(episodeRow)]->id());
    EXPECT_EQ(details->windowModality(), Qt::WindowModal);
    details->close();

    // Once the share view exists the entry follows the edit entries and opens
    // the card for that track, window-modal.
    LyricShareSheet::setShareViewMaker(
        [](const LyricSharePayload&, QWidget* parent) { return new QLabel(QStringLiteral("share"), parent); });
    // A manager without providers cannot find any lyrics, so the sheet settles in its "no lines"
    // state without asking a service.
    view->playlistActions().setLyricsManagerMaker(
        [] { return std::make_unique<LyricsManager>(std::vector<std::unique_ptr<LyricsProviderProtocol>>{}); });
    const QStringList withShare = entries(1 - episodeRow);
    ASSERT_TRUE(withShare.contains(text("ios.lyricShare.title")));
    EXPECT_EQ(withShare.indexOf(text("ios.lyricShare.title")) + 1, withShare.indexOf(text("playlist.contextMenu.addTo")));
    menu.reset(view->playlistActions().buildMenu(1 - episodeRow));
    menu->findChild<QAction*>(QStringLiteral("lyricShare"))->trigger();
    drainEvents();
    LyricShareSheet* share = view->playlistActions().lyricShareSheet();
    ASSERT_NE(share, nullptr);
    EXPECT_EQ(share->windowModality(), Qt::WindowModal);
    // The sheet opens while it is still loading, so its state is read only after the loading has
    // ended.
    ASSERT_TRUE(runEventsUntil([&] { return share && !share->isLoading(); }));
    EXPECT_EQ(share->state(), LyricShareSheet::State::noLines);
    share->close();
    drainEvents();
    // The maker is static and would otherwise add the share entry to the menus of later tests.
    LyricShareSheet::setShareViewMaker({});
}

TEST_F(PlaylistViewSheetsTest, ShareLyricsOpensTheCardSheetForATrackWithCachedLyrics) {
    auto p = listOf({QStringLiteral("sung.flac")}, QStringLiteral("Sung"));
    show();
    select(p);
    const auto shown = view->state().listing().filteredTracks();
    ASSERT_EQ(shown.size(), 1u);
    // Makes managers without providers, so the cache is the only place lyrics can come from.
    auto makeManager = [] {
        return std::make_unique<LyricsManager>(std::vector<std::unique_ptr<LyricsProviderProtocol>>{});
    };
    {
        Lyrics l;
        // The id has to be the one derived from this track, since it ties the cached lyrics to it.
        // The three lines start at 1, 3 and 5 seconds.
        l.id = LyricsTrackInfo::of(*shown[0]).lyricsID;
        l.source = QStringLiteral("Fake");
        for (int i = 0; i < 3; ++i)
            l.lines << LyricLine{1.0 + 2.0 * i, QStringLiteral("sung line %1").arg(i), std::nullopt};
        // Saved through a manager of its own that is gone right after. The sheet gets another one,
        // so the lyrics reach it through the cache and not through shared memory.
        ASSERT_TRUE(
            makeManager()->cacheStore().saveLyricsToCache(l.withOrigin(Lyrics::Origin::manualImport), *shown[0]));
    }
    // Installs the real card view for the whole process. The last line of the test takes it out
    // again.
    LyricImageShareView::registerView();
    view->playlistActions().setLyricsManagerMaker(makeManager);
    std::unique_ptr<QMenu> menu(view->playlistActions().buildMenu(0));
    QAction* share = menu->findChild<QAction*>(QStringLiteral("lyricShare"));
    ASSERT_TRUE(share);
    EXPECT_EQ(share->text(), text("ios.lyricShare.title"));
    share->trigger();
    drainEvents();
    LyricShareSheet* sheet = view->playlistActions().lyricShareSheet();
    ASSERT_NE(sheet, nullptr);
    ASSERT_TRUE(runEventsUntil([&] { return sheet && !sheet->isLoading(); }));
    ASSERT_EQ(sheet->state(), LyricShareSheet::State::ready);
    auto* card = qobject_cast<LyricImageShareView*>(sheet->shareView());
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->payload().lines.size(), 3);
    // All three lines are offered and one is already selected, which is enough for sharing to be
    // possible at once.
    EXPECT_EQ(card->lines().selectedLines().size(), 1);
    EXPECT_TRUE(card->shareButton()->isEnabled());
    sheet->close();
    drainEvents();
    LyricShareSheet::setShareViewMaker({});
}

// ---- hover card, marks, search key ----

TEST_F(PlaylistViewSheetsTest, HoverCardOpensAfterThePauseAndClosesOnLeaving) {
    auto t = track(QStringLiteral("hover.flac"));
    t->setArtist(QStringLiteral("Singer"));
    ASSERT_TRUE(PlayerFixture::view().save().ok());
    auto p = library->playlistCatalog().createPlaylist(QStringLiteral("H"));
    p->addTrack(t->id());
    ASSERT_TRUE(PlayerFixture::view().save().ok());
    library->trackList().loadTracks();
    show();
    select(p);
    QWidget* port = view->trackList()->viewport();
    // The middle of the only row, in viewport coordinates, which are the ones the mouse moves use.
    const QPoint inRow = view->trackList()->visualRect(view->trackList()->model()->index(0, 0)).center();
    QTest::mouseMove(port, inRow);
    // The test clock replaces real waiting. At 0.3 seconds the card is still closed and at 0.5 it
    // is open, so the pause lies between the two.
    clock.advance(0.3);
    drainEvents();
    EXPECT_EQ(view->hoverCard(), nullptr);
    clock.advance(0.2);
    drainEvents();
    TrackHoverDetailView* card = view->hoverCard();
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->titleText(), QStringLiteral("hover.flac"));
    // The album is blank and is left out rather than shown as an empty line.
    EXPECT_EQ(card->detailTexts(), (QStringList{QStringLiteral("Singer"), QStringLiteral("3:00")}));  // no album
    EXPECT_EQ(card->width(), TrackHoverDetailView::kWidth);
    // Two pixels above the bottom of the list, well below its single row, so the pointer is over
    // no track.
    QTest::mouseMove(port, QPoint(inRow.x(), port->height() - 2));
    drainEvents();
    EXPECT_EQ(view->hoverCard(), nullptr);
    // A quick pass never opens it.
    QTest::mouseMove(port, inRow);
    // The pointer leaves after 0.2 seconds, before the pause is over. The card must not open in
    // the second that follows, so leaving has to call off the wait.
    clock.advance(0.2);
    QTest::mouseMove(port, QPoint(inRow.x(), port->height() - 2));
    clock.advance(1);
    drainEvents();
    EXPECT_EQ(view->hoverCard(), nullptr);
}

TEST_F(PlaylistViewSheetsTest, MissingFilesAndDownloadsShowMarks) {
    auto p = listOf({QStringLiteral("gone.flac"), QStringLiteral("here.flac")});
    show();
    select(p);
    const auto& shown = view->state().listing().filteredTracks();
    auto* delegate = static_cast<TrackRowDelegate*>(view->trackList()->itemDelegate());
    // An invented row, enough to ask which marks there are. Their real place on screen is worked
    // out further down.
    const QRect row(0, 0, 600, TrackRowDelegate::kRowHeight);
    EXPECT_TRUE(delegate->marks(*shown[0], row).empty());
    // The service is shared by the process, and the last line of the test takes this back. The
    // mark is asked for again after the events have run.
    FileAvailabilityService::shared().markUnavailable(shown[0]->id());
    drainEvents();
    const auto marks = delegate->marks(*shown[0], row);
    ASSERT_EQ(marks.size(), 1u);
    EXPECT_EQ(marks[0].symbol, QStringLiteral("exclamationmark.triangle.fill"));
    EXPECT_EQ(marks[0].tooltipKey, QStringLiteral("track.tooltip.fileDeleted"));
    EXPECT_TRUE(delegate->marks(*shown[1], row).empty());
    // The triangle is painted in the warning colour.
    const QImage image = view->trackList()->viewport()->grab().toImage();
    const QRect at = view->trackList()->visualRect(view->trackList()->model()->index(0, 0));
    // Asked for again with the real rectangle of the row, so the mark's own rectangle is in
    // viewport coordinates.
    const QRect mark = delegate->marks(*shown[0], at)[0].rect;
    bool orange = false;
    // A grabbed image is in device pixels while rectangles are in logical ones. At a ratio of 2,
    // logical x 10 is image column 20.
    const qreal dpr = image.devicePixelRatio();
    for (int y = mark.top(); y <= mark.bottom() && !orange; ++y)
        for (int x = mark.left(); x <= mark.right() && !orange; ++x) {
            const QColor c = image.pixelColor(QPoint(int(x * dpr), int(y * dpr)));
            // A loose range for orange, with much red, a middling green and little blue. One such
            // pixel inside the mark is enough.
            orange = c.red() > 180 && c.green() > 100 && c.green() < 200 && c.blue() < 80;
        }
    EXPECT_TRUE(orange);
    FileAvailabilityService::shared().markAvailable(shown[0]->id());
}

// Columns of the row's band where the title's colour is inked.
QList<int> titleInk(const QImage& image, const QRect& row, const QColor& colour) {
    // Goes from left to right and lists each column at most once, so first() and last() are the
    // edges of the inked text. The list is empty when the colour does not occur, and callers check
    // that before using the edges.
    QList<int> columns;
    const qreal dpr = image.devicePixelRatio();
    for (int x = row.left(); x <= row.right(); ++x)
        for (int y = row.top() + 8; y <= row.bottom() - 8; ++y) {
            const QColor c = image.pixelColor(QPoint(int(x * dpr), int(y * dpr)));
            // The tolerance lets in the smoothed edges of letters as well as their full colour.
            if (std::abs(c.red() - colour.red()) + std::abs(c.green() - colour.green()) +
                    std::abs(c.blue() - colour.blue()) <
                60) {
                columns.append(x);
                break;
            }
        }
    return columns;
}

// A long episode title beside a short show name takes the room the name
// leaves, not two thirds of the row whatever the name needs.
TEST_F(PlaylistViewSheetsTest, ALongTitleTakesTheRoomAShortArtistLeaves) {
    const auto episode = track(QStringLiteral("long.mp3"));
    episode->setTitle(QStringLiteral("Listening & numbers in everyday conversation, part 21"));
    episode->setArtist(QStringLiteral("Show"));
    library->trackList().loadTracks();
    auto p = library->playlistCatalog().createPlaylist(QStringLiteral("Show"));
    p->addTrack(episode->id());
    ASSERT_TRUE(PlayerFixture::view().save().ok());
    show();
    select(p);
    QListView* list = view->trackList();
    const QRect row = list->visualRect(list->model()->index(0, 0));
    // 8 pixels of margin, 24 for the position column and 8 of gap: the text starts 40 pixels into
    // the row.
    const int textLeft = row.left() + 8 + 24 + 8;
    const int textRight = TrackRowDelegate::favoriteRect(row).left() - 8;
    const int available = textRight - textLeft;
    // Only the text columns: the heart and the duration share the title's colour.
    const QRect text(textLeft, row.top(), available, row.height());
    const QList<int> ink = titleInk(list->viewport()->grab().toImage(), text, ThemeTokens::current().primaryText);
    ASSERT_FALSE(ink.isEmpty());
    // More than the two thirds a long artist would leave it (less its ellipsis).
    EXPECT_GT(ink.last() - ink.first(), available * 2 / 3 + 6) << row.width();
}

TEST_F(PlaylistViewSheetsTest, InArabicTheListReadsRightToLeft) {
    // Ties the direction of the application to the language. It has to be in place before the
    // language changes, or the switch to Arabic would not turn the layout around.
    InterfaceDirection::follow(LocalizationManager::shared());
    auto p = listOf({QStringLiteral("alpha.flac"), QStringLiteral("beta.flac")});
    LocalizationManager::shared().setLanguage(SupportedLanguage::arabic);
    EXPECT_EQ(QGuiApplication::layoutDirection(), Qt::RightToLeft);
    show();
    select(p);
    EXPECT_TRUE(view->isRightToLeft());
    QListView* list = view->trackList();
    // The list of lists stands on the right of the tracks.
    ASSERT_NE(view->sidebar(), nullptr);
    // Both positions are taken relative to the view, so they can be compared although the two
    // widgets have different parents.
    EXPECT_GT(static_cast<QWidget*>(view->sidebar())->mapTo(view.get(), QPoint()).x(),
              list->mapTo(view.get(), QPoint()).x());
    const QRect row = list->visualRect(list->model()->index(0, 0));
    const QColor titleColour = ThemeTokens::current().primaryText;
    const QList<int> ink = titleInk(list->viewport()->grab().toImage(), row, titleColour);
    // The title is laid out from the right, so its last inked column is where it begins and its
    // first is where it ends.
    ASSERT_FALSE(ink.isEmpty());
    // The title starts after the position column at the right and reads leftwards.
    EXPECT_GT(ink.first(), row.left() + 40);
    // The mirror image of the left-to-right start: 8 pixels of margin and 24 of position column
    // from the right edge, then up to 16 more for the gap and the shape of the first letter. With
    // a right edge at 599 the ink ends between 551 and 567.
    EXPECT_LE(ink.last(), row.right() - 8 - 24);
    EXPECT_GE(ink.last(), row.right() - 8 - 24 - 16);
    // The heart sits at the left, by the duration, and takes the click there.
    const QRect heart = TrackRowDelegate::favoriteRect(row, Qt::RightToLeft);
    EXPECT_LT(heart.right(), row.center().x());
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, heart.center());
    drainEvents();
    EXPECT_TRUE(library->favorites().isFavorite(*view->state().listing().filteredTracks()[0]));

    // Switched live back to a left-to-right language, the same view follows.
    LocalizationManager::shared().setLanguage(SupportedLanguage::english);
    // The same view is kept on purpose: the change of direction has to reach a window that is
    // already open.
    drainEvents();
    EXPECT_EQ(QGuiApplication::layoutDirection(), Qt::LeftToRight);
    EXPECT_FALSE(view->isRightToLeft());
    const QList<int> back = titleInk(list->viewport()->grab().toImage(), row, titleColour);
    ASSERT_FALSE(back.isEmpty());
    // The text is back at 40 pixels from the left, with 2 pixels allowed for the shape of the
    // first letter.
    EXPECT_NEAR(back.first(), row.left() + 8 + 24 + 8, 2);
}

TEST_F(PlaylistViewSheetsTest, CtrlFReachesTheSearchAndEscapeClearsIt) {
    auto p = listOf({QStringLiteral("alpha.flac"), QStringLiteral("beta.flac")});
    show();
    select(p);
    view->trackList()->setFocus();
    // Sent to the list and not to the search field, so the shortcut has to work while the tracks
    // have the focus.
    QTest::keyClick(view->trackList(), Qt::Key_F, Qt::ControlModifier);
    drainEvents();
    EXPECT_TRUE(view->searchField()->hasFocus());
    EXPECT_TRUE(view->toolbar()->isSearchShown());
    QTest::keyClicks(view->searchField(), QStringLiteral("alp"));
    // "alp" matches alpha and not beta. No events are drained in between, so the listing has to
    // follow the typing at once.
    EXPECT_EQ(view->state().listing().filteredTracks().size(), 1u);
    // A single Escape has to do all of it: empty the field, hide it, bring both tracks back and
    // return the focus to the list.
    QTest::keyClick(view->searchField(), Qt::Key_Escape);
    EXPECT_TRUE(view->searchField()->text().isEmpty());
    EXPECT_FALSE(view->toolbar()->isSearchShown());
    EXPECT_EQ(view->state().listing().filteredTracks().size(), 2u);
    EXPECT_TRUE(view->trackList()->hasFocus());
}

}  // namespace
}  // namespace corvanel::test
