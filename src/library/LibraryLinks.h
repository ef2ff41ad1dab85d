#pragma once

#include <QUuid>

namespace corvanel {

// What the library's parts ask of, and tell, the rest of the program: the
// player's current track, the folder monitor, and the news of a deleted
// track. The library manager answers them.
class LibraryLinks {
public:
    virtual ~LibraryLinks() = default;
    // The player's current track (null when none).
    virtual QUuid currentTrackID() const = 0;
    // Stops folder monitoring for a playlist.
    virtual void removeFolderMonitoring(const QUuid& playlistID) const = 0;
    // Posts "TrackWasDeleted" for the track.
    virtual void postTrackWasDeleted(const QUuid& trackID) = 0;
};

}  // namespace corvanel
