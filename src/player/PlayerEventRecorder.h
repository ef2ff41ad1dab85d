#pragma once

#include "playback/PlaybackSession.h"
#include "player/PlaybackBackend.h"
#include "player/PlaybackCommandSource.h"

#include <QDateTime>
#include <QString>
#include <QUuid>
#include <optional>

namespace corvanel {

class Clock;
class PlaybackState;
class PlaybackBackends;
class PlayerState;
class PlayerTimeline;

// Records what the player is asked and what it does: each request and each
// change its active backend reports becomes a playback diagnostics event, and
// each command goes through the session state machine from the player's
// state at that moment. Reads the player through its public state. Main thread.
class PlayerEventRecorder {
public:
    PlayerEventRecorder(const PlayerState& state, const PlaybackBackends& backends, const PlayerTimeline& timeline,
                        Clock& clock);

    // The player's own commands enter here. A play is recorded as asked
    // before it is decided (it may come to nothing); a command the player
    // carries out takes its step in the session, a pause or a stop with the
    // event of its request. For the current track unless `trackID` names one.
    void playRequested(bool reclaimAudioSession);
    void command(const PlaybackSessionCommand& command, const std::optional<QUuid>& trackID = std::nullopt);
    // An event of the player about its current track; `newState` names the state it leads to.
    void record(const QString& name, const QString& reason, const QString& newState);
    // The active backend reported `state`, while the player is still in its old one.
    void recordBackendState(PlaybackBackend backend, const PlaybackState& state);
    // A command a facade (the media keys, the stage, the companion) sent.
    void recordFacadeCommand(const QString& command, PlaybackCommandSource source);
    PlaybackSession& session() { return session_; }

private:
    // The session's step for `command`, from the player's state now; for the
    // current track unless `trackID` names one (else the session's last).
    PlaybackSessionTransition transition(const PlaybackSessionCommand& command,
                                         const std::optional<QUuid>& trackID = std::nullopt, const QDateTime& now = {});

    const PlayerState& state_;
    const PlaybackBackends& backends_;
    const PlayerTimeline& timeline_;
    Clock& clock_;
    PlaybackSession session_;
};

}  // namespace corvanel
