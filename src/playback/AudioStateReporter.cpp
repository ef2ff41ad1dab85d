/*
 * Keeps the backend's current state and sends each change two ways: first into the diagnostics
 * log, then to the delegate. Time, failures and the end of playback go straight to the delegate
 * and leave the stored state alone. Without a delegate those three calls do nothing.
 */
#include "playback/AudioStateReporter.h"

#include "playback/AudioServiceDelegate.h"
#include "playback/PlaybackDiagnostics.h"

namespace corvanel {
namespace {

const QString kSource = QStringLiteral("AudioService");

}  // namespace

void AudioStateReporter::record(const QString& event, const QString& reason, const QString& newName) const {
    PlaybackDiagnostics::shared().recordEvent(event, kSource, reason, std::nullopt, std::nullopt,
                                              state_.diagnosticName(), newName);
}

void AudioStateReporter::setState(const PlaybackState& state) {
    if (state == state_)
        return;
    const QString oldName = state_.diagnosticName();
    // Stored before the delegate is called, so a callback that reads state() already gets the new
    // state. The old name has to be taken earlier, as this assignment overwrites it.
    state_ = state;
    PlaybackDiagnostics::shared().recordEvent(QStringLiteral("audio.state"), kSource,
                                              QStringLiteral("currentState changed"), std::nullopt, std::nullopt,
                                              oldName, state.diagnosticName());
    if (delegate_)
        delegate_->audioServiceDidChangeState(state);
}

void AudioStateReporter::reportTime(double seconds) const {
    if (delegate_)
        delegate_->audioServiceDidUpdateTime(seconds);
}

void AudioStateReporter::reportFailure(const AudioError& error) const {
    if (delegate_)
        delegate_->audioServiceDidFail(error);
}

void AudioStateReporter::reportFinished() const {
    if (delegate_)
        delegate_->audioServiceDidFinishPlaying();
}

}  // namespace corvanel
