#pragma once

#include <QCoro/QCoroTask>

namespace corvanel {

// Connects the transcription subsystem to the library, the learning store,
// the audio probe and the shell's consent dialog and Preferences window.
void wireTranscription();

// The consent question: a modal Yes/No box over the active window. Gives true
// for Yes; No, closing the box or its loss give false. A consent stored
// meanwhile (Preferences) answers it.
QCoro::Task<bool> askSpeechConsent();

}  // namespace corvanel
