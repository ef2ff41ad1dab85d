#include "player/PlayerEventRecorder.h"

#include "platform/dispatch/Clock.h"
#include "playback/PlaybackDiagnostics.h"
#include "playback/PlaybackState.h"
#include "player/PlaybackBackends.h"
#include "player/PlayerManager.h"
#include "player/PlayerTrackFacts.h"

namespace corvanel {

using player_facts::idOf;

namespace {
const QString kSource = QStringLiteral("PlayerManager");
}

PlayerEventRecorder::PlayerEventRecorder(PlayerManager& player, Clock& clock) : player_(player), clock_(clock) {}

void PlayerEventRecorder::record(const QString& name, const QString& reason, const QString& newState) {
    PlaybackDiagnostics::shared().recordEvent(name, kSource, reason, idOf(player_.currentTrack()),
                                              diagnosticName(player_.backends().active()),
                                              player_.playbackState().diagnosticName(), newState);
}

void PlayerEventRecorder::recordBackendState(PlaybackBackend backend, const PlaybackState& state) {
    PlaybackDiagnostics::shared().recordEvent(QStringLiteral("player.backend.state"), kSource,
                                              QStringLiteral("backend delegate state changed"),
                                              idOf(player_.currentTrack()), diagnosticName(backend),
                                              player_.playbackState().diagnosticName(), state.diagnosticName());
}

void PlayerEventRecorder::recordFacadeCommand(const QString& command, PlaybackCommandSource source) {
    const QString state = player_.playbackState().diagnosticName();
    PlaybackDiagnostics::shared().recordEvent(
        QStringLiteral("facade.command"), kSource, diagnosticName(source) + QLatin1Char('.') + command,
        idOf(player_.currentTrack()), diagnosticName(player_.backends().active()), state, state);
}

PlaybackSessionTransition PlayerEventRecorder::transition(const PlaybackSessionCommand& command,
                                                          const std::optional<QUuid>& trackID, const QDateTime& now) {
    std::optional<QUuid> id = trackID;
    if (!id)
        id = idOf(player_.currentTrack());
    if (!id)
        id = session_.state.trackID;
    session_.state = PlaybackSessionState::snapshot(player_.playbackState(), id, player_.timeline().currentTime(),
                                                    player_.timeline().duration());
    const PlaybackSessionTransition transition = session_.handle(command, now.isValid() ? now : clock_.now());
    transition.recordDiagnostics();
    return transition;
}

}  // namespace corvanel
