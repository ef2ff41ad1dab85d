// The playlist view's shown tracks on a real store: sorting and the
// search over them.
#include "model/TrackSorting.h"
#include "library/LibraryTrackList.h"
#include "ui/library/PlaylistSearchIndex.h"
#include "ui/library/PlaylistViewState.h"

#include "ui/library/PlaylistViewStateFixture.h"

namespace corvanel::test {
namespace {

using PlaylistTrackListingTest = PlaylistViewStateFixture;

// The expected order is built beside the view: a stable sort, with the shared comparison, of the
// tracks as they were added. Tracks that comparison calls equal must therefore stand in the
// playlist's own order, going up and going down alike; turning the ascending list round would not
// do.
TEST_F(PlaylistTrackListingTest, SortedListAgreesWithTheSharedOrdering) {
    const QStringList names{QStringLiteral("Élan 10"), QStringLiteral("elan 9"),  QStringLiteral("Zebra"),
                            QStringLiteral("árbol"),   QStringLiteral("Track 2"), QStringLiteral("track 10"),
                            QStringLiteral("Track 1"), QStringLiteral("  ")};
    std::vector<std::shared_ptr<Track>> list;
    for (int i = 0; i < names.size(); ++i) {
        // The number in the file name counts down from 8 to 1, against the order of adding. The
        // second argument is NaN for i = 3, which a bare less-than cannot place, and otherwise
        // makes ties: 100 for i = 0 and 6, 101 for 1, 4 and 7, 102 for 2 and 5.
        auto t = track(QStringLiteral("f%1 %2.flac").arg(names.size() - i).arg(names[i]),
                       i == 3 ? std::nan("") : 100.0 + (i % 3));
        t->setTitle(names[i]);
        // The shifts by 3 and 5 give a track another name in each field: track 0 is titled "Élan
        // 10", its artist is "árbol" and its album "track 10". A sort by the wrong field would
        // show.
        t->setArtist(names[(i + 3) % names.size()]);
        t->setAlbum(names[(i + 5) % names.size()]);
        // Four dates for eight tracks: 0 and 4 share 1000, 1 and 5 share 1010, and so on, so each
        // date is a tie of two.
        t->setAddedDate(QDateTime::fromSecsSinceEpoch(1000 + (i % 4) * 10));
        list.push_back(t);
    }
    ASSERT_TRUE(view().save().ok());
    library->trackList().loadTracks();
    auto p = playlist(QStringLiteral("Mixed"), list);
    PlaylistViewState& s = makeState();
    s.loadPlaylistsAndRestoreSelection();
    for (SortType type : {SortType::title, SortType::fileName, SortType::artist, SortType::album, SortType::duration,
                          SortType::dateAdded}) {
        for (bool ascending : {true, false}) {
            SCOPED_TRACE(rawValue(type).toStdString() + (ascending ? " up" : " down"));
            // The sort is kept on the playlist, so each of the twelve rounds changes it there,
            // saves, and has the same state read it anew. An order left over from the round before
            // would fail.
            p->setSortType(rawValue(type));
            p->setSortAscending(ascending);
            ASSERT_TRUE(view().save().ok());
            s.reload();
            auto expected = list;
            std::stable_sort(expected.begin(), expected.end(), [&](const auto& a, const auto& b) {
                return areTracksInIncreasingOrder(*a, *b, type, ascending);
            });
            const auto& shown = s.listing().sortedTracks();
            ASSERT_EQ(shown.size(), expected.size());
            for (std::size_t i = 0; i < shown.size(); ++i)
                EXPECT_EQ(shown[i]->id(), expected[i]->id()) << i;
        }
    }
}

TEST_F(PlaylistTrackListingTest, SearchMatchesTitleArtistOrAlbum) {
    auto a = track(QStringLiteral("a.flac"));
    a->setTitle(QStringLiteral("Café del Mar"));
    auto b = track(QStringLiteral("b.flac"));
    b->setArtist(QStringLiteral("CAFÉ Tacvba"));
    auto c = track(QStringLiteral("c.flac"));
    c->setAlbum(QStringLiteral("Nothing"));
    ASSERT_TRUE(view().save().ok());
    library->trackList().loadTracks();
    playlist(QStringLiteral("P"), {a, b, c});
    PlaylistViewState& s = makeState();
    s.loadPlaylistsAndRestoreSelection();
    struct Case {
        QString query;
        int count;
    };
    // One state answers the queries in turn. "café" finds the first track by title and the second
    // by artist; "NOTH" finds the third by album. An empty query shows all three, and "%@" is
    // looked for as plain characters.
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
        EXPECT_EQ(int(s.listing().filteredTracks().size()), c.count) << c.query.toStdString();
    }
}

TEST_F(PlaylistTrackListingTest, TypingAndErasingFindWhatAFreshSearchFinds) {
    // Letters typed search only the rows the shorter query kept; a query
    // never matches across two fields, even one holding the joining character.
    const QString nul(QChar(u'\0'));
    struct Song {
        const char* file;
        QString title, artist, album;
    };
    // Songs 1 and 3 would give false matches if their fields were joined: "Mar" and "Energy" by a
    // space hold "r e", "b" and "c" by a NUL hold the query made of just that. Song 4 has the NUL
    // inside its title, where it must be found.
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
    library->trackList().loadTracks();
    playlist(QStringLiteral("P"), tracks);
    PlaylistViewState& s = makeState();
    s.loadPlaylistsAndRestoreSelection();
    // The fields are folded on a worker when the search opens.
    EXPECT_EQ(s.listing().sortedTracks().size(), songs.size());
    EXPECT_EQ(s.listing().searchIndex().preparedFieldCount(), 0);
    s.listing().searchIndex().prepare();
    // The count goes by tracks, not by fields: five songs of three fields each make 5.
    EXPECT_TRUE(corvanel::test::runEventsUntil(
        [&] { return s.listing().searchIndex().preparedFieldCount() == int(songs.size()); }));
    // The plain search the index must agree with. Query and field are both composed (NFC), then
    // lower-cased, so an e with a combining accent equals "é". Each field is tested alone, and the
    // break lists a track once even if several of its fields match.
    const auto naive = [&](const QString& query) {
        const QString q = query.normalized(QString::NormalizationForm_C).toLower();
        QStringList out;
        for (const auto& t : s.listing().sortedTracks())
            for (const QString& field : {t->title(), t->artist(), t->album()})
                if (field.normalized(QString::NormalizationForm_C).toLower().contains(q)) {
                    out << t->title();
                    break;
                }
        return out;
    };
    // The order matters, since each query follows on the last. "c" keeps four songs and "ca"
    // three; on the way back to "c", song 3 has to return for its album. "love" keeps songs 2 and
    // 5, "lovel" just 5, then "love" both again. "mar" extends nothing before it, so it needs all
    // rows.
    const QStringList queries{QStringLiteral("c"),
                              QStringLiteral("ca"),
                              QStringLiteral("caf"),
                              QStringLiteral("café"),
                              QStringLiteral("caf"),
                              QStringLiteral("c"),
                              QString(),
                              QStringLiteral("l"),
                              QStringLiteral("lo"),
                              QStringLiteral("love"),
                              QStringLiteral("lovel"),
                              QStringLiteral("love"),
                              QStringLiteral("mar"),
                              QStringLiteral("r e"),
                              QStringLiteral("a") + nul,
                              QStringLiteral("a") + nul + "b",
                              QStringLiteral("b") + nul + "c",
                              QStringLiteral("y") + nul,
                              QStringLiteral("del mar")};
    for (const QString& query : queries) {
        s.setSearchText(query);
        QStringList shown;
        for (const auto& t : s.listing().filteredTracks())
            shown << t->title();
        EXPECT_EQ(shown, naive(query)) << query.toStdString();
    }
    s.setSearchText(QStringLiteral("a") + nul + "b");
    EXPECT_EQ(s.listing().filteredTracks().size(), 1u);  // only the title holding it
}

TEST_F(PlaylistTrackListingTest, ASearchTypedBeforeOrWhileTheFoldRunsFindsEveryMatch) {
    // Thousands of tracks: the fold that starts when the list shows is still
    // running when the first letter arrives, or the tracks change under it.
    const QStringList words{QStringLiteral("Love"),      QStringLiteral("LÖVE"),  QStringLiteral("Lo\u0308ve"),
                            QStringLiteral("glove"),     QStringLiteral("Stone"), QStringLiteral("Café"),
                            QStringLiteral("l\u00f8ve"), QStringLiteral("Night")};
    constexpr int kTracks = 6000;
    for (int i = 0; i < kTracks; ++i) {
        auto t = view().insertNew<Track>();
        // The fields step through the words at different paces: the title with each track, the
        // artist with every third, the album with every fifth. Track 25 is "LÖVE 25" by "Love" on
        // "Café Album"; track 28, a multiple of 7, has no album.
        t->setTitle(words[i % words.size()] + QStringLiteral(" %1").arg(i));
        t->setArtist(words[(i / 3) % words.size()]);
        t->setAlbum(i % 7 == 0 ? QString() : words[(i / 5) % words.size()] + QStringLiteral(" Album"));
        t->setFileURLString(dir.path() + QStringLiteral("/%1.flac").arg(i));
        t->setDuration(180);
    }
    const SaveResult saved = view().save();
    ASSERT_TRUE(saved.ok()) << saved.error->description().toStdString();
    library->trackList().loadTracks();
    makeState().loadPlaylistsAndRestoreSelection();
    ASSERT_EQ(int(state->listing().sortedTracks().size()), kTracks);
    // Reaches the listing through `state` at each call, so it follows when makeState() is called
    // again further down.
    const auto naive = [&](const QString& query) {
        const QString q = query.normalized(QString::NormalizationForm_C).toLower();
        std::vector<QUuid> out;
        for (const auto& t : state->listing().sortedTracks())
            for (const QString& field : {t->title(), t->artist(), t->album()})
                if (field.normalized(QString::NormalizationForm_C).toLower().contains(q)) {
                    out.push_back(t->id());
                    break;
                }
        return out;
    };
    const auto shown = [&] {
        std::vector<QUuid> out;
        for (const auto& t : state->listing().filteredTracks())
            out.push_back(t->id());
        return out;
    };
    // "l", "lö" and "löve" narrow the list; "love" does not extend "löve" and must bring back
    // "Love" and "glove". "LOVE 1" meets titles such as "glove 11", and "ø" is not taken for "o".
    // The closing empty query leaves the search cleared for the next phase.
    const QStringList queries{
        QStringLiteral("l"),      QStringLiteral("lö"),         QStringLiteral("löve"), QStringLiteral("love"),
        QStringLiteral("LOVE 1"), QStringLiteral("café album"), QStringLiteral("ø"),    QString()};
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
    state->listing().searchIndex().prepare();
    checkAll("while the fold runs");
    // Read without running the event loop, so the searches above must have taken in the whole fold
    // themselves.
    EXPECT_EQ(state->listing().searchIndex().preparedFieldCount(), kTracks);
    // The tracks change while the next fold runs: the stale fold is dropped
    // and the search sees the new titles.
    makeState().loadPlaylistsAndRestoreSelection();
    state->listing().searchIndex().prepare();
    const auto renamed = library->tracks().front();
    const QString before = renamed->title();
    renamed->setTitle(QStringLiteral("Zebra crossing"));
    ASSERT_TRUE(view().save().ok());
    library->trackList().loadTracks();
    state->setSearchText(QStringLiteral("zebra"));
    // None of the words holds "zebra", so the one match can come from the new title alone.
    ASSERT_EQ(state->listing().filteredTracks().size(), 1u);
    EXPECT_EQ(state->listing().filteredTracks().front()->id(), renamed->id());
    state->setSearchText(before);
    // Compared with the plain search and not with an empty list, as other titles may hold the old
    // one: "Love 8" is also part of "Love 80" and "glove 83".
    EXPECT_EQ(shown(), naive(before));
    checkAll("after a change during the fold");
    // Once the refold after the change is in, the answers stay the same.
    state->setSearchText(QString());
    // Waits for an idle index as well as a full count, so the last round runs against the finished
    // refold.
    EXPECT_TRUE(corvanel::test::runEventsUntil([&] {
        return !state->listing().searchIndex().isPreparing() &&
               state->listing().searchIndex().preparedFieldCount() == kTracks;
    }));
    checkAll("after the refold");
}

}  // namespace
}  // namespace corvanel::test
