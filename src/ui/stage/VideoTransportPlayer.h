#pragma once

#include "playback/PlaybackState.h"
#include "player/PlaybackCommandSource.h"

#include <QObject>
#include <QString>

namespace corvanel {

class PlayerManager;

// What the video transport bar reads of the player and asks of it. The
// running program adapts the shared PlayerManager (forPlayer); tests give
// their own. Main thread.
class VideoTransportPlayer : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual PlaybackState playbackState() const = 0;
    // Seconds; may be NaN or negative from a stream that does not know.
    virtual double currentTime() const = 0;
    virtual double duration() const = 0;
    // False with no current track.
    virtual bool currentTrackIsLiveStream() const = 0;

    virtual void logFacadeCommand(const QString& command, PlaybackCommandSource source) = 0;
    // Pauses while playing, else plays as a user request.
    virtual void togglePlayPause() = 0;
    virtual void seek(double seconds) = 0;

    // The adapter over `player`, made on first use and owned by it, so that
    // what outlives a view (picture in picture) can still reach the player.
    static VideoTransportPlayer* of(PlayerManager& player);

Q_SIGNALS:
    void playbackStateChanged(const corvanel::PlaybackState& state);
    void timeUpdated(double currentTime, double duration);
    void currentTrackChanged();
};

}  // namespace corvanel
