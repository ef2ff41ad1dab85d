#pragma once

#include <QObject>
#include <QUuid>
#include <optional>

namespace corvanel {

class PlayerManager;
class PlaylistTrackListing;

// The row the list points at: the playing track when it is shown, or a track
// someone asked to see (a duplicate an import found). Main thread only.
class PlaylistRowHighlight : public QObject {
    Q_OBJECT
public:
    // A null player: the playing track is never pointed at.
    PlaylistRowHighlight(PlayerManager* player, PlaylistTrackListing& listing);

    std::optional<QUuid> highlightedTrackID() const { return highlighted_; }
    // The row pointed at is the playing track's, pointed at because it plays.
    bool followsPlayback() const { return followsPlayback_; }
    // Points at the playing track when the shown rows hold it.
    void revealCurrentTrack();
    // Points at a track; cleared 3 s later.
    void highlightTrack(const QUuid& id);
    // Points at a track until something else is pointed at.
    void pointAt(const QUuid& id);

Q_SIGNALS:
    // Also for the same id: the list scrolls to it again. A null id: none.
    void highlightedTrackChanged(const QUuid& id);

private:
    PlayerManager* player_;
    PlaylistTrackListing& listing_;
    std::optional<QUuid> highlighted_;
    bool followsPlayback_ = false;
    quint64 generation_ = 0;
};

}  // namespace corvanel
