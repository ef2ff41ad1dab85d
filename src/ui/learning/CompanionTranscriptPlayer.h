#pragma once
// What the study transcript needs of the player: the current track, its
// position and state, logged seeks and play. The shell hands it the player
// manager through forPlayerManager(); tests drive a double. Main thread.

#include <QObject>
#include <memory>

namespace corvanel {

class PlayerManager;
class Track;

class CompanionTranscriptPlayer : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual std::shared_ptr<Track> currentTrack() const = 0;
    virtual double currentTime() const = 0;
    virtual double duration() const = 0;
    virtual bool isPlaying() const = 0;
    // Logs the "learning.seek" command, then seeks (the player clamps).
    virtual void loggedSeek(double seconds) = 0;
    virtual void play() = 0;
    // Whether the current track can seek at all (no live or HLS stream).
    virtual bool canSeek() const;
    virtual void setCompanionMode(bool) {}

    // The adapter over the player manager, owned by `parent`.
    static CompanionTranscriptPlayer* forPlayerManager(PlayerManager& player, QObject* parent);

Q_SIGNALS:
    void currentTrackChanged();
    void timeUpdated(double currentTime, double duration);
};

}  // namespace corvanel
