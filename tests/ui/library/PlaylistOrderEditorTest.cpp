// The playlist order editor on a real store: sort choices, drag
// reordering, and a store that refuses either.
#include "ui/library/PlaylistViewState.h"

#include "ui/library/PlaylistViewStateFixture.h"

namespace corvanel::test {
namespace {

using PlaylistOrderEditorTest = PlaylistViewStateFixture;

// Changes the order of the selected playlist through the order editor and reads the outcome from
// the listing. Each state must first load its playlists and restore the selection, because that is
// the playlist the editor works on. To show that an order was stored and not just displayed, a
// second state is made and loaded afresh. The failure tests turn saves off only after loading,
// then expect the former order and a single toast.
TEST_F(PlaylistOrderEditorTest, SortChoicesFlipAndStore) {
    auto p = lettered(3);
    PlaylistViewState& s = makeState();
    s.loadPlaylistsAndRestoreSelection();
    struct Step {
        SortType chosen;
        SortType type;
        bool ascending;
    };
    // Choosing a new type starts in that type's own direction, ascending for title and custom
    // order but descending for date added. Choosing the current type again flips it: title gives
    // true, then false.
    const std::vector<Step> steps{
        {SortType::title, SortType::title, true},
        {SortType::title, SortType::title, false},
        {SortType::dateAdded, SortType::dateAdded, false},
        {SortType::dateAdded, SortType::dateAdded, true},
        {SortType::customOrder, SortType::customOrder, true},
        {SortType::customOrder, SortType::customOrder, false},
    };
    for (const Step& step : steps) {
        EXPECT_TRUE(s.orderEditor().selectSortType(step.chosen));
        EXPECT_EQ(s.listing().currentSortType(), step.type);
        EXPECT_EQ(s.listing().currentSortAscending(), step.ascending);
    }
    // Stored: a new view over a new fetch reads the same.
    PlaylistViewState& again = makeState();
    again.loadPlaylistsAndRestoreSelection();
    EXPECT_EQ(again.listing().currentSortType(), SortType::customOrder);
    EXPECT_FALSE(again.listing().currentSortAscending());
    // All tracks has no stored order.
    again.selectPlaylist(PlaylistIdentifier::allTracks());
    EXPECT_FALSE(again.orderEditor().selectSortType(SortType::title));
    EXPECT_EQ(again.listing().currentSortType(), SortType::customOrder);
}

TEST_F(PlaylistOrderEditorTest, RefusedSortIsRolledBackAndReported) {
    lettered(3);
    PlaylistViewState& s = makeState();
    s.loadPlaylistsAndRestoreSelection();
    refuseSaves();
    EXPECT_FALSE(s.orderEditor().selectSortType(SortType::artist));
    // Custom order is what the playlist had before the attempt, so neither the listing nor the
    // playlist may keep the refused choice.
    EXPECT_EQ(s.listing().currentSortType(), SortType::customOrder);
    EXPECT_EQ(toastTexts().size(), 1);
}

TEST_F(PlaylistOrderEditorTest, ReorderMovesTheDraggedTrackAfterTheTarget) {
    struct Case {
        const char* dragged;
        const char* target;  // "" for the zone above the first row
        const char* expected;
        PlaylistOrderEditor::ReorderResult result;
    };
    using R = PlaylistOrderEditor::ReorderResult;
    // Every case starts from A B C D. For B on C, taking B out leaves A C D, and putting it after
    // C gives A C B D. B on A is unchanged because B already follows A, and a track dropped on
    // itself stays put.
    const std::vector<Case> cases{
        {"B", "C", "A C B D", R::moved}, {"B", "", "B A C D", R::moved},      {"D", "A", "A D B C", R::moved},
        {"A", "D", "B C D A", R::moved}, {"B", "A", "A B C D", R::unchanged}, {"B", "B", "A B C D", R::unchanged},
    };
    auto p = lettered(4);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.dragged) + " on " + c.target);
        // Restores the starting order in the store, so a case does not build on the one before.
        // The new state then loads it afresh.
        p->setTrackIDs({byTitle("A")->id(), byTitle("B")->id(), byTitle("C")->id(), byTitle("D")->id()});
        ASSERT_TRUE(view().save().ok());
        PlaylistViewState& s = makeState();
        s.loadPlaylistsAndRestoreSelection();
        // An empty name becomes "no target", which the editor takes as the top of the list.
        const std::optional<QUuid> target =
            *c.target ? std::optional<QUuid>(byTitle(QLatin1String(c.target))->id()) : std::nullopt;
        EXPECT_EQ(s.orderEditor().reorder(byTitle(QLatin1String(c.dragged))->id(), target), c.result);
        EXPECT_EQ(titles(s.listing().sortedTracks()).join(QLatin1Char(' ')), QLatin1String(c.expected));
    }
}

