#pragma once

#include "platform/media/AudioEngine.h"

namespace corvanel {

// Opens audio files for the engine with GStreamer's discoverer: the file must
// hold an audio stream of known length. Blocks on disk and decoding (a few
// milliseconds for a local file): call it off the main thread.
class GstAudioFileOpener {
public:
    static AudioFileOpenResult open(const QUrl& url);
};

}  // namespace corvanel
