#pragma once

#include "model/PlaylistIdentifier.h"
#include "model/SortType.h"
#include "model/TrackSorting.h"

#include <QHash>
#include <QString>
#include <QUuid>
#include <map>
#include <memory>
#include <vector>

namespace corvanel {

class LibraryManager;
class PlaylistSearchIndex;
class PlaylistViewState;
class Track;

// The selected list's tracks as the view shows them: in the list's own
// order, sorted by its sort choice, then narrowed by the search. Each step is
// kept until what it depends on changes. Main thread only.
class PlaylistTrackListing {
public:
    using Tracks = std::vector<std::shared_ptr<Track>>;

    PlaylistTrackListing(LibraryManager& library, const PlaylistViewState& state);
    ~PlaylistTrackListing();
    PlaylistTrackListing(const PlaylistTrackListing&) = delete;
    PlaylistTrackListing& operator=(const PlaylistTrackListing&) = delete;

    // The selected custom playlist's sort choice; the list's own order otherwise.
    SortType currentSortType() const;
    bool currentSortAscending() const;
    const Tracks& sortedTracks();
    const Tracks& filteredTracks();
    const QString& searchText() const { return searchText_; }
    // False when the text is the one already searched for.
    bool setSearchText(const QString& text);
    // The library's tracks folded for the search, kept ready once the list
    // has shown.
    PlaylistSearchIndex& searchIndex() { return *search_; }
    // The tracks of a list in its own order: the library's for all tracks,
    // the listed members the library holds for a custom playlist.
    Tracks tracksOf(const PlaylistIdentifier& identifier);

    // The selected list or the playlists changed: everything is made again.
    void invalidateShown();
    // Only the order changed: the selected list's tracks stay.
    void invalidateOrder();
    void libraryTracksChanged();

private:
    const QHash<QUuid, std::shared_ptr<Track>>& trackIndex();

    LibraryManager& library_;
    const PlaylistViewState& state_;
    std::unique_ptr<PlaylistSearchIndex> search_;
    QString searchText_;
    QHash<QUuid, std::shared_ptr<Track>> index_;
    bool indexValid_ = false;
    // The selected list's tracks in its own order, kept across re-sorts.
    Tracks base_;
    bool baseValid_ = false;
    // Sort keys of base_ by sort type, made at its first sort by that type.
    std::map<SortType, TrackSortKeys> sortKeys_;
    Tracks sorted_;
    // Indices into base_ of sorted_'s rows (empty: sorted_ is not made from
    // this base_).
    std::vector<int> sortedRows_;
    bool sortedValid_ = false;
    Tracks filtered_;
    bool filteredValid_ = false;
};

}  // namespace corvanel
