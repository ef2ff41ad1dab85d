#pragma once

#include "platform/media/CapturedAudio.h"

namespace corvanel {

// Reading captured buffers as mono: S16, S32, F32 and F64, interleaved or
// planar; anything else is not accepted. Scalar and allocation-free, for the
// real-time thread.
struct LiveStreamAudioSamples {
    static bool accepts(const CapturedAudioBuffer& buffer);
    // The mean over the channels of frame f (a null plane counts as 0);
    // non-finite samples count as 0.
    static float mono(const CapturedAudioBuffer& buffer, int frame);
};

}  // namespace corvanel
