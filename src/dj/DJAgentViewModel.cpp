/*
 * Stores the panel's state and announces changes to it. Nearly all setters follow one pattern:
 * compare, store, then signal, so a value that is already set causes no signal, and a slot that
 * writes the same value back does not start a loop.
 */
#include "dj/DJAgentViewModel.h"

#include "dj/DJEpisodeStore.h"
#include "dj/DJIntentResolver.h"
#include "dj/DJPlanner.h"
#include "dj/DJSessionController.h"
#include "dj/TasteStore.h"
#include "dj/PlayerCommandExecutor.h"

namespace corvanel {

DJAgentViewModel::DJAgentViewModel(Services services, DJIntent selectedIntent, QObject* parent)
    : QObject(parent), selectedIntent_(selectedIntent), services_(std::move(services)) {}

DJAgentViewModel::~DJAgentViewModel() {
    // The handle is optional, so with no resolution stored there is nothing to cancel.
    if (pendingCloudResolution_)
        pendingCloudResolution_->cancel();
}

void DJAgentViewModel::setPrompt(const QString& prompt) {
    if (prompt_ == prompt)
        return;
    prompt_ = prompt;
    Q_EMIT promptChanged(prompt);
}

void DJAgentViewModel::setSelectedIntent(DJIntent intent) {
    if (selectedIntent_ == intent)
        return;
    // Stored before the signal, so a slot that reads the getter sees the new value.
    selectedIntent_ = intent;
    Q_EMIT selectedIntentChanged(intent);
}

void DJAgentViewModel::setErrorMessage(std::optional<QString> message) {
    // No message and an empty message are different values here, so going from one to the other
    // signals.
    if (errorMessage_ == message)
        return;
    errorMessage_ = std::move(message);
    Q_EMIT errorMessageChanged();
}

void DJAgentViewModel::setInfoMessage(std::optional<QString> message) {
    if (infoMessage_ == message)
        return;
    infoMessage_ = std::move(message);
    Q_EMIT infoMessageChanged();
}

void DJAgentViewModel::setFeedbackAck(std::optional<QString> ack) {
    if (feedbackAck_ == ack)
        return;
    feedbackAck_ = std::move(ack);
    Q_EMIT feedbackAckChanged();
}

void DJAgentViewModel::setTurns(QList<DJTurn> turns) {
    // Compares the lists turn by turn, so an equal copy is not announced.
    if (turns_ == turns)
        return;
    turns_ = std::move(turns);
    Q_EMIT turnsChanged();
}

void DJAgentViewModel::setLastTasteNoteUndoable(bool undoable) {
    if (lastTasteNoteUndoable_ == undoable)
        return;
    lastTasteNoteUndoable_ = undoable;
    Q_EMIT lastTasteNoteUndoableChanged(undoable);
}

void DJAgentViewModel::setPendingConfirmation(std::optional<PendingConfirmation> confirmation) {
    if (pendingConfirmation_ == confirmation)
        return;
    pendingConfirmation_ = std::move(confirmation);
    Q_EMIT pendingConfirmationChanged();
}

void DJAgentViewModel::setPendingCloudResolution(std::optional<DJTaskHandle> handle) {
    // Handles are not compared: each call signals, even when the same handle or none is set again.
    pendingCloudResolution_ = std::move(handle);
    Q_EMIT pendingCloudResolutionChanged();
}

}  // namespace corvanel
