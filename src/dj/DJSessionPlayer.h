#pragma once

#include "dj/DJPlanTrack.h"

#include <QList>
#include <QUuid>
#include <optional>

namespace corvanel {

// What a DJ session needs of a player: six readings and three operations.
class DJSessionPlayer {
public:
    virtual ~DJSessionPlayer() = default;
    // Tracks in the player's queue.
    virtual int queuedTrackCount() const = 0;
    virtual std::optional<QUuid> currentTrackID() const = 0;
    virtual int currentIndex() const = 0;
    virtual bool isPlaying() const = 0;
    virtual double elapsed() const = 0;
    virtual double currentDuration() const = 0;
    // Appends the library tracks of `tracks` to the queue; gives how many were found.
    virtual int enqueue(const QList<DJPlanTrack>& tracks) = 0;
    virtual bool skipToNext() = 0;
    virtual void setVolume(double volume) = 0;
};

}  // namespace corvanel
