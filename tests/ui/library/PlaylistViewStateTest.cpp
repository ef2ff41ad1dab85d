// The playlist view's state on a real store and a real player on fake
// backends: restoring the selection, sorting, filtering, reordering, the
// queue kept in step with the list it was started from, list operations.
#include "model/MediaFormats.h"
#include "model/ToastManager.h"
#include "model/TrackSorting.h"
#include "platform/store/Database.h"
#include "player/PlayerFixture.h"
#include "ui/library/PlaylistSearchIndex.h"
#include "ui/library/PlaylistViewState.h"

#include "support/EventLoopWait.h"

#include <QFile>
#include <cmath>

namespace corvanel::test {
namespace {

class PlaylistViewStateTest : public PlayerFixture {
protected:
    void SetUp() override {
        PlayerFixture::SetUp();
        library->loadTracks();
    }
    void TearDown() override {
        state.reset();
        PlayerFixture::TearDown();
    }
    PlaylistViewState& makeState() {
        state.reset();
        state = std::make_unique<PlaylistViewState>(
            PlaylistViewState::Services{library.get(), player.get(), defaults.get(), &toasts, nullptr});
        return *state;
    }
    std::shared_ptr<Playlist> playlist(const QString& name, const std::vector<std::shared_ptr<Track>>& members) {
        auto p = library->createPlaylist(name);
        for (const auto& t : members)
            p->addTrack(t->id());
        EXPECT_TRUE(view().save().ok());
        return p;
    }
    // Tracks named A, B, C, ... in a playlist called "List".
    std::shared_ptr<Playlist> lettered(int count) {
        std::vector<std::shared_ptr<Track>> list;
        for (int i = 0; i < count; ++i)
            list.push_back(track(QString(QChar(u'A' + i)) + QStringLiteral(".flac")));
        library->loadTracks();
        return playlist(QStringLiteral("List"), list);
    }
    static QStringList titles(const std::vector<std::shared_ptr<Track>>& tracks) {
        QStringList out;
        for (const auto& t : tracks)
            out << t->title().section(QLatin1Char('.'), 0, 0);
        return out;
    }
    QString stored() { return defaults->stringValue(PlaylistViewState::kSelectionKey, QStringLiteral("<none>")); }
    QStringList toastTexts() {
        drainEvents();
        QStringList out;
        for (const auto& t : toasts.toasts())
            out << t.message;
        return out;
    }
    std::shared_ptr<Track> byTitle(const QString& letter) {
        for (const auto& t : library->tracks())
            if (t->title().startsWith(letter + QLatin1Char('.')))
                return t;
        return nullptr;
    }
    void refuseSaves() {
        for (const char* table : {"Playlist", "PlaylistTrack"})
            for (const char* op : {"UPDATE", "INSERT", "DELETE"})
                view().database()->exec(QStringLiteral("CREATE TRIGGER refuse_%1_%2 BEFORE %2 ON \"%1\" BEGIN "
                                                       "SELECT RAISE(ABORT, 'store refused'); END")
                                            .arg(QLatin1String(table), QLatin1String(op)));
    }

