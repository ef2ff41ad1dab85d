#pragma once

namespace corvanel {

// Connects the transcription subsystem to the library, the learning store,
// the audio probe and the shell's consent dialog and Preferences window.
void wireTranscription();

}  // namespace corvanel
