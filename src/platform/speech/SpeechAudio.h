#pragma once

#include "platform/dispatch/Cancellation.h"

#include <QString>
#include <vector>

namespace corvanel {

// The audio every engine takes: 16 kHz mono float samples of a span of a file.
class SpeechAudio {
public:
    // Decodes [spanStart, spanEnd) (an end that is not a positive finite number
    // means the end of the file). Throws SpeechEngineError (media domain) when
    // the file cannot be read or holds no audio, CancellationError when
    // `token` is cancelled. Blocks: call it on a worker thread.
    static std::vector<float> read(const QString& path, double spanStart, double spanEnd,
                                   const CancellationToken& token);
    // Converts to 16-bit samples, clipping.
    static std::vector<short> toInt16(const float* samples, std::size_t count);
};

}  // namespace corvanel
