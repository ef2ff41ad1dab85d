// Every open list in step with the library: a track's heart in the queue,
// the playlist rows and the search results follows a favourite change
// wherever it was made, and every open sidebar follows playlists made,
// renamed or deleted wherever that was done.
#include "library/LibraryFavorites.h"
#include "library/LibraryImporter.h"
#include "library/LibraryTrackList.h"
#include "library/PlaylistCatalog.h"
#include "library/PlaylistTrackEditor.h"
#include "model/LocalizationManager.h"
#include "model/ModelContext.h"
#include "model/PlayMode.h"
#include "model/Playlist.h"
#include "model/StoreStack.h"
#include "model/SupportedLanguage.h"
#include "model/Track.h"
#include "platform/net/HttpSession.h"
#include "player/MediaKeyHandler.h"
#include "player/PlayerState.h"
#include "podcasts/PodcastLibrary.h"
#include "ui/PlayerViewFixture.h"
#include "ui/library/PlaylistSidebarView.h"
#include "ui/library/PlaylistTrackListModel.h"
#include "ui/library/PlaylistView.h"
#include "ui/library/PlaylistViewState.h"
#include "ui/library/TrackRowDelegate.h"
#include "ui/player/NowPlayingQueueList.h"
#include "ui/player/NowPlayingQueueModel.h"
#include "ui/player/NowPlayingQueueView.h"

#include "support/AwaitTask.h"
#include "support/FakeDesktopCenters.h"
#include "support/LoopbackHttpServer.h"
#include "support/MediaFixtures.h"

#include <QApplication>
#include <QDir>
#include <QHelpEvent>
#include <QListView>
#include <QSignalSpy>
#include <QTest>
#include <QToolTip>
#include <functional>

namespace corvanel::test {
namespace {

// Changes favourites and playlists from one place, such as a list, a media key, an editor or a
// separate store context, then reads the models of the open views to check that they agree with
// the library. The openers show a view and drain events, so its model is filled and its rows are
// laid out before a test touches them. The tests are tables of actions: each action runs, events
// are drained so that queued notifications arrive, and the views are compared with what the
// library itself reports. Views and the media key handler are built on the fixture's context,
// player and library, so they have to go before the base tears down.
class ListsInStepTest : public PlayerViewFixture {
protected:
    void SetUp() override {
        PlayerFixture::SetUp();
        // The localization manager is shared by the whole process, so a language left behind by
        // another test would change the labels compared here.
        LocalizationManager::shared().setLanguage(SupportedLanguage::english);
    }
    void TearDown() override {
        // The tooltip test ends in Arabic, and the shared manager would carry that into the next
        // test.
        LocalizationManager::shared().setLanguage(SupportedLanguage::english);
        // Left to the destructor, these members would outlive the base's TearDown and still refer
        // to the context, player and library it takes down. They are therefore released by hand
        // first.
        views.clear();
        queueView.reset();
        handler.reset();
        PlayerFixture::TearDown();
    }

