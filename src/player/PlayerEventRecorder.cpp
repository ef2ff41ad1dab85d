/*
 * Turns the player's requests, backend reports and facade commands into diagnostics events, and
 * runs the player's commands through the session state machine. The events take the track and the
 * old state from the player at the moment of the call, so a caller has to record before it changes
 * the state. For a command, the player's situation is first copied into the session, which then
 * handles it.
 */
#include "player/PlayerEventRecorder.h"

#include "platform/dispatch/Clock.h"
#include "playback/PlaybackDiagnostics.h"
#include "playback/PlaybackState.h"
#include "player/PlaybackBackends.h"
#include "player/PlayerState.h"
#include "player/PlayerTimeline.h"
#include "player/PlayerTrackFacts.h"

namespace corvanel {

using player_facts::idOf;

namespace {
const QString kSource = QStringLiteral("PlayerManager");
}

PlayerEventRecorder::PlayerEventRecorder(const PlayerState& state, const PlaybackBackends& backends,
                                         const PlayerTimeline& timeline, Clock& clock)
    : state_(state), backends_(backends), timeline_(timeline), clock_(clock) {}

void PlayerEventRecorder::playRequested(bool reclaimAudioSession) {
    record(QStringLiteral("player.play.request"),
           reclaimAudioSession ? QStringLiteral("reclaim audio session") : QStringLiteral("user or auto play"),
           QStringLiteral("play.requested"));
}

void PlayerEventRecorder::command(const PlaybackSessionCommand& command, const std::optional<QUuid>& trackID) {
    // The session step comes first and for every kind; the event below is added for pause and stop
    // alone.
    transition(command, trackID);
    switch (command.kind) {
        case PlaybackSessionCommand::Kind::pause:
            record(QStringLiteral("player.pause.request"), QStringLiteral("pause requested"),
                   QStringLiteral("paused.requested"));
            break;
        case PlaybackSessionCommand::Kind::stop:
            record(QStringLiteral("player.stop.request"), QStringLiteral("stop requested"),
                   QStringLiteral("stopped.requested"));
            break;
        default:
            break;
    }
}

// newState is only a label handed to the event; the old state beside it is what the player reports
// right now.
void PlayerEventRecorder::record(const QString& name, const QString& reason, const QString& newState) {
    PlaybackDiagnostics::shared().recordEvent(name, kSource, reason, idOf(state_.currentTrack()),
                                              diagnosticName(backends_.active()),
                                              state_.playbackState().diagnosticName(), newState);
}

void PlayerEventRecorder::recordBackendState(PlaybackBackend backend, const PlaybackState& state) {
    PlaybackDiagnostics::shared().recordEvent(QStringLiteral("player.backend.state"), kSource,
                                              QStringLiteral("backend delegate state changed"),
                                              idOf(state_.currentTrack()), diagnosticName(backend),
                                              state_.playbackState().diagnosticName(), state.diagnosticName());
}

void PlayerEventRecorder::recordFacadeCommand(const QString& command, PlaybackCommandSource source) {
    // The same name serves as old and new state: the event notes that a command was sent, not a
    // change it made.
    const QString state = state_.playbackState().diagnosticName();
    PlaybackDiagnostics::shared().recordEvent(
        QStringLiteral("facade.command"), kSource, diagnosticName(source) + QLatin1Char('.') + command,
        idOf(state_.currentTrack()), diagnosticName(backends_.active()), state, state);
}

PlaybackSessionTransition PlayerEventRecorder::transition(const PlaybackSessionCommand& command,
                                                          const std::optional<QUuid>& trackID, const QDateTime& now) {
    std::optional<QUuid> id = trackID;
    if (!id)
        id = idOf(state_.currentTrack());
    // This last fallback has to be read before the snapshot below overwrites the session's state,
    // track id included.
    if (!id)
        id = session_.state.trackID;
    // Built afresh for each command, so the session decides from the player's present state and
    // times, not from where its previous step left it.
    session_.state = PlaybackSessionState::snapshot(state_.playbackState(), id, timeline_.currentTime(),
                                                    timeline_.duration());
    // The default now is an invalid QDateTime, which selects the clock; a valid time from the
    // caller wins.
    const PlaybackSessionTransition transition = session_.handle(command, now.isValid() ? now : clock_.now());
    transition.recordDiagnostics();
    return transition;
}

}  // namespace corvanel
