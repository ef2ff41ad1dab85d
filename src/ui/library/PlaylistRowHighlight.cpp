/*
 * Keeps track of the one row to be marked and announces changes by signal. A mark comes either
 * from playback or from a request for a given track, and followsPlayback_ records which.
 */
#include "ui/library/PlaylistRowHighlight.h"

#include "ui/library/PlaylistTrackListing.h"

#include "model/Track.h"
#include "platform/dispatch/Clock.h"
#include "player/PlayerManager.h"

#include <algorithm>

namespace corvanel {

PlaylistRowHighlight::PlaylistRowHighlight(PlayerManager* player, PlaylistTrackListing& listing)
    : player_(player), listing_(listing) {}

void PlaylistRowHighlight::revealCurrentTrack() {
    if (!player_ || !player_->currentTrack())
        return;
    const QUuid id = player_->currentTrack()->id();
    // Looks in the filtered rows, so a playing track hidden by a search leaves the present mark
    // alone.
    const auto& shown = listing_.filteredTracks();
    if (std::none_of(shown.begin(), shown.end(), [&](const auto& t) { return t->id() == id; }))
        return;
    highlighted_ = id;
    followsPlayback_ = true;
    Q_EMIT highlightedTrackChanged(id);
}

void PlaylistRowHighlight::highlightTrack(const QUuid& id) {
    const quint64 generation = ++generation_;
    pointAt(id);
    // Each call takes a new number, and a timer clears the mark only if its number is still the
    // latest. With calls at 0 s and 2 s, the timer at 3 s does nothing and the one at 5 s clears.
    // The null ID tells listeners that no row is marked.
    Clock::shared().schedule(3.0, this, [this, generation] {
        if (generation != generation_ || !highlighted_)
            return;
        highlighted_.reset();
        Q_EMIT highlightedTrackChanged(QUuid());
    });
}

void PlaylistRowHighlight::pointAt(const QUuid& id) {
    highlighted_ = id;
    followsPlayback_ = false;
    Q_EMIT highlightedTrackChanged(id);
}

}  // namespace corvanel