    // Returns a reference that stays valid when a second window opens: the vector may move its
    // unique_ptrs as it grows, but the windows they own stay where they are.
    PlaylistView& openPlaylistWindow() {
        views.push_back(std::make_unique<PlaylistView>(context()));
        PlaylistView& v = *views.back();
        v.resize(800, 500);
        v.show();
        drainEvents();
        return v;
    }
    NowPlayingQueueView& openQueue() {
        // There is one queue view at a time. A second call destroys the earlier view, and a
        // reference returned for it would dangle.
        queueView = std::make_unique<NowPlayingQueueView>(context());
        queueView->resize(396, 500);
        queueView->show();
        drainEvents();
        return *queueView;
    }
    // Scans the first column from the top and returns the first row whose `role` holds `id`, or -1
    // when there is none. The role is a parameter because the queue model and the playlist model
    // each define their own TrackIDRole.
    static int rowOf(QAbstractItemModel* model, const QUuid& id, int role) {
        for (int r = 0; r < model->rowCount(); ++r)
            if (model->index(r, 0).data(role).toUuid() == id)
                return r;
        return -1;
    }
    // Presses the heart of the row showing `id`, as the pointer would.
    static void clickHeart(QListView* list, int idRole, const QUuid& id) {
        const int row = rowOf(list->model(), id, idRole);
        // A fatal assertion leaves only this helper, not the test that called it. The caller
        // carries on, and its own check of the favourite state then fails too.
        ASSERT_GE(row, 0);
        const QRect rect = list->visualRect(list->model()->index(row, 0));
        // The point comes from the delegate's own geometry, in viewport coordinates. Passing the
        // layout direction keeps it on the heart when the list is laid out right to left.
        const QPoint at = TrackRowDelegate::favoriteRect(rect, list->layoutDirection()).center();
        // The move goes first, so the list sees the pointer arrive before the press, as it would
        // with a real mouse.
        QTest::mouseMove(list->viewport(), at);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, at);
        drainEvents();
    }
    // The tooltip the list shows with the pointer resting on the row's heart.
    static QString heartTooltip(QListView* list, int idRole, const QUuid& id) {
        QToolTip::hideText();
        drainEvents();
        const int row = rowOf(list->model(), id, idRole);
        const QRect rect = list->visualRect(list->model()->index(row, 0));
        const QPoint at = TrackRowDelegate::favoriteRect(rect, list->layoutDirection()).center();
        // Sending the help event directly avoids waiting for Qt's hover delay. sendEvent returns
        // only after the event has been handled, so the tooltip can be read on the next line.
        QHelpEvent help(QEvent::ToolTip, at, list->viewport()->mapToGlobal(at));
        QApplication::sendEvent(list->viewport(), &help);
        // No visible tooltip gives an empty string, which the comparison with a label then reports
        // as a mismatch.
        return QToolTip::isVisible() ? QToolTip::text() : QString();
    }
    static QStringList sidebarNames(PlaylistView& v) {
        QStringList out;
        QAbstractItemModel* m = v.sidebar()->model();
        for (int r = 0; r < m->rowCount(); ++r)
            out << m->index(r, 0).data(Qt::DisplayRole).toString();
        return out;
    }
    // Fetches from the catalog on each call, so the result is the library's present state and not
    // a list some window has cached.
    QStringList catalogNames() {
        QStringList out;
        for (const auto& p : library->playlistCatalog().fetchPlaylists())
            out << p->name();
        return out;
    }
    // Looks a playlist up by its current name and returns the first match, or null. The step
    // lambdas call it when they run, not when the table is built, so they find playlists that
    // earlier steps made or renamed.
    std::shared_ptr<Playlist> named(const QString& name) {
        for (const auto& p : library->playlistCatalog().fetchPlaylists())
            if (p->name() == name)
                return p;
        return nullptr;
    }