    ToastManager toasts;
    std::unique_ptr<PlaylistViewState> state;
};

TEST_F(PlaylistViewStateTest, RestoresTheStoredSelection) {
    struct Case {
        const char* name;
        bool withPlaylists;
        QString storedText;  // "first", "second" and "gone" stand for custom ids
        QString expected;
    };
    const std::vector<Case> cases{
        {"absent, playlists", true, QString(), "first"},
        {"allTracks, playlists", true, "allTracks", "first"},
        {"junk, playlists", true, "custom:not-a-uuid\n%@<b>", "first"},
        {"second exists", true, "second", "second"},
        {"deleted playlist", true, "gone", "first"},
        {"music library", true, "musicLibrary:allSongs", "first"},
        {"absent, none", false, QString(), "allTracks"},
        {"junk, none", false, "\x01\x02", "<none>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& p : library->fetchPlaylists())
            library->deletePlaylist(p->id());
        std::shared_ptr<Playlist> first, second;
        if (c.withPlaylists) {
            first = playlist(QStringLiteral("First"), {});
            second = playlist(QStringLiteral("Second"), {});
        }
        const auto ids = library->fetchPlaylists();
        auto textFor = [&](const QString& s) {
            if (s == QLatin1String("first"))
                return PlaylistIdentifier::custom(ids[0]->id()).storageString();
            if (s == QLatin1String("second"))
                return PlaylistIdentifier::custom(ids[1]->id()).storageString();
            if (s == QLatin1String("gone"))
                return PlaylistIdentifier::custom(QUuid::createUuid()).storageString();
            return s;
        };
        if (c.storedText.isNull())
            defaults->remove(PlaylistViewState::kSelectionKey);
        else
            defaults->setValue(PlaylistViewState::kSelectionKey, textFor(c.storedText));
        PlaylistViewState& s = makeState();
        s.loadPlaylistsAndRestoreSelection();
        const QString expected = c.expected == QLatin1String("<none>") ? QString() : textFor(c.expected);
        EXPECT_EQ(s.selectedPlaylist() ? s.selectedPlaylist()->storageString() : QString(), expected);
        if (!expected.isEmpty())
            EXPECT_EQ(stored(), expected);
    }
}

TEST_F(PlaylistViewStateTest, PlaylistDidUpdateSwitchesToTheStoredList) {
    auto a = playlist(QStringLiteral("A"), {});
    auto b = playlist(QStringLiteral("B"), {});
    PlaylistViewState& s = makeState();
    s.loadPlaylistsAndRestoreSelection();
    int rebuilds = 0;
    QObject::connect(&s, &PlaylistViewState::sidebarRebuildRequested, [&] { ++rebuilds; });
    const auto other = s.selectedPlaylist()->uuid() == a->id() ? b : a;
    defaults->setValue(PlaylistViewState::kSelectionKey, PlaylistIdentifier::custom(other->id()).storageString());
    s.handlePlaylistDidUpdate();
    EXPECT_EQ(s.selectedPlaylist(), PlaylistIdentifier::custom(other->id()));
    EXPECT_TRUE(console.contains(QStringLiteral("[PlaylistView] 🔄 Switched to playlist from storage: ")));
    // Junk in storage leaves the selection alone; the sidebar is rebuilt each time.
    defaults->setValue(PlaylistViewState::kSelectionKey, QStringLiteral("custom:junk"));
    s.handlePlaylistDidUpdate();
    EXPECT_EQ(s.selectedPlaylist(), PlaylistIdentifier::custom(other->id()));
    EXPECT_EQ(rebuilds, 2);
}

TEST_F(PlaylistViewStateTest, SortChoicesFlipAndStore) {
    auto p = lettered(3);
    PlaylistViewState& s = makeState();
    s.loadPlaylistsAndRestoreSelection();
    struct Step {
        SortType chosen;
        SortType type;
        bool ascending;
    };
    const std::vector<Step> steps{
        {SortType::title, SortType::title, true},         {SortType::title, SortType::title, false},
        {SortType::dateAdded, SortType::dateAdded, false}, {SortType::dateAdded, SortType::dateAdded, true},
        {SortType::customOrder, SortType::customOrder, true}, {SortType::customOrder, SortType::customOrder, false},
    };
    for (const Step& step : steps) {
        EXPECT_TRUE(s.selectSortType(step.chosen));
        EXPECT_EQ(s.currentSortType(), step.type);
        EXPECT_EQ(s.currentSortAscending(), step.ascending);
    }
    // Stored: a new view over a new fetch reads the same.
    PlaylistViewState& again = makeState();
    again.loadPlaylistsAndRestoreSelection();
    EXPECT_EQ(again.currentSortType(), SortType::customOrder);
    EXPECT_FALSE(again.currentSortAscending());
    // All tracks has no stored order.
    again.selectPlaylist(PlaylistIdentifier::allTracks());
    EXPECT_FALSE(again.selectSortType(SortType::title));
    EXPECT_EQ(again.currentSortType(), SortType::customOrder);
}

TEST_F(PlaylistViewStateTest, RefusedSortIsRolledBackAndReported) {
    lettered(3);
    PlaylistViewState& s = makeState();
    s.loadPlaylistsAndRestoreSelection();
    refuseSaves();
    EXPECT_FALSE(s.selectSortType(SortType::artist));
    EXPECT_EQ(s.currentSortType(), SortType::customOrder);
    EXPECT_EQ(toastTexts().size(), 1);
}

TEST_F(PlaylistViewStateTest, SortedListAgreesWithTheSharedOrdering) {
    const QStringList names{QStringLiteral("Élan 10"), QStringLiteral("elan 9"), QStringLiteral("Zebra"),
                            QStringLiteral("árbol"), QStringLiteral("Track 2"), QStringLiteral("track 10"),
                            QStringLiteral("Track 1"), QStringLiteral("  ")};
    std::vector<std::shared_ptr<Track>> list;
    for (int i = 0; i < names.size(); ++i) {
        auto t = track(QStringLiteral("f%1 %2.flac").arg(names.size() - i).arg(names[i]),
                       i == 3 ? std::nan("") : 100.0 + (i % 3));
        t->setTitle(names[i]);
        t->setArtist(names[(i + 3) % names.size()]);
        t->setAlbum(names[(i + 5) % names.size()]);
        t->setAddedDate(QDateTime::fromSecsSinceEpoch(1000 + (i % 4) * 10));
        list.push_back(t);
    }
    ASSERT_TRUE(view().save().ok());
    library->loadTracks();
    auto p = playlist(QStringLiteral("Mixed"), list);
    PlaylistViewState& s = makeState();
    s.loadPlaylistsAndRestoreSelection();
    for (SortType type : {SortType::title, SortType::fileName, SortType::artist, SortType::album, SortType::duration,
                          SortType::dateAdded}) {
        for (bool ascending : {true, false}) {
            SCOPED_TRACE(rawValue(type).toStdString() + (ascending ? " up" : " down"));
            p->setSortType(rawValue(type));
            p->setSortAscending(ascending);
            ASSERT_TRUE(view().save().ok());
            s.reload();
            auto expected = list;
            std::stable_sort(expected.begin(), expected.end(), [&](const auto& a, const auto& b) {
                return areTracksInIncreasingOrder(*a, *b, type, ascending);
            });
            const auto& shown = s.sortedTracks();
            ASSERT_EQ(shown.size(), expected.size());
            for (std::size_t i = 0; i < shown.size(); ++i)
                EXPECT_EQ(shown[i]->id(), expected[i]->id()) << i;
        }
    }
}

TEST_F(PlaylistViewStateTest, SearchMatchesTitleArtistOrAlbum) {
    auto a = track(QStringLiteral("a.flac"));
    a->setTitle(QStringLiteral("Café del Mar"));
    auto b = track(QStringLiteral("b.flac"));
    b->setArtist(QStringLiteral("CAFÉ Tacvba"));
    auto c = track(QStringLiteral("c.flac"));
    c->setAlbum(QStringLiteral("Nothing"));
    ASSERT_TRUE(view().save().ok());
    library->loadTracks();
    playlist(QStringLiteral("P"), {a, b, c});
    PlaylistViewState& s = makeState();
    s.loadPlaylistsAndRestoreSelection();
    struct Case {
        QString query;
        int count;
    };
    const std::vector<Case> cases{
        {QString(), 3},
        {QStringLiteral("café"), 2},
        {QStringLiteral("cafe\u0301"), 2},  // decomposed accent
        {QStringLiteral("NOTH"), 1},
        {QStringLiteral(" del"), 1},  // spaces count
        {QStringLiteral("%@"), 0},
    };
    for (const Case& c : cases) {
        s.setSearchText(c.query);
        EXPECT_EQ(int(s.filteredTracks().size()), c.count) << c.query.toStdString();
    }
}

TEST_F(PlaylistViewStateTest, TypingAndErasingFindWhatAFreshSearchFinds) {
    // Letters typed search only the rows the shorter query kept; a query
    // never matches across two fields, even one holding the joining character.
    const QString nul(QChar(u'\0'));
    struct Song {
        const char* file;
        QString title, artist, album;
    };
    const std::vector<Song> songs{
        {"1.flac", QStringLiteral("Café del Mar"), QStringLiteral("Energy"), QStringLiteral("Ibiza")},
        {"2.flac", QStringLiteral("Love"), QStringLiteral("Mar"), QStringLiteral("Café")},
        {"3.flac", QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")},
        {"4.flac", QStringLiteral("a") + nul + QStringLiteral("b"), QStringLiteral("x"), QStringLiteral("y")},
        {"5.flac", QStringLiteral("Lovely"), QStringLiteral("Cafe\u0301 Tacvba"), QString()},
    };
    std::vector<std::shared_ptr<Track>> tracks;
    for (const Song& song : songs) {
        auto t = track(QString::fromLatin1(song.file));
        t->setTitle(song.title);
        t->setArtist(song.artist);
        t->setAlbum(song.album);
        tracks.push_back(t);
    }
    ASSERT_TRUE(view().save().ok());
    library->loadTracks();
    playlist(QStringLiteral("P"), tracks);
    PlaylistViewState& s = makeState();
    s.loadPlaylistsAndRestoreSelection();
    // The fields are folded on a worker when the search opens.
    EXPECT_EQ(s.sortedTracks().size(), songs.size());
    EXPECT_EQ(s.searchIndex().preparedFieldCount(), 0);
    s.searchIndex().prepare();
    EXPECT_TRUE(
        corvanel::test::runEventsUntil([&] { return s.searchIndex().preparedFieldCount() == int(songs.size()); }));
    const auto naive = [&](const QString& query) {
        const QString q = query.normalized(QString::NormalizationForm_C).toLower();
        QStringList out;
        for (const auto& t : s.sortedTracks())
            for (const QString& field : {t->title(), t->artist(), t->album()})
                if (field.normalized(QString::NormalizationForm_C).toLower().contains(q)) {
                    out << t->title();
                    break;
                }
        return out;
    };
    const QStringList queries{QStringLiteral("c"), QStringLiteral("ca"), QStringLiteral("caf"),
                              QStringLiteral("café"), QStringLiteral("caf"), QStringLiteral("c"), QString(),
                              QStringLiteral("l"), QStringLiteral("lo"), QStringLiteral("love"),
                              QStringLiteral("lovel"), QStringLiteral("love"), QStringLiteral("mar"),
                              QStringLiteral("r e"), QStringLiteral("a") + nul, QStringLiteral("a") + nul + "b",
                              QStringLiteral("b") + nul + "c", QStringLiteral("y") + nul, QStringLiteral("del mar")};
    for (const QString& query : queries) {
        s.setSearchText(query);
        QStringList shown;
        for (const auto& t : s.filteredTracks())
            shown << t->title();
        EXPECT_EQ(shown, naive(query)) << query.toStdString();
    }
    s.setSearchText(QStringLiteral("a") + nul + "b");
    EXPECT_EQ(s.filteredTracks().size(), 1u);  // only the title holding it
}

TEST_F(PlaylistViewStateTest, ASearchTypedBeforeOrWhileTheFoldRunsFindsEveryMatch) {
    // Thousands of tracks: the fold that starts when the list shows is still
    // running when the first letter arrives, or the tracks change under it.
    const QStringList words{QStringLiteral("Love"), QStringLiteral("LÖVE"), QStringLiteral("Lo\u0308ve"),
                            QStringLiteral("glove"), QStringLiteral("Stone"), QStringLiteral("Café"),
                            QStringLiteral("l\u00f8ve"), QStringLiteral("Night")};
    constexpr int kTracks = 6000;
    for (int i = 0; i < kTracks; ++i) {
        auto t = view().insertNew<Track>();
        t->setTitle(words[i % words.size()] + QStringLiteral(" %1").arg(i));
        t->setArtist(words[(i / 3) % words.size()]);
        t->setAlbum(i % 7 == 0 ? QString() : words[(i / 5) % words.size()] + QStringLiteral(" Album"));
        t->setFileURLString(dir.path() + QStringLiteral("/%1.flac").arg(i));
        t->setDuration(180);
    }
    const SaveResult saved = view().save();
    ASSERT_TRUE(saved.ok()) << saved.error->description().toStdString();
    library->loadTracks();
    makeState().loadPlaylistsAndRestoreSelection();
    ASSERT_EQ(int(state->sortedTracks().size()), kTracks);
    const auto naive = [&](const QString& query) {
        const QString q = query.normalized(QString::NormalizationForm_C).toLower();
        std::vector<QUuid> out;
        for (const auto& t : state->sortedTracks())
            for (const QString& field : {t->title(), t->artist(), t->album()})
                if (field.normalized(QString::NormalizationForm_C).toLower().contains(q)) {
                    out.push_back(t->id());
                    break;
                }
        return out;
    };
    const auto shown = [&] {
        std::vector<QUuid> out;
        for (const auto& t : state->filteredTracks())
            out.push_back(t->id());
        return out;
    };
    const QStringList queries{QStringLiteral("l"), QStringLiteral("lö"), QStringLiteral("löve"),
                              QStringLiteral("love"), QStringLiteral("LOVE 1"), QStringLiteral("café album"),
                              QStringLiteral("ø"), QString()};
    auto checkAll = [&](const char* when) {
        for (const QString& query : queries) {
            state->setSearchText(query);
            const std::vector<QUuid> expected = naive(query);
            EXPECT_EQ(shown(), expected) << when << ": " << query.toStdString();
        }
    };
    // No fold yet: the first search folds on the spot.
    checkAll("before any fold");
    // Typed right after the fold began: the keystroke waits for it, whole.
    makeState().loadPlaylistsAndRestoreSelection();
    state->searchIndex().prepare();
    checkAll("while the fold runs");
    EXPECT_EQ(state->searchIndex().preparedFieldCount(), kTracks);
    // The tracks change while the next fold runs: the stale fold is dropped
    // and the search sees the new titles.
    makeState().loadPlaylistsAndRestoreSelection();
    state->searchIndex().prepare();
    const auto renamed = library->tracks().front();
    const QString before = renamed->title();
    renamed->setTitle(QStringLiteral("Zebra crossing"));
    ASSERT_TRUE(view().save().ok());
    library->loadTracks();
    state->setSearchText(QStringLiteral("zebra"));
    ASSERT_EQ(state->filteredTracks().size(), 1u);
    EXPECT_EQ(state->filteredTracks().front()->id(), renamed->id());
    state->setSearchText(before);
    EXPECT_EQ(shown(), naive(before));
    checkAll("after a change during the fold");
    // Once the refold after the change is in, the answers stay the same.
    state->setSearchText(QString());
    EXPECT_TRUE(corvanel::test::runEventsUntil(
        [&] { return !state->searchIndex().isPreparing() && state->searchIndex().preparedFieldCount() == kTracks; }));
    checkAll("after the refold");
}

TEST_F(PlaylistViewStateTest, ReorderMovesTheDraggedTrackAfterTheTarget) {
    struct Case {
        const char* dragged;
        const char* target;  // "" for the zone above the first row
        const char* expected;
        PlaylistViewState::ReorderResult result;
    };
    using R = PlaylistViewState::ReorderResult;
    const std::vector<Case> cases{
        {"B", "C", "A C B D", R::moved},  {"B", "", "B A C D", R::moved},    {"D", "A", "A D B C", R::moved},
        {"A", "D", "B C D A", R::moved},  {"B", "A", "A B C D", R::unchanged}, {"B", "B", "A B C D", R::unchanged},
    };
    auto p = lettered(4);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.dragged) + " on " + c.target);
        p->setTrackIDs({byTitle("A")->id(), byTitle("B")->id(), byTitle("C")->id(), byTitle("D")->id()});
        ASSERT_TRUE(view().save().ok());
        PlaylistViewState& s = makeState();
        s.loadPlaylistsAndRestoreSelection();
        const std::optional<QUuid> target =
            *c.target ? std::optional<QUuid>(byTitle(QLatin1String(c.target))->id()) : std::nullopt;
        EXPECT_EQ(s.reorder(byTitle(QLatin1String(c.dragged))->id(), target), c.result);
        EXPECT_EQ(titles(s.sortedTracks()).join(QLatin1Char(' ')), QLatin1String(c.expected));
    }
}

TEST_F(PlaylistViewStateTest, ReorderInASortedOrFilteredListStoresCustomOrder) {
    auto p = lettered(4);
    p->setTrackIDs({byTitle("D")->id(), byTitle("C")->id(), byTitle("B")->id(), byTitle("A")->id()});
    p->setSortType(QStringLiteral("title"));
    ASSERT_TRUE(view().save().ok());
    PlaylistViewState& s = makeState();
    s.loadPlaylistsAndRestoreSelection();
    ASSERT_EQ(titles(s.sortedTracks()).join(QLatin1Char(' ')), QStringLiteral("A B C D"));
    s.setSearchText(QStringLiteral("c"));  // shows C only... and tracks whose names hold "c"
    EXPECT_EQ(s.reorder(byTitle("D")->id(), byTitle("A")->id()), PlaylistViewState::ReorderResult::moved);
    EXPECT_EQ(s.currentSortType(), SortType::customOrder);
    EXPECT_TRUE(s.currentSortAscending());
    PlaylistViewState& reopened = makeState();
    reopened.loadPlaylistsAndRestoreSelection();
    EXPECT_EQ(titles(reopened.sortedTracks()).join(QLatin1Char(' ')), QStringLiteral("A D B C"));
    // Foreign or stale ids move nothing.
    EXPECT_EQ(reopened.reorder(QUuid::createUuid(), byTitle("A")->id()), PlaylistViewState::ReorderResult::refused);
    EXPECT_EQ(reopened.reorder(byTitle("A")->id(), QUuid::createUuid()), PlaylistViewState::ReorderResult::refused);
    EXPECT_EQ(reopened.reorder(QUuid(), std::nullopt), PlaylistViewState::ReorderResult::refused);
    reopened.selectPlaylist(PlaylistIdentifier::allTracks());
    EXPECT_EQ(reopened.reorder(byTitle("A")->id(), std::nullopt), PlaylistViewState::ReorderResult::refused);
}

TEST_F(PlaylistViewStateTest, RefusedReorderKeepsTheOrder) {
    lettered(3);
    PlaylistViewState& s = makeState();
    s.loadPlaylistsAndRestoreSelection();
    refuseSaves();
    EXPECT_EQ(s.reorder(byTitle("A")->id(), byTitle("C")->id()), PlaylistViewState::ReorderResult::failed);
    EXPECT_EQ(titles(s.sortedTracks()).join(QLatin1Char(' ')), QStringLiteral("A B C"));
    EXPECT_EQ(s.currentSortType(), SortType::customOrder);
    EXPECT_EQ(toastTexts().size(), 1);
}

TEST_F(PlaylistViewStateTest, QueueFollowsTheListItWasStartedFrom) {
    auto p = lettered(4);
    p->setSortType(QStringLiteral("title"));
    p->setSortAscending(false);
    ASSERT_TRUE(view().save().ok());
    PlaylistViewState& s = makeState();
    s.loadPlaylistsAndRestoreSelection();
    s.setSearchText(QStringLiteral("b"));
    ASSERT_EQ(s.filteredTracks().size(), 1u);
    s.playTrack(0);
    ASSERT_TRUE(waitUntilPlayingCurrent());
    EXPECT_EQ(titles(player->state().queue()).join(QLatin1Char(' ')), QStringLiteral("B"));
    // A later sort does not change the recorded order; a library change
    // hands the whole list in that order.
    s.selectSortType(SortType::artist);
    EXPECT_EQ(titles(player->state().queue()).join(QLatin1Char(' ')), QStringLiteral("D C B A"));
    EXPECT_EQ(player->currentTrack()->id(), byTitle("B")->id());
    // A new track joins at the end, a removed one leaves, the order stays.
    player->queueEditor().moveQueueItem(0, 3);
    ASSERT_EQ(titles(player->state().queue()).join(QLatin1Char(' ')), QStringLiteral("C B A D"));
    auto e = track(QStringLiteral("E.flac"));
    library->loadTracks();
    p->addTrack(e->id());
    p->removeTrack(byTitle("A")->id());
    ASSERT_TRUE(view().save().ok());
    s.reload();
    EXPECT_EQ(titles(player->state().queue()).join(QLatin1Char(' ')), QStringLiteral("C B D E"));
}

TEST_F(PlaylistViewStateTest, ShuffledQueueKeepsItsOrderOnLibraryChanges) {
    auto p = lettered(6);
    PlaylistViewState& s = makeState();
    s.loadPlaylistsAndRestoreSelection();
    s.playTrack(2);
    ASSERT_TRUE(waitUntilPlayingCurrent());
    player->modes().setPlayMode(PlayMode::shuffle);
    const QStringList shuffled = titles(player->state().queue());
    ASSERT_NE(shuffled.join(QLatin1Char(' ')), QStringLiteral("A B C D E F"));
    library->loadTracks();
    s.libraryTracksChanged();
    EXPECT_EQ(titles(player->state().queue()), shuffled);
}

TEST_F(PlaylistViewStateTest, AddingATrackReportsDuplicatesAndFailures) {
    auto p = lettered(2);
    auto other = playlist(QStringLiteral("Other \"%@\" <b>x</b>"), {});
    PlaylistViewState& s = makeState();
    s.loadPlaylistsAndRestoreSelection();
    s.selectPlaylist(PlaylistIdentifier::custom(p->id()));
    s.addTrackToPlaylist(byTitle("A"), s.playlistWithID(p->id()));
    EXPECT_EQ(toastTexts(), QStringList{QStringLiteral("Already in \"List\"")});
    EXPECT_EQ(s.highlightedTrackID(), byTitle("A")->id());
    s.addTrackToPlaylist(byTitle("A"), s.playlistWithID(other->id()));
    EXPECT_EQ(toastTexts().last(), QStringLiteral("Added to \"Other \"%@\" <b>x</b>\""));
    EXPECT_TRUE(s.playlistWithID(other->id())->containsTrack(byTitle("A")->id()));
    refuseSaves();
    s.addTrackToPlaylist(byTitle("B"), s.playlistWithID(other->id()));
    EXPECT_FALSE(toastTexts().last().startsWith(QStringLiteral("Added to")));
    EXPECT_FALSE(s.playlistWithID(other->id())->containsTrack(byTitle("B")->id()));
    EXPECT_FALSE(s.renamePlaylist(s.playlistWithID(other->id()), QStringLiteral("New")));
    EXPECT_EQ(s.playlistWithID(other->id())->name(), QStringLiteral("Other \"%@\" <b>x</b>"));
    EXPECT_FALSE(s.clearPlaylist(s.playlistWithID(other->id())));
    EXPECT_EQ(s.createPlaylist(QStringLiteral("Refused")), nullptr);
    EXPECT_EQ(s.selectedPlaylist(), PlaylistIdentifier::custom(p->id()));
}

TEST_F(PlaylistViewStateTest, ShareableFiles) {
    struct Case {
        QString file;
        bool create;
        bool expected;
    };
    const std::vector<Case> cases{
        {QStringLiteral("song.mp4"), true, true},   {QStringLiteral("song.MP3"), true, true},
        {QStringLiteral("clip.m4v"), true, false},  {QStringLiteral("clip.mov"), true, false},
        {QStringLiteral("gone.flac"), false, false}, {QStringLiteral("http://example.invalid/a.mp3"), false, false},
    };
    for (const Case& c : cases) {
        Track t;
        if (c.file.startsWith(QLatin1String("http"))) {
            t.setFileURLString(c.file);
        } else {
            const QString path = dir.path() + QLatin1Char('/') + c.file;
            if (c.create) {
                QFile f(path);
                ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            }
            t.setFileURLString(path);
        }
        EXPECT_EQ(PlaylistViewState::shareableFileURL(t).has_value(), c.expected) << c.file.toStdString();
    }
}

TEST_F(PlaylistViewStateTest, TrashFailureShowsTheLibrarysMessage) {
    lettered(1);
    PlaylistViewState& s = makeState();
    s.loadPlaylistsAndRestoreSelection();
    auto t = byTitle("A");
    t->setFileURLString(QString());
    s.moveTrackToTrash(t);
    EXPECT_EQ(toastTexts(), QStringList{QStringLiteral("File URL not found")});
}

}  // namespace
}  // namespace corvanel::test