TEST_F(PlaylistOrderEditorTest, ReorderInASortedOrFilteredListStoresCustomOrder) {
    auto p = lettered(4);
    // The stored order is the reverse of the title order, so the result tells which of the two the
    // move started from.
    p->setTrackIDs({byTitle("D")->id(), byTitle("C")->id(), byTitle("B")->id(), byTitle("A")->id()});
    p->setSortType(QStringLiteral("title"));
    ASSERT_TRUE(view().save().ok());
    PlaylistViewState& s = makeState();
    s.loadPlaylistsAndRestoreSelection();
    ASSERT_EQ(titles(s.listing().sortedTracks()).join(QLatin1Char(' ')), QStringLiteral("A B C D"));
    s.setSearchText(QStringLiteral("c"));  // shows C only... and tracks whose names hold "c"
    // The move works on the order on display, A B C D, and gives A D B C. Starting from the stored
    // D C B A it would have given C B A D. Both tracks can be moved although the filter names
    // neither.
    EXPECT_EQ(s.orderEditor().reorder(byTitle("D")->id(), byTitle("A")->id()),
              PlaylistOrderEditor::ReorderResult::moved);
    // The editor has to leave title sorting, or the list would fall straight back to A B C D and
    // hide the move.
    EXPECT_EQ(s.listing().currentSortType(), SortType::customOrder);
    EXPECT_TRUE(s.listing().currentSortAscending());
    PlaylistViewState& reopened = makeState();
    reopened.loadPlaylistsAndRestoreSelection();
    EXPECT_EQ(titles(reopened.listing().sortedTracks()).join(QLatin1Char(' ')), QStringLiteral("A D B C"));
    // Foreign or stale ids move nothing.
    EXPECT_EQ(reopened.orderEditor().reorder(QUuid::createUuid(), byTitle("A")->id()),
              PlaylistOrderEditor::ReorderResult::refused);
    // An unknown target is refused and not treated like a missing one, which would send A to the
    // top.
    EXPECT_EQ(reopened.orderEditor().reorder(byTitle("A")->id(), QUuid::createUuid()),
              PlaylistOrderEditor::ReorderResult::refused);
    EXPECT_EQ(reopened.orderEditor().reorder(QUuid(), std::nullopt), PlaylistOrderEditor::ReorderResult::refused);
    reopened.selectPlaylist(PlaylistIdentifier::allTracks());
    // All tracks keeps no order of its own, so even a known track with a valid drop place is
    // refused there.
    EXPECT_EQ(reopened.orderEditor().reorder(byTitle("A")->id(), std::nullopt),
              PlaylistOrderEditor::ReorderResult::refused);
}

TEST_F(PlaylistOrderEditorTest, RefusedReorderKeepsTheOrder) {
    lettered(3);
    PlaylistViewState& s = makeState();
    s.loadPlaylistsAndRestoreSelection();
    refuseSaves();
    // Both ids are valid here, so the answer is `failed` and not `refused`: the move was attempted
    // and the store turned it down.
    EXPECT_EQ(s.orderEditor().reorder(byTitle("A")->id(), byTitle("C")->id()),
              PlaylistOrderEditor::ReorderResult::failed);
    // The move would have given B C A; the list must be back at A B C.
    EXPECT_EQ(titles(s.listing().sortedTracks()).join(QLatin1Char(' ')), QStringLiteral("A B C"));
    EXPECT_EQ(s.listing().currentSortType(), SortType::customOrder);
    EXPECT_EQ(toastTexts().size(), 1);
}

}  // namespace
}  // namespace corvanel::test