    std::vector<std::unique_ptr<PlaylistView>> views;
    std::unique_ptr<NowPlayingQueueView> queueView;
    // Declared before the handler that is built on it, since members are destroyed in reverse
    // order and the handler must go first.
    FakeRemoteCommandCenter commands;
    std::unique_ptr<MediaKeyHandler> handler;
};

// {queue, playlist rows, search results} x {a heart in any of them, the
// media key's Like, the Favorites playlist edited in the playlist window or
// by a batch on its own store connection, cleared}: every list reports the
// track's row changed at once (so it is repainted without the pointer
// passing over it), and the row says what its heart now does.
TEST_F(ListsInStepTest, EveryListShowsAHeartChangeAtOnce) {
    const auto a = track(QStringLiteral("A.flac"));
    const auto b = track(QStringLiteral("B.flac"));
    const auto c = track(QStringLiteral("C.flac"));
    library->trackList().loadTracks();
    auto list = library->playlistCatalog().createPlaylist(QStringLiteral("List"));
    for (const auto& t : {a, b, c})
        list->addTrack(t->id());
    ASSERT_TRUE(view().save().ok());
    // Fetched before the table is built, because several sources edit this playlist directly and
    // need its id even when no track is a favourite.
    const auto favorites = library->favorites().favoritesPlaylist();
    ASSERT_TRUE(favorites);
    // Index 1 makes B the current track. The media key sources name no track, so they can only
    // reach B by its being current.
    player->setQueue({a, b, c}, 1, std::nullopt, false, PlayMode::sequential);
    drainEvents();
    // The handler listens to the fake command center, so commands.send() stands for a key press
    // from the desktop. The remote commands have to be set up before the first one is sent.
    handler = std::make_unique<MediaKeyHandler>(
        MediaKeyHandler::Parts{*player, player->state(), player->eventRecorder(), player->modes()}, *library, commands);
    handler->setupRemoteCommands();
    handler->setupObservers();

    NowPlayingQueueView& queue = openQueue();
    PlaylistView& rows = openPlaylistWindow();
    rows.state().selectPlaylist(PlaylistIdentifier::custom(list->id()));
    PlaylistView& search = openPlaylistWindow();
    search.state().selectPlaylist(PlaylistIdentifier::custom(list->id()));
    // The filter leaves only B, so in this window B is at row 0 even though tracks precede it in
    // the full list. That is why rows are looked up by id and never assumed.
    search.state().setSearchText(QStringLiteral("B"));
    drainEvents();
    ASSERT_EQ(search.trackList()->model()->rowCount(), 1);

    struct Shown {
        const char* name;
        QListView* list;
        int idRole;
    };
    const std::vector<Shown> shown{
        {"queue", queue.list(), NowPlayingQueueModel::TrackIDRole},
        {"playlist rows", rows.trackList(), PlaylistTrackListModel::TrackIDRole},
        {"search results", search.trackList(), PlaylistTrackListModel::TrackIDRole},
    };
    // One way of changing B's favourite state. The loop puts B into `favoriteBefore` first, and
    // `act` must flip it: the expected state afterwards is simply the opposite.
    struct Source {
        const char* name;
        bool favoriteBefore;
        std::function<void()> act;
    };
    const std::vector<Source> sources{
        {"heart clicked in the queue", false,
         [&] { clickHeart(queue.list(), NowPlayingQueueModel::TrackIDRole, b->id()); }},
        {"heart cleared in the queue", true,
         [&] { clickHeart(queue.list(), NowPlayingQueueModel::TrackIDRole, b->id()); }},
        {"heart clicked in a playlist row", false,
         [&] { clickHeart(rows.trackList(), PlaylistTrackListModel::TrackIDRole, b->id()); }},
        {"heart clicked in a search result", false,
         [&] { clickHeart(search.trackList(), PlaylistTrackListModel::TrackIDRole, b->id()); }},
        {"media key Like", false, [&] { commands.send(RemoteCommand::like); }},
        {"media key Dislike", true, [&] { commands.send(RemoteCommand::like, 0, true); }},
        {"added to the Favorites playlist from the playlist window", false,
         [&] { rows.state().operations().addTrackToPlaylist(b, favorites); }},
        {"removed from the Favorites playlist in the playlist window", true,
         [&] { rows.state().operations().removeTrackFromPlaylist(favorites->id(), b); }},
        {"added to Favorites by a batch on its own store connection", false,
         [&] {
             // The batch reports its end through a callback, so events must run until the flag is
             // set. Waiting inside the lambda also keeps `saved` alive for the callback that
             // refers to it.
             bool saved = false;
             library->playlistEditor().batchAddTracks(std::vector<QUuid>{b->id()}, favorites->id(),
                                                      [&saved] { saved = true; });
             ASSERT_TRUE(runEventsUntil([&saved] { return saved; }));
         }},
        {"the Favorites playlist cleared", true, [&] { library->playlistEditor().clearPlaylist(favorites->id()); }},
    };
    for (const Source& source : sources) {
        SCOPED_TRACE(source.name);
        // Setting the starting state here makes the sources independent of their order. "media key
        // Dislike", for example, starts from a favourite whatever the source before it left
        // behind.
        if (source.favoriteBefore)
            library->favorites().addToFavorites(b);
        else
            library->favorites().removeFromFavorites(b);
        // Drained before the spies exist, so a row change caused by this preparation cannot be
        // counted as the result of the action.
        drainEvents();
        ASSERT_EQ(library->favorites().isFavorite(*b), source.favoriteBefore);
        // spies[i] watches the model of shown[i]; the checking loop below relies on the two having
        // the same order. The spies are held by pointer because a QObject cannot be copied or
        // moved into a vector.
        std::vector<std::unique_ptr<QSignalSpy>> spies;
        for (const Shown& s : shown)
            spies.push_back(std::make_unique<QSignalSpy>(s.list->model(), &QAbstractItemModel::dataChanged));

        source.act();
        drainEvents();

        const bool favoriteAfter = !source.favoriteBefore;
        ASSERT_EQ(library->favorites().isFavorite(*b), favoriteAfter);
        // The label names what the next click would do, not the present state: a track that has
        // just become a favourite must offer to be removed.
        const QString label = LocalizationManager::shared().localizedString(
            favoriteAfter ? QStringLiteral("track.removeFromFavorites") : QStringLiteral("track.addToFavorites"));
        for (std::size_t i = 0; i < shown.size(); ++i) {
            SCOPED_TRACE(shown[i].name);
            // Looked up again after the action, so the signalled range is compared with the row
            // where the track is now.
            const int row = rowOf(shown[i].list->model(), b->id(), shown[i].idRole);
            ASSERT_GE(row, 0);
            // dataChanged carries the top-left and bottom-right index of a range, and one signal
            // whose range includes the row is enough. For B at row 1, rows 0 to 2 cover it and
            // rows 0 to 0 do not. A model reset emits no dataChanged and would not count.
            bool covered = false;
            for (const QList<QVariant>& changed : *spies[i]) {
                const int first = changed.at(0).toModelIndex().row();
                const int last = changed.at(1).toModelIndex().row();
                covered = covered || (first <= row && row <= last);
            }
            EXPECT_TRUE(covered) << "the row of the changed track is not repainted";
            EXPECT_EQ(shown[i].list->model()->index(row, 0).data(Qt::AccessibleDescriptionRole).toString(), label);
        }
    }
}

// The heart under the pointer says what a click does, in the interface's
// language, in the queue and in the playlist rows.
TEST_F(ListsInStepTest, TheHeartSaysWhatAClickDoes) {
    const auto a = track(QStringLiteral("A.flac"));
    library->trackList().loadTracks();
    auto list = library->playlistCatalog().createPlaylist(QStringLiteral("List"));
    list->addTrack(a->id());
    ASSERT_TRUE(view().save().ok());
    player->setQueue({a}, 0, std::nullopt, false, PlayMode::sequential);
    drainEvents();
    NowPlayingQueueView& queue = openQueue();
    PlaylistView& rows = openPlaylistWindow();
    rows.state().selectPlaylist(PlaylistIdentifier::custom(list->id()));
    drainEvents();

    // `english` is the fixed English wording. It must equal the looked-up text in English and
    // differ from it in Arabic.
    struct Case {
        SupportedLanguage language;
        bool favorite;
        const char* english;
    };
    const std::vector<Case> cases{
        {SupportedLanguage::english, false, "Add to Favorites"},
        {SupportedLanguage::english, true, "Remove from Favorites"},
        {SupportedLanguage::arabic, false, "Add to Favorites"},
        {SupportedLanguage::arabic, true, "Remove from Favorites"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(rawValue(c.language).toStdString() + (c.favorite ? " favourite" : " not favourite"));
        // The language changes while both windows are open, so a text kept from the time they were
        // opened would fail the checks below.
        LocalizationManager::shared().setLanguage(c.language);
        if (c.favorite)
            library->favorites().addToFavorites(a);
        else
            library->favorites().removeFromFavorites(a);
        drainEvents();
        const QString key =
            c.favorite ? QStringLiteral("track.removeFromFavorites") : QStringLiteral("track.addToFavorites");
        const QString expected = LocalizationManager::shared().localizedString(key);
        // Guards the comparisons that follow. If the Arabic entry were missing and the lookup gave
        // the English words, the views and `expected` would still agree and the test would prove
        // nothing.
        if (c.language == SupportedLanguage::english)
            ASSERT_EQ(expected, QString::fromUtf8(c.english));
        else
            ASSERT_NE(expected, QString::fromUtf8(c.english)) << "the table's own words";
        // The tooltip is asked for at the heart's position, while the accessible description
        // further down is read straight from the model, so both ways of learning the text are held
        // to the same words.
        EXPECT_EQ(heartTooltip(queue.list(), NowPlayingQueueModel::TrackIDRole, a->id()), expected);
        EXPECT_EQ(heartTooltip(rows.trackList(), PlaylistTrackListModel::TrackIDRole, a->id()), expected);
        // The queue and the playlist hold a single track, so row 0 is its row.
        EXPECT_EQ(queue.model()->index(0, 0).data(Qt::AccessibleDescriptionRole).toString(), expected);
        EXPECT_EQ(rows.trackList()->model()->index(0, 0).data(Qt::AccessibleDescriptionRole).toString(), expected);
    }
}

// Two open playlist windows x {first heart, New Playlist in either, import
// folder, podcast subscribe, rename, delete, a playlist saved on another
// store connection}: both sidebars list the playlists the library holds at
// once, and a window whose playlist was deleted elsewhere shows another.
TEST_F(ListsInStepTest, EveryOpenSidebarShowsThePlaylistsAsTheyAre) {
    const auto a = track(QStringLiteral("A.flac"));
    library->trackList().loadTracks();
    // Gives the queue one row, whose heart the first step clicks.
    player->setQueue({a}, 0, std::nullopt, false, PlayMode::sequential);
    drainEvents();
    NowPlayingQueueView& queue = openQueue();
    PlaylistView& first = openPlaylistWindow();
    PlaylistView& second = openPlaylistWindow();

    LoopbackHttpServer server;
    server.on(QStringLiteral("/1.mp3"), HttpResponse{200, {{"Content-Type", "audio/mpeg"}}, QByteArray(64, '\0')});
    // The feed's enclosure points back at this server, so subscribing needs nothing from outside
    // the machine. The channel title, Daily, is the playlist name the subscribe step expects.
    server.on(QStringLiteral("/feed"),
              HttpResponse{200,
                           {{"Content-Type", "application/rss+xml"}},
                           "<?xml version=\"1.0\"?><rss version=\"2.0\"><channel><title>Daily</title><item>"
                           "<title>Episode 1</title><guid>g-1</guid><enclosure url=\"" +
                               server.url(QStringLiteral("/1.mp3")).toString().toUtf8() +
                               "\" type=\"audio/mpeg\"/></item></channel></rss>"});
    HttpSession session;
    // Declared after the library's session object because it is built on it, and so is destroyed
    // before it.
    PodcastLibrary podcasts(*library, session);
    // The folder's own name is what the import step expects the playlist to be called.
    const QString folder = dir.path() + QStringLiteral("/Road Trip");
    QDir().mkpath(folder);
    ASSERT_TRUE(writeMediaFixture(folder + QStringLiteral("/one.wav"), MediaFixture::wav, 0.2));

    // `expected` and `absent` hold only the names a step affects. They prove that the action took
    // place; the full lists are compared separately, sidebar against catalog.
    struct Step {
        const char* name;
        std::function<void()> act;
        QStringList expected;  // names the library holds afterwards
        QStringList absent;    // names it no longer holds
    };
    // The order matters, since each run keeps what earlier steps made: Morning is renamed to Dawn
    // in one window and Dawn to Sunrise in the other, and Evening, made in the third step, is the
    // one deleted last.
    const std::vector<Step> steps{
        {"the first heart makes Favorites",
         [&] { clickHeart(queue.list(), NowPlayingQueueModel::TrackIDRole, a->id()); },
         {QStringLiteral("Favorites")},
         {}},
        {"New Playlist in the first window",
         [&] { first.state().operations().createPlaylist(QStringLiteral("Morning")); },
         {QStringLiteral("Morning")},
         {}},
        {"New Playlist in the other window",
         [&] { second.state().operations().createPlaylist(QStringLiteral("Evening")); },
         {QStringLiteral("Evening")},
         {}},
        {"a folder imported as a playlist",
         [&] { finish(library->importer().importFolderAsPlaylist(QUrl::fromLocalFile(folder))); },
         {QStringLiteral("Road Trip")},
         {}},
        {"a podcast subscribed",
         [&] { finish(podcasts.subscribeToPodcast(server.url(QStringLiteral("/feed")), 10)); },
         {QStringLiteral("Daily")},
         {}},
        {"renamed in the first window",
         [&] { first.state().operations().renamePlaylist(named(QStringLiteral("Morning")), QStringLiteral("Dawn")); },
         {QStringLiteral("Dawn")},
         {QStringLiteral("Morning")}},
        {"renamed in the other window",
         [&] { second.state().operations().renamePlaylist(named(QStringLiteral("Dawn")), QStringLiteral("Sunrise")); },
         {QStringLiteral("Sunrise")},
         {QStringLiteral("Dawn")}},
        {"made on another store connection",
         [&] {
             // The playlist is inserted and saved in a context of its own, past the catalog and
             // the windows' operations. The sidebars can learn of it only from the save. Name,
             // date and sort type are filled in by hand because createPlaylist is not used.
             const std::unique_ptr<ModelContext> other = stack->persistentContainer().newBackgroundContext();
             auto p = other->insertNew<Playlist>();
             p->setName(QStringLiteral("Elsewhere"));
             p->setCreatedDate(QDateTime::currentDateTimeUtc());
             p->setSortType(QStringLiteral("customOrder"));
             ASSERT_TRUE(other->save().ok());
         },
         {QStringLiteral("Elsewhere")},
         {}},
        {"deleted in the first window while the other shows it",
         [&] {
             // The second window must have Evening selected, with events drained, before the first
             // deletes it. Otherwise its selection would never refer to a deleted playlist and the
             // last check would have nothing to catch.
             second.state().selectPlaylist(PlaylistIdentifier::custom(named(QStringLiteral("Evening"))->id()));
             drainEvents();
             first.state().operations().deletePlaylist(named(QStringLiteral("Evening"))->id());
         },
         {},
         {QStringLiteral("Evening")}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.act();
        drainEvents();
        QStringList held = catalogNames();
        // QStringList compares position by position, so both lists are sorted: the order in the
        // sidebar is not under test. Equality still catches a stale name, a missing one, or one
        // listed twice.
        held.sort();
        // Checked before the sidebars, because two sidebars that agree with an unchanged library
        // would otherwise pass when the action did nothing.
        for (const QString& name : step.expected)
            ASSERT_TRUE(held.contains(name)) << name.toStdString() << " is not in the library";
        for (const QString& name : step.absent)
            ASSERT_FALSE(held.contains(name)) << name.toStdString() << " is still in the library";
        // Both windows are checked after every step, the one that acted as well as the one that
        // only had to follow.
        for (PlaylistView* v : {&first, &second}) {
            SCOPED_TRACE(v == &first ? "first window" : "other window");
            QStringList listed = sidebarNames(*v);
            listed.sort();
            EXPECT_EQ(listed, held);
            const auto selected = v->state().selectedPlaylist();
            ASSERT_TRUE(selected);
            // Only a custom selection carries a playlist id that can be looked up; a window that
            // fell back to another kind of list passes.
            if (selected->kind() == PlaylistIdentifier::Kind::custom)
                EXPECT_TRUE(v->state().playlistWithID(selected->uuid())) << "a deleted playlist stays selected";
        }
    }
}

}  // namespace
}  // namespace corvanel::test
