/*
 * Works out the shown tracks in three cached steps, each with its own valid flag: the selected
 * list's tracks, their sorted order, and the rows that match the search. The steps are made on
 * demand, filteredTracks asking sortedTracks, which asks tracksOf. The invalidating calls mostly
 * just clear flags, so several changes in a row cost one rebuild. The returned references point at
 * members and must not be kept across a change.
 */
#include "ui/library/PlaylistTrackListing.h"

#include "ui/library/PlaylistSearchIndex.h"
#include "ui/library/PlaylistViewState.h"

#include "library/LibraryManager.h"
#include "model/Playlist.h"
#include "model/Track.h"

#include <numeric>

namespace corvanel {

PlaylistTrackListing::PlaylistTrackListing(LibraryManager& library, const PlaylistViewState& state)
    : library_(library), state_(state), search_(std::make_unique<PlaylistSearchIndex>(library)) {}

// Defined here because the header only declares PlaylistSearchIndex, and unique_ptr needs the full
// type to delete it.
PlaylistTrackListing::~PlaylistTrackListing() = default;

SortType PlaylistTrackListing::currentSortType() const {
    const auto p = state_.selectedCustomPlaylist();
    if (!p)
        return SortType::customOrder;
    // A stored value that matches no SortType falls back to the list's own order.
    return fromRawValue<SortType>(p->sortType()).value_or(SortType::customOrder);
}

bool PlaylistTrackListing::currentSortAscending() const {
    const auto p = state_.selectedCustomPlaylist();
    return p ? p->sortAscending() : true;
}

void PlaylistTrackListing::invalidateShown() {
    baseValid_ = false;
    invalidateOrder();
}

// base_, sortKeys_ and sorted_ are left as they are: sortedTracks reuses them to re-sort cheaply.
void PlaylistTrackListing::invalidateOrder() {
    sortedValid_ = false;
    filteredValid_ = false;
    search_->sortedTracksChanged();
}

void PlaylistTrackListing::libraryTracksChanged() {
    indexValid_ = false;
    search_->libraryTracksChanged();
    invalidateShown();
}

const QHash<QUuid, std::shared_ptr<Track>>& PlaylistTrackListing::trackIndex() {
    if (!indexValid_) {
        index_.clear();
        const auto& all = library_.tracks();
        index_.reserve(qsizetype(all.size()));
        for (const auto& t : all)
            index_.insert(t->id(), t);
        indexValid_ = true;
    }
    return index_;
}

PlaylistTrackListing::Tracks PlaylistTrackListing::tracksOf(const PlaylistIdentifier& identifier) {
    Tracks list;
    if (identifier.kind() == PlaylistIdentifier::Kind::allTracks)
        return library_.tracks();
    if (identifier.kind() != PlaylistIdentifier::Kind::custom)
        return list;
    const auto p = state_.playlistWithID(identifier.uuid());
    if (!p)
        return list;
    const auto& index = trackIndex();
    list.reserve(p->trackIDs().size());
    for (const QUuid& id : p->trackIDs())
        if (const auto it = index.constFind(id); it != index.constEnd())
            list.push_back(*it);
    return list;
}

const PlaylistTrackListing::Tracks& PlaylistTrackListing::sortedTracks() {
    if (!sortedValid_) {
        if (!baseValid_) {
            const auto selected = state_.selectedPlaylist();
            base_ = selected ? tracksOf(*selected) : Tracks{};
            baseValid_ = true;
            // Both hold indices into the old base_, so they must go with it. With sortedRows_
            // empty, a non-empty list takes the copying branch below.
            sortKeys_.clear();
            sortedRows_.clear();
        }
        const SortType type = currentSortType();
        std::vector<int> order;
        if (type == SortType::customOrder) {
            order.resize(base_.size());
            std::iota(order.begin(), order.end(), 0);
        } else {
            // One set of keys serves both directions; flipping ascending just asks it for another
            // order.
            auto keys = sortKeys_.find(type);
            if (keys == sortKeys_.end())
                keys = sortKeys_.emplace(type, TrackSortKeys(base_, type)).first;
            order = keys->second.order(base_, currentSortAscending());
        }
        if (sortedRows_.size() == base_.size() && sorted_.size() == base_.size()) {
            // A re-sort of the same list: the shown tracks are moved into the
            // new order, so no track's count is touched (50,000 of them
            // scattered in memory cost more than the sort).
            std::vector<int> rowOfBase(base_.size());
            // Inverts sortedRows_: {2, 0, 1} becomes {1, 2, 0}, so base track 0 is found in shown
            // row 1. The new order must name each base index once, as its pointer is moved out of
            // sorted_.
            for (std::size_t row = 0; row < sortedRows_.size(); ++row)
                rowOfBase[std::size_t(sortedRows_[row])] = int(row);
            Tracks next(base_.size());
            for (std::size_t i = 0; i < order.size(); ++i)
                next[i] = std::move(sorted_[std::size_t(rowOfBase[std::size_t(order[i])])]);
            sorted_ = std::move(next);
        } else {
            sorted_.clear();
            sorted_.reserve(base_.size());
            for (const int i : order)
                sorted_.push_back(base_[std::size_t(i)]);
        }
        sortedRows_ = std::move(order);
        sortedValid_ = true;
    }
    return sorted_;
}

const PlaylistTrackListing::Tracks& PlaylistTrackListing::filteredTracks() {
    // filtered_ is empty while there is no search, so the sorted list stands in for it here too.
    if (filteredValid_)
        return searchText_.isEmpty() ? sortedTracks() : filtered_;
    const Tracks& sorted = sortedTracks();
    if (searchText_.isEmpty()) {
        // Without a search the shown list is the sorted one: no copy.
        filtered_.clear();
        search_->searchCleared();
        filteredValid_ = true;
        return sorted;
    }
    // The rows are indices into sorted, so they hold for this order alone; invalidateOrder
    // therefore clears the filtered flag as well.
    const std::vector<int>& rows = search_->matchingRows(sorted, PlaylistSearchFold::folded(searchText_));
    filtered_.clear();
    filtered_.reserve(rows.size());
    for (const int row : rows)
        filtered_.push_back(sorted[std::size_t(row)]);
    filteredValid_ = true;
    return filtered_;
}

bool PlaylistTrackListing::setSearchText(const QString& text) {
    if (text == searchText_)
        return false;
    searchText_ = text;
    filteredValid_ = false;
    return true;
}

}  // namespace corvanel
